// Triangles with corners beyond what FillTriangle is built for.
//
// Such a triangle is painted row by row over the rows of the buffer: on row y its
// span runs from floor(lo + 0.5) to floor(hi + 0.5), lo and hi being the exact
// (rational, in 128-bit integers) positions of its edges on that row, the rule that
// FillTriangle applies to its 16.16 edge positions; each span, clipped to the
// buffer, is painted by FillTriangle as a single row. So the visible part is exactly
// what the whole triangle covers, and two triangles that share an edge meet on it.
//
// Cutting the triangle to a guard band and filling the cut polygon as a fan through
// FillTriangle would need whole-pixel cut points: moving a cut point by a fraction
// of a row turns a shallow edge by many columns on the screen, and a corner a
// million columns away could add or drop a whole row of span.
#include "raster/raster.h"

#include <algorithm>

#include "extended/wide_integers.h"

namespace {

using Wide = extended::Int128;

// floor(num / den + 1/2) for den > 0.
int64_t RoundHalfUp(Wide num, Wide den) {
  const Wide twice = 2 * num + den;
  const Wide twiceDen = 2 * den;
  Wide q = twice / twiceDen;
  if (twice % twiceDen != 0 && twice < 0) --q;
  return static_cast<int64_t>(q);
}

// Widens [lo, hi] by the edge (px, py)-(qx, qy) on row y, rounded to a pixel.
void AddEdge(int64_t px, int64_t py, int64_t qx, int64_t qy, int64_t y, int64_t& lo,
             int64_t& hi) {
  if (py == qy) {
    if (y != py) return;
    lo = std::min({lo, px, qx});
    hi = std::max({hi, px, qx});
    return;
  }
  if (py > qy) {
    std::swap(px, qx);
    std::swap(py, qy);
  }
  if (y < py || y > qy) return;
  const Wide den = static_cast<Wide>(qy) - py;
  const Wide num = static_cast<Wide>(px) * den + (static_cast<Wide>(y) - py) * (static_cast<Wide>(qx) - px);
  const int64_t x = RoundHalfUp(num, den);
  lo = std::min(lo, x);
  hi = std::max(hi, x);
}

bool FitsInt16(int32_t v) { return v >= -32768 && v <= 32767; }

bool CloseEnough(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return d >= -32767 && d <= 32767;
}

}  // namespace

bool FitsFillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  return FitsInt16(x1) && FitsInt16(y1) && FitsInt16(x2) && FitsInt16(y2) && FitsInt16(x3) &&
         FitsInt16(y3) && CloseEnough(x1, x2) && CloseEnough(x1, x3) && CloseEnough(x2, x3) &&
         CloseEnough(y1, y2) && CloseEnough(y1, y3) && CloseEnough(y2, y3);
}

void FillLargeTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                       uint8_t colour, uint8_t* target) {
  if (FitsFillTriangle(x1, y1, x2, y2, x3, y3)) {
    FillTriangle(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                 static_cast<int16_t>(y2), static_cast<int16_t>(x3), static_cast<int16_t>(y3),
                 colour, target);
    return;
  }

  const int32_t top = std::max(std::min({y1, y2, y3}), 0);
  const int32_t bottom = std::min(std::max({y1, y2, y3}), kLastRow);
  for (int32_t y = top; y <= bottom; ++y) {
    int64_t lo = INT64_MAX;
    int64_t hi = INT64_MIN;
    AddEdge(x1, y1, x2, y2, y, lo, hi);
    AddEdge(x2, y2, x3, y3, y, lo, hi);
    AddEdge(x3, y3, x1, y1, y, lo, hi);
    if (hi < 0 || lo > kLastColumn) continue;
    const int16_t left = static_cast<int16_t>(std::max<int64_t>(lo, 0));
    const int16_t right = static_cast<int16_t>(std::min<int64_t>(hi, kLastColumn));
    const int16_t row = static_cast<int16_t>(y);
    FillTriangle(left, row, right, row, left, row, colour, target);
  }
}
