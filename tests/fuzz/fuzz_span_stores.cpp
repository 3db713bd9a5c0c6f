// The fast span writer against the plain one with aligned stores: any width a row can
// have (and wider), any start alignment, any colour, between guard bytes.
//
// Always: both leave exactly the same bytes, the span's bytes hold the colour, and no
// byte outside the span changes.
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "raster/span_stores.h"

namespace {

constexpr size_t kRoom = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const size_t offset = in.Take<uint8_t>() % 64;
  const int32_t width = static_cast<int32_t>(in.Take<uint16_t>() % (kRoom - 64)) + 1;
  const uint8_t colour = in.Take<uint8_t>();
  const uint64_t seed = in.Take<uint64_t>();

  // The same surroundings for both: bytes from the input's seed, never the colour.
  fuzz::Guarded fast(kRoom, offset), plain(kRoom, offset);
  fuzz::Bytes background(seed);
  background.Fill(fast.data(), kRoom);
  for (size_t i = 0; i < kRoom; ++i) {
    if (fast.data()[i] == colour) fast.data()[i] ^= 0x55;
  }
  std::memcpy(plain.data(), fast.data(), kRoom);
  static uint8_t before[kRoom];
  std::memcpy(before, fast.data(), kRoom);

  const SpanInk ink = MakeSpanInk(colour);
  // The span sits in the middle of the room, so stores past either end show.
  const size_t start = (kRoom - static_cast<size_t>(width)) / 2;
  PaintSpan(fast.data() + start, width, ink);
  PaintSpanAligned(plain.data() + start, width, ink);

  FUZZ_CHECK(fast.GuardsIntact() && plain.GuardsIntact(), "write outside the room: width %d",
             width);
  const size_t i = fuzz::FirstDifference(fast.data(), plain.data(), kRoom);
  FUZZ_CHECK(i == kRoom, "byte %zu: %d from PaintSpan, %d from PaintSpanAligned (offset %zu, width %d)",
             i, i < kRoom ? fast.data()[i] : 0, i < kRoom ? plain.data()[i] : 0, offset, width);
  for (size_t k = 0; k < kRoom; ++k) {
    const bool inside = k >= start && k < start + static_cast<size_t>(width);
    FUZZ_CHECK(fast.data()[k] == (inside ? colour : before[k]),
               "byte %zu is %d (offset %zu, width %d)", k, fast.data()[k], offset, width);
  }
  return 0;
}
