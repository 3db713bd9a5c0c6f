// The sphere's faces, flat-shaded by their angle to the light.
#include "demo/demo.h"
#include "raster/raster.h"

void CrossProduct(Point3 A, Point3 B, Point3& R) {
  const Extended ax = A.x, ay = A.y, az = A.z;
  const Extended bx = B.x, by = B.y, bz = B.z;
  R.x = static_cast<float>(ay * bz - az * by);
  R.y = static_cast<float>(az * bx - ax * bz);
  R.z = static_cast<float>(ax * by - ay * bx);
}

// Divides the dot product by both lengths, so neither vector need be of unit length, but neither
// may be zero.
float VectorAngle(Point3 A, Point3 B) {
  const Extended ax = A.x, ay = A.y, az = A.z;
  const Extended bx = B.x, by = B.y, bz = B.z;
  const float dot = static_cast<float>(ax * bx + ay * by + az * bz);
  const float lenA = static_cast<float>(Sqrt(ax * ax + ay * ay + az * az));
  const float lenB = static_cast<float>(Sqrt(bx * bx + by * by + bz * bz));
  const Extended c = (Extended(dot) / lenA) / lenB;
  return static_cast<float>(ArcCos(c));
}

// Angle 0 gives 255, pi / 2 gives 255 - 127 = 128 and pi gives 255 - 254 = 1.
uint8_t FaceColour(float angle) {
  const int32_t n = Round(Extended(angle) * 254 / kPi);
  return static_cast<uint8_t>(255 - n);
}

// Reads LightVec and Points, so MoveScene and PoseSphere must have run for this frame. Faces are
// painted in table order without a depth test; skipping those turned away keeps the far side from
// covering the near one. The shadow corners DrawShadows left in ProjTri are overwritten.
void DrawFaces() {
  for (int i = 1; i <= numsides; ++i) {
    // Every face's corners are projected, drawn or not.
    for (int j = 1; j <= 3; ++j) {
      const Point3& p = Points[TRI[i][j]];
      ProjTri[i][j].x = static_cast<int16_t>(ProjectX(p.x, p.z));
      ProjTri[i][j].y = static_cast<int16_t>(ProjectY(p.y, p.z));
    }
    // Corners running counter-clockwise on the screen belong to a face turned away.
    const ScreenPoint* c = ProjTri[i];
    // An orientation of zero, such as a face seen edge-on, is still drawn.
    if (TriangleOrientation(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y) < 0) continue;
    const Point3& p1 = Points[TRI[i][1]];
    const Point3& p2 = Points[TRI[i][2]];
    const Point3& p3 = Points[TRI[i][3]];
    Point3 E1;
    Point3 E2;
    // The edges run from corner 1 to 2 and from 2 to 3, so the corner order in TRI decides which
    // way N points.
    E1.x = static_cast<float>(Extended(p2.x) - p1.x);
    E1.y = static_cast<float>(Extended(p2.y) - p1.y);
    E1.z = static_cast<float>(Extended(p2.z) - p1.z);
    E2.x = static_cast<float>(Extended(p3.x) - p2.x);
    E2.y = static_cast<float>(Extended(p3.y) - p2.y);
    E2.z = static_cast<float>(Extended(p3.z) - p2.z);
    Point3 N;
    CrossProduct(E1, E2, N);
    // From 255 facing the light to 1 facing away.
    const uint8_t colour = FaceColour(VectorAngle(N, LightVec));
    FillTriangle(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, colour, VirtualScreen);
  }
}
