// CopyBlock with any count 0..65535 between two separate blocks of exactly count
// bytes, each at any alignment and with guard bytes on both sides: the destination
// equals the source afterwards, the source is unchanged, and nothing around either
// block changes.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "support/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Take<uint8_t>();
  uint16_t count = in.Take<uint16_t>();
  if (flags & 0x80) count &= 63;  // short blocks, where the tails matter
  const uint64_t seed = in.Take<uint64_t>();
  const uint8_t background = in.Take<uint8_t>();

  fuzz::Guarded source(count, flags & 15);
  fuzz::Guarded destination(count, (flags >> 4) & 7);
  fuzz::Bytes bytes(seed);
  std::vector<uint8_t> original(count);
  bytes.Fill(original.data(), count);
  if (count != 0) std::memcpy(source.data(), original.data(), count);
  std::memset(destination.data(), background, count);

  CopyBlock(source.data(), destination.data(), count);

  FUZZ_CHECK(destination.GuardsIntact(), "CopyBlock(%u) wrote outside the destination", count);
  FUZZ_CHECK(source.GuardsIntact(), "CopyBlock(%u) wrote around the source", count);
  FUZZ_CHECK(fuzz::FirstDifference(source.data(), original.data(), count) == count,
             "CopyBlock(%u) changed its source", count);
  const size_t k = fuzz::FirstDifference(destination.data(), original.data(), count);
  FUZZ_CHECK(k == count, "CopyBlock(%u): byte %zu is %02x, not %02x", count, k,
             k < count ? destination.data()[k] : 0, k < count ? original[k] : 0);
  return 0;
}
