// The flat triangle filler.
//
// FillTriangle paints exactly the bytes of FillTriangleAlignedStores
// (fill_triangle_aligned.cpp, the plain walk to read first), and shares its rounding,
// its slopes and its start on the first visible row (triangle_edges.h). Its walk is
// the same: sort the corners by y, step the two edges down the rows, round each row's
// span and clip it to the columns. What makes it faster: the sort is done without
// branches, most slopes come from a table of reciprocals, a triangle within the
// columns is not clipped at all, each span is written with PaintSpan (span_stores.h,
// which holds every store-width trick) and a run of rows clipped to the whole width,
// one block of memory, at once.
//
// This file defines FillTriangle and nothing else that is visible outside it: a
// benchmark program defines FillTriangle itself (with the aligned-store filler) and
// relies on the linker then taking nothing from this file.
#include "raster/raster.h"

#include <algorithm>

#include "raster/span_stores.h"
#include "raster/triangle_edges.h"

namespace {

// ceil(2^46 / d) for the row counts d = 1..255 of most triangles, and 0 for d = 0,
// which makes the slope of an edge without height 0.
constexpr int kReciprocals = 256;
struct ReciprocalTable {
  uint64_t of[kReciprocals];
};
constexpr ReciprocalTable MakeReciprocals() {
  ReciprocalTable t{};
  for (uint64_t d = 1; d < kReciprocals; ++d) t.of[d] = ((uint64_t{1} << 46) + d - 1) / d;
  return t;
}
constexpr ReciprocalTable kReciprocal = MakeReciprocals();

// DivideSlope's quotient without a division for most row counts.
// The difference of two 16.16 corners is a whole number D times 2^16 with
// |D| <= 2^15, so for 0 < d < 256 its magnitude |D| * 2^16 divided by d is
// (|D| * ceil(2^46 / d)) >> 30: the product stays below 2^61, and with
// m = ceil(2^46 / d) = (2^46 + e) / d, 0 <= e < d, the error term
// |D| * 2^16 * e / (d * 2^46) stays below 1/d, too small to reach the next integer.
inline uint32_t QuickSlope(uint32_t from, uint32_t to, int16_t rows) {
  if (static_cast<uint16_t>(rows) >= kReciprocals) return DivideSlope(from, to, rows);
  const int64_t difference = static_cast<int32_t>(to - from);
  const int64_t sign = difference >> 63;  // 0 or -1
  const uint64_t whole = static_cast<uint64_t>(((difference ^ sign) - sign) >> 16);
  const uint64_t magnitude = (whole * kReciprocal.of[rows]) >> 30;
  return static_cast<uint32_t>((magnitude ^ static_cast<uint64_t>(sign)) - static_cast<uint64_t>(sign));
}

// The span from floor(lo + 0.5) to floor(hi + 0.5) of the edge positions e and h,
// whichever of the two is the smaller.
inline int32_t SpanLeft(uint32_t e, uint32_t h) {
  return RoundEdge(std::min(static_cast<int32_t>(e), static_cast<int32_t>(h)));
}
inline int32_t SpanRight(uint32_t e, uint32_t h) {
  return RoundEdge(std::max(static_cast<int32_t>(e), static_cast<int32_t>(h)));
}

// Paints each row into the buffer as it comes.
struct PaintRows {
  uint8_t* target;
  SpanInk ink;
  // Rows clipped to every column, which follow one another in large triangles: such
  // a run of rows is one block of memory, written at once when a row of another kind
  // or the end of the triangle comes.
  uint8_t* fullStart = nullptr;
  int32_t fullBytes = 0;

  uint8_t* Row(int32_t y) const { return target + y * kRowLength; }

  void Span(int32_t y, int32_t left, int32_t right) const {
    PaintSpan(Row(y) + left, right - left + 1, ink);
  }

  void Inside(int32_t y, uint32_t e, uint32_t h) const {
    const int32_t xl = SpanLeft(e, h);
    PaintSpan(Row(y) + xl, SpanRight(e, h) - xl + 1, ink);
  }

  void Clipped(int32_t y, uint32_t e, uint32_t h) {
    ClippedSpan(y, std::max(SpanLeft(e, h), 0), std::min(SpanRight(e, h), kLastColumn));
  }

