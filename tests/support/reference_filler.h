// The reference of the triangle fillers' tests: the fill rule walked row by row from
// the top corner, every row above the buffer stepped one at a time, in the arithmetic
// the fillers model (16.16 edge positions in 32-bit registers that wrap, row
// differences as signed 16-bit values), each row's span stored byte by byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace reference {

// floor(v / 65536 + 1/2) of a 16.16 value, by floor division.
inline int64_t NearestPixel(int64_t v) {
  const int64_t num = 2 * v + 65536;
  const int64_t den = 131072;
  return num >= 0 ? num / den : -((-num + den - 1) / den);
}

// Columns xl..xr of row y (0..199), clipped to 0..319.
inline void PaintRow(uint8_t* target, int32_t y, int64_t xl, int64_t xr, uint8_t colour) {
  if (xl > xr) std::swap(xl, xr);
  xl = std::max<int64_t>(xl, 0);
  xr = std::min<int64_t>(xr, 319);
  for (int64_t x = xl; x <= xr; ++x) target[y * 320 + x] = colour;
}

// The edge's step per row: the 32-bit difference divided by the row count, truncated
// toward zero, taken modulo 2^32; 0 for an edge without height.
inline uint32_t Slope(uint32_t from, uint32_t to, int16_t rows) {
  if (rows == 0) return 0;
  const int64_t difference = static_cast<int32_t>(to - from);
  return static_cast<uint32_t>(difference / rows);
}

inline void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                         uint8_t colour, uint8_t* target) {
  if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
  if (y1 > y3) std::swap(x1, x3), std::swap(y1, y3);
  if (y2 > y3) std::swap(x2, x3), std::swap(y2, y3);
  const int32_t xa = x1, ya = y1, xb = x2, yb = y2, xc = x3, yc = y3;
  if (ya == yc) {
    if (ya >= 0 && ya <= 199) PaintRow(target, ya, std::min({xa, xb, xc}), std::max({xa, xb, xc}), colour);
    return;
  }
  const uint32_t XA = static_cast<uint32_t>(xa) * 65536u;
  const uint32_t XB = static_cast<uint32_t>(xb) * 65536u;
  const uint32_t XC = static_cast<uint32_t>(xc) * 65536u;
  const uint32_t dAB = Slope(XA, XB, static_cast<int16_t>(yb - ya));
  const uint32_t dBC = Slope(XB, XC, static_cast<int16_t>(yc - yb));
  const uint32_t dAC = Slope(XA, XC, static_cast<int16_t>(yc - ya));
  uint32_t E = XA;
  uint32_t H = ya == yb ? XB : XA;
  for (int32_t y = ya; y <= yc && y <= 199; ++y) {
    if (y >= 0) {
      const int32_t e = static_cast<int32_t>(E), h = static_cast<int32_t>(H);
      PaintRow(target, y, NearestPixel(std::min(e, h)), NearestPixel(std::max(e, h)), colour);
    }
    if (y < yb) H += dAB;
    if (y < yc) E += dAC;
    if (y >= yb) H += dBC;
  }
}

}  // namespace reference
