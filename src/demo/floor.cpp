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

// The dots whose column ProjectX(i, j) lies within 0..319, in the order of the loops
// (i = -15..15 outside, depth j = 1..31 inside), with that column. The columns do
// not depend on the frame, so they are worked out once, by the same calls; the other
// dots are never stored, whatever their rows.
struct DotColumnTable {
  int count;
  uint8_t depth[31 * 31];
  int16_t column[31 * 31];
};

const DotColumnTable& DotColumns() {
  static const DotColumnTable table = [] {
    DotColumnTable t{};
    for (int i = -15; i <= 15; ++i) {
      for (int j = 1; j <= 31; ++j) {
        const int32_t column = ProjectX(static_cast<float>(i), static_cast<float>(j));
        if (column < 0 || column > 319) continue;
        t.depth[t.count] = static_cast<uint8_t>(j);
        t.column[t.count] = static_cast<int16_t>(column);
        ++t.count;
      }
    }
    return t;
  }();
  return table;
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
  // Most points are corners of several triangles; each is cast and projected at its
  // first use in the frame and looked up after that, the same values in the same order.
  int32_t castX[maxpoints + 1];
  int32_t castY[maxpoints + 1];
  bool cast[maxpoints + 1] = {};
  // The shadows are all of one colour and nothing else is drawn among them, so only
  // the pixels they cover together count: the triangles the filler takes are gathered
  // and painted at the end, each of their pixels once, and the others, which go to the
  // wide filler, are painted as they come.
  TriangleCorners fitting[maxsides];
  int32_t fits = 0;
  for (int i = 1; i <= numsides; ++i) {
    int32_t x[4];
    int32_t y[4];
    for (int j = 1; j <= 3; ++j) {
      const int k = TRI[i][j];
      if (!cast[k]) {
        float X;
        float Z;
        ShadowPoint(Points[k], X, Z);
        castX[k] = ProjectX(X, Z);
        castY[k] = ProjectY(FloorY, Z);
        cast[k] = true;
      }
      x[j] = castX[k];
      y[j] = castY[k];
      // Corners the filler cannot take are kept within the table's range; such a
      // triangle goes to the wide filler below with its exact corners.
      ProjTri[i][j] = {ClampToInt16(x[j]), ClampToInt16(y[j])};
    }
    if (FitsFillTriangle(x[1], y[1], x[2], y[2], x[3], y[3])) {
      fitting[fits++] = {ProjTri[i][1].x, ProjTri[i][1].y, ProjTri[i][2].x,
                         ProjTri[i][2].y, ProjTri[i][3].x, ProjTri[i][3].y};
    } else {
      FillLargeTriangle(x[1], y[1], x[2], y[2], x[3], y[3], 64, VirtualScreen);
    }
  }
  FillTrianglesInOneColour(fitting, fits, 64, VirtualScreen);
}

void DrawFloorDots() {
  // A dot's row depends on its depth j alone, so the 31 floor rows and the 31 ceiling
  // rows are projected once per frame. Floor rows are never above the horizon,
  // ceiling rows never below it, so each is tested against one edge only; a row that
  // is not to be stored points at a scratch row instead, so that the loop below
  // stores every dot without a test (it visits the 31 rows over again for every i,
  // and a branch on each would often be mispredicted).
  const float ceiling = static_cast<float>(Extended(FloorY) + 5);
  uint8_t offScreen[320];
  uint8_t* floorRow[32];
  uint8_t* ceilingRow[32];
  for (int j = 1; j <= 31; ++j) {
    const float depth = static_cast<float>(j);
    const int32_t floor = ProjectY(FloorY, depth);
    const int32_t above = ProjectY(ceiling, depth);
    floorRow[j] = floor <= 199 ? VirtualScreen + floor * 320 : offScreen;
    ceilingRow[j] = above >= 0 ? VirtualScreen + above * 320 : offScreen;
  }
  const DotColumnTable& dots = DotColumns();

  // The dots in the order of the loops: the colour, the floor dot, the ceiling dot.
  // (The count and the tables are read into locals first: every byte stored might
  // otherwise be one of theirs, and they would be read again after each.)
  const int count = dots.count;
  const uint8_t* const depths = dots.depth;
  const int16_t* const columns = dots.column;
  for (int k = 0; k < count; ++k) {
    const int j = depths[k];
    const int32_t column = columns[k];
    const uint8_t colour = static_cast<uint8_t>(255 - 4 * j);
    floorRow[j][column] = colour;
    ceilingRow[j][column] = colour;
  }
}
