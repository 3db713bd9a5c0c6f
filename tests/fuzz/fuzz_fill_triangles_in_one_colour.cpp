// FillTrianglesInOneColour with up to 64 triangles, corners anywhere in the signed
// 16-bit range or (by a flag) on and around the screen, any colour.
//
// Always: nothing outside the 64000 bytes changes (guard bytes on both sides, at every
// start alignment of the buffer), and the buffer ends as the plain filler leaves it
// painting the same triangles one after another.
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "raster/raster.h"

namespace {

constexpr int kBytes = 320 * 200;
constexpr int kMostTriangles = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Take<uint8_t>();
  const uint8_t colour = in.Take<uint8_t>();
  uint8_t background = in.Take<uint8_t>();
  if (background == colour) background ^= 0x80;
  TriangleCorners triangles[kMostTriangles];
  int32_t count = 0;
  while (count < kMostTriangles && in.Remaining() >= 12) {
    int16_t c[6];
    for (int16_t& v : c) {
      v = in.Take<int16_t>();
      // Mostly on and around the screen, where spans of one row meet.
      if (flags & 4) v = static_cast<int16_t>(static_cast<uint16_t>(v) % 800 - 240);
    }
    triangles[count++] = {c[0], c[1], c[2], c[3], c[4], c[5]};
  }

  fuzz::Guarded buffer(kBytes, flags & 3);
  std::memset(buffer.data(), background, kBytes);
  FillTrianglesInOneColour(triangles, count, colour, buffer.data());
  FUZZ_CHECK(buffer.GuardsIntact(), "write outside the buffer, %d triangles", count);

  static uint8_t plain[kBytes];
  std::memset(plain, background, kBytes);
  for (int32_t i = 0; i < count; ++i) {
    const TriangleCorners& t = triangles[i];
    FillTriangleAlignedStores(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, colour, plain);
  }
  const size_t d = fuzz::FirstDifference(buffer.data(), plain, kBytes);
  FUZZ_CHECK(d == kBytes, "pixel (%zu,%zu) is %d, the triangles one by one give %d", d % 320,
             d / 320, d < kBytes ? buffer.data()[d] : 0, d < kBytes ? plain[d] : 0);
  return 0;
}
