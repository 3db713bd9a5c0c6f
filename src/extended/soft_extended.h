// The 80-bit extended real in portable C++ with 64- and 128-bit integers: the x87's
// arithmetic at its default settings (64-bit significand, 15-bit exponent,
// denormals, round to nearest with ties to even), bit for bit, NaN rules and
// fault flags included (see faults.h for the faults).
#pragma once

#include <cstdint>

#include "extended/faults.h"
#include "extended/functions.h"
#include "extended/rounding.h"
#include "extended/wide_integers.h"

namespace extended {

class SoftExtended;

// A build for measurement (UMBRALUX_EXTENDED_OP_COUNTS) counts the operations by
// kind; others count nothing.
enum OpKind { kOpAdd, kOpMultiply, kOpDivide, kOpCompare, kOpSqrt, kOpSinCos, kOpArcTan,
              kOpFromInteger, kOpFromFloat, kOpToFloat, kOpToInteger, kOpKinds };
#if defined(UMBRALUX_EXTENDED_OP_COUNTS)
extern uint64_t op_counts[kOpKinds];
#define UMBRALUX_COUNT_OP(kind) (++::extended::op_counts[kind])
#else
#define UMBRALUX_COUNT_OP(kind) ((void)0)
#endif

namespace soft {

// The general routines, for any operands. A fault is reported with the address the
// routine returns to: in the code that asked for the operation, into which the inline
// paths below are compiled.
SoftExtended Add(SoftExtended a, SoftExtended b);
SoftExtended Subtract(SoftExtended a, SoftExtended b);
SoftExtended Multiply(SoftExtended a, SoftExtended b);
SoftExtended Divide(SoftExtended a, SoftExtended b);
SoftExtended FromFloat(float value);
float ToFloat(SoftExtended value);
double ToDouble(SoftExtended value);
// -1 less, 0 equal, 1 greater, 2 unordered. `ordered` comparisons (<, <=, >, >=)
// are an invalid operation for any NaN operand, == and != only for a signalling one.
int Compare(SoftExtended a, SoftExtended b, bool ordered);
int32_t RoundToInt32(SoftExtended value);
int32_t TruncateToInt32(SoftExtended value);
SoftExtended Sin(SoftExtended x);
SoftExtended Cos(SoftExtended x);
SoftExtended ArcTan(SoftExtended x);
SoftExtended Sqrt(SoftExtended x);

// The common cases inline: both operands normal and the result normal, which is
// every operation of a frame but a few. Anything else goes to the general routines
// above, which compute the same result from scratch.
SoftExtended AddNormal(SoftExtended a, SoftExtended b, bool subtract);
SoftExtended MultiplyNormal(SoftExtended a, SoftExtended b);
SoftExtended FromFloatNormal(float value);
float ToFloatNormal(SoftExtended value);
SoftExtended FromInt32(int32_t value);
SoftExtended DivideNormal(SoftExtended a, SoftExtended b);
int32_t RoundToInt32Normal(SoftExtended value);
int CompareNormal(SoftExtended a, SoftExtended b, bool ordered);

}  // namespace soft

class SoftExtended {
 public:
  constexpr SoftExtended() = default;
  SoftExtended(int32_t value) : SoftExtended(soft::FromInt32(value)) {  // exact
    UMBRALUX_COUNT_OP(kOpFromInteger);
  }
  SoftExtended(float value) : SoftExtended(soft::FromFloatNormal(value)) {  // exact
    UMBRALUX_COUNT_OP(kOpFromFloat);
  }
  // A double or a long double is another value (and another rounding): not taken.
  SoftExtended(double) = delete;
  SoftExtended(long double) = delete;

  static constexpr SoftExtended FromBits(ExtendedBits bits) {
    SoftExtended v;
    v.significand_ = bits.significand;
    v.sign_exponent_ = bits.sign_exponent;
    return v;
  }
  constexpr ExtendedBits Bits() const { return {significand_, sign_exponent_}; }

  // Rounded once to the nearest float, as a store into one; a value too large for
  // a float is an overflow.
  explicit operator float() const {
    UMBRALUX_COUNT_OP(kOpToFloat);
    return soft::ToFloatNormal(*this);
  }

