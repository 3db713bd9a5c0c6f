/*
 * Spreads a 320x200 indexed frame over a 4:3 picture by repeating pixels, so no new colour index
 * arises; a scale of 0 or less copies it unchanged.
 */
#include <cstring>

#include "capture/capture.h"

void ScaleFrameTo4By3(const uint8_t* frame, int scale, ScaledFrame& out) {
  constexpr int kWidth = 320, kHeight = 200;
  if (scale <= 0) {
    out.width = kWidth;
    out.height = kHeight;
    out.pixels.assign(frame, frame + kWidth * kHeight);
    return;
  }
  out.width = kWidth * scale;
  out.height = 240 * scale;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  int made = -1;  // the frame row last spread across, at output row made_at
  int made_at = 0;
  for (int y = 0; y < out.height; ++y) {
    // At scale 1, output rows 0 to 6 read frame rows 0, 0, 1, 2, 3, 4, 5: one in five is doubled.
    const int source = y * kHeight / out.height;
    uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * out.width;
    if (source == made) {
      std::memcpy(row, out.pixels.data() + static_cast<size_t>(made_at) * out.width, out.width);
      continue;
    }
    const uint8_t* from = frame + source * kWidth;
    for (int x = 0; x < kWidth; ++x) std::memset(row + x * scale, from[x], scale);
    made = source;
    made_at = y;
  }
}
