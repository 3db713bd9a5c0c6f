// The sphere's faces, flat-shaded by their angle to the light.
#include <cmath>
#include <limits>

#include "demo/demo.h"
#include "raster/raster.h"

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288_x;

// Where doubles come first: the products of floats are exact, and the two roundings of
// the sum come within 2 * 2^-53 of the sum T of the products' sizes; the x87's 64 bits
// give much less. So the error is below 2^-51 T.
float Dot(Point3 A, Point3 B) {
  if (kFloatsFromDoublesFirst) {
    const double px = static_cast<double>(A.x) * B.x;
    const double py = static_cast<double>(A.y) * B.y;
    const double pz = static_cast<double>(A.z) * B.z;
    float result;
    if (SettledFloatWithin(px + py + pz, (std::fabs(px) + std::fabs(py) + std::fabs(pz)) * 0x1p-51,
                           &result)) {
      return result;
    }
  }
  const Extended ax = A.x, ay = A.y, az = A.z;
  const Extended bx = B.x, by = B.y, bz = B.z;
  return static_cast<float>(ax * bx + ay * by + az * bz);
}

// Where doubles come first: the sum of the exact squares is within 2 * 2^-52 of
// itself, its square root within 2^-52 of the root r, and the root's rounding adds
// 2^-53. So the error is below 2^-51 r.
float Length(Point3 A) {
  if (kFloatsFromDoublesFirst) {
    const double root = std::sqrt(static_cast<double>(A.x) * A.x + static_cast<double>(A.y) * A.y +
                                  static_cast<double>(A.z) * A.z);
    float result;
    if (SettledFloatWithin(root, root * 0x1p-50, &result)) return result;
  }
  const Extended ax = A.x, ay = A.y, az = A.z;
  return static_cast<float>(Sqrt(ax * ax + ay * ay + az * az));
}

// The colour of a face whose normal makes the angle ArcCos(c) with the light.
uint8_t ColourOfCosineAsComputed(Extended c) { return FaceColour(ArcCosAsFloat(c)); }

// ColourOfCosineAsComputed(c) never falls as c grows. On 0 < c <= 1 the arc cosine is
// ArcTan(Sqrt(1 - c * c) / c): c * c grows with c, so 1 - c * c and its square root
// shrink, and so does their quotient by the growing c; on -1 <= c < 0 the quotient is
// negative and grows in size as c nears 0, so ArcTan falls and with it the sum with
// kPi. Every one of those operations is rounded to nearest, which keeps each of these
// orders (it never swaps two results), and so does the arc tangent, correctly rounded.
// ArcTan of a positive quotient stays at or below kHalfPi (the rounded pi/2) and of a
// negative one at or above -kHalfPi, so the two sides meet at ArcCos(0) = kHalfPi, and
// beyond -1 and 1 the value is held at the ends. The rounding to a float, the
// scaling by 254 / kPi and Round are monotone too, and 255 - n turns the falling angle
// into a rising colour. So the colour is a step function of the cosine: this table
// holds, for each colour from 2 to 255, the least cosine that gives at least that
// colour, found once by bisection with the same calls, and for a quick first guess,
// the colours at kBuckets + 1 evenly spaced cosines from -1 to 1.
constexpr int kBuckets = 2048;

struct CosineSteps {
  Extended least[256];
  uint8_t atBucket[kBuckets + 1];
};

const CosineSteps& ColourSteps() {
  static const CosineSteps table = [] {
    CosineSteps t{};
    for (int colour = 2; colour <= 255; ++colour) {
      // ColourOfCosineAsComputed(low) < colour <= ColourOfCosineAsComputed(high), until
      // no value lies between the two.
      Extended low = -1;
      Extended high = 1;
      for (;;) {
        const Extended middle = (low + high) / 2;
        if (middle == low || middle == high) break;
        if (ColourOfCosineAsComputed(middle) >= colour) {
          high = middle;
        } else {
          low = middle;
        }
      }
      t.least[colour] = high;
    }
    int colour = 1;
    for (int b = 0; b <= kBuckets; ++b) {
      const Extended c = Extended(2 * b - kBuckets) / kBuckets;
      while (colour < 255 && c >= t.least[colour + 1]) ++colour;
      t.atBucket[b] = static_cast<uint8_t>(colour);
    }
    return t;
  }();
  return table;
}

// The colour of the cosine (Extended(dot) / lenN) / lightLength, from doubles where they
// settle it: the two quotients come within 2 * 2^-53 of the cosine, the extended ones
// much closer, so the extended cosine lies between the float just below c - 2^-50 |c|
// and the float just above c + 2^-50 |c|, and since the colour never falls as the
// cosine grows, both give its colour where they give the same. A length of 0 gives no
// finite c and is left to the extended division, which faults there.
bool SettledColour(float dot, float lenN, float lightLength, uint8_t* colour);

}  // namespace

