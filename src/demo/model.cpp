// The sphere: two poles and five rings of seven points, 70 triangles, radius 0.5.
#include <cmath>
#include <string>

#include "demo/demo.h"
#include "pc/pc.h"

Point3 Points[maxpoints + 1];
Point3 ModelPoints[maxpoints + 1];
int16_t numpoints = 0;
uint16_t TRI[maxsides + 1][4];
int16_t numsides = 0;
ScreenPoint ProjTri[maxsides + 1][4];

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;

[[noreturn]] void FailModel(const std::string& message) {
  ConsoleWriteLine(message);
  Halt(1);
}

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
      const long double phi =
          ((static_cast<long double>(r - 1) / 6.0L * 180.0L - 90.0L) / 180.0L) * kPi;
      const float s = static_cast<float>(sinl(phi));
      const float c = static_cast<float>(cosl(phi));
      Point3& p = Points[numpoints];
      p.y = s;
      const float o = static_cast<float>(static_cast<long double>(r) * (180.0L / 7.0L));
      const long double lambda =
          ((static_cast<long double>(k - 1) / 7.0L * 360.0L + static_cast<long double>(o)) /
           180.0L) *
          kPi;
      p.x = static_cast<float>(cosl(lambda) * static_cast<long double>(c));
      p.z = static_cast<float>(sinl(lambda) * static_cast<long double>(c));
    }
  }

  ValidatePointCount();

  // Triangles: the pole caps, then the bands between successive rings.
  numsides = 0;
  for (int i = 1; i <= 7; ++i) {
    AddTriangle(1, (i % 7) + 3, ((i + 1) % 7) + 3);
    AddTriangle(2, numpoints - (i % 7), numpoints - ((i + 1) % 7));
  }
  for (int b = 1; b <= 4; ++b) {
    const int base = 7 * (b - 1);
    for (int k = 1; k <= 7; ++k) {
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
      v = static_cast<float>(static_cast<long double>(v) / 2.0L);
    }
  }
}
