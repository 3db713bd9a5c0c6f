// The camera's projection, the scene's motion and the pose of the sphere.
#include <cstring>

#include "demo/demo.h"

float FloorY = 0.0f;
Point3 LightPos = {0.0f, 0.0f, 0.0f};
Point3 ObjectPos = {0.0f, 0.0f, 0.0f};
Point3 LightVec = {0.0f, 0.0f, 0.0f};

// The scale is 240 across but 200 down because the pixels are 5:6. For x = 1, z = 3 this gives 80
// + 159.5 = 239.5, which Round takes to the even 240.
int32_t ProjectX(float x, float z) { return Round(240 / Extended(z) * x + 159.5_x); }

int32_t ProjectY(float y, float z) { return Round(99.5_x - 200 / Extended(z) * y); }

// Turns the points about the origin in the plane of coordinates a and b. Both old values are read
// first, since each result needs both.
void RotatePoints(uint8_t a, uint8_t b, float angle) {
  const float c = static_cast<float>(Cos(angle));
  const float s = static_cast<float>(Sin(angle));
  for (int i = 1; i <= numpoints; ++i) {
    const Extended u = Coord(Points[i], a);
    const Extended v = Coord(Points[i], b);
    Coord(Points[i], a) = static_cast<float>(u * c - v * s);
    Coord(Points[i], b) = static_cast<float>(u * s + v * c);
  }
}

void MoveScene(int32_t frame) {
  const Extended F = frame;
  // Swings between -3.3 (at frame 0) and -0.7, so the floor stays below the light, whose y is at
  // least 0.8.
  FloorY = static_cast<float>(-(1.3_x * Cos(F / 16.32_x) + 2.0_x));
  LightPos.x = static_cast<float>(Cos(F / 35.2_x) + 0.4_x);
  LightPos.y = static_cast<float>(0.5_x * Sin(F / 31.4_x) + 1.3_x);
  LightPos.z = static_cast<float>(Sin(F / 32.4_x) + 3.0_x);
  ObjectPos = {0.0f, 0.0f, 3.0f};
  LightVec.x = static_cast<float>(Extended(LightPos.x) - ObjectPos.x);
  LightVec.y = static_cast<float>(Extended(LightPos.y) - ObjectPos.y);
  LightVec.z = static_cast<float>(Extended(LightPos.z) - ObjectPos.z);
}

void PoseSphere(int32_t frame) {
  const Extended F = frame;
  // Restarting from the saved model, with angles taken from the frame number, keeps rounding
  // errors from building up.
  std::memcpy(&Points[1], &ModelPoints[1], sizeof(Point3) * maxpoints);
  RotatePoints(2, 3, static_cast<float>(F * 0.0254_x));
  RotatePoints(1, 3, static_cast<float>(F * 0.0221_x));
  RotatePoints(1, 2, static_cast<float>(F * 0.0272_x));
  // The shift comes after the rotations, which turn about the origin; MoveScene must have set
  // ObjectPos by now.
  for (int i = 1; i <= numpoints; ++i) {
    Points[i].x = static_cast<float>(Extended(Points[i].x) + ObjectPos.x);
    Points[i].y = static_cast<float>(Extended(Points[i].y) + ObjectPos.y);
    Points[i].z = static_cast<float>(Extended(Points[i].z) + ObjectPos.z);
  }
}
