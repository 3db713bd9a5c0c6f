// The camera's projection, the scene's motion and the pose of the sphere.
#include <cmath>
#include <cstring>

#include "demo/demo.h"

float FloorY = 0.0f;
Point3 LightPos = {0.0f, 0.0f, 0.0f};
Point3 ObjectPos = {0.0f, 0.0f, 0.0f};
Point3 LightVec = {0.0f, 0.0f, 0.0f};

int32_t ProjectX(float x, float z) {
  return Round(240.0L / static_cast<long double>(z) * static_cast<long double>(x) + 159.5L);
}

int32_t ProjectY(float y, float z) {
  return Round(99.5L - 200.0L / static_cast<long double>(z) * static_cast<long double>(y));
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
  const float c = static_cast<float>(cosl(angle));
  const float s = static_cast<float>(sinl(angle));
  const long double cl = c;
  const long double sl = s;
  float Point3::*const A = CoordMember(a);
  float Point3::*const B = CoordMember(b);
  for (int i = 1; i <= numpoints; ++i) {
    const long double u = Points[i].*A;
    const long double v = Points[i].*B;
    Points[i].*A = static_cast<float>(u * cl - v * sl);
    Points[i].*B = static_cast<float>(u * sl + v * cl);
  }
}

void MoveScene(int32_t frame) {
  const long double F = frame;
  FloorY = static_cast<float>(-(1.3L * cosl(F / 16.32L) + 2.0L));
  LightPos.x = static_cast<float>(cosl(F / 35.2L) + 0.4L);
  LightPos.y = static_cast<float>(0.5L * sinl(F / 31.4L) + 1.3L);
  LightPos.z = static_cast<float>(sinl(F / 32.4L) + 3.0L);
  ObjectPos = {0.0f, 0.0f, 3.0f};
  LightVec.x = static_cast<float>(static_cast<long double>(LightPos.x) - ObjectPos.x);
  LightVec.y = static_cast<float>(static_cast<long double>(LightPos.y) - ObjectPos.y);
  LightVec.z = static_cast<float>(static_cast<long double>(LightPos.z) - ObjectPos.z);
}

void PoseSphere(int32_t frame) {
  const long double F = frame;
  std::memcpy(&Points[1], &ModelPoints[1], sizeof(Point3) * maxpoints);
  RotatePoints(2, 3, static_cast<float>(F * 0.0254L));
  RotatePoints(1, 3, static_cast<float>(F * 0.0221L));
  RotatePoints(1, 2, static_cast<float>(F * 0.0272L));
  for (int i = 1; i <= numpoints; ++i) {
    Points[i].x = static_cast<float>(static_cast<long double>(Points[i].x) + ObjectPos.x);
    Points[i].y = static_cast<float>(static_cast<long double>(Points[i].y) + ObjectPos.y);
    Points[i].z = static_cast<float>(static_cast<long double>(Points[i].z) + ObjectPos.z);
  }
}
