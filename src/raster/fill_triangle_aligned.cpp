// The plain triangle filler: the rows walked one by one from the first visible row,
// each span written with naturally aligned stores in address order. FillTriangle
// paints the same bytes faster; the benchmarks set it against this one. The rounding,
// the slopes and the start on the first visible row are the two fillers' shared
// ones (triangle_edges.h).
#include "raster/raster.h"

#include <algorithm>
#include <utility>

#include "raster/span_stores.h"
#include "raster/triangle_edges.h"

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

  // General case: the edges on the first visible row.
  TriangleEdges edges = StartEdges<DivideSlope>(xa, ya, xb, yb, xc, yc);
  uint32_t E = edges.E;
  uint32_t H = edges.H;
  const uint32_t dAB = edges.dAB, dBC = edges.dBC, dAC = edges.dAC;
  int32_t y = edges.y;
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
