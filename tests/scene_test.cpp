/*
 * Checks the scene's projection, motion and sphere rotation against hand-worked numbers and an
 * independent calculation in double. The code under test works on globals: MoveScene sets the
 * floor, light and object positions, PoseSphere writes the posed sphere into Points from
 * ModelPoints, and RotatePoints turns Points in place. The fixture therefore rebuilds that state
 * before each test, and a pose is only meaningful after MoveScene has set ObjectPos.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "pc/machine.h"

namespace {

constexpr float kHalfPiF = 1.57079632679489661923f;

TEST(ProjectionTest, Cases) {
  struct Case {
    const char* what;
    int32_t got, expected;
  };
  // Halves go to the even neighbour: 1 x 240/240 + 159.5 = 160.5 gives 160, while 161.5 gives 162.
  // Screen y grows downward, so y 0.5 at depth 3 is 99.5 - 33.33 = 66.17, row 66.
  const Case cases[] = {
      {"centre column", ProjectX(0, 3), 160},
      {"centre row", ProjectY(0, 3), 100},
      {"x 1 at 240: 160.5", ProjectX(1, 240), 160},
      {"x 2 at 240: 161.5", ProjectX(2, 240), 162},
      {"y 1 at 200: 98.5", ProjectY(1, 200), 98},
      {"x -2 at 1: -320.5", ProjectX(-2, 1), -320},
      {"top pole", ProjectY(0.5f, 3), 66},
      {"bottom pole", ProjectY(-0.5f, 3), 133},
      // 240/14 is inexact; in extended precision -7 x 240/14 + 159.5 lies just below 39.5.
      {"x -7 at 14", ProjectX(-7, 14), 39},
      {"x 1 at 16: 174.5", ProjectX(1, 16), 174},
      {"x -1 at 16: 144.5", ProjectX(-1, 16), 144},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

class SceneMotionTest : public ::testing::Test {
 protected:
  // The copy must follow BuildModel and precede any pose, because posing overwrites Points. Points
  // are numbered from 1, so element 0 is left out.
  void SetUp() override {
    ResetMachineForTest();
    BuildModel();
    std::memcpy(&ModelPoints[1], &Points[1], sizeof(Point3) * maxpoints);
    // The pose places the sphere at ObjectPos, which the scene motion sets first.
    MoveScene(0);
  }
};

TEST_F(SceneMotionTest, FirstFrame) {
  MoveScene(0);
  EXPECT_EQ(FloorY, -3.3f);
  EXPECT_EQ(LightPos.x, 1.4f);
  EXPECT_EQ(LightPos.y, 1.3f);
  EXPECT_EQ(LightPos.z, 3.0f);
  EXPECT_EQ(ObjectPos.x, 0.0f);
  EXPECT_EQ(ObjectPos.y, 0.0f);
  EXPECT_EQ(ObjectPos.z, 3.0f);
  // The light vector is LightPos minus ObjectPos, hence z = 3 - 3 = 0.
  EXPECT_EQ(LightVec.x, 1.4f);
  EXPECT_EQ(LightVec.y, 1.3f);
  EXPECT_EQ(LightVec.z, 0.0f);

  PoseSphere(0);
  for (int k = 1; k <= maxpoints; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Points[k].x, ModelPoints[k].x);
    EXPECT_EQ(Points[k].y, ModelPoints[k].y);
    // The sum is formed in Extended and rounded to float once, as the comparison is exact.
    EXPECT_EQ(Points[k].z, static_cast<float>(Extended(ModelPoints[k].z) + 3));
  }
  EXPECT_EQ(ProjectY(Points[2].y, Points[2].z), 66);
  EXPECT_EQ(ProjectY(Points[1].y, Points[1].z), 133);
  EXPECT_EQ(ProjectX(Points[2].x, Points[2].z), 160);
}

// The ranges that the shadow and the shading rely on, over several periods.
TEST_F(SceneMotionTest, MotionStaysInItsRanges) {
  // The sphere has radius 0.5 around y = 0, so a floor no higher than -0.7 stays below it and a
  // light no lower than 0.8 stays above it.
  for (int32_t f = 0; f < 3000; ++f) {
    MoveScene(f);
    ASSERT_GE(FloorY, -3.3f) << f;
    ASSERT_LE(FloorY, -0.7f) << f;
    ASSERT_GE(LightPos.x, -0.6f) << f;
    ASSERT_LE(LightPos.x, 1.4f) << f;
    ASSERT_GE(LightPos.y, 0.8f) << f;
    ASSERT_LE(LightPos.y, 1.8f) << f;
    ASSERT_GE(LightPos.z, 2.0f) << f;
    ASSERT_LE(LightPos.z, 4.0f) << f;
    ASSERT_EQ(LightVec.z, static_cast<float>(Extended(LightPos.z) - 3)) << f;
  }
}

TEST_F(SceneMotionTest, PoseKeepsTheSphereAroundItsCentre) {
  for (int32_t f : {1, 57, 123, 999, 54321}) {
    PoseSphere(f);
    for (int k = 1; k <= maxpoints; ++k) {
      const double dx = Points[k].x, dy = Points[k].y, dz = Points[k].z - 3.0;
      EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.5, 1e-6) << f << " " << k;
    }
  }
}

// Frame 500 in between would shift the second pose of frame 77 if rotations accumulated. The last
// check proves that the pose moved the points at all.
TEST_F(SceneMotionTest, EveryPoseStartsAgainFromTheModel) {
  PoseSphere(77);
  Point3 first[maxpoints + 1];
  std::memcpy(first, Points, sizeof first);
  PoseSphere(500);
  PoseSphere(77);
  EXPECT_EQ(std::memcmp(first, Points, sizeof first), 0);
  EXPECT_NE(std::memcmp(&ModelPoints[1], &Points[1], sizeof(Point3) * maxpoints), 0);
}

// The pose against rotation matrices applied in double, in the order y-z, x-z,
// x-y: a different order, plane or rate moves the points far more than rounding.
TEST_F(SceneMotionTest, PoseTurnsInTheOrderYzXzXy) {
  for (int32_t f : {10, 100, 1234}) {
    PoseSphere(f);
    const double a1 = f * 0.0254, a2 = f * 0.0221, a3 = f * 0.0272;
    for (int k = 1; k <= maxpoints; ++k) {
      double x = ModelPoints[k].x, y = ModelPoints[k].y, z = ModelPoints[k].z, t;
      // t holds the new first coordinate until the second has been computed from the old one.
      t = y * std::cos(a1) - z * std::sin(a1);
      z = y * std::sin(a1) + z * std::cos(a1);
      y = t;
      t = x * std::cos(a2) - z * std::sin(a2);
      z = x * std::sin(a2) + z * std::cos(a2);
      x = t;
      t = x * std::cos(a3) - y * std::sin(a3);
      y = x * std::sin(a3) + y * std::cos(a3);
      x = t;
      SCOPED_TRACE(testing::Message() << "frame " << f << " point " << k);
      EXPECT_NEAR(Points[k].x, x, 2e-6);
      EXPECT_NEAR(Points[k].y, y, 2e-6);
      // The shift to depth 3 comes after all three turns; applied earlier, it would swing the
      // centre around the origin.
      EXPECT_NEAR(Points[k].z, z + 3.0, 2e-6);
    }
  }
}

TEST_F(SceneMotionTest, RotatePointsTurnsTheFirstAxisTowardTheSecond) {
  struct Case {
    uint8_t a, b;
    Point3 expected;
  };
  const Case cases[] = {
      {1, 2, {-1.0f, 1.0f, 7.0f}},  // (1, 1, 7) in x-y
      {2, 3, {1.0f, -7.0f, 1.0f}},  // (1, 1, 7) in y-z
      {1, 3, {-7.0f, 1.0f, 1.0f}},  // (1, 1, 7) in x-z
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.a) * 10 + c.b);
    numpoints = 1;
    Points[1] = {1.0f, 1.0f, 7.0f};
    Points[2] = {5.0f, 5.0f, 5.0f};
    // A quarter turn maps (a, b) to (-b, a), so (1, 7) in y-z becomes (-7, 1). The float angle is
    // not exactly half pi, hence the tolerance.
    RotatePoints(c.a, c.b, kHalfPiF);
    EXPECT_NEAR(Points[1].x, c.expected.x, 1e-6);
    EXPECT_NEAR(Points[1].y, c.expected.y, 1e-6);
    EXPECT_NEAR(Points[1].z, c.expected.z, 1e-6);
    // Points past numpoints are left alone.
    EXPECT_EQ(Points[2].x, 5.0f);
    EXPECT_EQ(Points[2].y, 5.0f);
    EXPECT_EQ(Points[2].z, 5.0f);
  }
}

TEST_F(SceneMotionTest, RotatePointsByZeroIsBitForBitUnchanged) {
  Point3 before[maxpoints + 1];
  std::memcpy(before, Points, sizeof before);
  RotatePoints(2, 3, 0.0f);
  RotatePoints(1, 3, 0.0f);
  RotatePoints(1, 2, 0.0f);
  // Comparing bytes is stricter than ==, which would accept -0.0 for 0.0.
  EXPECT_EQ(std::memcmp(before, Points, sizeof before), 0);
}

TEST_F(SceneMotionTest, RotatePointsWithNoPointsChangesNothing) {
  Point3 before[maxpoints + 1];
  std::memcpy(before, Points, sizeof before);
  numpoints = 0;
  // The angle is nonzero so that any point wrongly processed would move; a negative count must
  // behave like zero.
  RotatePoints(1, 2, 1.0f);
  numpoints = -3;
  RotatePoints(2, 3, 1.0f);
  EXPECT_EQ(std::memcmp(before, Points, sizeof before), 0);
}

}  // namespace
