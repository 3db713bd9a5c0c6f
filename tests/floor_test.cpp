#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "raster/raster.h"
#include "support/helpers.h"
#include "support/scene_fixture.h"

namespace {

using FloorTest = SceneTest;

TEST_F(FloorTest, ClearFrameSplitsAtTheHorizon) {
  std::fill(screen_.begin() + 16, screen_.end() - 16, 0x55);
  ClearFrame();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(Pixel(x, y), y < 100 ? 0 : 128) << x << "," << y;
  EXPECT_TRUE(GuardsIntact());
}

class ShadowPointTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    FloorY = -3.3f;
    LightPos = {0.5f, 1.5f, 3.0f};
  }
};

TEST_F(ShadowPointTest, DepthBelowOneTenthIsRaisedToIt) {
  struct Case {
    const char* what;
    float light_z, point_z;
    float expected_z;
  };
  const float just_below = std::nextafter(0.1f, 0.0f);
  const float just_above = std::nextafter(0.1f, 1.0f);
  const Case cases[] = {
      // With the point at the light's depth the ray stays at that depth.
      {"0.09", 0.09f, 0.09f, 0.1f},
      {"just below 0.1", just_below, just_below, 0.1f},
      {"exactly 0.1", 0.1f, 0.1f, 0.1f},
      {"just above 0.1", just_above, just_above, just_above},
      {"negative", -2.0f, -2.0f, 0.1f},
      {"well in front", 3.0f, 3.0f, 3.0f},
  };
  for (const Case& c : cases) {
    LightPos.z = c.light_z;
    float X = 0, Z = 0;
    ShadowPoint({0.5f, 0.5f, c.point_z}, X, Z);
    EXPECT_EQ(Z, c.expected_z) << c.what;
    EXPECT_EQ(X, 0.5f) << c.what;
  }
}

// The ray from the light through a point nearer than the light meets the floor
// level behind the eye; its depth is clamped, its X is kept.
TEST_F(ShadowPointTest, RayBehindTheEyeKeepsItsX) {
  float X = 0, Z = 0;
  ShadowPoint({0.3f, 1.0f, 2.6f}, X, Z);
  EXPECT_EQ(Z, 0.1f);
  EXPECT_NEAR(X, 0.5 - 4.8 * -0.2 / -0.5, 1e-5);
  ShadowPoint({0.3f, 1.0f, 3.2f}, X, Z);
  EXPECT_NEAR(Z, 3.0 + 4.8 * 0.2 / 0.5, 1e-5);
}

// A light straight above the sphere casts a round shadow centred under it.
TEST_F(FloorTest, ShadowOfALightStraightAbove) {
  MoveScene(0);
  PoseSphere(0);
  FloorY = -1.0f;
  LightPos = {0.0f, 1.5f, 3.0f};
  ClearFrame();
  DrawShadows();
  const int row = ProjectY(FloorY, 3.0f);  // 166: under the centre
  ASSERT_EQ(row, 166);
  EXPECT_EQ(Pixel(160, row), 64);
  EXPECT_EQ(Pixel(130, row), 64);
  EXPECT_EQ(Pixel(190, row), 64);
  EXPECT_EQ(Pixel(10, row), 128);
  EXPECT_EQ(Pixel(310, row), 128);
  EXPECT_EQ(Pixel(160, 120), 128);
  int left = 0, right = 0;
  for (int x = 0; x < 160; ++x) left += Pixel(x, row) == 64;
  for (int x = 161; x < 320; ++x) right += Pixel(x, row) == 64;
  // The faceted sphere is not mirror-symmetric, but both halves reach about 0.8 units
  // (64 columns) from the centre.
  EXPECT_GT(left, 55);
  EXPECT_LT(left, 75);
  EXPECT_GT(right, 55);
  EXPECT_LT(right, 75);
  for (int x = 0; x < 320 * 100; ++x) ASSERT_EQ(screen_[16 + x], 0) << "above the horizon";
  EXPECT_TRUE(GuardsIntact());
}