  friend SoftExtended operator+(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpAdd);
    return soft::AddNormal(a, b, false);
  }
  friend SoftExtended operator-(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpAdd);
    return soft::AddNormal(a, b, true);
  }
  friend SoftExtended operator*(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpMultiply);
    return soft::MultiplyNormal(a, b);
  }
  friend SoftExtended operator/(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpDivide);
    return soft::DivideNormal(a, b);
  }
  // The sign changes, whatever the value (NaN included), and nothing is raised.
  friend constexpr SoftExtended operator-(SoftExtended a) {
    a.sign_exponent_ ^= 0x8000u;
    return a;
  }
  friend bool operator<(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    return soft::CompareNormal(a, b, true) == -1;
  }
  friend bool operator<=(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    const int c = soft::CompareNormal(a, b, true);
    return c == -1 || c == 0;
  }
  friend bool operator>(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    return soft::CompareNormal(a, b, true) == 1;
  }
  friend bool operator>=(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    const int c = soft::CompareNormal(a, b, true);
    return c == 1 || c == 0;
  }
  friend bool operator==(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    return soft::CompareNormal(a, b, false) == 0;
  }
  friend bool operator!=(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    return soft::CompareNormal(a, b, false) != 0;
  }

  static SoftExtended Sin(SoftExtended x) {
    UMBRALUX_COUNT_OP(kOpSinCos);
    return soft::Sin(x);
  }
  static SoftExtended Cos(SoftExtended x) {
    UMBRALUX_COUNT_OP(kOpSinCos);
    return soft::Cos(x);
  }
  static SoftExtended ArcTan(SoftExtended x) {
    UMBRALUX_COUNT_OP(kOpArcTan);
    return soft::ArcTan(x);
  }
  static SoftExtended Sqrt(SoftExtended x) {
    UMBRALUX_COUNT_OP(kOpSqrt);
    return soft::Sqrt(x);
  }
  // The nearest integer, an exact half to the even one; beyond the int32 range the
  // nearest end, a NaN the integer indefinite INT32_MIN. Never a fault.
  static int32_t RoundToInt32(SoftExtended x) {
    UMBRALUX_COUNT_OP(kOpToInteger);
    return soft::RoundToInt32Normal(x);
  }
  // Toward zero, with the same ends.
  static int32_t TruncateToInt32(SoftExtended x) {
    UMBRALUX_COUNT_OP(kOpToInteger);
    return soft::TruncateToInt32(x);
  }
  static double ToDouble(SoftExtended x) { return soft::ToDouble(x); }

 private:
  uint64_t significand_ = 0;
  uint16_t sign_exponent_ = 0;
};

