#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/helpers.h"
#include "support/scene_fixture.h"

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288_x;

TEST(ArcCosTest, KnownAngles) {
  struct Case {
    Extended x, expected;
    double tolerance;
  };
  const Case cases[] = {
      {-1, kPi, 0},           {1, 0, 0},
      {0, kPi / 2, 0},        {0.5_x, kPi / 3, 1e-18},
      {-0.5_x, 2 * kPi / 3, 1e-18},
      {Sqrt(0.5_x), kPi / 4, 1e-18},
      {-Sqrt(0.5_x), 3 * kPi / 4, 1e-18},
      {1e-10_x, kPi / 2 - 1e-10_x, 1e-18},
      {-1e-10_x, kPi / 2 + 1e-10_x, 1e-18},
  };
  for (const Case& c : cases) {
    if (c.tolerance == 0)
      EXPECT_EQ(ArcCos(c.x), c.expected) << ToDouble(c.x);
    else
      EXPECT_NEAR(ToDouble(ArcCos(c.x) - c.expected), 0.0, c.tolerance) << ToDouble(c.x);
  }
}

TEST(ArcCosTest, ClampsOutsideMinusOneToOne) {
  const Extended inf = std::numeric_limits<float>::infinity();
  const Extended below_minus_one = Extended::FromBits({0x8000000000000001ull, 0xBFFF});
  const Extended above_one = Extended::FromBits({0x8000000000000001ull, 0x3FFF});
  for (Extended x : {below_minus_one, -1.0000001_x, -2.0_x, -1e300_x, -inf})
    EXPECT_EQ(ArcCos(x), kPi) << ToDouble(x);
  for (Extended x : {above_one, 1.0000001_x, 2.0_x, 1e300_x, inf})
    EXPECT_EQ(ArcCos(x), 0) << ToDouble(x);
}

// ArcCosAsFloat takes a short way to the float where it can; it must give the float of
// ArcCos itself everywhere: over the whole range, near -1, 0 and 1 (where the arc
// tangent's argument is huge or tiny), at the ends and beyond them.
TEST(ArcCosTest, AsFloatIsTheFloatOfArcCos) {
  std::vector<Extended> arguments;
  std::mt19937_64 random(0xACC05);
  for (int i = 0; i < 100000; ++i) {
    // A random significand in [1/2, 1) at a random scale down to 2^-40, either sign.
    const uint64_t significand = random() | uint64_t{1} << 63;
    const int scale = static_cast<int>(random() % 41);
    const uint16_t sign = (random() & 1) ? 0x8000 : 0;
    arguments.push_back(Extended::FromBits({significand, static_cast<uint16_t>(sign | (16382 - scale))}));
  }
  // Cosines of the midpoints between neighbouring floats: their arc cosines lie so near
  // a midpoint that the short way cannot settle the float and has to give way.
  for (int i = 0; i < 3000; ++i) {
    const float angle = std::uniform_real_distribution<float>(1e-3f, 3.14f)(random);
    const Extended midpoint = (Extended(angle) + Extended(std::nextafter(angle, 4.0f))) / 2;
    arguments.push_back(Cos(midpoint));
  }
  for (int k = 1; k <= 64; ++k) {
    const Extended tiny = Extended::FromBits({uint64_t{1} << 63, static_cast<uint16_t>(16383 - k)});
    for (const Extended x : {1 - tiny, tiny - 1, tiny, -tiny}) arguments.push_back(x);
  }
  const Extended inf = std::numeric_limits<float>::infinity();
  for (const Extended x : {Extended(1), Extended(-1), Extended(0), -Extended(0), 1.0000001_x, -2.0_x, inf, -inf,
                           Extended::FromBits({1, 0}), Extended::FromBits({1, 0x8000})})
    arguments.push_back(x);
  int differing = 0;
  for (const Extended x : arguments) {
    const float expected = static_cast<float>(ArcCos(x));
    const float got = ArcCosAsFloat(x);
    if (std::memcmp(&got, &expected, sizeof got) != 0 && ++differing <= 5)
      ADD_FAILURE() << "ArcCosAsFloat(" << ToDouble(x) << ") = " << got << ", float of ArcCos " << expected;
  }
  EXPECT_EQ(differing, 0) << " of " << arguments.size();
}