// ProjTri holds each shadow corner, kept within 16 bits, until the faces overwrite it:
// over 400 frames every corner lies on or below the horizon, many at the depth 0.1
// (the row of that depth), and the table's contents, frame after frame, are those
// of a reference run.
TEST_F(FloorTest, ShadowCornersGoToProjTri) {
  std::vector<uint8_t> tables;
  int clamped = 0;
  for (int32_t frame = 600; frame < 1000; ++frame) {
    MoveScene(frame);
    PoseSphere(frame);
    ClearFrame();
    DrawShadows();
    const int32_t nearest_row = ProjectY(FloorY, 0.1f);
    for (int i = 1; i <= numsides; ++i) {
      for (int j = 1; j <= 3; ++j) {
        ASSERT_GE(ProjTri[i][j].y, 100) << "a shadow corner above the horizon, frame " << frame;
        clamped += ProjTri[i][j].y == nearest_row;
      }
    }
    for (int i = 1; i <= numsides; ++i) {
      const uint8_t* corners = reinterpret_cast<const uint8_t*>(&ProjTri[i][1]);
      tables.insert(tables.end(), corners, corners + 3 * sizeof(ScreenPoint));
    }
    ASSERT_TRUE(GuardsIntact()) << frame;
  }
  EXPECT_GT(clamped, 0) << "the demo clamps shadow depths in many frames";
  EXPECT_EQ(Fnv1a64(tables.data(), tables.size()), 0xa8a3c55fc66284aeull);
}

// One shadow triangle whose third corner, clamped to depth 0.1, lies 60000 columns
// to the right: its visible part is still the part of the exact triangle on the
// screen, and ProjTri keeps the corner within 16 bits.
TEST_F(FloorTest, ShadowCornerBeyondSixteenBits) {
  numpoints = 3;
  numsides = 1;
  TRI[1][1] = 1;
  TRI[1][2] = 2;
  TRI[1][3] = 3;
  Points[1] = {0.2f, 0.5f, 3.0f};
  Points[2] = {-0.5f, 0.5f, 3.4f};
  Points[3] = {1.0f, 1.4f, 2.8f};  // just under the light: its ray meets the floor behind the eye
  FloorY = -1.0f;
  LightPos = {0.0f, 1.5f, 3.0f};
  double cx[3], cy[3];
  for (int j = 1; j <= 3; ++j) {
    float X, Z;
    ShadowPoint(Points[j], X, Z);
    cx[j - 1] = ProjectX(X, Z);
    cy[j - 1] = ProjectY(FloorY, Z);
  }
  ASSERT_GT(cx[2], 32767.0);
  ClearFrame();
  DrawShadows();
  EXPECT_EQ(ProjTri[1][3].x, 32767);
  EXPECT_EQ(ProjTri[1][3].y, cy[2]);
  EXPECT_EQ(ProjTri[1][1].x, cx[0]);
  EXPECT_EQ(ProjTri[1][2].y, cy[1]);

  // Pixels more than a pixel inside or outside every edge must be shadow or floor.
  const double area = (cx[1] - cx[0]) * (cy[2] - cy[0]) - (cy[1] - cy[0]) * (cx[2] - cx[0]);
  int inside = 0;
  for (int y = 100; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      double nearest = 1e30;
      bool out = false;
      for (int e = 0; e < 3; ++e) {
        const double ax = cx[e], ay = cy[e], bx = cx[(e + 1) % 3], by = cy[(e + 1) % 3];
        const double side = ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) * (area > 0 ? 1 : -1);
        const double distance = side / std::hypot(bx - ax, by - ay);
        nearest = std::min(nearest, distance);
        out |= distance < -1.0;
      }
      if (out) {
        ASSERT_EQ(Pixel(x, y), 128) << x << "," << y;
      } else if (nearest > 1.0) {
        ASSERT_EQ(Pixel(x, y), 64) << x << "," << y;
        ++inside;
      }
    }
  }
  EXPECT_GT(inside, 100);
  EXPECT_TRUE(GuardsIntact());
}

