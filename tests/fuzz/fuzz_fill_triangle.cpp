// FillTriangle with corners anywhere in the signed 16-bit range and any colour.
//
// Always: nothing outside the 64000 bytes changes (guard bytes on both sides, at
// every start alignment of the buffer), and every changed byte holds the colour.
// For any corners, the filler and the plain one with aligned span stores paint
// exactly what the reference walk of every row paints (tests/support: edges in 16.16
// fixed point held in 32 bits, row differences in 16). For corners no more than 32767
// apart in x and in y (what the filler is built for), every order of the three
// corners paints the same.
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "raster/raster.h"
#include "support/reference_filler.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kBytes = kWidth * kHeight;

struct Corner {
  int16_t x, y;
};

bool Close(int16_t a, int16_t b) {
  const int d = static_cast<int>(a) - b;
  return d >= -32767 && d <= 32767;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Take<uint8_t>();
  Corner c[3];
  for (Corner& corner : c) {
    corner.x = in.Take<int16_t>();
    corner.y = in.Take<int16_t>();
    if (flags & 4) {
      // Mostly on and around the screen, where spans are visible.
      corner.x = static_cast<int16_t>(static_cast<uint16_t>(corner.x) % 1200 - 440);
      corner.y = static_cast<int16_t>(static_cast<uint16_t>(corner.y) % 800 - 300);
    }
  }
  const uint8_t colour = in.Take<uint8_t>();
  uint8_t background = in.Take<uint8_t>();
  if (background == colour) background ^= 0x80;

  fuzz::Guarded buffer(kBytes, flags & 3);
  std::memset(buffer.data(), background, kBytes);
  FillTriangle(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, colour, buffer.data());

  FUZZ_CHECK(buffer.GuardsIntact(), "write outside the buffer: (%d,%d) (%d,%d) (%d,%d)", c[0].x,
             c[0].y, c[1].x, c[1].y, c[2].x, c[2].y);
  const size_t other = fuzz::FirstOther(buffer.data(), kBytes, background, colour);
  FUZZ_CHECK(other == kBytes, "byte %zu holds %d, not the colour %d", other,
             other < kBytes ? buffer.data()[other] : 0, colour);

  static uint8_t expected[kBytes];
  std::memset(expected, background, kBytes);
  reference::FillTriangle(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, colour, expected);
  const size_t i = fuzz::FirstDifference(buffer.data(), expected, kBytes);
  FUZZ_CHECK(i == kBytes, "pixel (%zu,%zu) is %d, the row walk gives %d: (%d,%d) (%d,%d) (%d,%d)",
             i % kWidth, i / kWidth, i < kBytes ? buffer.data()[i] : 0, i < kBytes ? expected[i] : 0,
             c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y);

  static uint8_t plain[kBytes];
  std::memset(plain, background, kBytes);
  FillTriangleAlignedStores(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, colour, plain);
  const size_t d = fuzz::FirstDifference(plain, expected, kBytes);
  FUZZ_CHECK(d == kBytes, "pixel (%zu,%zu) is %d in the aligned-store filler's, the row walk gives %d",
             d % kWidth, d / kWidth, d < kBytes ? plain[d] : 0, d < kBytes ? expected[d] : 0);

  const bool built_for = Close(c[0].x, c[1].x) && Close(c[0].x, c[2].x) && Close(c[1].x, c[2].x) &&
                         Close(c[0].y, c[1].y) && Close(c[0].y, c[2].y) && Close(c[1].y, c[2].y);
  if (!built_for) return 0;

  // Every order of the corners paints the same pixels.
  static const int kOrders[5][3] = {{0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : kOrders) {
    std::memset(buffer.data(), background, kBytes);
    const Corner &p = c[order[0]], &q = c[order[1]], &r = c[order[2]];
    FillTriangle(p.x, p.y, q.x, q.y, r.x, r.y, colour, buffer.data());
    FUZZ_CHECK(std::memcmp(buffer.data(), expected, kBytes) == 0,
               "corner order %d %d %d paints other pixels", order[0], order[1], order[2]);
  }
  FUZZ_CHECK(buffer.GuardsIntact(), "write outside the buffer");
  return 0;
}