void CrossProduct(Point3 A, Point3 B, Point3& R) {
  // static_cast<float>(Extended(A.y) * B.z - Extended(A.z) * B.y) and so on.
  R.x = DifferenceOfProductsAsFloat(A.y, B.z, A.z, B.y);
  R.y = DifferenceOfProductsAsFloat(A.z, B.x, A.x, B.z);
  R.z = DifferenceOfProductsAsFloat(A.x, B.y, A.y, B.x);
}

// From the table: a first guess, the colour where the bucket of c begins (or the next
// one's, where the double of c rounds up to it), then the step that holds c.
uint8_t ColourOfCosine(Extended c) {
  if (!(c >= -1 && c <= 1)) return ColourOfCosineAsComputed(c);
  const CosineSteps& steps = ColourSteps();
  int colour = steps.atBucket[static_cast<int>((ToDouble(c) + 1) * (kBuckets / 2))];
  while (colour < 255 && c >= steps.least[colour + 1]) ++colour;
  while (colour > 1 && c < steps.least[colour]) --colour;
  return static_cast<uint8_t>(colour);
}

namespace {

bool SettledColour(float dot, float lenN, float lightLength, uint8_t* colour) {
  const double c = (static_cast<double>(dot) / lenN) / lightLength;
  if (!std::isfinite(c)) return false;
  const double margin = std::fabs(c) * 0x1p-50;
  const float infinity = std::numeric_limits<float>::infinity();
  const float low = std::nextafter(static_cast<float>(c - margin), -infinity);
  const float high = std::nextafter(static_cast<float>(c + margin), infinity);
  *colour = ColourOfCosine(low);
  return ColourOfCosine(high) == *colour;
}

}  // namespace

float VectorAngle(Point3 A, Point3 B) {
  const float dot = Dot(A, B);
  const float lenA = Length(A);
  const float lenB = Length(B);
  const Extended c = (Extended(dot) / lenA) / lenB;
  return ArcCosAsFloat(c);
}

uint8_t FaceColour(float angle) {
  const int32_t n = Round(Extended(angle) * 254 / kPi);
  return static_cast<uint8_t>(255 - n);
}

uint8_t ShadeFace(Point3 N, Point3 L, float lightLength) {
  const float dot = Dot(N, L);
  const float lenN = Length(N);
  uint8_t colour;
  if (kFloatsFromDoublesFirst && SettledColour(dot, lenN, lightLength, &colour)) return colour;
  return ColourOfCosine((Extended(dot) / lenN) / lightLength);
}

void DrawFaces() {
  // Most points are corners of several faces; each is projected at its first use in
  // the frame and looked up after that, the same values in the same order.
  ScreenPoint projected[maxpoints + 1];
  bool done[maxpoints + 1] = {};
  // The light's length is the same for every face.
  const float lightLength = Length(LightVec);
  // The faces turned toward the viewer, in order, with their colours: all are shaded
  // before the first is filled, so that the arithmetic of one face overlaps with the
  // next instead of waiting for the filler.
  int32_t shown[maxsides];
  uint8_t colours[maxsides];
  int32_t count = 0;
  for (int i = 1; i <= numsides; ++i) {
    // Every face's corners are projected, drawn or not.
    for (int j = 1; j <= 3; ++j) {
      const int k = TRI[i][j];
      if (!done[k]) {
        const Point3& p = Points[k];
        projected[k] = {static_cast<int16_t>(ProjectX(p.x, p.z)),
                        static_cast<int16_t>(ProjectY(p.y, p.z))};
        done[k] = true;
      }
      ProjTri[i][j] = projected[k];
    }
    // Corners running counter-clockwise on the screen belong to a face turned away.
    const ScreenPoint* c = ProjTri[i];
    if (TriangleOrientation(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y) < 0) continue;
    const Point3& p1 = Points[TRI[i][1]];
    const Point3& p2 = Points[TRI[i][2]];
    const Point3& p3 = Points[TRI[i][3]];
    Point3 E1;
    Point3 E2;
    // static_cast<float>(Extended(p2.x) - p1.x) and so on.
    E1.x = DifferenceAsFloat(p2.x, p1.x);
    E1.y = DifferenceAsFloat(p2.y, p1.y);
    E1.z = DifferenceAsFloat(p2.z, p1.z);
    E2.x = DifferenceAsFloat(p3.x, p2.x);
    E2.y = DifferenceAsFloat(p3.y, p2.y);
    E2.z = DifferenceAsFloat(p3.z, p2.z);
    Point3 N;
    CrossProduct(E1, E2, N);
    // From 255 facing the light to 1 facing away.
    shown[count] = i;
    colours[count] = ShadeFace(N, LightVec, lightLength);
    ++count;
  }
  for (int n = 0; n < count; ++n) {
    const ScreenPoint* c = ProjTri[shown[n]];
    FillTriangle(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, colours[n], VirtualScreen);
  }
}
