// Rounding to nearest with ties to even, once for each format: the 80-bit extended
// format (the software type's operations and the functions' results) and the IEEE
// binary formats (float and double, from an extended value). Each routine takes the
// exact value, or one whose bits below those it reads are folded into a sticky bit,
// and gives the bits of the nearest value of the format, denormals included.
#pragma once

#include <cstdint>

#include "extended/functions.h"
#include "extended/wide_integers.h"

namespace extended::rounding {

constexpr uint64_t kTop = uint64_t{1} << 63;

// hi rounded by the bits below it in lo (lo's top bit weighs half of hi's last): true
// when the rounding carries out of hi, which is then 2^63 and stands for the next
// exponent. The rounding goes either way about as often, so it is worked out without
// a branch (a mispredicted one costs more than the rest of an addition); only the
// rare carry branches.
inline bool RoundToNearestEven(uint64_t& hi, uint64_t lo) {
  const uint64_t up = static_cast<uint64_t>(lo > kTop) | (static_cast<uint64_t>(lo == kTop) & hi & 1);
  hi += up;
  if (hi == 0 && up != 0) [[unlikely]] {
    hi = kTop;
    return true;
  }
  return false;
}

// m >> shift for shift > 0, with any nonzero bit shifted out kept in bit 0 (a sticky
// bit). Out of line: only denormal results take it.
[[gnu::noinline]] inline Uint128 ShiftedWithSticky(Uint128 m, int shift) {
  if (shift >= 128) return 1;  // far below the smallest denormal: only the sticky bit is left
  const bool sticky = (m << (128 - shift)) != 0;
  return (m >> shift) | static_cast<Uint128>(sticky);
}

// (-1)^sign (m / 2^127) 2^exponent, m's leading bit at bit 127 and any nonzero bits
// below m already folded into its bit 0, in the extended format: below the normal
// range a denormal (or zero), shifted with its sticky bit kept. False when the result
// is beyond the largest finite value (an overflow; `out` is then the infinity).
inline bool RoundPackExtended(bool sign, int32_t exponent, Uint128 m, ExtendedBits& out) {
  const uint32_t s = sign ? 0x8000u : 0;
  int32_t biased = exponent + 16383;
  if (biased <= 0) [[unlikely]] {
    m = ShiftedWithSticky(m, 1 - biased);
    biased = 0;
  }
  uint64_t hi = static_cast<uint64_t>(m >> 64);
  if (RoundToNearestEven(hi, static_cast<uint64_t>(m))) {
    ++biased;
  } else if (biased == 0 && (hi & kTop) != 0) {
    biased = 1;  // a denormal rounded up to the smallest normal
  }
  if (biased >= 0x7FFF) {
    out = {kTop, static_cast<uint16_t>(s | 0x7FFF)};
    return false;
  }
  out = {hi, static_cast<uint16_t>(s | static_cast<uint32_t>(biased))};
  return true;
}

// m shifted right by 0 < shift < 64 bits, rounded to nearest, ties to even.
inline uint64_t ShiftRounded(uint64_t m, int shift) {
  const uint64_t kept = m >> shift;
  const uint64_t rest = m & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return kept + (static_cast<uint64_t>(rest > half) | (static_cast<uint64_t>(rest == half) & kept & 1));
}

// RoundPackBinary's denormal (or zero), for biased <= 0: the significand's bits from
// 2^(1 - bias) on, fewer the smaller it is; one that rounds up to 2^kFraction is the
// smallest normal, whose bits it has. Out of line, so that the normal path stays small
// enough to be inlined.
template <int kFraction>
[[gnu::noinline]] uint64_t DenormalBinary(uint64_t m, int32_t biased) {
  const int shift = 63 - kFraction + 1 - biased;
  if (shift < 64) return ShiftRounded(m, shift);
  return shift == 64 && m > kTop ? 1 : 0;  // above half the smallest denormal, or not
}

// The magnitude m 2^(biased - bias - 63) in the IEEE binary format with kFraction
// fraction bits and a kExponentBits-bit exponent (bias its own), m's leading bit at bit
// 63 and `biased` the exponent of that bit in the format's bias: the bits without the
// sign. Below the normal range a denormal (or zero). False when the result is beyond
// the largest finite value (an overflow; `bits` is then the infinity).
template <int kFraction, int kExponentBits>
inline bool RoundPackBinary(uint64_t m, int32_t biased, uint64_t& bits) {
  constexpr int32_t kMax = (1 << kExponentBits) - 1;
  constexpr uint64_t kInfinity = static_cast<uint64_t>(kMax) << kFraction;
  if (biased >= kMax) {
    bits = kInfinity;
    return false;
  }
  if (biased <= 0) [[unlikely]] {
    bits = DenormalBinary<kFraction>(m, biased);
    return true;
  }
  // A normal value's integer bit is the exponent field's lowest bit less one, so a carry
  // out of the significand moves into the exponent, as it should.
  bits = (static_cast<uint64_t>(biased) << kFraction) + (ShiftRounded(m, 63 - kFraction) - (uint64_t{1} << kFraction));
  if (bits >= kInfinity) [[unlikely]] {
    bits = kInfinity;
    return false;
  }
  return true;
}

}  // namespace extended::rounding