namespace soft {

namespace fast {

using u128 = Uint128;
constexpr uint64_t kTop = uint64_t{1} << 63;

// A normal value: exponent 1..0x7FFE with the integer bit set.
inline bool Normal(ExtendedBits b) {
  return static_cast<uint16_t>((b.sign_exponent & 0x7FFF) - 1) < 0x7FFE && (b.significand >> 63) != 0;
}

// Rounds hi:lo (hi with its top bit set, lo the bits below) to nearest, ties to even,
// and packs it with biased exponent e, unless the result leaves the normal range: the
// normal case of rounding::RoundPackExtended, for the same exact value.
inline bool Pack(uint64_t hi, uint64_t lo, int32_t e, uint32_t sign, ExtendedBits& out) {
  if (rounding::RoundToNearestEven(hi, lo)) ++e;
  if (e < 1 || e > 0x7FFE) return false;
  out = {hi, static_cast<uint16_t>(sign | static_cast<uint32_t>(e))};
  return true;
}

// The bits below a quotient as Pack and RoundPackExtended read them, from the remainder
// `rest` of its division by d: above, at or below one half, or none.
inline uint64_t RemainderBits(uint64_t rest, uint64_t d) {
  const uint64_t other = d - rest;  // rest >= other: at least half; 0 < rest != other: a sticky bit
  return (static_cast<uint64_t>(rest >= other) << 63) | (static_cast<uint64_t>(rest != other && rest != 0) << 62);
}

// The magnitude of significand x 2^(exponent - 63), exponent <= 62, as an integer:
// rounded to nearest with ties to even, or truncated.
inline uint64_t IntegerMagnitude(uint64_t significand, int32_t exponent, bool round) {
  if (exponent >= 0) {
    const int shift = 63 - exponent;
    const uint64_t magnitude = significand >> shift;
    const uint64_t rest = significand & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    return magnitude + (round && (rest > half || (rest == half && (magnitude & 1) != 0)) ? 1 : 0);
  }
  // 0.5 <= |value| < 1 for a normal value: an exact half goes to 0.
  if (exponent == -1) return (round && significand > kTop) ? 1 : 0;
  return 0;
}

// An integer magnitude with its sign as an int32, saturated at the ends of the range.
inline int32_t SaturatedInt32(uint64_t magnitude, bool negative) {
  if (negative) return magnitude >= (uint64_t{1} << 31) ? INT32_MIN : -static_cast<int32_t>(magnitude);
  return magnitude >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

}  // namespace fast

// Both operands normal and their exponents less than 64 apart: the larger magnitude
// x = mx 2^ex and the smaller y = my 2^ey, d = ex - ey < 64, hold exactly, with one
// bit to spare at the top, as the 128-bit integers X = mx 2^63 and Y = my 2^(63 - d),
// so that X + Y and X - Y are exact. The result, normalised by its leading zeros (0 or
// 1 for a sum, 1 or more for a difference), is rounded by Pack. The choices are selections, not branches, where they depend on
// the operands' values.
inline SoftExtended AddNormal(SoftExtended a, SoftExtended b, bool subtract) {
  using namespace fast;
  const ExtendedBits p = a.Bits();
  ExtendedBits q = b.Bits();
  if (Normal(p) && Normal(q)) {
    if (subtract) q.sign_exponent ^= 0x8000;
    const int32_t ep = p.sign_exponent & 0x7FFF;
    const int32_t eq = q.sign_exponent & 0x7FFF;
    const bool swap = eq > ep || (eq == ep && q.significand > p.significand);
    const uint64_t mx = swap ? q.significand : p.significand;
    const uint64_t my = swap ? p.significand : q.significand;
    const int32_t ex = swap ? eq : ep;
    const uint32_t d = static_cast<uint32_t>(swap ? eq - ep : ep - eq);
    const uint32_t sign = (swap ? q.sign_exponent : p.sign_exponent) & 0x8000u;
    if (d < 64) {
      const u128 X = static_cast<u128>(mx) << 63;
      const u128 Y = (static_cast<u128>(my) << 63) >> d;
      const bool opposite = ((p.sign_exponent ^ q.sign_exponent) & 0x8000) != 0;
      const u128 r = opposite ? X - Y : X + Y;
      if (r == 0) return SoftExtended();  // +0 when rounding to nearest
      const int lz = LeadingZeros128(r);
      const u128 m = r << lz;
      ExtendedBits out;
      if (Pack(static_cast<uint64_t>(m >> 64), static_cast<uint64_t>(m), ex + 1 - lz, sign, out)) {
        return SoftExtended::FromBits(out);
      }
    }
  }
  return subtract ? Subtract(a, b) : Add(a, b);
}

inline SoftExtended MultiplyNormal(SoftExtended a, SoftExtended b) {
  using namespace fast;
  const ExtendedBits x = a.Bits();
  const ExtendedBits y = b.Bits();
  if (Normal(x) && Normal(y)) {
    const u128 p = static_cast<u128>(x.significand) * y.significand;
    uint64_t hi = static_cast<uint64_t>(p >> 64);
    uint64_t lo = static_cast<uint64_t>(p);
    // A product of two significands in [2^63, 2^64) lies in [2^126, 2^128): shifted
    // left by one unless its top bit is set.
    const uint64_t low_half = (hi >> 63) ^ 1;
    const int32_t e = (x.sign_exponent & 0x7FFF) + (y.sign_exponent & 0x7FFF) - 16383 + static_cast<int32_t>(low_half ^ 1);
    hi = (hi << low_half) | ((lo >> 63) & low_half);
    lo <<= low_half;
    ExtendedBits out;
    if (Pack(hi, lo, e, (x.sign_exponent ^ y.sign_exponent) & 0x8000u, out)) return SoftExtended::FromBits(out);
  }
  return Multiply(a, b);
}

inline SoftExtended DivideNormal(SoftExtended a, SoftExtended b) {
  using namespace fast;
  const ExtendedBits x = a.Bits();
  const ExtendedBits y = b.Bits();
  if (Normal(x) && Normal(y)) {
    const uint64_t mx = x.significand;
    const uint64_t my = y.significand;
    // mx 2^63 / my in [2^63, 2^64) where mx >= my, else mx 2^64 / my in (2^63, 2^64).
    const uint32_t below = mx < my;
    const int32_t e = (x.sign_exponent & 0x7FFF) - (y.sign_exponent & 0x7FFF) + 16383 - static_cast<int32_t>(below);
    uint64_t rest;
    const uint64_t q = DivideWide(below ? mx : mx >> 1, below ? 0 : mx << 63, my, rest);
    ExtendedBits out;
    if (Pack(q, RemainderBits(rest, my), e, (x.sign_exponent ^ y.sign_exponent) & 0x8000u, out)) return SoftExtended::FromBits(out);
  }
  return Divide(a, b);
}

// Values that are normal or zero order as their signs and then their magnitudes, which
// order as the integers exponent:significand (a zero's is 0); -0 equals +0. Nothing is
// raised for such values.
inline int CompareNormal(SoftExtended a, SoftExtended b, bool ordered) {
  using namespace fast;
  const ExtendedBits x = a.Bits();
  const ExtendedBits y = b.Bits();
  const bool zx = x.significand == 0 && (x.sign_exponent & 0x7FFF) == 0;
  const bool zy = y.significand == 0 && (y.sign_exponent & 0x7FFF) == 0;
  if ((zx || Normal(x)) && (zy || Normal(y))) {
    const bool sx = !zx && (x.sign_exponent & 0x8000) != 0;
    const bool sy = !zy && (y.sign_exponent & 0x8000) != 0;
    if (sx != sy) return sx ? -1 : 1;
    const u128 mx = (static_cast<u128>(x.sign_exponent & 0x7FFF) << 64) | x.significand;
    const u128 my = (static_cast<u128>(y.sign_exponent & 0x7FFF) << 64) | y.significand;
    const int c = static_cast<int>(mx > my) - static_cast<int>(mx < my);
    return sx ? -c : c;
  }
  return Compare(a, b, ordered);
}

inline int32_t RoundToInt32Normal(SoftExtended value) {
  const ExtendedBits x = value.Bits();
  const int32_t e = (x.sign_exponent & 0x7FFF) - 16383;  // of the integer bit
  if (fast::Normal(x) && e <= 30) {
    return fast::SaturatedInt32(fast::IntegerMagnitude(x.significand, e, true), (x.sign_exponent & 0x8000) != 0);
  }
  return RoundToInt32(value);
}

inline SoftExtended FromFloatNormal(float value) {
  uint32_t f;
  __builtin_memcpy(&f, &value, sizeof f);
  const uint32_t e = (f >> 23) & 0xFF;
  const uint32_t sign = (f >> 16) & 0x8000u;
  if (e - 1 < 254) {
    return SoftExtended::FromBits({static_cast<uint64_t>((f & 0x7FFFFF) | 0x800000) << 40,
                                   static_cast<uint16_t>(sign | (e - 127 + 16383))});
  }
  if ((f << 1) == 0) return SoftExtended::FromBits({0, static_cast<uint16_t>(sign)});
  return FromFloat(value);
}

inline SoftExtended FromInt32(int32_t value) {
  if (value == 0) return SoftExtended();
  const uint32_t sign = value < 0 ? 0x8000u : 0;
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  const int lz = __builtin_clzll(magnitude);
  return SoftExtended::FromBits({magnitude << lz, static_cast<uint16_t>(sign | static_cast<uint32_t>(16383 + 63 - lz))});
}

// A normal value whose float is normal: the normal case of
// rounding::RoundPackBinary<23, 8>, whose rounding step it shares.
inline float ToFloatNormal(SoftExtended value) {
  const ExtendedBits x = value.Bits();
  const int32_t e = (x.sign_exponent & 0x7FFF) - 16383 + 127;
  if (fast::Normal(x) && e >= 1 && e <= 254) {
    // A carry out of the significand moves into the exponent field, as it should.
    const uint32_t bits = (static_cast<uint32_t>(e) << 23) +
                          (static_cast<uint32_t>(rounding::ShiftRounded(x.significand, 40)) - (uint32_t{1} << 23));
    if (bits < 0x7F800000u) {
      const uint32_t f = (static_cast<uint32_t>(x.sign_exponent & 0x8000u) << 16) | bits;
      float result;
      __builtin_memcpy(&result, &f, sizeof result);
      return result;
    }
  }
  return ToFloat(value);
}

}  // namespace soft

}  // namespace extended
