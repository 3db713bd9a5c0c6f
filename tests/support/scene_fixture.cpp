#include "support/scene_fixture.h"

#include <cstring>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/support.h"

void PrepareDemoTables(uint8_t* screen) {
  VirtualScreen = screen;
  NewPalette(ThePalette);
  BuildModel();
  SetPaletteEntry(ThePalette, 0, 60, 0, 60);
  PaletteGradient(ThePalette, 1, 0, 0, 0, 64, 10, 0, 10);
  PaletteGradient(ThePalette, 64, 10, 0, 10, 128, 0, 0, 120);
  PaletteGradient(ThePalette, 128, 0, 0, 120, 192, 0, 0, 255);
  PaletteGradient(ThePalette, 192, 0, 0, 255, 255, 165, 165, 255);
  LastKey = 52;
  FrameCount = 0;
  std::memcpy(&ModelPoints[1], &Points[1], sizeof(Point3) * maxpoints);
}

void RenderFrame(int32_t n) {
  FrameCount = n - 1;
  DrawFrame();
  FrameCount = n;
  PresentFrame();
}

uint64_t Fnv1a64(const uint8_t* bytes, size_t count) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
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
