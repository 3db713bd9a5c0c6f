// The plain triangle filler: the rows walked one by one from the first visible row,
// each span written with naturally aligned stores in address order. FillTriangle
// paints the same bytes faster; this one is the reference that tests and the
// benchmarks set it against.
//
// Edge positions are 16.16 fixed point held in uint32_t, so that the additions wrap
// (as the 32-bit registers they model do) instead of overflowing; they are read as
// signed 32-bit values only where they are compared or rounded.
#include "raster/raster.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "raster/span_stores.h"

namespace {

// floor(v + 0.5) of a 16.16 value: the integer part plus bit 15.
inline int32_t RoundEdge(int32_t v) { return (v >> 16) + ((v >> 15) & 1); }

// Signed 32-bit division truncated toward zero of a 16.16 difference by a row count.
// The count is never 0 here; -1 occurs only for corners more than 32767 rows apart,
// where the quotient is taken modulo 2^32 instead of overflowing.
inline uint32_t EdgeSlope(uint32_t from, uint32_t to, int16_t rows) {
  const int32_t difference = static_cast<int32_t>(to - from);
  if (rows == -1) return 0u - static_cast<uint32_t>(difference);
  return static_cast<uint32_t>(difference / rows);
}

}  // namespace

void FillTriangleAlignedStores(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3,
                               int16_t y3, uint8_t colour, uint8_t* target) {
  // Colour patterns.
  const SpanInk ink = MakeSpanInk(colour);

  // Sort by y: corners 1-2, 1-3, 2-3, exchanging only when strictly greater.
  if (y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (y1 > y3) {
    std::swap(x1, x3);
    std::swap(y1, y3);
  }
  if (y2 > y3) {
    std::swap(x2, x3);
    std::swap(y2, y3);
  }
  const int16_t xa = x1, ya = y1, xb = x2, yb = y2, xc = x3, yc = y3;

  // Single row.
  if (ya == yc) {
    if (ya < 0 || ya > kLastRow) return;
    int32_t left = std::min({xa, xb, xc});
    int32_t right = std::max({xa, xb, xc});
    if (right < 0 || left > kLastColumn) return;
    if (left < 0) left = 0;
    if (right > kLastColumn) right = kLastColumn;
    PaintSpanAligned(target + ya * kRowLength + left, right - left + 1, ink);
    return;
  }

  // Rows below the buffer end the walk at once, and a triangle wholly above it
  // paints nothing however its edges are stepped.
  if (ya > kLastRow || yc < 0) return;

  // General case: 16.16 corners, slopes per row, start values.
  const uint32_t XA = static_cast<uint32_t>(xa) << 16;
  const uint32_t XB = static_cast<uint32_t>(xb) << 16;
  const uint32_t XC = static_cast<uint32_t>(xc) << 16;
  const int16_t rowsAB = static_cast<int16_t>(yb - ya);
  const int16_t rowsBC = static_cast<int16_t>(yc - yb);
  const int16_t rowsAC = static_cast<int16_t>(yc - ya);
  const uint32_t dAB = rowsAB == 0 ? 0 : EdgeSlope(XA, XB, rowsAB);
  const uint32_t dBC = rowsBC == 0 ? 0 : EdgeSlope(XB, XC, rowsBC);
  const uint32_t dAC = EdgeSlope(XA, XC, rowsAC);  // rowsAC != 0: ya < yc
  uint32_t E = XA;
  uint32_t H = ya == yb ? XB : XA;
  int16_t y = ya;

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
  uint8_t* row = target + y * kRowLength;

  // Row loop, from the first visible row to yc or the last row of the buffer.
  for (;;) {
    const int32_t e = static_cast<int32_t>(E);
    const int32_t h = static_cast<int32_t>(H);
    int32_t xl = RoundEdge(e < h ? e : h);
    int32_t xr = RoundEdge(e < h ? h : e);
    if (xr >= 0 && xl <= kLastColumn) {
      if (xl < 0) xl = 0;
      if (xr > kLastColumn) xr = kLastColumn;
      PaintSpanAligned(row + xl, xr - xl + 1, ink);
    }
    if (y == yc || y == kLastRow) return;
    if (y < yb) H += dAB;
    E += dAC;  // y < yc here
    if (y >= yb) H += dBC;
    row += kRowLength;
    ++y;
  }
}
