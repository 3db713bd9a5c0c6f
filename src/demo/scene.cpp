// The camera's projection, the scene's motion and the pose of the sphere.
#include <cmath>
#include <cstring>

#include "demo/demo.h"

float FloorY = 0.0f;
Point3 LightPos = {0.0f, 0.0f, 0.0f};
Point3 ObjectPos = {0.0f, 0.0f, 0.0f};
Point3 LightVec = {0.0f, 0.0f, 0.0f};

namespace {

// Round of the extended value whose double is s = p + c or c - p for a constant c, from
// s where it settles it, for the software type: the quotient and the product p,
// each rounded once, are within 2 * 2^-53 of the product, and the sum or difference
// adds 2^-53 of s; the x87's 64 bits give much less. So the error is below
// 2^-50 (|p| + |s|). A depth of 0 gives no finite s and is left to the extended
// arithmetic.
bool SettledProjection(double p, double s, int32_t* result) {
  return SettledRound(s, (std::fabs(p) + std::fabs(s)) * 0x1p-50, result);
}

}  // namespace

int32_t ProjectX(float x, float z) {
  if (kFloatsFromDoublesFirst) {
    const double p = 240.0 / z * x;
    int32_t result;
    if (SettledProjection(p, p + 159.5, &result)) return result;
  }
  return Round(240 / Extended(z) * x + 159.5_x);
}

int32_t ProjectY(float y, float z) {
  if (kFloatsFromDoublesFirst) {
    const double p = 200.0 / z * y;
    int32_t result;
    if (SettledProjection(p, 99.5 - p, &result)) return result;
  }
  return Round(99.5_x - 200 / Extended(z) * y);
}

namespace {

// Coordinate number n of a point as a member, as Coord picks it: chosen once per
// call instead of once per point and access.
float Point3::*CoordMember(int n) {
  switch (n) {
    case 1: return &Point3::x;
    case 2: return &Point3::y;
    default: return &Point3::z;
  }
}

}  // namespace

void RotatePoints(uint8_t a, uint8_t b, float angle) {
  float s;
  float c;
  SinCosAsFloat(angle, s, c);
  float Point3::*const A = CoordMember(a);
  float Point3::*const B = CoordMember(b);
  for (int i = 1; i <= numpoints; ++i) {
    const float u = Points[i].*A;
    const float v = Points[i].*B;
    // static_cast<float>(Extended(u) * c - Extended(v) * s) and
    // static_cast<float>(Extended(u) * s + Extended(v) * c).
    Points[i].*A = DifferenceOfProductsAsFloat(u, c, v, s);
    Points[i].*B = SumOfProductsAsFloat(u, s, v, c);
  }
}

void MoveScene(int32_t frame) {
  const Extended F = frame;
  // static_cast<float>(-(1.3_x * Cos(F / 16.32_x) + 2.0_x)) and so on.
  FloorY = CosThenAsFloat(F / 16.32_x, [](Extended c) { return -(1.3_x * c + 2.0_x); });
  LightPos.x = CosThenAsFloat(F / 35.2_x, [](Extended c) { return c + 0.4_x; });
  LightPos.y = SinThenAsFloat(F / 31.4_x, [](Extended s) { return 0.5_x * s + 1.3_x; });
  LightPos.z = SinThenAsFloat(F / 32.4_x, [](Extended s) { return s + 3.0_x; });
  ObjectPos = {0.0f, 0.0f, 3.0f};
  // static_cast<float>(Extended(LightPos.x) - ObjectPos.x) and so on.
  LightVec.x = DifferenceAsFloat(LightPos.x, ObjectPos.x);
  LightVec.y = DifferenceAsFloat(LightPos.y, ObjectPos.y);
  LightVec.z = DifferenceAsFloat(LightPos.z, ObjectPos.z);
}

void PoseSphere(int32_t frame) {
  const Extended F = frame;
  std::memcpy(&Points[1], &ModelPoints[1], sizeof(Point3) * maxpoints);
  RotatePoints(2, 3, static_cast<float>(F * 0.0254_x));
  RotatePoints(1, 3, static_cast<float>(F * 0.0221_x));
  RotatePoints(1, 2, static_cast<float>(F * 0.0272_x));
  // static_cast<float>(Extended(Points[i].x) + ObjectPos.x) and so on.
  for (int i = 1; i <= numpoints; ++i) {
    Points[i].x = SumAsFloat(Points[i].x, ObjectPos.x);
    Points[i].y = SumAsFloat(Points[i].y, ObjectPos.y);
    Points[i].z = SumAsFloat(Points[i].z, ObjectPos.z);
  }
}