TEST(CrossProductTest, Cases) {
  struct Case {
    Point3 a, b, expected;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
      {{1, 2, 3}, {1, 2, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Point3 r = {9, 9, 9};
    CrossProduct(c.a, c.b, r);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.z, c.expected.z);
  }
}

TEST(CrossProductTest, ResultMayBeAnArgument) {
  const Point3 a = {1.5f, -2.0f, 0.25f};
  const Point3 b = {-0.5f, 3.0f, 4.0f};
  Point3 separate;
  CrossProduct(a, b, separate);
  Point3 first = a;
  CrossProduct(first, b, first);
  Point3 second = b;
  CrossProduct(a, second, second);
  for (const Point3& r : {first, second}) {
    EXPECT_EQ(r.x, separate.x);
    EXPECT_EQ(r.y, separate.y);
    EXPECT_EQ(r.z, separate.z);
  }
  Point3 same = a;
  CrossProduct(same, same, same);
  EXPECT_EQ(same.x, 0.0f);
  EXPECT_EQ(same.y, 0.0f);
  EXPECT_EQ(same.z, 0.0f);
}

TEST(VectorAngleTest, AnglesAndTheirColours) {
  struct Case {
    const char* what;
    Point3 a, b;
    Extended angle;
    int colour;
  };
  const Case cases[] = {
      {"perpendicular", {1, 0, 0}, {0, 1, 0}, kPi / 2, 128},
      {"perpendicular, unequal lengths", {0, 0, 3}, {-2, 0, 0}, kPi / 2, 128},
      {"parallel", {1, 0, 0}, {1, 0, 0}, 0, 255},
      {"parallel, unequal lengths", {0, 2, 0}, {0, 0.5f, 0}, 0, 255},
      {"opposite", {1, 0, 0}, {-1, 0, 0}, kPi, 1},
      {"opposite, off the axes", {1, 2, 2}, {-2, -4, -4}, kPi, 1},
      {"45 degrees", {1, 1, 0}, {0, 1, 0}, kPi / 4, 0},
      {"135 degrees", {-1, 1, 0}, {1, 0, 0}, 3 * kPi / 4, 0},
      {"60 degrees", {1, 0, 0}, {0.5f, 0.8660254f, 0}, kPi / 3, 0},
  };
  for (const Case& c : cases) {
    const float angle = VectorAngle(c.a, c.b);
    EXPECT_NEAR(angle, ToDouble(c.angle), 1e-6) << c.what;
    if (c.colour != 0) {
      EXPECT_EQ(FaceColour(angle), c.colour) << c.what;
    }
  }
}

// Rounding can put the cosine of parallel vectors just past 1; the result is still
// an angle, never a failure.
TEST(VectorAngleTest, ParallelVectorsOffTheAxes) {
  for (Point3 v : {Point3{0.1f, 0.2f, 0.3f}, Point3{1.7f, -0.3f, 2.9f}, Point3{3, 1e-3f, 7}}) {
    const Point3 w = {-v.x, -v.y, -v.z};
    EXPECT_NEAR(VectorAngle(v, v), 0.0, 1e-3);
    EXPECT_NEAR(VectorAngle(v, w), ToDouble(kPi), 1e-3);
    EXPECT_EQ(FaceColour(VectorAngle(v, v)), 255);
    EXPECT_EQ(FaceColour(VectorAngle(v, w)), 1);
  }
}

// Nothing guards a zero-length vector: 0 / 0 is an invalid operation, which ends
// the program as run-time error 207 once the faults are armed.
TEST(VectorAngleDeathTest, ZeroVectorIsAnInvalidOperation) {
  ResetMachineForTest();
  EXPECT_EXIT(
      {
        ArmRealFaults();
        volatile float angle = VectorAngle({0, 0, 0}, {1.4f, 1.3f, 0});
        (void)angle;
        DisarmRealFaults();
        std::exit(0);
      },
      ::testing::ExitedWithCode(kErrorInvalidOperation), "");
}

TEST(FaceColourTest, EndsAndHalves) {
  EXPECT_EQ(FaceColour(0.0f), 255);
  EXPECT_EQ(FaceColour(static_cast<float>(kPi)), 1);
  EXPECT_EQ(FaceColour(static_cast<float>(kPi / 2)), 128);
  EXPECT_EQ(FaceColour(static_cast<float>(0.4_x * kPi / 254)), 255);
  EXPECT_EQ(FaceColour(static_cast<float>(0.6_x * kPi / 254)), 254);
  EXPECT_EQ(FaceColour(static_cast<float>(253.6_x * kPi / 254)), 1);
  EXPECT_EQ(FaceColour(static_cast<float>(253.4_x * kPi / 254)), 2);
}

// x moved by `ulps` steps of its last significand bit, for a normal x away from a
// power of two.
Extended StepUlps(Extended x, int ulps) {
  ExtendedBits bits = x.Bits();
  bits.significand += (bits.sign_exponent & 0x8000) ? -ulps : ulps;
  return Extended::FromBits(bits);
}

// ShadeFace against the colour worked out wholly in extended arithmetic: the dot
// product, the lengths, the quotients and the arc cosine. Normals and light vectors of
// the scene's sizes, any floats, and normals at a small angle to the light, where the
// colours crowd together.
TEST(FaceColourTest, ShadeFaceIsTheColourOfTheAngleToTheLight) {
  const auto dot = [](Point3 a, Point3 b) {
    return static_cast<float>(Extended(a.x) * b.x + Extended(a.y) * b.y + Extended(a.z) * b.z);
  };
  const auto length = [](Point3 a) {
    return static_cast<float>(Sqrt(Extended(a.x) * a.x + Extended(a.y) * a.y + Extended(a.z) * a.z));
  };
  std::mt19937 random(0x5AADE);
  const auto within = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  int differing = 0;
  for (int i = 0; i < 60000; ++i) {
    Point3 n, l;
    if (i % 3 == 0) {
      n = {within(-0.3f, 0.3f), within(-0.3f, 0.3f), within(-0.3f, 0.3f)};
      l = {within(-1.4f, 1.4f), within(0.5f, 2.3f), within(-1.0f, 1.0f)};
    } else if (i % 3 == 1) {
      const float scale = std::ldexp(1.0f, static_cast<int>(random() % 60) - 30);
      n = {within(-1, 1) * scale, within(-1, 1) * scale, within(-1, 1) * scale};
      l = {within(-1, 1), within(-1, 1), within(-1, 1)};
    } else {
      l = {within(-1, 1), within(-1, 1), within(-1, 1)};
      const float tilt = std::ldexp(1.0f, -static_cast<int>(random() % 20));
      n = {l.x + within(-tilt, tilt), l.y + within(-tilt, tilt), l.z + within(-tilt, tilt)};
    }
    if (length(n) == 0 || length(l) == 0) continue;
    const Extended cosine = (Extended(dot(n, l)) / length(n)) / length(l);
    const uint8_t expected = FaceColour(ArcCosAsFloat(cosine));
    const uint8_t got = ShadeFace(n, l, length(l));
    if (got != expected && ++differing <= 5) {
      ADD_FAILURE() << "normal (" << n.x << ", " << n.y << ", " << n.z << "), light (" << l.x << ", " << l.y
                    << ", " << l.z << "): " << int{got} << ", not " << int{expected};
    }
  }
  EXPECT_EQ(differing, 0);
}


// The colour of a cosine as the table finds it, set against the arc cosine it stands
// for: at random cosines, at the ends and beyond them, and on both sides of every
// step. A step lies where the float of the arc cosine moves across the midpoint of
// two floats whose colours differ, so the cosine of that midpoint is within an ulp or
// two of it; the test finds each such pair of floats, and checks every cosine within
// 8 ulps of the midpoint's, where the colour must change.
TEST(FaceColourTest, OfCosineIsTheColourOfItsArcCosine) {
  const auto as_computed = [](Extended c) { return FaceColour(ArcCosAsFloat(c)); };
  int differing = 0;
  const auto check = [&](Extended c) {
    const int expected = as_computed(c);
    const int got = ColourOfCosine(c);
    if (got != expected && ++differing <= 5)
      ADD_FAILURE() << "ColourOfCosine(" << ToDouble(c) << ") = " << got << ", not " << expected;
  };
  std::mt19937_64 random(0xC0105);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t significand = random() | uint64_t{1} << 63;
    const int scale = static_cast<int>(random() % 41);
    const uint16_t sign = (random() & 1) ? 0x8000 : 0;
    check(Extended::FromBits({significand, static_cast<uint16_t>(sign | (16382 - scale))}));
  }
  const Extended inf = std::numeric_limits<float>::infinity();
  for (const Extended c : {Extended(1), Extended(-1), Extended(0), -Extended(0), 1.0000001_x, -1.0000001_x,
                           Extended::FromBits({0x8000000000000001ull, 0x3FFF}),
                           Extended::FromBits({0x8000000000000001ull, 0xBFFF}), 2.0_x, -2.0_x, inf, -inf,
                           Extended::FromBits({1, 0}), Extended::FromBits({1, 0x8000})})
    check(c);

  int steps = 0;
  for (int n = 0; n < 254; ++n) {
    // The last float angle whose colour is 255 - n, by bisection over the bit patterns
    // of the positive floats (which order them).
    const auto bits_of = [](float f) {
      uint32_t b;
      std::memcpy(&b, &f, sizeof b);
      return b;
    };
    const auto float_of = [](uint32_t b) {
      float f;
      std::memcpy(&f, &b, sizeof f);
      return f;
    };
    uint32_t low = bits_of(static_cast<float>((n + 0.4) * M_PI / 254));
    uint32_t high = bits_of(static_cast<float>((n + 0.6) * M_PI / 254));
    ASSERT_EQ(FaceColour(float_of(low)), 255 - n);
    ASSERT_EQ(FaceColour(float_of(high)), 254 - n);
    while (high - low > 1) {
      const uint32_t middle = low + (high - low) / 2;
      (FaceColour(float_of(middle)) == 255 - n ? low : high) = middle;
    }
    const Extended midpoint = (Extended(float_of(low)) + Extended(float_of(high))) / 2;
    const Extended near_step = Cos(midpoint);
    int window = 8;
    while (window < 4096 && !(as_computed(StepUlps(near_step, window)) == 255 - n &&
                              as_computed(StepUlps(near_step, -window)) == 254 - n))
      window *= 2;
    steps += window < 4096;
    for (int ulps = -window; ulps <= window; ++ulps) check(StepUlps(near_step, ulps));
  }
  EXPECT_EQ(steps, 254) << "windows that hold a step of the colour";
  EXPECT_EQ(differing, 0);
}