  // The span from xl to xr of a row within the columns, none where xl > xr.
  void ClippedSpan(int32_t y, int32_t xl, int32_t xr) {
    if (xl == 0 && xr == kLastColumn) {
      if (fullBytes == 0) fullStart = Row(y);
      fullBytes += kRowLength;
      return;
    }
    EndClipped();
    // Also false when the whole span lies left of column 0 or right of column 319.
    if (xl <= xr) PaintSpan(Row(y) + xl, xr - xl + 1, ink);
  }

  // A run of 320 bytes or more, which PaintSpan hands to memset.
  void EndClipped() {
    if (fullBytes == 0) return;
    PaintSpan(fullStart, fullBytes, ink);
    fullBytes = 0;
  }
};

// A corner as one number that orders corners by y: y in the upper half, x in the lower.
inline int64_t CornerKey(int16_t x, int16_t y) {
  return int64_t{y} * 65536 + static_cast<uint16_t>(x);
}
inline int16_t KeyX(int64_t key) { return static_cast<int16_t>(key & 0xFFFF); }
inline int16_t KeyY(int64_t key) { return static_cast<int16_t>(key >> 16); }

// a and b in ascending order, by arithmetic: which of them is smaller depends on the
// triangle, so a branch here would often be mispredicted.
inline void Order(int64_t& a, int64_t& b) {
  const int64_t difference = b - a;
  const int64_t smaller = a + (difference & (difference >> 63));
  b = a + b - smaller;
  a = smaller;
}

}  // namespace

void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t colour, uint8_t* target) {
  // Sort by y. Corners of equal y may end up in either order, which changes no pixel.
  int64_t ka = CornerKey(x1, y1), kb = CornerKey(x2, y2), kc = CornerKey(x3, y3);
  Order(ka, kb);
  Order(ka, kc);
  Order(kb, kc);
  const int16_t xa = KeyX(ka), ya = KeyY(ka), xb = KeyX(kb), yb = KeyY(kb), xc = KeyX(kc),
                yc = KeyY(kc);

  // Rows below the buffer end the walk at once, and a triangle wholly above it
  // paints nothing however its edges are stepped.
  if (ya > kLastRow || yc < 0) return;

  PaintRows rows{target, MakeSpanInk(colour)};

  // Single row: from the smallest to the largest x.
  if (ya == yc) {
    const int32_t left = std::max<int32_t>(std::min({xa, xb, xc}), 0);
    const int32_t right = std::min<int32_t>(std::max({xa, xb, xc}), kLastColumn);
    if (left <= right) rows.Span(ya, left, right);
    return;
  }

  TriangleEdges edges = StartEdges<QuickSlope>(xa, ya, xb, yb, xc, yc);
  uint32_t E = edges.E;
  uint32_t H = edges.H;
  const uint32_t dAB = edges.dAB, dBC = edges.dBC, dAC = edges.dAC;
  int32_t y = edges.y;
  const int32_t last = std::min<int32_t>(yc, kLastRow);

  // The rows from the first visible one on: E runs down the long edge A-C, H down the
  // edge A-B above the middle corner and down B-C from it on.
  //
  // With all corners within the columns and less than 32768 rows apart, E stays
  // between XA and XC, H between XA and XB and then, from the middle row on, between
  // XB and XC, off by less than yb - ya truncated steps of 2^-16, less than half a
  // pixel. So every rounded span lies within the corners' columns: nothing to clip.
  if (std::min({xa, xb, xc}) >= 0 && std::max({xa, xb, xc}) <= kLastColumn &&
      static_cast<int16_t>(yc - ya) > 0) {
    for (; y <= last; ++y) {
      rows.Inside(y, E, H);
      E += dAC;
      H += y < yb ? dAB : dBC;
    }
    return;
  }
  // Otherwise each row is clipped, the rows above the middle corner and those from it
  // on in a loop each, so that neither steps H by a choice per row.
  const int32_t middle = std::min<int32_t>(yb, last + 1);
  for (; y < middle; ++y) {
    rows.Clipped(y, E, H);
    E += dAC;
    H += dAB;
  }
  for (; y <= last; ++y) {
    rows.Clipped(y, E, H);
    E += dAC;
    H += dBC;
  }
  rows.EndClipped();
}
