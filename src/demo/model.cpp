// The sphere: two poles and five rings of seven points, 70 triangles, radius 0.5.
#include <string>

#include "demo/demo.h"
#include "pc/pc.h"

// Fills the point and triangle tables once at start-up and stops the program if a check on them
// fails. BuildModel places the points on a unit sphere, checks their number, lists the triangles
// through AddTriangle, checks those, then halves the coordinates. StartUp copies the finished
// Points into ModelPoints, after which PoseSphere overwrites Points for each frame.
Point3 Points[maxpoints + 1];
Point3 ModelPoints[maxpoints + 1];
int16_t numpoints = 0;
uint16_t TRI[maxsides + 1][4];
int16_t numsides = 0;
ScreenPoint ProjTri[maxsides + 1][4];

namespace {

[[noreturn]] void FailModel(const std::string& message) {
  ConsoleWriteLine(message);
  Halt(1);
}

// Counts first, then stores, so the first triangle lands in row 1; numsides must be 0 before the
// first call.
void AddTriangle(int a, int b, int c) {
  numsides = static_cast<int16_t>(numsides + 1);
  TRI[numsides][1] = static_cast<uint16_t>(a);
  TRI[numsides][2] = static_cast<uint16_t>(b);
  TRI[numsides][3] = static_cast<uint16_t>(c);
}

}  // namespace

void ValidatePointCount() {
  if (numpoints != maxpoints) FailModel("Error: numpoints<>maxpoints");
}

void ValidateSideCount() {
  if (numsides != maxsides) FailModel("Error: numsides<>maxsides");
}

void ValidateTriangles() {
  for (int i = 1; i <= numsides; ++i) {
    for (int j = 1; j <= 3; ++j) {
      if (static_cast<int32_t>(TRI[i][j]) > static_cast<int32_t>(numpoints)) {
        FailModel("Error: TRI[" + std::to_string(i) + "," + std::to_string(j) + "]>numpoints");
      }
    }
  }
}

void BuildModel() {
  // Poles.
  numpoints = 1;
  Points[1] = {0.0f, -1.0f, 0.0f};
  numpoints = 2;
  Points[2] = {0.0f, 1.0f, 0.0f};

  // Rings, each turned by half a longitude step against the one below.
  for (int r = 2; r <= 6; ++r) {
    for (int k = 1; k <= 7; ++k) {
      numpoints = static_cast<int16_t>(numpoints + 1);
      // Latitude runs from -60 degrees at r = 2 to 60 at r = 6 in steps of 30, leaving -90 and 90
      // to the poles.
      const Extended phi = ((Extended(r - 1) / 6 * 180 - 90) / 180) * kPi;
      const float s = static_cast<float>(Sin(phi));
      const float c = static_cast<float>(Cos(phi));
      Point3& p = Points[numpoints];
      p.y = s;
      const float o = static_cast<float>(Extended(r) * (Extended(180) / 7));
      const Extended lambda = ((Extended(k - 1) / 7 * 360 + o) / 180) * kPi;
      p.x = static_cast<float>(Cos(lambda) * c);
      p.z = static_cast<float>(Sin(lambda) * c);
    }
  }

  ValidatePointCount();

  // Triangles: the pole caps, then the bands between successive rings.
  numsides = 0;
  for (int i = 1; i <= 7; ++i) {
    // The remainder closes the ring: i = 6 joins points 9 and 3 of the lowest ring, which holds 3
    // to 9.
    AddTriangle(1, (i % 7) + 3, ((i + 1) % 7) + 3);
    AddTriangle(2, numpoints - (i % 7), numpoints - ((i + 1) % 7));
  }
  for (int b = 1; b <= 4; ++b) {
    const int base = 7 * (b - 1);
    for (int k = 1; k <= 7; ++k) {
      // The two triangles share a diagonal: b = 1, k = 7 gives 10, 4, 3 and then 10, 11, 4.
      AddTriangle((k % 7) + base + 10, ((k + 1) % 7) + base + 3, (k % 7) + base + 3);
      AddTriangle((k % 7) + base + 10, ((k + 1) % 7) + base + 10, ((k + 1) % 7) + base + 3);
    }
  }

  ValidateSideCount();
  ValidateTriangles();

  // Radius 0.5.
  for (int i = 1; i <= numpoints; ++i) {
    for (int n = 1; n <= 3; ++n) {
      float& v = Coord(Points[i], n);
      v = static_cast<float>(Extended(v) / 2);
    }
  }
}
