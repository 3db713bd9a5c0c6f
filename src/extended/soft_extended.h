// The 80-bit extended real in portable C++ with 64- and 128-bit integers: the x87's
// arithmetic at its default settings (64-bit significand, 15-bit exponent,
// denormals, round to nearest with ties to even), bit for bit, NaN rules and
// fault flags included (see faults.h for the faults).
#pragma once

#include <cstdint>

#include "extended/faults.h"
#include "extended/functions.h"
#include "extended/wide_division.h"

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

// Each takes the return address of its caller, reported with a fault.
SoftExtended Add(SoftExtended a, SoftExtended b);
SoftExtended Subtract(SoftExtended a, SoftExtended b);
SoftExtended Multiply(SoftExtended a, SoftExtended b);
SoftExtended Divide(SoftExtended a, SoftExtended b);
SoftExtended FromInt32(int32_t value);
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
SoftExtended FromInt32Inline(int32_t value);
SoftExtended DivideNormal(SoftExtended a, SoftExtended b);
int32_t RoundToInt32Normal(SoftExtended value);

}  // namespace soft

class SoftExtended {
 public:
  constexpr SoftExtended() = default;
  SoftExtended(int32_t value) : SoftExtended(soft::FromInt32Inline(value)) {  // exact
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
    return soft::Compare(a, b, true) == -1;
  }
  friend bool operator<=(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    const int c = soft::Compare(a, b, true);
    return c == -1 || c == 0;
  }
  friend bool operator>(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    return soft::Compare(a, b, true) == 1;
  }
  friend bool operator>=(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    const int c = soft::Compare(a, b, true);
    return c == 1 || c == 0;
  }
  friend bool operator==(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    return soft::Compare(a, b, false) == 0;
  }
  friend bool operator!=(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpCompare);
    return soft::Compare(a, b, false) != 0;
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

using u128 = unsigned __int128;
constexpr uint64_t kTop = uint64_t{1} << 63;

// A normal value: exponent 1..0x7FFE with the integer bit set.
inline bool Normal(ExtendedBits b) {
  return static_cast<uint16_t>((b.sign_exponent & 0x7FFF) - 1) < 0x7FFE && (b.significand >> 63) != 0;
}

// Rounds hi:lo (hi with its top bit set, lo the bits below) to nearest-even and packs
// it with biased exponent e, unless the result leaves the normal range.
inline bool Pack(uint64_t hi, uint64_t lo, int32_t e, uint32_t sign, ExtendedBits& out) {
  if (lo > kTop || (lo == kTop && (hi & 1) != 0)) {
    if (++hi == 0) {
      hi = kTop;
      ++e;
    }
  }
  if (e < 1 || e > 0x7FFE) return false;
  out = {hi, static_cast<uint16_t>(sign | static_cast<uint32_t>(e))};
  return true;
}

// The bits below a quotient as Pack and RoundPack read them, from the remainder
// `rest` of its division by d: above, at or below one half, or none.
inline uint64_t RemainderBits(uint64_t rest, uint64_t d) {
  if (rest == 0) return 0;
  const uint64_t other = d - rest;
  return rest > other ? 0xC000000000000000ull : rest == other ? kTop : 0x4000000000000000ull;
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

inline SoftExtended AddNormal(SoftExtended a, SoftExtended b, bool subtract) {
  using namespace fast;
  ExtendedBits x = a.Bits();
  ExtendedBits y = b.Bits();
  if (Normal(x) && Normal(y)) {
    if (subtract) y.sign_exponent ^= 0x8000;
    int32_t ex = x.sign_exponent & 0x7FFF;
    int32_t ey = y.sign_exponent & 0x7FFF;
    if (ey > ex || (ey == ex && y.significand > x.significand)) {
      const ExtendedBits t = x;
      x = y;
      y = t;
      const int32_t te = ex;
      ex = ey;
      ey = te;
    }
    const int32_t d = ex - ey;
    if (d < 64) {
      // Exact in 128 bits: the larger significand at bits 126..63.
      const u128 big = static_cast<u128>(x.significand) << 63;
      const u128 small = (static_cast<u128>(y.significand) << 63) >> d;
      const uint32_t sign = x.sign_exponent & 0x8000u;
      ExtendedBits out;
      if (((x.sign_exponent ^ y.sign_exponent) & 0x8000) == 0) {
        u128 sum = big + small;
        int32_t e = ex;
        if ((sum >> 127) != 0) {
          ++e;
        } else {
          sum <<= 1;
        }
        if (Pack(static_cast<uint64_t>(sum >> 64), static_cast<uint64_t>(sum), e, sign, out)) {
          return SoftExtended::FromBits(out);
        }
      } else {
        u128 diff = big - small;
        if (diff == 0) return SoftExtended();  // +0 when rounding to nearest
        const uint64_t top = static_cast<uint64_t>(diff >> 64);
        const int lz = top != 0 ? __builtin_clzll(top) : 64 + __builtin_clzll(static_cast<uint64_t>(diff));
        diff <<= lz;
        if (Pack(static_cast<uint64_t>(diff >> 64), static_cast<uint64_t>(diff), ex + 1 - lz, sign, out)) {
          return SoftExtended::FromBits(out);
        }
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
    int32_t e = (x.sign_exponent & 0x7FFF) + (y.sign_exponent & 0x7FFF) - 16383;
    if ((hi >> 63) != 0) {
      ++e;
    } else {
      hi = (hi << 1) | (lo >> 63);
      lo <<= 1;
    }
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
    int32_t e = (x.sign_exponent & 0x7FFF) - (y.sign_exponent & 0x7FFF) + 16383;
    uint64_t q;
    uint64_t rest;
    if (mx >= my) {
      q = DivideWide(mx >> 1, mx << 63, my, rest);  // mx 2^63 / my, in [2^63, 2^64)
    } else {
      q = DivideWide(mx, 0, my, rest);  // mx 2^64 / my, in (2^63, 2^64)
      --e;
    }
    ExtendedBits out;
    if (Pack(q, RemainderBits(rest, my), e, (x.sign_exponent ^ y.sign_exponent) & 0x8000u, out)) return SoftExtended::FromBits(out);
  }
  return Divide(a, b);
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

inline SoftExtended FromInt32Inline(int32_t value) {
  if (value == 0) return SoftExtended();
  const uint32_t sign = value < 0 ? 0x8000u : 0;
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  const int lz = __builtin_clzll(magnitude);
  return SoftExtended::FromBits({magnitude << lz, static_cast<uint16_t>(sign | static_cast<uint32_t>(16383 + 63 - lz))});
}

inline float ToFloatNormal(SoftExtended value) {
  const ExtendedBits x = value.Bits();
  if (fast::Normal(x)) {
    int32_t e = (x.sign_exponent & 0x7FFF) - 16383 + 127;
    if (e >= 1 && e <= 254) {
      uint64_t kept = x.significand >> 40;
      const uint64_t rest = x.significand & ((uint64_t{1} << 40) - 1);
      constexpr uint64_t kHalf = uint64_t{1} << 39;
      if (rest > kHalf || (rest == kHalf && (kept & 1) != 0)) {
        if (++kept == (uint64_t{1} << 24)) {
          kept >>= 1;
          ++e;
        }
      }
      if (e <= 254) {
        const uint32_t bits = (static_cast<uint32_t>(x.sign_exponent & 0x8000u) << 16) |
                              (static_cast<uint32_t>(e) << 23) | (static_cast<uint32_t>(kept) & 0x7FFFFF);
        float f;
        __builtin_memcpy(&f, &bits, sizeof f);
        return f;
      }
    }
  }
  return ToFloat(value);
}

}  // namespace soft

}  // namespace extended
