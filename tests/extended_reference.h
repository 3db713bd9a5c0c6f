// MPFR as the reference for the extended functions: conversions between the x87 layout
// and MPFR numbers, the correctly rounded value of each function (64-bit significand,
// round to nearest, the extended format's exponent range with its denormals), the
// x87's square root on x86, and argument generators shared by the unit test, the long
// sweep and the fuzz target.
#pragma once

#include <stdint.h>  // before mpfr.h, which then declares mpfr_get_uj

#include <gmp.h>
#include <mpfr.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>

#include "extended/functions.h"
#include "extended/functions_testing.h"

namespace extended_reference {

enum class Function { kSine, kCosine, kArcTangent, kSquareRoot };

inline const char* Name(Function f);
// The function's name where a test prints it (a parameter, a message).
inline void PrintTo(Function f, std::ostream* os) { *os << Name(f); }

inline const char* Name(Function f) {
  switch (f) {
    case Function::kSine: return "sine";
    case Function::kCosine: return "cosine";
    case Function::kArcTangent: return "arc tangent";
    case Function::kSquareRoot: return "square root";
  }
  return "?";
}

// Ours, started at `limbs` fraction limbs (2 is what SineBits and the others use).
inline ExtendedBits Ours(Function f, ExtendedBits x, int limbs = 2) {
  switch (f) {
    case Function::kSine: return limbs == 2 ? SineBits(x) : SineBitsFromLimbs(x, limbs);
    case Function::kCosine: return limbs == 2 ? CosineBits(x) : CosineBitsFromLimbs(x, limbs);
    case Function::kArcTangent: return limbs == 2 ? ArcTangentBits(x) : ArcTangentBitsFromLimbs(x, limbs);
    case Function::kSquareRoot: return SquareRootBits(x);
  }
  return {};
}

inline bool operator==(ExtendedBits a, ExtendedBits b) {
  return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

inline std::string Hex(ExtendedBits x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", x.sign_exponent, static_cast<unsigned long long>(x.significand));
  return text;
}

// The extended exponent range in MPFR's convention (value = 0.1xxx * 2^e): the smallest
// denormal 2^-16445 is 0.1 * 2^-16444; the largest value lies below 2^16384.
class ExtendedRange {
 public:
  ExtendedRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(-16444);
    mpfr_set_emax(16384);
  }
  ~ExtendedRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  ExtendedRange(const ExtendedRange&) = delete;
  ExtendedRange& operator=(const ExtendedRange&) = delete;

 private:
  mpfr_exp_t emin_, emax_;
};

// x exactly (r must have at least 64 bits of precision); x must be finite.
inline void ToMpfr(ExtendedBits x, mpfr_t r) {
  const int biased = x.sign_exponent & 0x7FFF;
  const long exponent = (biased == 0 ? 1 : biased) - 16383 - 63;
  mpfr_set_uj_2exp(r, x.significand, exponent, MPFR_RNDN);
  if (x.sign_exponent & 0x8000) mpfr_neg(r, r, MPFR_RNDN);
}

// y, already rounded to 64 bits within the extended range, in the x87 layout.
inline ExtendedBits FromMpfr(const mpfr_t y) {
  const uint16_t sign = mpfr_signbit(y) ? 0x8000 : 0;
  if (mpfr_zero_p(y)) return {0, sign};
  mpfr_t scaled;
  mpfr_init2(scaled, mpfr_get_prec(y));
  const long binade = mpfr_get_exp(y) - 1;
  int biased;
  if (binade >= -16382) {
    biased = static_cast<int>(binade + 16383);
    mpfr_mul_2si(scaled, y, 63 - binade, MPFR_RNDN);
  } else {
    biased = 0;
    mpfr_mul_2si(scaled, y, 16445, MPFR_RNDN);
  }
  mpfr_abs(scaled, scaled, MPFR_RNDN);
  const uint64_t significand = mpfr_get_uj(scaled, MPFR_RNDN);
  mpfr_clear(scaled);
  return {significand, static_cast<uint16_t>(sign | biased)};
}

// The correctly rounded value of f at x.
inline ExtendedBits Reference(Function f, ExtendedBits x) {
  ExtendedRange range;
  mpfr_t a, y;
  mpfr_init2(a, 64);
  mpfr_init2(y, 64);
  ToMpfr(x, a);
  int inexact = 0;
  switch (f) {
    case Function::kSine: inexact = mpfr_sin(y, a, MPFR_RNDN); break;
    case Function::kCosine: inexact = mpfr_cos(y, a, MPFR_RNDN); break;
    case Function::kArcTangent: inexact = mpfr_atan(y, a, MPFR_RNDN); break;
    case Function::kSquareRoot: inexact = mpfr_sqrt(y, a, MPFR_RNDN); break;
  }
  mpfr_subnormalize(y, inexact, MPFR_RNDN);
  const ExtendedBits r = FromMpfr(y);
  mpfr_clear(a);
  mpfr_clear(y);
  return r;
}

// A random finite argument with a random sign (unless `positive`), an unbiased exponent
// in [low, high] and a random significand; exponents below -16382 give denormals.
inline ExtendedBits RandomArgument(std::mt19937_64& random, int low, int high, bool positive) {
  std::uniform_int_distribution<int> exponent(low, high);
  const int e = exponent(random);
  uint64_t significand = random();
  int biased = e + 16383;
  if (biased >= 1) {
    significand |= uint64_t{1} << 63;
  } else {
    const int shift = 1 - biased;  // a denormal: the integer bit moves down
    significand = shift >= 64 ? 1 : (significand | uint64_t{1} << 63) >> shift;
    biased = 0;
  }
  const uint16_t sign = (!positive && (random() & 1)) ? 0x8000 : 0;
  return {significand, static_cast<uint16_t>(sign | biased)};
}

// The extended value nearest to v (rounded to 64 bits within the extended range).
inline ExtendedBits Nearest(const mpfr_t v) {
  ExtendedRange range;
  mpfr_t y;
  mpfr_init2(y, 64);
  const int inexact = mpfr_set(y, v, MPFR_RNDN);
  mpfr_subnormalize(y, inexact, MPFR_RNDN);
  const ExtendedBits r = FromMpfr(y);
  mpfr_clear(y);
  return r;
}

// The neighbour `steps` units in the last place away along the significand (for a
// normal x whose significand stays within its binade).
inline ExtendedBits Neighbour(ExtendedBits x, int steps) {
  x.significand += static_cast<uint64_t>(static_cast<int64_t>(steps));
  return x;
}

#if defined(__x86_64__) || defined(__i386__)
// The x87's own square root of x (its fsqrt instruction), the second reference for
// SquareRootBits.
inline ExtendedBits FpuSquareRoot(ExtendedBits x) {
  long double v;
  static_assert(sizeof v >= 10);
  __builtin_memcpy(&v, &x.significand, 8);
  __builtin_memcpy(reinterpret_cast<char*>(&v) + 8, &x.sign_exponent, 2);
  asm("fsqrt" : "+t"(v));
  ExtendedBits r;
  __builtin_memcpy(&r.significand, &v, 8);
  __builtin_memcpy(&r.sign_exponent, reinterpret_cast<char*>(&v) + 8, 2);
  return r;
}
#endif

}  // namespace extended_reference
