// 128-bit integer helpers for the software type and the functions: the count of
// leading zeros and a 128-by-64-bit division.
#pragma once

#include <cstdint>

namespace extended {

// The leading zero bits of v, 128 for 0.
inline int LeadingZeros128(unsigned __int128 v) {
  const uint64_t hi = static_cast<uint64_t>(v >> 64);
  if (hi != 0) return __builtin_clzll(hi);
  const uint64_t lo = static_cast<uint64_t>(v);
  return lo != 0 ? 64 + __builtin_clzll(lo) : 128;
}

// (hi:lo) / d for hi < d: the quotient, and the remainder in `rest`. One instruction
// on x86-64; elsewhere the compiler's 128-bit division.
inline uint64_t DivideWide(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rest) {
#if defined(__x86_64__)
  uint64_t q;
  uint64_t r;
  asm("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
  rest = r;
  return q;
#else
  const unsigned __int128 n = (static_cast<unsigned __int128>(hi) << 64) | lo;
  rest = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#endif
}

}  // namespace extended
