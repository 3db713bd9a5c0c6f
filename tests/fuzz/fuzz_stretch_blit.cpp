// StretchBlit with any destination rectangle and any source size W x H with
// W, H >= 1 and W * H <= 65536.
//
// The source is a heap block of exactly W * H bytes (so the address sanitizer sees
// any read past it) and must stay unchanged. The destination has guard bytes on
// both sides. Every destination pixel must be exactly what the documented mapping
// gives: pixel (X1 + i, Y1 + j) of the ordered rectangle shows source pixel
// (floor((uStart + i du) / 65536), floor((vStart + j dv) / 65536)), the steps cut
// toward zero, swapped corners mirroring; pixels outside the rectangle or the
// destination keep what they held.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "fuzz_check.h"
#include "raster/raster.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kBytes = kWidth * kHeight;

int16_t Shape(int16_t v, unsigned mode) {
  if (mode & 1) return static_cast<int16_t>(static_cast<uint16_t>(v) % 1000 - 340);
  return v;
}

// The documented mapping, in 64-bit arithmetic, painted into `to` over what it
// holds. False when it would read outside the source.
FUZZ_NO_COVERAGE bool Expected(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const uint8_t* source,
                               int64_t W, int64_t H, uint8_t* to) {
  int64_t uStart = 0, uEnd = (W - 1) * 65536, vStart = 0, vEnd = (H - 1) * 65536;
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(uStart, uEnd);
  }
  if (y1 > y2) {
    std::swap(y1, y2);
    std::swap(vStart, vEnd);
  }
  const int64_t du = x1 == x2 ? 0 : (uEnd - uStart) / (x2 - x1);
  const int64_t dv = y1 == y2 ? 0 : (vEnd - vStart) / (y2 - y1);
  for (int64_t y = std::max<int64_t>(y1, 0); y <= std::min<int64_t>(y2, kHeight - 1); ++y) {
    const int64_t v = vStart + (y - y1) * dv;
    for (int64_t x = std::max<int64_t>(x1, 0); x <= std::min<int64_t>(x2, kWidth - 1); ++x) {
      const int64_t u = uStart + (x - x1) * du;
      if (u < 0 || (u >> 16) >= W || v < 0 || (v >> 16) >= H) return false;
      to[y * kWidth + x] = source[(v >> 16) * W + (u >> 16)];
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t modes = in.Take<uint8_t>();
  const int16_t X1 = Shape(in.Take<int16_t>(), modes);
  const int16_t Y1 = Shape(in.Take<int16_t>(), modes >> 1);
  const int16_t X2 = Shape(in.Take<int16_t>(), modes >> 2);
  const int16_t Y2 = Shape(in.Take<int16_t>(), modes >> 3);
  uint16_t W = in.Take<uint16_t>();
  uint16_t H = in.Take<uint16_t>();
  if (modes & 0x10) {  // the demo's own source
    W = 320;
    H = 200;
  }
  if (W == 0) W = 1;
  if (H == 0) H = 1;
  if (static_cast<uint32_t>(W) * H > 65536) H = static_cast<uint16_t>(65536 / W);
  const uint64_t seed = in.Take<uint64_t>();
  const uint8_t background = in.Take<uint8_t>();

  const size_t source_bytes = static_cast<size_t>(W) * H;
  std::unique_ptr<uint8_t[]> source(new uint8_t[source_bytes]);
  std::unique_ptr<uint8_t[]> copy(new uint8_t[source_bytes]);
  fuzz::Bytes bytes(seed);
  bytes.Fill(source.get(), source_bytes);
  std::memcpy(copy.get(), source.get(), source_bytes);

  fuzz::Guarded destination(kBytes, (modes >> 5) & 3);
  std::memset(destination.data(), background, kBytes);
  StretchBlit(X1, Y1, X2, Y2, source.get(), W, H, destination.data());

  FUZZ_CHECK(destination.GuardsIntact(), "write outside the destination: (%d,%d)-(%d,%d) %ux%u", X1,
             Y1, X2, Y2, W, H);
  FUZZ_CHECK(std::memcmp(source.get(), copy.get(), source_bytes) == 0, "the source changed");

  static uint8_t expected[kBytes];
  std::memset(expected, background, kBytes);
  FUZZ_CHECK(Expected(X1, Y1, X2, Y2, source.get(), W, H, expected),
             "the mapping leaves the source: (%d,%d)-(%d,%d) %ux%u", X1, Y1, X2, Y2, W, H);
  const size_t i = fuzz::FirstDifference(destination.data(), expected, kBytes);
  FUZZ_CHECK(i == kBytes, "pixel (%zu,%zu) is %d, the mapping gives %d: (%d,%d)-(%d,%d) %ux%u",
             i % kWidth, i / kWidth, i < kBytes ? destination.data()[i] : 0,
             i < kBytes ? expected[i] : 0, X1, Y1, X2, Y2, W, H);
  return 0;
}
