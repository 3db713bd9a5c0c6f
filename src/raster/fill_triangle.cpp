// The flat triangle filler, and the filler of triangles of one colour.
//
// Edge positions are 16.16 fixed point held in uint32_t, so that the additions wrap
// (as the 32-bit registers they model do) instead of overflowing; they are read as
// signed 32-bit values only where they are compared or rounded.
//
// FillTriangle paints exactly the bytes of FillTriangleAlignedStores
// (fill_triangle_aligned.cpp, the plain walk to read first). Its walk is the same:
// sort the corners by y, step the two edges down the rows, round each row's span and
// clip it to the columns. What makes it faster: the sort is done without branches,
// most slopes come from a table of reciprocals, a triangle within the columns is not
// clipped at all, each span is written with PaintSpan (span_stores.h, which holds
// every store-width trick) and a run of rows clipped to the whole width, one block of
// memory, at once.
// FillTrianglesInOneColour walks each of its triangles the same way but gathers the
// spans row by row, so that the pixels the triangles share are painted once.
//
// This file defines FillTriangle and FillTrianglesInOneColour and nothing else that is
// visible outside it: a benchmark program defines both itself (with the aligned-store
// filler) and relies on the linker then taking nothing from this file.
#include "raster/raster.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "raster/span_stores.h"

