#include "support/scene_fixture.h"

#include <cstring>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/support.h"

void PrepareDemoTables(uint8_t* screen) {
  StartUp();
  // The frames are drawn into the caller's buffer, whose guards show a stray write;
  // it takes over what the start-up left in its own.
  std::memcpy(screen, VirtualScreen, 64000);
  VirtualScreen = screen;
}

void RenderFrame(int32_t n) {
  // n - 1 in 32 bits, as the counter wraps: frame -2^31 is animated with 2^31 - 1.
  FrameCount = static_cast<int32_t>(static_cast<uint32_t>(n) - 1u);
  DrawFrame();
  FrameCount = n;
  PresentFrame();
}

void SceneTest::SetUp() {
  ResetMachineForTest();
  PrepareDemoTables(screen_.data() + 16);
}

void SceneTest::TearDown() {
  VirtualScreen = nullptr;
  ThePalette = nullptr;
}

bool SceneTest::GuardsIntact() const {
  for (int k = 0; k < 16; ++k) {
    if (screen_[k] != 0xA5 || screen_[16 + 64000 + k] != 0xA5) return false;
  }
  return true;
}