// One face in front of the viewer, in the plane z = 3, its corners clockwise on the
// screen: top (160, 83), lower right (180, 108), lower left (140, 108).
class OneFaceTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    numpoints = 3;
    numsides = 1;
    TRI[1][1] = 1;
    TRI[1][2] = 2;
    TRI[1][3] = 3;
    Points[1] = {0.0f, 0.25f, 3.0f};
    Points[2] = {0.25f, -0.125f, 3.0f};
    Points[3] = {-0.25f, -0.125f, 3.0f};
    ClearFrame();
  }
  int Painted() const {
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) n += Pixel(x, y) != (y < 100 ? 0 : 128);
    return n;
  }
};

TEST_F(OneFaceTest, ColourFollowsTheLight) {
  struct Case {
    const char* what;
    Point3 light;
    int colour;
  };
  const Case cases[] = {
      {"light toward the viewer", {0, 0, -1}, 255},
      {"light behind the face", {0, 0, 2}, 1},
      {"light to the side", {1.4f, 0, 0}, 128},
  };
  for (const Case& c : cases) {
    ClearFrame();
    LightVec = c.light;
    DrawFaces();
    EXPECT_EQ(Pixel(160, 100), c.colour) << c.what;
    EXPECT_EQ(Pixel(160, 90), c.colour) << c.what;
    EXPECT_EQ(Pixel(160, 80), 0) << c.what;
  }
}

