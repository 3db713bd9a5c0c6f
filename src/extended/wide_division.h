// A 128-by-64-bit unsigned division, for the software type and the functions.
#pragma once

#include <cstdint>

namespace extended {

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
