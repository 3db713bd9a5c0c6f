// The drawing routines against plain versions of themselves, written straight from
// their step lists without tables or shared work, on many inputs: whatever the
// routines compute once and reuse must leave every byte as the plain steps leave it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "demo/demo.h"
#include "support/scene_fixture.h"

namespace {

// DrawFloorDots as its steps read: every row and column projected where it is used.
void PlainDrawFloorDots() {
  for (int i = -15; i <= 15; ++i) {
    for (int j = 1; j <= 31; ++j) {
      const uint8_t colour = static_cast<uint8_t>(255 - 4 * j);
      int32_t row = ProjectY(FloorY, static_cast<float>(j));
      if (row <= 199) {
        const int32_t column = ProjectX(static_cast<float>(i), static_cast<float>(j));
        if (column >= 0 && column <= 319) VirtualScreen[row * 320 + column] = colour;
      }
      const float ceiling = static_cast<float>(static_cast<long double>(FloorY) + 5.0L);
      row = ProjectY(ceiling, static_cast<float>(j));
      if (row >= 0) {
        const int32_t column = ProjectX(static_cast<float>(i), static_cast<float>(j));
        if (column >= 0 && column <= 319) VirtualScreen[row * 320 + column] = colour;
      }
    }
  }
}

class DrawingPathsTest : public SceneTest {
 protected:
  std::vector<uint8_t> Screen() const { return {screen_.begin() + 16, screen_.end() - 16}; }
};

// Floor heights over the whole range the motion gives and beyond it (the dots stay in
// the buffer for any floor below the eye with the ceiling above it).
TEST_F(DrawingPathsTest, FloorDotsMatchThePlainSteps) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> height(-4.99f, -0.01f);
  std::vector<float> floors = {-3.3f, -0.7f, -2.0f, -1.0f, -4.0f};
  for (int n = 0; n < 2000; ++n) floors.push_back(height(rng));
  for (int frame = 0; frame < 400; ++frame) {
    MoveScene(frame * 13);
    floors.push_back(FloorY);
  }
  for (const float floor_y : floors) {
    FloorY = floor_y;
    ClearFrame();
    PlainDrawFloorDots();
    const std::vector<uint8_t> want = Screen();
    ClearFrame();
    DrawFloorDots();
    ASSERT_TRUE(Screen() == want) << "FloorY " << floor_y;
    ASSERT_TRUE(GuardsIntact());
  }
}

}  // namespace
