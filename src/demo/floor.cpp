// The backdrop, the sphere's shadow on the floor, and the floor and ceiling dots.
#include <algorithm>
#include <cstdint>

#include "demo/demo.h"
#include "raster/raster.h"
#include "support/support.h"

namespace {

int16_t ClampToInt16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

void ClearFrame() {
  FillBlock(VirtualScreen, 32000, 0);
  FillBlock(VirtualScreen + 32000, 32000, 0x80808080u);
}

void ShadowPoint(const Point3& P, float& X, float& Z) {
  X = static_cast<float>(InterpolateAt(LightPos.y, LightPos.x, P.y, P.x, FloorY));
  Z = static_cast<float>(InterpolateAt(LightPos.y, LightPos.z, P.y, P.z, FloorY));
  // A ray meeting the floor level behind the eye or very near it.
  if (Extended(Z) < 0.1_x) Z = 0.1f;
}

void DrawShadows() {
  for (int i = 1; i <= numsides; ++i) {
    int32_t x[4];
    int32_t y[4];
    for (int j = 1; j <= 3; ++j) {
      float X;
      float Z;
      ShadowPoint(Points[TRI[i][j]], X, Z);
      x[j] = ProjectX(X, Z);
      y[j] = ProjectY(FloorY, Z);
      // A corner at depth 0.1 can lie beyond 16 bits; ProjTri holds the nearest
      // value it can.
      ProjTri[i][j] = {ClampToInt16(x[j]), ClampToInt16(y[j])};
    }
    // Corners beyond 16 bits, or more than 32767 apart, are more than FillTriangle
    // is built for: the wide filler paints the visible part of the exact triangle.
    const ScreenPoint* c = ProjTri[i];
    if (FitsFillTriangle(x[1], y[1], x[2], y[2], x[3], y[3])) {
      FillTriangle(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, 64, VirtualScreen);
    } else {
      FillLargeTriangle(x[1], y[1], x[2], y[2], x[3], y[3], 64, VirtualScreen);
    }
  }
}

void DrawFloorDots() {
  for (int i = -15; i <= 15; ++i) {
    for (int j = 1; j <= 31; ++j) {
      const float x = static_cast<float>(i);
      const float z = static_cast<float>(j);
      const uint8_t colour = static_cast<uint8_t>(255 - 4 * j);
      // Floor rows are never above the horizon and ceiling rows never below it, so
      // each is tested against one edge of the buffer only.
      int32_t row = ProjectY(FloorY, z);
      if (row <= 199) {
        const int32_t column = ProjectX(x, z);
        if (column >= 0 && column <= 319) VirtualScreen[row * 320 + column] = colour;
      }
      row = ProjectY(static_cast<float>(Extended(FloorY) + 5), z);
      if (row >= 0) {
        const int32_t column = ProjectX(x, z);
        if (column >= 0 && column <= 319) VirtualScreen[row * 320 + column] = colour;
      }
    }
  }
}