namespace {

// floor(v + 0.5) of a 16.16 value: the integer part plus bit 15.
inline int32_t RoundEdge(int32_t v) { return (v >> 16) + ((v >> 15) & 1); }

// Signed 32-bit division truncated toward zero of a 16.16 difference by a row count.
// The count is not 0 here; -1 occurs only for corners more than 32767 rows apart,
// where the quotient is taken modulo 2^32 instead of overflowing.
inline uint32_t DivideSlope(uint32_t from, uint32_t to, int16_t rows) {
  const int32_t difference = static_cast<int32_t>(to - from);
  if (rows == -1) return 0u - static_cast<uint32_t>(difference);
  return static_cast<uint32_t>(difference / rows);
}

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

// DivideSlope's quotient, or 0 for rows = 0, without a division for most row counts.
// The difference of two 16.16 corners is a whole number D times 2^16 with
// |D| <= 2^15, so for 0 < d < 256 its magnitude |D| * 2^16 divided by d is
// (|D| * ceil(2^46 / d)) >> 30: the product stays below 2^61, and with
// m = ceil(2^46 / d) = (2^46 + e) / d, 0 <= e < d, the error term
// |D| * 2^16 * e / (d * 2^46) stays below 1/d, too small to reach the next integer.
inline uint32_t EdgeSlope(uint32_t from, uint32_t to, int16_t rows) {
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

// What a walk hands each row to: a Rows type has
//   Span(y, left, right)    a span already within the columns, left <= right
//   Inside(y, e, h)         the row between the edge positions e and h, which lies
//                           within the columns
//   Clipped(y, e, h)        the same for a row that may reach beyond them
//   EndClipped()            after the last row given to Clipped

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

// Gathers the rows of triangles of one colour: each row of the buffer holds one span
// still to be painted, which grows by every span that overlaps it or adjoins it, so
// that the pixels the triangles share are painted once. A span apart from the row's
// is not lost: the one held is painted at once and the new one held instead. Either
// way every pixel of every triangle gets the colour and no other pixel is touched;
// only when it is painted changes, which cannot be seen in one colour.
struct GatherRows {
  PaintRows paint;
  int16_t left[kLastRow + 1];
  int16_t right[kLastRow + 1];  // less than left where a row holds no span
  int32_t top = kLastRow + 1;   // the rows that may hold spans
  int32_t bottom = -1;

  GatherRows(uint8_t* target, uint8_t colour) : paint{target, MakeSpanInk(colour)} {
    std::fill(std::begin(left), std::end(left), INT16_MAX);
    std::fill(std::begin(right), std::end(right), INT16_MIN);
  }

  void Span(int32_t y, int32_t l, int32_t r) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    if (l <= right[y] + 1 && r >= left[y] - 1) {
      left[y] = static_cast<int16_t>(std::min<int32_t>(l, left[y]));
      right[y] = static_cast<int16_t>(std::max<int32_t>(r, right[y]));
      return;
    }
    if (left[y] <= right[y]) paint.Span(y, left[y], right[y]);
    left[y] = static_cast<int16_t>(l);
    right[y] = static_cast<int16_t>(r);
  }

  void Inside(int32_t y, uint32_t e, uint32_t h) { Span(y, SpanLeft(e, h), SpanRight(e, h)); }

  void Clipped(int32_t y, uint32_t e, uint32_t h) {
    const int32_t xl = std::max(SpanLeft(e, h), 0);
    const int32_t xr = std::min(SpanRight(e, h), kLastColumn);
    if (xl <= xr) Span(y, xl, xr);
  }

  void EndClipped() {}

  // Paints the spans held, a run of rows filled across every column as one block.
  void PaintAll() {
    for (int32_t y = top; y <= bottom; ++y) paint.ClippedSpan(y, left[y], right[y]);
    paint.EndClipped();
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

// Hands `rows` the rows of the triangle (x1, y1), (x2, y2), (x3, y3) that lie within
// the buffer's rows, top to bottom, each at most once.
template <typename Rows>
inline void WalkTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3,
                         int16_t y3, Rows& rows) {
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

  // Single row: from the smallest to the largest x.
  if (ya == yc) {
    const int32_t left = std::max<int32_t>(std::min({xa, xb, xc}), 0);
    const int32_t right = std::min<int32_t>(std::max({xa, xb, xc}), kLastColumn);
    if (left <= right) rows.Span(ya, left, right);
    return;
  }

  // 16.16 corners, slopes per row, start values.
  const uint32_t XA = static_cast<uint32_t>(xa) << 16;
  const uint32_t XB = static_cast<uint32_t>(xb) << 16;
  const uint32_t XC = static_cast<uint32_t>(xc) << 16;
  const int16_t rowsAB = static_cast<int16_t>(yb - ya);
  const int16_t rowsBC = static_cast<int16_t>(yc - yb);
  const int16_t rowsAC = static_cast<int16_t>(yc - ya);
  const uint32_t dAB = EdgeSlope(XA, XB, rowsAB);
  const uint32_t dBC = EdgeSlope(XB, XC, rowsBC);
  const uint32_t dAC = EdgeSlope(XA, XC, rowsAC);
  uint32_t E = XA;
  uint32_t H = ya == yb ? XB : XA;
  int32_t y = ya;

  // Rows above the buffer paint nothing and only step the edges. Stepping them one
  // at a time adds dAC to E once per row, dAB to H on each row above yb and dBC on
  // each row from yb on; since uint32_t addition is exact modulo 2^32, adding k
  // times d equals adding k * d, so this jump to row 0 leaves E and H bit for bit
  // where the row-by-row walk leaves them, the switch of H at yb included.
  if (y < 0) {
    const int32_t rowsAboveB = std::min<int32_t>(yb, 0) - ya;  // rows ya..-1 with y < yb
    const int32_t rowsFromB = -std::min<int32_t>(yb, 0);       // rows ya..-1 with y >= yb
    E += static_cast<uint32_t>(-static_cast<int32_t>(ya)) * dAC;
    H += static_cast<uint32_t>(rowsAboveB) * dAB + static_cast<uint32_t>(rowsFromB) * dBC;
    y = 0;
  }
  const int32_t last = std::min<int32_t>(yc, kLastRow);

  // The rows from the first visible one on: E runs down the long edge A-C, H down the
  // edge A-B above the middle corner and down B-C from it on.
  //
  // With all corners within the columns and less than 32768 rows apart, E stays
  // between XA and XC, H between XA and XB and then, from the middle row on, between
  // XB and XC, off by less than rowsAB truncated steps of 2^-16, less than half a
  // pixel. So every rounded span lies within the corners' columns: nothing to clip.
  if (std::min({xa, xb, xc}) >= 0 && std::max({xa, xb, xc}) <= kLastColumn && rowsAC > 0) {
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

}  // namespace

void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t colour, uint8_t* target) {
  PaintRows rows{target, MakeSpanInk(colour)};
  WalkTriangle(x1, y1, x2, y2, x3, y3, rows);
}

void FillTrianglesInOneColour(const TriangleCorners* triangles, int32_t count, uint8_t colour,
                              uint8_t* target) {
  GatherRows rows(target, colour);
  for (int32_t i = 0; i < count; ++i) {
    const TriangleCorners& t = triangles[i];
    WalkTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, rows);
  }
  rows.PaintAll();
}