class FloorDotsTest : public SceneTest {
 protected:
  void Draw(float floor_y) {
    FloorY = floor_y;
    ClearFrame();
    DrawFloorDots();
  }
};

TEST_F(FloorDotsTest, DotsOnTheLineOfSightLieInColumn160) {
  Draw(-3.3f);
  // From depth 7 on the floor rows are on the screen, and distinct up to depth 20.
  for (int j = 7; j <= 20; ++j) {
    const int row = ProjectY(FloorY, static_cast<float>(j));
    ASSERT_LE(row, 199);
    EXPECT_EQ(Pixel(160, row), 255 - 4 * j) << "depth " << j;
    EXPECT_EQ(Pixel(159, row), 128) << "depth " << j;
    EXPECT_EQ(Pixel(161, row), 128) << "depth " << j;
  }
}

TEST_F(FloorDotsTest, ColumnsFromExactHalvesAndFromExtendedPrecision) {
  Draw(-2.0f);
  struct Case {
    int i, j, column;
  };
  const Case cases[] = {{1, 16, 174}, {-1, 16, 144}, {-7, 14, 39}, {0, 16, 160}};
  const float ceiling = static_cast<float>(Extended(FloorY) + 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "i " << c.i << " depth " << c.j);
    ASSERT_EQ(ProjectX(static_cast<float>(c.i), static_cast<float>(c.j)), c.column);
    const int floor_row = ProjectY(FloorY, static_cast<float>(c.j));
    const int ceiling_row = ProjectY(ceiling, static_cast<float>(c.j));
    EXPECT_EQ(Pixel(c.column, floor_row), 255 - 4 * c.j);
    EXPECT_EQ(Pixel(c.column, ceiling_row), 255 - 4 * c.j);
  }
  // Neighbours of the -7 dot stay floor.
  const int row14 = ProjectY(FloorY, 14.0f);
  EXPECT_EQ(Pixel(40, row14), 128);
  EXPECT_EQ(Pixel(38, row14), 128);
}

// Floor dots at depth 1 fall below the screen, ceiling dots at depths 1 to 3 above
// it, whatever the floor's height; nothing lands outside the buffer.
TEST_F(FloorDotsTest, NearestRowsAreSkippedAndNothingLeavesTheBuffer) {
  for (float floor_y : {-0.7f, -0.95f, -1.5f, -2.0f, -2.75f, -3.3f}) {
    SCOPED_TRACE(floor_y);
    Draw(floor_y);
    int dots_above = 0, dots_below = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const uint8_t p = Pixel(x, y);
        EXPECT_NE(p, 251) << x << "," << y;
        if (y < 100) {
          EXPECT_TRUE(p == 0 || (p >= 131 && p <= 239 && (255 - p) % 4 == 0)) << x << "," << y;
          dots_above += p != 0;
        } else {
          EXPECT_TRUE(p == 128 || (p >= 131 && p <= 247 && (255 - p) % 4 == 0)) << x << "," << y;
          dots_below += p != 128;
        }
      }
    }
    EXPECT_GT(dots_above, 100);
    EXPECT_GT(dots_below, 100);
    EXPECT_TRUE(GuardsIntact());
  }
}

TEST_F(FloorDotsTest, WhichNearRowsShowDependsOnTheFloor) {
  // At -0.7 the floor row of depth 2 is 170; at -3.3 it is far below the screen.
  Draw(-0.7f);
  EXPECT_EQ(Pixel(160, ProjectY(-0.7f, 2.0f)), 247);
  Draw(-3.3f);
  for (int y = 100; y < 200; ++y) EXPECT_NE(Pixel(160, y), 247);
  // The ceiling at 1.7 shows depth 4 in row 14 (from 14.5).
  EXPECT_EQ(ProjectY(static_cast<float>(Extended(-3.3f) + 5), 4.0f), 14);
  EXPECT_EQ(Pixel(160, 14), 239);
}

}  // namespace
