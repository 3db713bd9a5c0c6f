// The winding test: twice the signed area of a triangle.
#include "raster/raster.h"

// Crosses the two edges leaving corner 1: (0, 0), (4, 0), (0, 3) give 4 * 3 - 0 * 0 = 12.
int32_t TriangleOrientation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                            int32_t y3) {
  // Unsigned, since signed overflow would be undefined; the sign is certain only while the true
  // result fits in int32_t.
  const uint32_t dx2 = static_cast<uint32_t>(x2) - static_cast<uint32_t>(x1);
  const uint32_t dy3 = static_cast<uint32_t>(y3) - static_cast<uint32_t>(y1);
  const uint32_t dy2 = static_cast<uint32_t>(y2) - static_cast<uint32_t>(y1);
  const uint32_t dx3 = static_cast<uint32_t>(x3) - static_cast<uint32_t>(x1);
  return static_cast<int32_t>(dx2 * dy3 - dy2 * dx3);
}