TEST_F(OneFaceTest, CounterClockwiseFaceIsSkippedButProjected) {
  TRI[1][2] = 3;
  TRI[1][3] = 2;
  LightVec = {0, 0, -1};
  ProjTri[1][1] = ProjTri[1][2] = ProjTri[1][3] = {-1, -1};
  DrawFaces();
  EXPECT_EQ(Painted(), 0);
  EXPECT_EQ(ProjTri[1][1].x, 160);
  EXPECT_EQ(ProjTri[1][1].y, 83);
  EXPECT_EQ(ProjTri[1][2].x, 140);
  EXPECT_EQ(ProjTri[1][2].y, 108);
  EXPECT_EQ(ProjTri[1][3].x, 180);
  EXPECT_EQ(ProjTri[1][3].y, 108);
}

// A face seen edge-on (its corners on one screen line) counts as facing the viewer
// and is painted as a line.
TEST_F(OneFaceTest, EdgeOnFaceIsPaintedAsALine) {
  // All three corners in the plane x = 0 through the eye: column 160.
  Points[1] = {0.0f, 0.3f, 3.2f};
  Points[2] = {0.0f, -0.2f, 2.8f};
  Points[3] = {0.0f, 0.0f, 3.4f};
  LightVec = {1.4f, 0, 0};
  DrawFaces();
  const int top = ProjectY(0.3f, 3.2f), bottom = ProjectY(-0.2f, 2.8f);
  for (int y = top; y <= bottom; ++y) EXPECT_NE(Pixel(160, y), y < 100 ? 0 : 128) << y;
  EXPECT_EQ(Painted(), bottom - top + 1);
}

