#include <algorithm>
#include <array>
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

// The cross at the buffer's edges: what is left of it, and nothing spilled into the
// neighbouring rows or past the buffer.
struct EdgeCase {
  const char* what;
  float x, y, z;  // the light
  int sx, sy;     // where it projects
  int changed;    // pixels the marker paints
  std::vector<std::array<int, 3>> pixels;  // x, y, value
};

TEST_F(MarkerTest, AtTheEdges) {
  const EdgeCase cases[] = {
      // Centred on the last column, the cross loses the two columns past it.
      {"right edge", 159.5f / 80.0f, 0, 3, 319, 100, 7,
       {{317, 100, 207}, {318, 100, 231}, {319, 100, 255}, {319, 98, 207}, {319, 99, 231},
        {319, 101, 231}, {319, 102, 207}, {0, 101, 0x11}, {1, 101, 0x11}}},
      // At depth 2 the row is 99.5 - 100 y.
      {"two rows above the top", 0, 1.015f, 2, 160, -2, 1, {{160, 0, 207}}},
      {"three rows above the top", 0, 1.025f, 2, 160, -3, 0, {}},
      {"far above the top", 0, 1.795f, 2, 160, -80, 0, {}},
      {"on the top row", 0, 0.995f, 2, 160, 0, 7, {{160, 0, 255}, {160, 1, 231}, {160, 2, 207}}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(screen_.begin() + 16, screen_.end() - 16, 0x11);
    LightAt(c.x, c.y, c.z, c.sx, c.sy);
    DrawLightMarker();
    EXPECT_EQ(Changed(), c.changed);
    for (const auto& [x, y, value] : c.pixels) EXPECT_EQ(Pixel(x, y), value) << x << "," << y;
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
    const float ceiling = static_cast<float>(Extended(FloorY) + 5);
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
