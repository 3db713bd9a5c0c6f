// The camera's projection, the scene's motion and the pose of the sphere.
#include <cstring>

#include "demo/demo.h"

float FloorY = 0.0f;
Point3 LightPos = {0.0f, 0.0f, 0.0f};
Point3 ObjectPos = {0.0f, 0.0f, 0.0f};
Point3 LightVec = {0.0f, 0.0f, 0.0f};

int32_t ProjectX(float x, float z) {
  return Round(240 / Extended(z) * x + 159.5_x);
}

int32_t ProjectY(float y, float z) {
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
  const float c = CosAsFloat(angle);
  const float s = SinAsFloat(angle);
  const Extended cl = c;
  const Extended sl = s;
  float Point3::*const A = CoordMember(a);
  float Point3::*const B = CoordMember(b);
  for (int i = 1; i <= numpoints; ++i) {
    const Extended u = Points[i].*A;
    const Extended v = Points[i].*B;
    Points[i].*A = static_cast<float>(u * cl - v * sl);
    Points[i].*B = static_cast<float>(u * sl + v * cl);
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
  LightVec.x = static_cast<float>(Extended(LightPos.x) - ObjectPos.x);
  LightVec.y = static_cast<float>(Extended(LightPos.y) - ObjectPos.y);
  LightVec.z = static_cast<float>(Extended(LightPos.z) - ObjectPos.z);
}

void PoseSphere(int32_t frame) {
  const Extended F = frame;
  std::memcpy(&Points[1], &ModelPoints[1], sizeof(Point3) * maxpoints);
  RotatePoints(2, 3, static_cast<float>(F * 0.0254_x));
  RotatePoints(1, 3, static_cast<float>(F * 0.0221_x));
  RotatePoints(1, 2, static_cast<float>(F * 0.0272_x));
  for (int i = 1; i <= numpoints; ++i) {
    Points[i].x = static_cast<float>(Extended(Points[i].x) + ObjectPos.x);
    Points[i].y = static_cast<float>(Extended(Points[i].y) + ObjectPos.y);
    Points[i].z = static_cast<float>(Extended(Points[i].z) + ObjectPos.z);
  }
}