// Frame 1: every face's corners are in ProjTri, drawn or not, and the faces that
// turn to the viewer cover the sphere's middle.
using ShadingTest = SceneTest;

TEST_F(ShadingTest, FacesOfTheFirstFrame) {
  MoveScene(0);
  PoseSphere(0);
  ClearFrame();
  for (int i = 1; i <= maxsides; ++i)
    for (int j = 1; j <= 3; ++j) ProjTri[i][j] = {-999, -999};
  DrawFaces();
  for (int i = 1; i <= numsides; ++i) {
    for (int j = 1; j <= 3; ++j) {
      const Point3& p = Points[TRI[i][j]];
      EXPECT_EQ(ProjTri[i][j].x, ProjectX(p.x, p.z)) << i << " " << j;
      EXPECT_EQ(ProjTri[i][j].y, ProjectY(p.y, p.z)) << i << " " << j;
    }
  }
  for (int y = 80; y <= 120; ++y)
    for (int x = 140; x <= 180; ++x) {
      const uint8_t p = Pixel(x, y);
      EXPECT_TRUE(p != 0 && p != 128) << x << "," << y;
    }
  // The light is up and to the right: the faces there are brighter.
  EXPECT_GT(Pixel(180, 80), Pixel(140, 120));
  EXPECT_EQ(Pixel(160, 60), 0);
  EXPECT_EQ(Pixel(160, 140), 128);
  EXPECT_TRUE(GuardsIntact());
}

}  // namespace
