// Block copy and fill, the clipped pixel store, clearing the display and the
// mode switches.
#include <bit>
#include <cstring>

#include "pc/pc.h"
#include "support/support.h"

namespace {

// The four bytes of `pattern` as they lie in memory on the PC: lowest byte first.
uint32_t LittleEndian(uint32_t pattern) {
  if constexpr (std::endian::native == std::endian::little) return pattern;
  return __builtin_bswap32(pattern);
}

uint16_t LittleEndian16(uint16_t half) {
  if constexpr (std::endian::native == std::endian::little) return half;
  return __builtin_bswap16(half);
}

}  // namespace

void CopyBlock(const void* source, void* destination, uint16_t count) {
  const uint8_t* from = static_cast<const uint8_t*>(source);
  uint8_t* to = static_cast<uint8_t*>(destination);
  // Four-byte units, upwards. Source and destination never overlap, so one memcpy
  // of all the units writes the same bytes as the unit-by-unit loop, in wider stores.
  const size_t unitBytes = count / 4 * 4u;
  if (unitBytes != 0) std::memcpy(to, from, unitBytes);  // (no null pointers for memcpy)
  from += unitBytes;
  to += unitBytes;
  // A two-byte unit.
  if ((count & 2) != 0) {
    std::memcpy(to, from, 2);
    from += 2;
    to += 2;
  }
  // The last byte.
  if ((count & 1) != 0) *to = *from;
}

void FillBlock(void* destination, uint16_t count, uint32_t pattern) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  // Whole patterns, low byte first. When the pattern's four bytes are equal (the
  // backdrop's colours, zero) the units are one run of that byte: one memset writes
  // the same bytes in wider stores.
  const uint32_t unit = LittleEndian(pattern);
  if (pattern == (pattern & 0xFFu) * 0x01010101u) {
    const size_t unitBytes = count / 4 * 4u;
    if (unitBytes != 0) std::memset(to, static_cast<int>(pattern & 0xFFu), unitBytes);
    to += unitBytes;
  } else {
    for (uint16_t n = count / 4; n != 0; --n) {
      std::memcpy(to, &unit, 4);
      to += 4;
    }
  }
  // The pattern's low half, then go on with its high half.
  if ((count & 2) != 0) {
    const uint16_t half = LittleEndian16(static_cast<uint16_t>(pattern));
    std::memcpy(to, &half, 2);
    to += 2;
    pattern >>= 16;
  }
  // The low byte of the pattern as it now stands.
  if ((count & 1) != 0) *to = static_cast<uint8_t>(pattern);
}

void PutPixel(int16_t x, int16_t y, uint8_t colour, uint8_t* buffer) {
  if (x >= 0 && x <= 319 && y >= 0 && y <= 199) buffer[y * 320 + x] = colour;
}

void ClearScreen() {
  uint8_t* frame = FrameMemory();
  const uint16_t zero = 0;
  for (int i = 0; i < 32000; ++i) std::memcpy(frame + 2 * i, &zero, 2);
}

void SetGraphicsMode() { BiosSetVideoMode(kModeGraphics); }

void SetTextMode() { BiosSetVideoMode(kModeText); }
