// FillBlock with any count 0..65535, any pattern and any start alignment, into a
// block of exactly count bytes with guard bytes on both sides: byte k holds byte
// (k mod 4) of the little-endian pattern, and nothing around the block changes.
#include <cstdint>

#include "fuzz_check.h"
#include "support/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Take<uint8_t>();
  uint16_t count = in.Take<uint16_t>();
  if (flags & 0x10) count &= 63;  // short blocks, where the tails matter
  const uint32_t pattern = in.Take<uint32_t>();
  const uint8_t background = in.Take<uint8_t>();

  fuzz::Guarded block(count, flags & 15);
  std::memset(block.data(), background, count);
  FillBlock(block.data(), count, pattern);

  FUZZ_CHECK(block.GuardsIntact(), "FillBlock(%u, %08x) wrote outside its block", count, pattern);
  static uint8_t expected[65536];
  for (uint32_t k = 0; k < count; ++k) expected[k] = static_cast<uint8_t>(pattern >> (8 * (k % 4)));
  const size_t k = fuzz::FirstDifference(block.data(), expected, count);
  FUZZ_CHECK(k == count, "FillBlock(%u, %08x): byte %zu is %02x, not %02x", count, pattern, k,
             k < count ? block.data()[k] : 0, k < count ? expected[k] : 0);
  return 0;
}
