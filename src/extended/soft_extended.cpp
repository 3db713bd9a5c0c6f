// The software extended arithmetic.
//
// A value is the x87 register layout: a 64-bit significand with an explicit
// integer bit and a word of sign and 15-bit biased exponent. Operations unpack the
// operands, compute the exact result (or one with a sticky bit standing for the
// bits below), and round it once with RoundPack (rounding.h's RoundPackExtended),
// whose rounding step the inline paths of soft_extended.h share; conversions to float
// and double round with RoundPackBinary, as the inline conversion to float does.
#include "extended/soft_extended.h"

#include <cstring>

namespace extended::soft {

namespace {

using u128 = Uint128;

constexpr uint16_t kSign = 0x8000;
constexpr int32_t kMaxExponent = 0x7FFF;  // infinities and NaNs
constexpr int32_t kBias = 16383;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
constexpr uint64_t kQuietBit = uint64_t{1} << 62;

inline SoftExtended Make(uint64_t significand, uint32_t sign_exponent) {
  return SoftExtended::FromBits({significand, static_cast<uint16_t>(sign_exponent)});
}

// What the x87 makes of an operand.
enum class Kind { Zero, Finite, Infinity, QuietNaN, SignalingNaN, Unsupported };

inline Kind KindOf(ExtendedBits b) {
  const uint32_t e = b.sign_exponent & 0x7FFFu;
  const uint64_t m = b.significand;
  if (e == 0) return m == 0 ? Kind::Zero : Kind::Finite;  // denormals, pseudo-denormals
  if ((m & kIntegerBit) == 0) return Kind::Unsupported;    // unnormals, pseudo-NaNs, pseudo-infinities
  if (e == kMaxExponent) {
    if ((m << 1) == 0) return Kind::Infinity;
    return (m & kQuietBit) != 0 ? Kind::QuietNaN : Kind::SignalingNaN;
  }
  return Kind::Finite;
}

inline bool IsNaNKind(Kind k) {
  return k == Kind::QuietNaN || k == Kind::SignalingNaN || k == Kind::Unsupported;
}

SoftExtended Invalid(uintptr_t where) {
  RaiseFault(kFaultInvalid, where);
  return SoftExtended::FromBits(kDefaultNaN);
}

// One NaN operand, or an unsupported encoding.
SoftExtended FromNaN(ExtendedBits b, Kind k, uintptr_t where) {
  if (k == Kind::Unsupported) return Invalid(where);
  if (k == Kind::SignalingNaN) RaiseFault(kFaultInvalid, where);
  return Make(b.significand | kQuietBit, b.sign_exponent);
}

// At least one operand a NaN or unsupported: the x87's choice of result. Of two
// NaNs of the same class the larger significand wins (the positive one if they are
// equal); a quiet one wins over a signalling one.
SoftExtended FromNaNs(ExtendedBits a, Kind ka, ExtendedBits b, Kind kb, uintptr_t where) {
  if (ka == Kind::Unsupported || kb == Kind::Unsupported) return Invalid(where);
  const bool na = IsNaNKind(ka);
  const bool nb = IsNaNKind(kb);
  if (!nb) return FromNaN(a, ka, where);
  if (!na) return FromNaN(b, kb, where);
  if (ka == Kind::SignalingNaN || kb == Kind::SignalingNaN) RaiseFault(kFaultInvalid, where);
  const ExtendedBits* pick;
  if (ka != kb) {
    pick = ka == Kind::QuietNaN ? &a : &b;
  } else if (a.significand != b.significand) {
    pick = a.significand > b.significand ? &a : &b;
  } else {
    pick = (a.sign_exponent & kSign) == 0 ? &a : &b;
  }
  return Make(pick->significand | kQuietBit, pick->sign_exponent);
}

// Rounds (-1)^sign (m / 2^127) 2^exponent (m's leading bit at bit 127, any nonzero
// bits below it already folded into bit 0) to 64 bits: an overflow is a fault.
SoftExtended RoundPack(bool sign, int32_t exponent, u128 m, uintptr_t where) {
  ExtendedBits out;
  if (!rounding::RoundPackExtended(sign, exponent, m, out)) RaiseFault(kFaultOverflow, where);
  return SoftExtended::FromBits(out);
}

inline uint32_t ExponentField(ExtendedBits b) {
  const uint32_t e = b.sign_exponent & 0x7FFFu;
  return (e == 0 && (b.significand & kIntegerBit) != 0) ? 1 : e;
}

// The operands' fields, with the exponent of a denormal taken as 1.
struct Unpacked {
  bool sign;
  int32_t exponent;  // biased, 1 or more
  uint64_t significand;
};

inline Unpacked Unpack(ExtendedBits b) {
  const int32_t e = b.sign_exponent & 0x7FFF;
  return {(b.sign_exponent & kSign) != 0, e == 0 ? 1 : e, b.significand};
}

SoftExtended AddMagnitudes(ExtendedBits a, ExtendedBits b, bool negate_b, uintptr_t where) {
  const Kind ka = KindOf(a);
  const Kind kb = KindOf(b);
  const bool sb_flip = negate_b;
  if (ka != Kind::Finite || kb != Kind::Finite) {
    if (IsNaNKind(ka) || IsNaNKind(kb)) return FromNaNs(a, ka, b, kb, where);
    const bool sa = (a.sign_exponent & kSign) != 0;
    const bool sb = ((b.sign_exponent & kSign) != 0) != sb_flip;
    if (ka == Kind::Infinity) {
      if (kb == Kind::Infinity && sa != sb) return Invalid(where);
      return SoftExtended::FromBits(a);
    }
    if (kb == Kind::Infinity) return Make(b.significand, (sb ? kSign : 0) | kMaxExponent);
    if (ka == Kind::Zero && kb == Kind::Zero) return Make(0, (sa && sb) ? kSign : 0);
    // x + 0 is x; a pseudo-denormal comes out with the exponent it stands for.
    if (ka == Kind::Zero) return Make(b.significand, (sb ? kSign : 0) | ExponentField(b));
    return Make(a.significand, (a.sign_exponent & kSign) | ExponentField(a));
  }
  Unpacked x = Unpack(a);
  Unpacked y = Unpack(b);
  y.sign = y.sign != sb_flip;
  // x the larger in magnitude.
  if (y.exponent > x.exponent || (y.exponent == x.exponent && y.significand > x.significand)) {
    const Unpacked t = x;
    x = y;
    y = t;
  }
  const int32_t d = x.exponent - y.exponent;
  const u128 big = static_cast<u128>(x.significand) << 63;
  u128 small = static_cast<u128>(y.significand) << 63;
  if (d >= 128) {
    small = 1;
  } else if (d > 0) {
    const bool sticky = (small << (128 - d)) != 0;
    small = (small >> d) | static_cast<u128>(sticky);
  }
  u128 sum;
  if (x.sign == y.sign) {
    sum = big + small;
  } else {
    sum = big - small;
    if (sum == 0) return Make(0, 0);  // an exact zero is positive when rounding to nearest
  }
  const int lz = LeadingZeros128(sum);
  // big is x's significand times 2^63: the value is sum x 2^(x.exponent - bias - 126).
  const int32_t exponent = (127 - lz) + x.exponent - kBias - 126;
  return RoundPack(x.sign, exponent, sum << lz, where);
}

}  // namespace

SoftExtended Add(SoftExtended a, SoftExtended b) {
  return AddMagnitudes(a.Bits(), b.Bits(), false, UMBRALUX_CALLER_ADDRESS());
}

SoftExtended Subtract(SoftExtended a, SoftExtended b) {
  return AddMagnitudes(a.Bits(), b.Bits(), true, UMBRALUX_CALLER_ADDRESS());
}

SoftExtended Multiply(SoftExtended a, SoftExtended b) {
  const ExtendedBits x = a.Bits();
  const ExtendedBits y = b.Bits();
  const Kind kx = KindOf(x);
  const Kind ky = KindOf(y);
  const bool sign = ((x.sign_exponent ^ y.sign_exponent) & kSign) != 0;
  const uint32_t s = sign ? kSign : 0;
  if (kx != Kind::Finite || ky != Kind::Finite) {
    const uintptr_t where = UMBRALUX_CALLER_ADDRESS();
    if (IsNaNKind(kx) || IsNaNKind(ky)) return FromNaNs(x, kx, y, ky, where);
    if (kx == Kind::Infinity || ky == Kind::Infinity) {
      if (kx == Kind::Zero || ky == Kind::Zero) return Invalid(where);
      return Make(kIntegerBit, s | kMaxExponent);
    }
    return Make(0, s);  // a zero times a finite value
  }
  const Unpacked ux = Unpack(x);
  const Unpacked uy = Unpack(y);
  const u128 product = static_cast<u128>(ux.significand) * uy.significand;
  const int lz = LeadingZeros128(product);
  // The value is product x 2^(ex + ey - 2 bias - 126).
  const int32_t exponent = (127 - lz) + ux.exponent + uy.exponent - 2 * kBias - 126;
  return RoundPack(sign, exponent, product << lz, UMBRALUX_CALLER_ADDRESS());
}

SoftExtended Divide(SoftExtended a, SoftExtended b) {
  const ExtendedBits x = a.Bits();
  const ExtendedBits y = b.Bits();
  const Kind kx = KindOf(x);
  const Kind ky = KindOf(y);
  const bool sign = ((x.sign_exponent ^ y.sign_exponent) & kSign) != 0;
  const uint32_t s = sign ? kSign : 0;
  if (kx != Kind::Finite || ky != Kind::Finite) {
    const uintptr_t where = UMBRALUX_CALLER_ADDRESS();
    if (IsNaNKind(kx) || IsNaNKind(ky)) return FromNaNs(x, kx, y, ky, where);
    if (kx == Kind::Infinity) {
      if (ky == Kind::Infinity) return Invalid(where);
      return Make(kIntegerBit, s | kMaxExponent);
    }
    if (ky == Kind::Infinity) return Make(0, s);
    if (ky == Kind::Zero) {
      if (kx == Kind::Zero) return Invalid(where);
      RaiseFault(kFaultDivisionByZero, where);
      return Make(kIntegerBit, s | kMaxExponent);
    }
    return Make(0, s);  // zero divided by a finite value
  }
  Unpacked ux = Unpack(x);
  Unpacked uy = Unpack(y);
  // Normalise denormal operands.
  const int lx = __builtin_clzll(ux.significand);
  const int ly = __builtin_clzll(uy.significand);
  const uint64_t mx = ux.significand << lx;
  const uint64_t my = uy.significand << ly;
  int32_t exponent = (ux.exponent - lx) - (uy.exponent - ly);
  uint64_t q;
  uint64_t rest;
  if (mx >= my) {
    // mx x 2^63 / my lies in [2^63, 2^64).
    q = DivideWide(mx >> 1, mx << 63, my, rest);
  } else {
    // mx x 2^64 / my lies in (2^63, 2^64).
    q = DivideWide(mx, 0, my, rest);
    --exponent;
  }
  // The remainder decides the rounding: below, at or above half of my.
  const u128 m = (static_cast<u128>(q) << 64) | fast::RemainderBits(rest, my);
  return RoundPack(sign, exponent, m, UMBRALUX_CALLER_ADDRESS());
}

SoftExtended FromFloat(float value) {
  uint32_t f;
  std::memcpy(&f, &value, sizeof f);
  const uint32_t s = (f >> 31) != 0 ? kSign : 0;
  const int32_t e = static_cast<int32_t>((f >> 23) & 0xFF);
  const uint32_t fraction = f & 0x7FFFFF;
  if (e == 0xFF) {
    if (fraction == 0) return Make(kIntegerBit, s | kMaxExponent);
    // A signalling NaN is made quiet, as loading one does, with an invalid operation.
    if ((fraction & 0x400000) == 0) RaiseFault(kFaultInvalid, UMBRALUX_CALLER_ADDRESS());
    return Make(kIntegerBit | kQuietBit | (static_cast<uint64_t>(fraction) << 40), s | kMaxExponent);
  }
  if (e == 0) {
    if (fraction == 0) return Make(0, s);
    const uint64_t m = static_cast<uint64_t>(fraction) << 40;
    const int lz = __builtin_clzll(m);
    // fraction x 2^-149 = (m << lz) x 2^(-149 - 40 - lz)
    return Make(m << lz, s | static_cast<uint32_t>(kBias + 63 - 149 - 40 - lz));
  }
  return Make((static_cast<uint64_t>(fraction | 0x800000)) << 40,
              s | static_cast<uint32_t>(e - 127 + kBias));
}

namespace {

// The IEEE binary format with `kFraction` fraction bits and a `kExponentBits`-bit
// exponent, from an extended value: rounded once, nearest, ties to even.
template <int kFraction, int kExponentBits>
uint64_t ToBinary(ExtendedBits x, uintptr_t where) {
  constexpr int32_t kMax = (1 << kExponentBits) - 1;
  constexpr int32_t kTargetBias = (1 << (kExponentBits - 1)) - 1;
  constexpr int kTotal = kFraction + kExponentBits;
  const Kind k = KindOf(x);
  const uint64_t sign = (x.sign_exponent & kSign) != 0 ? uint64_t{1} << kTotal : 0;
  const uint64_t infinity = sign | (static_cast<uint64_t>(kMax) << kFraction);
  switch (k) {
    case Kind::Zero:
      return sign;
    case Kind::Infinity:
      return infinity;
    case Kind::Unsupported:
      RaiseFault(kFaultInvalid, where);
      return (uint64_t{1} << kTotal) | (static_cast<uint64_t>(kMax) << kFraction) |
             (uint64_t{1} << (kFraction - 1));
    case Kind::SignalingNaN:
    case Kind::QuietNaN:
      if (k == Kind::SignalingNaN) RaiseFault(kFaultInvalid, where);
      // The leading fraction bits are kept, the quiet bit set.
      return infinity | (((x.significand | kQuietBit) << 1) >> (64 - kFraction));
    case Kind::Finite:
      break;
  }
  const Unpacked u = Unpack(x);
  const int lz = __builtin_clzll(u.significand);
  uint64_t bits;
  if (!rounding::RoundPackBinary<kFraction, kExponentBits>(u.significand << lz, u.exponent - lz - kBias + kTargetBias,
                                                            bits)) {
    RaiseFault(kFaultOverflow, where);
  }
  return sign | bits;
}

}  // namespace

float ToFloat(SoftExtended value) {
  const uint32_t bits = static_cast<uint32_t>(ToBinary<23, 8>(value.Bits(), UMBRALUX_CALLER_ADDRESS()));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double ToDouble(SoftExtended value) {
  const uint64_t bits = ToBinary<52, 11>(value.Bits(), UMBRALUX_CALLER_ADDRESS());
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

int Compare(SoftExtended a, SoftExtended b, bool ordered) {
  const ExtendedBits x = a.Bits();
  const ExtendedBits y = b.Bits();
  const Kind kx = KindOf(x);
  const Kind ky = KindOf(y);
  if (IsNaNKind(kx) || IsNaNKind(ky)) {
    if (ordered || kx == Kind::SignalingNaN || ky == Kind::SignalingNaN ||
        kx == Kind::Unsupported || ky == Kind::Unsupported) {
      RaiseFault(kFaultInvalid, UMBRALUX_CALLER_ADDRESS());
    }
    return 2;
  }
  if (kx == Kind::Zero && ky == Kind::Zero) return 0;
  const bool sx = kx != Kind::Zero && (x.sign_exponent & kSign) != 0;
  const bool sy = ky != Kind::Zero && (y.sign_exponent & kSign) != 0;
  if (sx != sy) return sx ? -1 : 1;
  // Same sign: order by magnitude (a zero's is the least).
  const Unpacked ux = Unpack(x);
  const Unpacked uy = Unpack(y);
  int c;
  if (ux.exponent != uy.exponent) {
    c = ux.exponent < uy.exponent ? -1 : 1;
  } else if (ux.significand != uy.significand) {
    c = ux.significand < uy.significand ? -1 : 1;
  } else {
    c = 0;
  }
  return sx ? -c : c;
}

namespace {

// The int32 of a finite value, by rounding (nearest, ties to even) or truncation,
// saturated at the ends of the range.
int32_t ToInt32(SoftExtended value, bool round, uintptr_t where) {
  const ExtendedBits x = value.Bits();
  const Kind k = KindOf(x);
  const bool sign = (x.sign_exponent & kSign) != 0;
  if (k == Kind::Zero) return 0;
  if (k != Kind::Finite && k != Kind::Infinity) {
    // The integer indefinite; a signalling NaN or a bad encoding is an invalid operand.
    if (k != Kind::QuietNaN) RaiseFault(kFaultInvalid, where);
    return INT32_MIN;
  }
  if (k == Kind::Infinity) return sign ? INT32_MIN : INT32_MAX;
  const Unpacked u = Unpack(x);
  const int32_t exponent = u.exponent - kBias;  // of bit 63
  // From 2^32 on the value is beyond the range either way.
  const uint64_t magnitude =
      exponent >= 32 ? uint64_t{1} << 32 : fast::IntegerMagnitude(u.significand, exponent, round);
  return fast::SaturatedInt32(magnitude, sign);
}

}  // namespace

int32_t RoundToInt32(SoftExtended value) { return ToInt32(value, true, UMBRALUX_CALLER_ADDRESS()); }
int32_t TruncateToInt32(SoftExtended value) { return ToInt32(value, false, UMBRALUX_CALLER_ADDRESS()); }

namespace {

// The four functions, for the arguments outside what the function routines take.
enum class Function { Sine, Cosine, ArcTangent, SquareRoot };

SoftExtended Special(Function f, ExtendedBits x, Kind k, uintptr_t where) {
  if (IsNaNKind(k)) return FromNaN(x, k, where);
  const bool sign = (x.sign_exponent & kSign) != 0;
  if (k == Kind::Infinity) {
    if (f == Function::ArcTangent) {
      return Make(kHalfPiBits.significand, (sign ? kSign : 0) | kHalfPiBits.sign_exponent);
    }
    if (f == Function::SquareRoot && !sign) return SoftExtended::FromBits(x);
    return Invalid(where);
  }
  // A negative finite argument of the square root; -0 keeps its sign.
  if (k == Kind::Zero) return SoftExtended::FromBits(x);
  return Invalid(where);
}

}  // namespace

SoftExtended Sin(SoftExtended x) {
  const Kind k = KindOf(x.Bits());
  if (k == Kind::Finite || k == Kind::Zero) return SoftExtended::FromBits(SineBits(x.Bits()));
  return Special(Function::Sine, x.Bits(), k, UMBRALUX_CALLER_ADDRESS());
}

SoftExtended Cos(SoftExtended x) {
  const Kind k = KindOf(x.Bits());
  if (k == Kind::Finite || k == Kind::Zero) return SoftExtended::FromBits(CosineBits(x.Bits()));
  return Special(Function::Cosine, x.Bits(), k, UMBRALUX_CALLER_ADDRESS());
}

SoftExtended ArcTan(SoftExtended x) {
  const Kind k = KindOf(x.Bits());
  if (k == Kind::Finite || k == Kind::Zero) return SoftExtended::FromBits(ArcTangentBits(x.Bits()));
  return Special(Function::ArcTangent, x.Bits(), k, UMBRALUX_CALLER_ADDRESS());
}

SoftExtended Sqrt(SoftExtended x) {
  const Kind k = KindOf(x.Bits());
  if (k == Kind::Finite && (x.Bits().sign_exponent & kSign) == 0) {
    return SoftExtended::FromBits(SquareRootBits(x.Bits()));
  }
  return Special(Function::SquareRoot, x.Bits(), k, UMBRALUX_CALLER_ADDRESS());
}

}  // namespace extended::soft
