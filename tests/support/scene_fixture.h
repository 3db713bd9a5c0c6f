// A fresh machine with the demo's tables in place: a VirtualScreen, the built
// sphere, the saved model and the demo's colour ramps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "support/fnv1a.h"

// Runs the main program's start-up (StartUp: the model built and saved, the colour
// ramps, graphics mode cleared and faded in, FrameCount 0), then points
// VirtualScreen at `screen` (64000 bytes) instead of the block it allocated.
void PrepareDemoTables(uint8_t* screen);

// Frame n of the run: animated with FrameCount = n - 1, presented with n.
void RenderFrame(int32_t n);

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The pixel at column x, row y of the VirtualScreen.
  uint8_t Pixel(int x, int y) const { return screen_[16 + y * 320 + x]; }
  // True when the guard bytes around the 64000 bytes are untouched.
  bool GuardsIntact() const;

  // The VirtualScreen sits between two guard zones of 16 bytes each.
  std::vector<uint8_t> screen_ = std::vector<uint8_t>(64000 + 32, 0xA5);
};
