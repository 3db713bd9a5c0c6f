// PutPixel: a run of stores with any signed 16-bit coordinates into a guarded
// 320 x 200 buffer. Exactly the stores with 0 <= x <= 319 and 0 <= y <= 199 land,
// each at y * 320 + x; nothing else changes, inside or outside the buffer.
#include <cstdint>

#include "fuzz_check.h"
#include "support/support.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kBytes = kWidth * kHeight;

int16_t Shape(int16_t v, bool near, int limit) {
  // Near: a band a few pixels wider than the buffer on both sides, so the edges
  // are met often.
  if (near) return static_cast<int16_t>(static_cast<uint16_t>(v) % (limit + 16) - 8);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Take<uint8_t>();
  const uint8_t background = in.Take<uint8_t>();

  fuzz::Guarded buffer(kBytes, flags & 15);
  std::memset(buffer.data(), background, kBytes);
  static uint8_t expected[kBytes];
  std::memset(expected, background, kBytes);

  while (in.Remaining() >= 5) {
    const bool near = (in.Rest()[4] & 1) != 0;
    const int16_t x = Shape(in.Take<int16_t>(), near, kWidth);
    const int16_t y = Shape(in.Take<int16_t>(), near, kHeight);
    const uint8_t colour = in.Take<uint8_t>();
    PutPixel(x, y, colour, buffer.data());
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) expected[y * kWidth + x] = colour;
  }
  FUZZ_CHECK(buffer.GuardsIntact(), "PutPixel wrote outside the buffer");
  const size_t i = fuzz::FirstDifference(buffer.data(), expected, kBytes);
  FUZZ_CHECK(i == kBytes, "pixel (%zu,%zu) is %d, expected %d", i % kWidth, i / kWidth,
             i < kBytes ? buffer.data()[i] : 0, i < kBytes ? expected[i] : 0);
  return 0;
}
