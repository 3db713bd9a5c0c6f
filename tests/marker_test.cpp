#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "support/scene_fixture.h"

namespace {

class MarkerTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    std::fill(screen_.begin() + 16, screen_.end() - 16, 0x11);
  }
  // Places the light so that it projects to (sx, sy), checking that it does.
  void LightAt(float x, float y, float z, int sx, int sy) {
    LightPos = {x, y, z};
    ASSERT_EQ(ProjectX(x, z), sx);
    ASSERT_EQ(ProjectY(y, z), sy);
  }
  int Changed() const {
    return static_cast<int>(std::count_if(screen_.begin() + 16, screen_.end() - 16,
                                          [](uint8_t p) { return p != 0x11; }));
  }
};

TEST_F(MarkerTest, CrossAtTheCentre) {
  LightAt(0, 0, 3, 160, 100);
  DrawLightMarker();
  const int arm[5] = {207, 231, 255, 231, 207};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(Pixel(158 + k, 100), arm[k]) << k;
    EXPECT_EQ(Pixel(160, 98 + k), arm[k]) << k;
  }
  EXPECT_EQ(Changed(), 9);
  EXPECT_TRUE(GuardsIntact());
}

// Centred on the last column, the cross loses the two columns past it, and nothing
// spills into the neighbouring rows.
TEST_F(MarkerTest, RightEdge) {
  LightAt(159.5f / 80.0f, 0, 3, 319, 100);
  DrawLightMarker();
  EXPECT_EQ(Pixel(317, 100), 207);
  EXPECT_EQ(Pixel(318, 100), 231);
  EXPECT_EQ(Pixel(319, 100), 255);
  for (int y = 98; y <= 102; ++y) EXPECT_NE(Pixel(319, y), 0x11) << y;
  EXPECT_EQ(Pixel(0, 101), 0x11);
  EXPECT_EQ(Pixel(1, 101), 0x11);
  EXPECT_EQ(Changed(), 7);
}

TEST_F(MarkerTest, TopEdge) {
  struct Case {
    float y;  // at depth 2
    int row, changed;
  };
  // Row = 99.5 - 100 y.
  const Case cases[] = {{1.015f, -2, 1}, {1.025f, -3, 0}, {1.795f, -80, 0}, {0.995f, 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    std::fill(screen_.begin() + 16, screen_.end() - 16, 0x11);
    LightAt(0, c.y, 2, 160, c.row);
    DrawLightMarker();
    EXPECT_EQ(Changed(), c.changed);
    if (c.changed > 0) {
      EXPECT_EQ(Pixel(160, 0), c.row == 0 ? 255 : 207);
    }
    EXPECT_TRUE(GuardsIntact());
  }
}

// Frame 1 has LightVec.z = 0: the marker is drawn before the scene, once. Later
// frames draw it before the scene while the light is behind the sphere's centre,
// after it while in front: a ceiling dot over a marker pixel shows which.
TEST_F(MarkerTest, PlacementFollowsTheLightsDepth) {
  FrameCount = 0;
  DrawFrame();
  ASSERT_EQ(LightVec.z, 0.0f);
  EXPECT_EQ(Pixel(271, 13), 255);

  int behind = 0, in_front = 0;
  for (int32_t frame = 1; frame < 3000 && (behind < 3 || in_front < 3); ++frame) {
    MoveScene(frame);
    const int sx = ProjectX(LightPos.x, LightPos.z), sy = ProjectY(LightPos.y, LightPos.z);
    if (sy < 2 || sy > 97 || sx < 2 || sx > 317) continue;
    // The ceiling dots, where the marker's arms lie.
    const float ceiling = static_cast<float>(FloorY + 5.0L);
    struct Hit {
      int offset, dot, marker;
    };
    std::vector<Hit> hits;
    for (int i = -15; i <= 15; ++i)
      for (int j = 1; j <= 31; ++j) {
        const int row = ProjectY(ceiling, static_cast<float>(j));
        const int col = ProjectX(static_cast<float>(i), static_cast<float>(j));
        const int dx = std::abs(col - sx), dy = std::abs(row - sy);
        // Dots and marker share some colours; only a difference tells the order.
        if (((row == sy && dx <= 2) || (col == sx && dy <= 2)) && 255 - 4 * j != 255 - 24 * (dx + dy))
          hits.push_back({row * 320 + col, 255 - 4 * j, 255 - 24 * (dx + dy)});
      }
    if (hits.empty()) continue;
    FrameCount = frame;
    DrawFrame();
    for (size_t k = 0; k < hits.size(); ++k) {
      const Hit& h = hits[k];
      // A later dot on the same pixel covers this one.
      if (std::any_of(hits.begin() + k + 1, hits.end(),
                      [&](const Hit& later) { return later.offset == h.offset; }))
        continue;
      const uint8_t p = VirtualScreen[h.offset];
      if (LightVec.z < 0) {
        EXPECT_EQ(p, h.marker) << "frame " << frame + 1;
        ++in_front;
      } else {
        EXPECT_EQ(p, h.dot) << "frame " << frame + 1;
        ++behind;
      }
    }
  }
  EXPECT_GE(behind, 3);
  EXPECT_GE(in_front, 3);
}

}  // namespace
