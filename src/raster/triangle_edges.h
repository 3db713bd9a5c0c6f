// What the two triangle fillers (fill_triangle.cpp and fill_triangle_aligned.cpp)
// share: the rounding of an edge position to a pixel, the slope of an edge, and the
// edges' start on the first row that can be painted.
//
// Edge positions are 16.16 fixed point held in uint32_t, so that the additions wrap
// (as the 32-bit registers they model do) instead of overflowing; they are read as
// signed 32-bit values only where they are compared or rounded.
#pragma once

#include <algorithm>
#include <cstdint>

#include "raster/raster.h"

// floor(v + 0.5) of a 16.16 value: the integer part plus bit 15.
inline int32_t RoundEdge(int32_t v) { return (v >> 16) + ((v >> 15) & 1); }

// The slope of an edge from 16.16 position `from` to `to` over `rows` rows: the
// signed 32-bit division of the difference by the row count, truncated toward zero;
// 0 for an edge without height. -1 rows occur only for corners more than 32767 rows
// apart, where the quotient is taken modulo 2^32 instead of overflowing.
inline uint32_t DivideSlope(uint32_t from, uint32_t to, int16_t rows) {
  if (rows == 0) return 0;
  const int32_t difference = static_cast<int32_t>(to - from);
  if (rows == -1) return 0u - static_cast<uint32_t>(difference);
  return static_cast<uint32_t>(difference / rows);
}

// The two edges of a triangle on row y: E on the long edge A-C, H on A-B above the
// middle corner B and on B-C from it on, and their steps from one row to the next.
struct TriangleEdges {
  uint32_t E, H;
  uint32_t dAB, dBC, dAC;
  int32_t y;
};

// The edges of the triangle A, B, C (sorted by y, ya < yc, ya <= 199, yc >= 0) on
// its first row within the buffer: ya, or row 0 for a triangle that begins above
// it. Slope is DivideSlope or a function that gives the same quotients.
template <uint32_t (*Slope)(uint32_t, uint32_t, int16_t)>
inline TriangleEdges StartEdges(int16_t xa, int16_t ya, int16_t xb, int16_t yb, int16_t xc,
                                int16_t yc) {
  // 16.16 corners; the row differences as signed 16-bit values.
  const uint32_t XA = static_cast<uint32_t>(xa) << 16;
  const uint32_t XB = static_cast<uint32_t>(xb) << 16;
  const uint32_t XC = static_cast<uint32_t>(xc) << 16;
  TriangleEdges t;
  t.dAB = Slope(XA, XB, static_cast<int16_t>(yb - ya));
  t.dBC = Slope(XB, XC, static_cast<int16_t>(yc - yb));
  t.dAC = Slope(XA, XC, static_cast<int16_t>(yc - ya));
  t.E = XA;
  t.H = ya == yb ? XB : XA;
  t.y = ya;

  // Rows above the buffer paint nothing and only step the edges. Stepping them one
  // at a time adds dAC to E once per row, dAB to H on each row above yb and dBC on
  // each row from yb on; since uint32_t addition is exact modulo 2^32, adding k
  // times d equals adding k * d, so this jump to row 0 leaves E and H bit for bit
  // where the row-by-row walk leaves them, the switch of H at yb included.
  if (ya < 0) {
    const int32_t rowsAboveB = std::min<int32_t>(yb, 0) - ya;  // rows ya..-1 with y < yb
    const int32_t rowsFromB = -std::min<int32_t>(yb, 0);       // rows ya..-1 with y >= yb
    t.E += static_cast<uint32_t>(-static_cast<int32_t>(ya)) * t.dAC;
    t.H += static_cast<uint32_t>(rowsAboveB) * t.dAB + static_cast<uint32_t>(rowsFromB) * t.dBC;
    t.y = 0;
  }
  return t;
}
