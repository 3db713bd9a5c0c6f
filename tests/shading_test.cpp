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

TEST(CrossProductTest, Cases) {
  struct Case {
    Point3 a, b, expected;
  };
  // Swapping the arguments turns the sign, as the first two cases show. The fourth works out as
  // 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
      {{1, 2, 3}, {1, 2, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The starting 9s make a component that is never written show, even where 0 is expected.
    Point3 r = {9, 9, 9};
    CrossProduct(c.a, c.b, r);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.z, c.expected.z);
  }
}

// All three components must be computed before the first is stored, or the later ones would read a
// changed argument.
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
  // Colour 0 marks a case whose colour is not checked; it cannot be a real result here, as colours
  // run from 255 down to 1. At 45 and 135 degrees the colour falls on a half step, 254 / 4 = 63.5,
  // where the last bit of the angle decides.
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
    // The tolerance is wide because the arc cosine is steep near 1: an error of 1e-7 in the cosine
    // already gives an angle of about 4.5e-4. That is far less than half a colour step, so the
    // colours are still exact.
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
  // The volatile result keeps the calculation from being dropped. If no fault comes, the child
  // exits with 0, which fails the test.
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

// The colour is 255 less the angle in steps of pi / 254, rounded. So 0.4 of a step still gives 255
// and 0.6 gives 254, while at the far end 253.6 steps round to 254 and give 1.
TEST(FaceColourTest, EndsAndHalves) {
  EXPECT_EQ(FaceColour(0.0f), 255);
  EXPECT_EQ(FaceColour(static_cast<float>(kPi)), 1);
  EXPECT_EQ(FaceColour(static_cast<float>(kPi / 2)), 128);
  EXPECT_EQ(FaceColour(static_cast<float>(0.4_x * kPi / 254)), 255);
  EXPECT_EQ(FaceColour(static_cast<float>(0.6_x * kPi / 254)), 254);
  EXPECT_EQ(FaceColour(static_cast<float>(253.6_x * kPi / 254)), 1);
  EXPECT_EQ(FaceColour(static_cast<float>(253.4_x * kPi / 254)), 2);
}

// One face in front of the viewer, in the plane z = 3, its corners clockwise on the
// screen: top (160, 83), lower right (180, 108), lower left (140, 108).
class OneFaceTest : public SceneTest {
 protected:
  // The base fixture must be set up first; the single triangle then replaces the model it works
  // with.
  void SetUp() override {
    SceneTest::SetUp();
    numpoints = 3;
    numsides = 1;
    TRI[1][1] = 1;
    TRI[1][2] = 2;
    TRI[1][3] = 3;
    // Projected, the top is 99.5 - 0.25 * 200 / 3 = 82.8, so row 83. The lower right corner is
    // 0.25 * 240 / 3 + 159.5 = 179.5, which rounds to the even column 180.
    Points[1] = {0.0f, 0.25f, 3.0f};
    Points[2] = {0.25f, -0.125f, 3.0f};
    Points[3] = {-0.25f, -0.125f, 3.0f};
    ClearFrame();
  }
  // Counts pixels that differ from the cleared frame, which is 0 above row 100 and 128 from there
  // down. A pixel painted in its background's own colour is not counted.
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
    // Row 80 lies above the top corner at 83 and must keep the background.
    EXPECT_EQ(Pixel(160, 80), 0) << c.what;
  }
}

TEST_F(OneFaceTest, CounterClockwiseFaceIsSkippedButProjected) {
  // Exchanging two corners reverses the direction in which the triangle runs on the screen.
  TRI[1][2] = 3;
  TRI[1][3] = 2;
  LightVec = {0, 0, -1};
  // No corner projects to -1, so the values checked below must have been written by this DrawFaces
  // call.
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
  // The light lies along the face's normal, so the colour is 255 or 1 and differs from both
  // backgrounds.
  LightVec = {1.4f, 0, 0};
  DrawFaces();
  // The rows are 81 and 114, and the third corner falls between them at 100. Both ends are
  // painted, which makes 34 pixels.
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
  // The sphere of radius 0.5 at depth 3 lies within 41 columns and 34 rows of the
  // centre; its bottom pole (point 1) projects to (160, 133), its top pole (point 2)
  // to (160, 66).
  int poles = 0;
  for (int i = 1; i <= numsides; ++i) {
    for (int j = 1; j <= 3; ++j) {
      SCOPED_TRACE(testing::Message() << "face " << i << " corner " << j);
      const ScreenPoint p = ProjTri[i][j];
      EXPECT_GE(p.x, 119);
      EXPECT_LE(p.x, 201);
      EXPECT_GE(p.y, 66);
      EXPECT_LE(p.y, 133);
      if (TRI[i][j] == 1) {
        EXPECT_EQ(p.x, 160);
        EXPECT_EQ(p.y, 133);
        ++poles;
      } else if (TRI[i][j] == 2) {
        EXPECT_EQ(p.x, 160);
        EXPECT_EQ(p.y, 66);
        ++poles;
      }
    }
  }
  EXPECT_GT(poles, 2);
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

// Every face's corners, frame after frame over 400 frames of the run, are those of a
// reference run.
TEST_F(ShadingTest, FaceCornersOfManyFrames) {
  std::vector<uint8_t> tables;
  for (int32_t frame = 0; frame < 4000; frame += 10) {
    MoveScene(frame);
    PoseSphere(frame);
    ClearFrame();
    DrawFaces();
    for (int i = 1; i <= numsides; ++i) {
      const uint8_t* corners = reinterpret_cast<const uint8_t*>(&ProjTri[i][1]);
      tables.insert(tables.end(), corners, corners + 3 * sizeof(ScreenPoint));
    }
  }
  EXPECT_EQ(Fnv1a64(tables.data(), tables.size()), 0x3d5361ebd9b49aa6ull);
  EXPECT_TRUE(GuardsIntact());
}

}  // namespace
