// Correctly rounded sine, cosine, arc tangent and square root of extended reals.
//
// Square root: the 64-bit integer square root of the significand, widened to 128 bits,
// with the remainder deciding the rounding; exact by construction.
//
// Sine, cosine, arc tangent: the value is computed in binary fixed point with n 64-bit
// fraction limbs (n = 2, 4 or 8), together with a bound on its error. If both ends of the
// error interval round to the same extended value, that value is the correctly rounded
// result; otherwise the computation is repeated with more limbs. None of the three
// functions has an exact result for a nonzero argument (their values at nonzero
// rationals are transcendental), so the wider precisions settle every case that arises.
//
// Argument reduction for sine and cosine multiplies the significand by a window of the
// bits of 2/pi that starts just above the bits that only add whole turns, so it is exact
// for every finite argument (Payne and Hanek). The reduced angle |t| <= pi/4 goes into
// the Taylor series of sin(t)/t and cos(t) in t^2. The arc tangent reduces |x| > 1 by
// atan(x) = pi/2 - atan(1/x), then subtracts the nearest k/64:
// atan(u) = atan(k/64) + atan(d), d = (u - k/64) / (1 + u k/64), |d| <= 1/128, with d
// formed exactly from the integers of the argument and divided out to full precision.
#include "extended/functions.h"
#include "extended/functions_testing.h"
#include "extended/rounding.h"
#include "extended/wide_integers.h"

#include <bit>

namespace {

#include "extended/function_tables.inc"

using u64 = uint64_t;
using u128 = extended::Uint128;

using extended::kDefaultNaN;
using extended::LeadingZeros128;
constexpr int kBias = 16383;
// Error bound of every fixed-point result, in units of its last limb: the series are cut
// off where the first omitted term is below 2^18 units, and their rounding errors and
// those of the products come to a few hundred units at most. With 2 limbs, 2^-43 of the
// results fall within the bound of a rounding boundary and are computed again with 4.
constexpr u64 kErrorUnits = u64{1} << 20;

// A fixed-point number with n fraction limbs and one integer limb, least significant limb
// first: the value is the sum of limb[i] * 2^(64 (i - n)).
template <int n>
struct Fixed {
  u64 limb[n + 1] = {};
};

// A signed value mantissa * 2^exponent; the mantissa is usually in [1, 2).
template <int n>
struct Real {
  bool negative = false;
  Fixed<n> mantissa;
  int exponent = 0;
};

// A table constant (integer limb first, then fraction limbs), truncated to n limbs.
template <int n>
[[gnu::always_inline]] inline Fixed<n> FromTable(const u64* most_significant_first) {
  Fixed<n> f;
  for (int i = 0; i <= n; ++i) f.limb[n - i] = most_significant_first[i];
  return f;
}

template <int n>
[[gnu::always_inline]] inline Fixed<n> Add(const Fixed<n>& a, const Fixed<n>& b) {
  Fixed<n> r;
  u64 carry = 0;
  for (int i = 0; i <= n; ++i) {
    const u128 s = static_cast<u128>(a.limb[i]) + b.limb[i] + carry;
    r.limb[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  return r;
}

// a - b for a >= b.
template <int n>
[[gnu::always_inline]] inline Fixed<n> Subtract(const Fixed<n>& a, const Fixed<n>& b) {
  Fixed<n> r;
  u64 borrow = 0;
  for (int i = 0; i <= n; ++i) {
    const u64 d = a.limb[i] - b.limb[i];
    const u64 next_borrow = (a.limb[i] < b.limb[i]) | (d < borrow);
    r.limb[i] = d - borrow;
    borrow = next_borrow;
  }
  return r;
}

// The product, truncated to n fraction limbs. Partial products that lie wholly below
// the last limb are left out: each omission and the truncation cost less than one unit
// of the last limb (at most n (n - 1) / 2 + 1 in all).
template <int n>
[[gnu::always_inline]] inline Fixed<n> Multiply(const Fixed<n>& a, const Fixed<n>& b) {
  u64 p[2 * n + 2] = {};
  for (int i = 0; i <= n; ++i) {
    u64 carry = 0;
    for (int j = i < n - 1 ? n - 1 - i : 0; j <= n; ++j) {
      const u128 t = static_cast<u128>(a.limb[i]) * b.limb[j] + p[i + j] + carry;
      p[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    p[i + n + 1] = carry;
  }
  Fixed<n> r;
  for (int i = 0; i <= n; ++i) r.limb[i] = p[i + n];
  return r;
}

// The same for a, b < 1 (integer limbs zero): only the fraction limbs take part.
template <int n>
[[gnu::always_inline]] inline Fixed<n> MultiplyFractions(const Fixed<n>& a, const Fixed<n>& b) {
  u64 p[2 * n + 1] = {};
  for (int i = 0; i < n; ++i) {
    u64 carry = 0;
    for (int j = i < n - 1 ? n - 1 - i : 0; j < n; ++j) {
      const u128 t = static_cast<u128>(a.limb[i]) * b.limb[j] + p[i + j] + carry;
      p[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    p[i + n] = carry;
  }
  Fixed<n> r;
  for (int i = 0; i < n; ++i) r.limb[i] = p[i + n];
  return r;
}

// The 64 bits of a little-endian limb array that start at bit `low` (bit 0 is the lowest
// bit of limb 0); bits outside the array read as zero.
u64 Bits64(const u64* limbs, int count, int low) {
  if (low <= -64 || low >= 64 * count) return 0;
  if (low < 0) return Bits64(limbs, count, 0) << -low;
  const int i = low / 64;
  const int s = low % 64;
  u64 r = limbs[i] >> s;
  if (s != 0 && i + 1 < count) r |= limbs[i + 1] << (64 - s);
  return r;
}

bool Bit(const u64* limbs, int count, int position) {
  if (position < 0 || position >= 64 * count) return false;
  return (limbs[position / 64] >> (position % 64)) & 1;
}

// Whether any bit below `position` is set.
bool AnyBelow(const u64* limbs, int count, int position) {
  if (position <= 0) return false;
  if (position >= 64 * count) position = 64 * count;
  const int whole = position / 64;
  for (int i = 0; i < whole; ++i)
    if (limbs[i] != 0) return true;
  const int rest = position % 64;
  return rest != 0 && (limbs[whole] & ((u64{1} << rest) - 1)) != 0;
}

int HighestBit(const u64* limbs, int count) {
  for (int i = count - 1; i >= 0; --i)
    if (limbs[i] != 0) return 64 * i + 63 - std::countl_zero(limbs[i]);
  return -1;
}

template <int n>
Fixed<n> ShiftRight(const Fixed<n>& a, int bits) {
  Fixed<n> r;
  for (int i = 0; i <= n; ++i) r.limb[i] = Bits64(a.limb, n + 1, 64 * i + bits);
  return r;
}

// mantissa * 2^exponent rounded to nearest, ties to even, to the extended format,
// denormals included: its leading 64 bits, the next one and a sticky bit for any below
// it, rounded by RoundPackExtended.
template <int n>
ExtendedBits RoundToExtended(bool negative, const Fixed<n>& mantissa, int exponent) {
  constexpr int kCount = n + 1;
  const int top = HighestBit(mantissa.limb, kCount);
  if (top < 0) return {0, static_cast<uint16_t>(negative ? 0x8000 : 0)};
  const int below = top - 64;  // the position of the bit after the leading 64
  const u128 m = (static_cast<u128>(Bits64(mantissa.limb, kCount, below + 1)) << 64) |
                 (static_cast<u128>(Bit(mantissa.limb, kCount, below)) << 63) |
                 static_cast<u128>(AnyBelow(mantissa.limb, kCount, below));
  ExtendedBits out;
  extended::rounding::RoundPackExtended(negative, top - 64 * n + exponent, m, out);  // an overflow gives the infinity
  return out;
}

bool SameBits(ExtendedBits a, ExtendedBits b) {
  return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

// Rounds value, known within kErrorUnits units of its last limb; false if the two ends of
// that interval round differently. `last_try` accepts the value's own rounding instead.
template <int n>
bool RoundWithin(const Real<n>& value, bool last_try, ExtendedBits* result) {
  Fixed<n> error;
  error.limb[0] = kErrorUnits;
  const ExtendedBits low = RoundToExtended(value.negative, Subtract(value.mantissa, error), value.exponent);
  const ExtendedBits high = RoundToExtended(value.negative, Add(value.mantissa, error), value.exponent);
  if (SameBits(low, high)) {
    *result = low;
    return true;
  }
  if (last_try) *result = RoundToExtended(value.negative, value.mantissa, value.exponent);
  return last_try;
}

// The sum of (-1)^k c[k] y^k for k < terms, by Horner's rule; every partial value is
// positive because c[k] > y c[k + 1]. y < 1 and c[k] <= 1/2 for k >= 1, so every
// product is one of fractions.
template <int n>
Fixed<n> AlternatingSeries(const u64 (*c)[kMaxFractionLimbs + 1], int terms, const Fixed<n>& y) {
  Fixed<n> h = FromTable<n>(c[terms - 1]);
  for (int k = terms - 2; k >= 0; --k) h = Subtract(FromTable<n>(c[k]), MultiplyFractions(y, h));
  return h;
}

// A finite argument: sign, and magnitude significand * 2^exponent.
struct Argument {
  bool negative;
  u64 significand;
  int exponent;
};

// False for NaN, infinity and the unnormal encodings (an exponent with no integer bit).
bool Decode(ExtendedBits x, Argument* a) {
  const int biased = x.sign_exponent & 0x7FFF;
  if (biased == 0x7FFF) return false;
  if (biased != 0 && (x.significand >> 63) == 0) return false;
  a->negative = (x.sign_exponent & 0x8000) != 0;
  a->significand = x.significand;
  a->exponent = (biased == 0 ? 1 : biased) - kBias - 63;
  return true;
}

// significand * 2^exponent (significand != 0) as a Real with a mantissa in [1, 2).
template <int n>
Real<n> ToReal(bool negative, u64 significand, int exponent) {
  const int shift = std::countl_zero(significand);
  significand <<= shift;
  Real<n> r;
  r.negative = negative;
  r.mantissa.limb[n] = 1;
  r.mantissa.limb[n - 1] = significand << 1;
  r.exponent = exponent - shift + 63;
  return r;
}

// t^2 for t = mantissa * 2^exponent with exponent < 0, in fixed point.
template <int n>
Fixed<n> Square(const Real<n>& t) {
  return ShiftRight(Multiply(t.mantissa, t.mantissa), -2 * t.exponent);
}

// 2/pi's bits i .. i + 63 after the binary point (bit i the most significant).
u64 TwoOverPiBits(int i) {
  const int first = i - 1;
  const int limb = first / 64;
  const int s = first % 64;
  auto at = [](int k) { return k < kTwoOverPiLimbs ? kTwoOverPi[k] : u64{0}; };
  u64 r = at(limb) << s;
  if (s != 0) r |= at(limb + 1) >> (64 - s);
  return r;
}

constexpr int kMaxWindowLimbs = 24;

// Clears the bits from `position` up.
void ClearFrom(u64* limbs, int count, int position) {
  for (int i = 0; i < count; ++i) {
    const int low = 64 * i;
    if (low >= position) limbs[i] = 0;
    else if (low + 64 > position) limbs[i] &= (u64{1} << (position - low)) - 1;
  }
}

// x = significand * 2^exponent >= 0.75 as t + quadrant * pi/2 (mod 2 pi), |t| <= pi/4.
template <int n>
void ReduceQuarterTurns(u64 significand, int exponent, int* quadrant, Real<n>* t) {
  // Bits of 2/pi above bit exponent - 2 only add multiples of 4 quarter turns.
  const int first = exponent - 1 > 1 ? exponent - 1 : 1;
  // The fraction must keep 64 n + 72 bits below its leading one; the window usually needs
  // n + 2 limbs and more only when x lies very close to a multiple of pi/2.
  for (int window = n + 2;; ++window) {
    u64 product[kMaxWindowLimbs + 1];  // limbs 0..window, written by the loop below
    product[0] = 0;
    const int count = window + 1;
    for (int j = 0; j < window; ++j) {
      const u64 w = TwoOverPiBits(first + 64 * (window - 1 - j));
      u128 t2 = static_cast<u128>(significand) * w + product[j];
      product[j] = static_cast<u64>(t2);
      product[j + 1] = static_cast<u64>(t2 >> 64);
    }
    // The binary point of the product lies above bit `point`.
    const int last = first + 64 * window - 1;
    const int point = last - exponent;
    int q = (Bit(product, count, point + 1) << 1) | Bit(product, count, point);
    ClearFrom(product, count, point);  // the integer bits; the fraction stays
    bool negative = false;
    if (Bit(product, count, point - 1)) {  // fraction >= 1/2: the angle from the next quarter turn
      q = (q + 1) & 3;
      negative = true;
      u64 borrow = 1;  // two's complement of the fraction's `point` bits
      for (int i = 0; i < count; ++i) {
        const u64 v = ~product[i] + borrow;
        borrow = borrow && product[i] == 0;
        product[i] = v;
      }
      ClearFrom(product, count, point);
    }
    const int top = HighestBit(product, count);
    // The omitted bits of 2/pi change the product by less than 2^64 units of its lowest
    // bit; with 64 n + 72 bits below the leading one that is 1/256 of the last limb.
    if (top < 64 * n + 72 && window < kMaxWindowLimbs) continue;
    Real<n> f;
    f.negative = negative;
    for (int i = 0; i <= n; ++i) f.mantissa.limb[i] = Bits64(product, count, top - 64 * n + 64 * i);
    f.exponent = top - point;
    *quadrant = q;
    t->negative = negative;
    t->mantissa = Multiply(f.mantissa, FromTable<n>(kHalfPi));
    t->exponent = f.exponent;
    return;
  }
}

// |x| as t + quadrant * pi/2 (mod 2 pi), |t| <= pi/4 (|x| < 0.75 is t itself); the
// quadrant is that of sin |x| = sin t, cos t, -sin t, -cos t in quadrants 0..3, and for
// the cosine a quadrant on.
template <int n>
int ReduceForSineOrCosine(const Argument& x, bool cosine, Real<n>* t) {
  *t = ToReal<n>(false, x.significand, x.exponent);
  int quadrant = 0;
  const bool small = t->exponent < -1 || (t->exponent == -1 && t->mantissa.limb[n - 1] < (u64{1} << 63));
  if (!small) ReduceQuarterTurns<n>(x.significand, x.exponent, &quadrant, t);
  return cosine ? (quadrant + 1) & 3 : quadrant;
}

// Whether the value of quadrant's function (sin t or cos t, whose own sign is t's or
// none) is to be negated: in quadrants 2 and 3, and for the sine of a negative x.
bool NegatedInQuadrant(int quadrant, const Argument& x, bool cosine) {
  return (quadrant >= 2) != (x.negative && !cosine);
}

// sin(x) or cos(x) with n fraction limbs.
template <int n>
bool SineOrCosine(const Argument& x, bool cosine, bool last_try, ExtendedBits* result) {
  Real<n> t;
  const int quadrant = ReduceForSineOrCosine(x, cosine, &t);
  const Fixed<n> y = Square(t);
  Real<n> value;
  if (quadrant & 1) {
    value.mantissa = AlternatingSeries(kCosineCoefficients, kCosineTerms[n], y);
    value.exponent = 0;
    value.negative = false;
  } else {
    value.mantissa = Multiply(t.mantissa, AlternatingSeries(kSineCoefficients, kSineTerms[n], y));
    value.exponent = t.exponent;
    value.negative = t.negative;
  }
  if (NegatedInQuadrant(quadrant, x, cosine)) value.negative = !value.negative;
  return RoundWithin(value, last_try, result);
}

int BitLength128(u128 v) { return 128 - LeadingZeros128(v); }

// v (0 < v < 2^128) scaled into [1, 2): its leading bit becomes the integer bit.
template <int n>
Fixed<n> Normalized(u128 v) {
  static_assert(n >= 2);
  const int length = BitLength128(v);
  const u128 rest = length > 1 ? v << (129 - length) : 0;  // the bits below the leading one
  Fixed<n> f;
  f.limb[n] = 1;
  f.limb[n - 1] = static_cast<u64>(rest >> 64);
  f.limb[n - 2] = static_cast<u64>(rest);
  return f;
}

// p / q * 2^exponent for 0 < p, q < 2^128 as a mantissa in [1, 2) with n limbs: p times
// 1/q, which Newton's iteration r := r + r (1 - q r) refines from a 64-bit quotient
// (relative error 2^-62, squared by each step). The result is within 50 units of its
// last limb for n = 2 and a few hundred for n = 4; the callers use it only for |d| <=
// 1/128, where that error shrinks 64-fold.
template <int n>
Real<n> Divide(bool negative, u128 p, u128 q, int exponent) {
  const Fixed<n> pn = Normalized<n>(p), qn = Normalized<n>(q);  // p / q = pn / qn 2^(lp - lq)
  exponent += BitLength128(p) - BitLength128(q);
  // qn's leading 64 bits t, 2^63 <= t < 2^64; 2^127 / t, below 2^64, approximates 1/qn
  // within 2^-62.
  const u64 top = static_cast<u64>((static_cast<u128>(qn.limb[n]) << 63) | (qn.limb[n - 1] >> 1));
  Fixed<n> r;
  const u128 seed = ((static_cast<u128>(1) << 127) - 1) / top;
  r.limb[n] = static_cast<u64>(seed >> 64);
  r.limb[n - 1] = static_cast<u64>(seed);
  constexpr int kSteps = n == 2 ? 1 : n == 4 ? 2 : 4;  // each doubles the good bits
  Fixed<n> one;
  one.limb[n] = 1;
  for (int step = 0; step < kSteps; ++step) {
    const Fixed<n> qr = Multiply(qn, r);
    if (qr.limb[n] == 0) r = Add(r, Multiply(r, Subtract(one, qr)));
    else r = Subtract(r, Multiply(r, Subtract(qr, one)));
  }
  Real<n> d;
  d.negative = negative;
  d.mantissa = Multiply(pn, r);  // in (1/2, 2)
  d.exponent = exponent;
  if (d.mantissa.limb[n] == 0) {
    d.mantissa = Add(d.mantissa, d.mantissa);
    --d.exponent;
  }
  return d;
}

// atan(d) = d (1 - d^2/3 + d^4/5 - ...) for |d| <= 1/128.
template <int n>
Real<n> SmallArcTangent(const Real<n>& d) {
  Real<n> r = d;
  r.mantissa = Multiply(d.mantissa, AlternatingSeries(kArcTangentCoefficients, kArcTangentTerms[n], Square(d)));
  return r;
}

template <int n>
bool ArcTangent(const Argument& x, bool last_try, ExtendedBits* result) {
  const int shift = std::countl_zero(x.significand);
  const u64 m = x.significand << shift;
  const int e = x.exponent - shift;  // |x| = m * 2^e, m normalized
  const int binade = e + 63;         // |x| in [2^binade, 2^(binade + 1))
  Real<n> value;
  if (binade <= -8) {  // |x| < 1/128: the series directly
    value = SmallArcTangent(ToReal<n>(false, m, e));
  } else if (binade >= 7) {  // |x| >= 128: pi/2 - atan(1/|x|)
    const Real<n> d = SmallArcTangent(Divide<n>(false, 1, m, -e));
    value.mantissa = Subtract(FromTable<n>(kHalfPi), ShiftRight(d.mantissa, -d.exponent));
  } else {
    const bool inverted = binade >= 0 && !(binade == 0 && m == (u64{1} << 63));
    const int s = -e;  // |x| = m / 2^s
    // The numerator is minuend - subtrahend, of either sign.
    u128 minuend;
    u128 subtrahend;
    u128 denominator;
    int k;
    if (!inverted) {  // u = |x| = m / 2^s, k = round(64 u)
      k = static_cast<int>(((m >> (s - 7)) + 1) >> 1);
      minuend = static_cast<u128>(m) << 6;
      subtrahend = static_cast<u128>(k) << s;
      denominator = (static_cast<u128>(1) << (s + 6)) + static_cast<u128>(k) * m;
    } else {  // u = 1/|x| = 2^s / m, k = round(64 u)
      k = static_cast<int>((((static_cast<u128>(1) << (s + 7)) / m) + 1) >> 1);
      minuend = static_cast<u128>(1) << (s + 6);
      subtrahend = static_cast<u128>(k) * m;
      denominator = (static_cast<u128>(m) << 6) + (static_cast<u128>(k) << s);
    }
    Fixed<n> sum = FromTable<n>(kArcTangentOfSixtyFourths[k]);
    if (minuend != subtrahend) {
      const bool negative = minuend < subtrahend;
      const u128 magnitude = negative ? subtrahend - minuend : minuend - subtrahend;
      const Real<n> d = SmallArcTangent(Divide<n>(negative, magnitude, denominator, 0));
      const Fixed<n> part = ShiftRight(d.mantissa, -d.exponent);
      sum = negative ? Subtract(sum, part) : Add(sum, part);
    }
    value.mantissa = inverted ? Subtract(FromTable<n>(kHalfPi), sum) : sum;
  }
  value.negative = x.negative;
  return RoundWithin(value, last_try, result);
}

// Tries n = 2, 4, 8 fraction limbs from `first` on; the widest accepts its own rounding.
template <typename Function>
ExtendedBits WithWideningPrecision(int first, Function f) {
  ExtendedBits r;
  if (first <= 2 && f.template operator()<2>(false, &r)) return r;
  if (first <= 4 && f.template operator()<4>(false, &r)) return r;
  f.template operator()<8>(true, &r);
  return r;
}

ExtendedBits Sine(ExtendedBits x, int first_limbs) {
  Argument a;
  if (!Decode(x, &a)) return kDefaultNaN;
  if (a.significand == 0) return x;
  return WithWideningPrecision(
      first_limbs, [&]<int n>(bool last_try, ExtendedBits* r) { return SineOrCosine<n>(a, false, last_try, r); });
}

ExtendedBits Cosine(ExtendedBits x, int first_limbs) {
  Argument a;
  if (!Decode(x, &a)) return kDefaultNaN;
  if (a.significand == 0) return {u64{1} << 63, kBias};
  return WithWideningPrecision(
      first_limbs, [&]<int n>(bool last_try, ExtendedBits* r) { return SineOrCosine<n>(a, true, last_try, r); });
}

ExtendedBits ArcTangentOf(ExtendedBits x, int first_limbs) {
  Argument a;
  if (!Decode(x, &a)) return kDefaultNaN;
  if (a.significand == 0) return x;
  return WithWideningPrecision(
      first_limbs, [&]<int n>(bool last_try, ExtendedBits* r) { return ArcTangent<n>(a, last_try, r); });
}

}  // namespace

namespace {

// floor(sqrt(a)) for a in [2^126, 2^128): a first estimate from the high word in
// doubles, one step of Newton's iteration in integers, and a final correction that
// makes the result exact whatever the estimate.
//
// The estimate: h = a >> 64 lies in [2^62, 2^64). Its conversion to a double and the
// double's square root are each correctly rounded (IEEE, on every processor; on the
// x87 of i686 they may be kept to more bits, which only brings them closer), so
// sqrt(double(h)) is within 2^-53 + 2^-54 of sqrt(h) relatively, and sqrt(h) 2^32 is
// within 2^-63 of sqrt(a) (the low word adds less than 1 to h >= 2^62). Times
// kEstimateScale = 2^31 the estimate lies in [2^62, 2^63] and, held below
// kEstimateLimit (so that it converts to a signed 64-bit integer, with no invalid
// operation), gives r0 = 2 t within 2^-52 of sqrt(a) < 2^64, that is within 2^12, and
// r0 >= 2^63. One integer Newton step r1 = floor((r0 + floor(a / r0)) / 2) is never
// below floor(sqrt(a)) for any r0 > 0, and exceeds sqrt(a) by at most
// (r0 - sqrt(a))^2 / (2 r0) < 2^24 / 2^64, so r1 is floor(sqrt(a)) or one more (held at
// 2^64 - 1, the largest root there is): the correction subtracts at most once.
constexpr double kEstimateScale = 0x1p31;
constexpr double kEstimateLimit = 0x1p63 - 1024;

u64 FloorSquareRoot(u128 a) {
  const u64 high = static_cast<u64>(a >> 64);
  double t = __builtin_sqrt(static_cast<double>(high)) * kEstimateScale;
  if (t > kEstimateLimit) t = kEstimateLimit;
  const u64 r0 = static_cast<u64>(static_cast<int64_t>(t)) << 1;
  // a / r0 takes one 128-by-64-bit division while it is below 2^64, as it is unless
  // a lies within about 2^77 of 2^128.
  u64 rest;
  const u128 quotient = high < r0 ? extended::DivideWide(high, static_cast<u64>(a), r0, rest) : a / r0;
  const u128 r1 = (r0 + quotient) / 2;
  u64 r = r1 > ~u64{0} ? ~u64{0} : static_cast<u64>(r1);
  while (static_cast<u128>(r) * r > a) --r;
  return r;
}

}  // namespace

ExtendedBits SineBits(ExtendedBits x) { return Sine(x, 2); }
ExtendedBits CosineBits(ExtendedBits x) { return Cosine(x, 2); }
ExtendedBits ArcTangentBits(ExtendedBits x) { return ArcTangentOf(x, 2); }

ExtendedBits SineBitsFromLimbs(ExtendedBits x, int limbs) { return Sine(x, limbs); }
ExtendedBits CosineBitsFromLimbs(ExtendedBits x, int limbs) { return Cosine(x, limbs); }
ExtendedBits ArcTangentBitsFromLimbs(ExtendedBits x, int limbs) { return ArcTangentOf(x, limbs); }

ExtendedBits SquareRootBits(ExtendedBits x) {
  Argument a;
  if (!Decode(x, &a)) return kDefaultNaN;
  if (a.significand == 0) return x;  // sqrt(-0) = -0
  if (a.negative) return kDefaultNaN;
  const int shift = std::countl_zero(a.significand);
  const u64 m = a.significand << shift;
  const int e = a.exponent - shift;  // x = m * 2^e
  // x = (m * 2^(63 + p)) * 2^(e - 63 - p) with e - 63 - p even, and m * 2^(63 + p) in
  // [2^126, 2^128), so its square root has exactly 64 bits.
  const int p = (e - 63) & 1;
  const u128 scaled = static_cast<u128>(m) << (63 + p);
  const u64 root = FloorSquareRoot(scaled);
  const u128 remainder = scaled - static_cast<u128>(root) * root;
  // The exact root lies above root + 1/2 when remainder > root; it never equals it.
  u64 significand = root;
  if (remainder > root) ++significand;  // cannot carry out: m * 2^(63 + p) <= 2^128 - 2^64
  const int biased = (e - 63 - p) / 2 + 63 + kBias;
  return {significand, static_cast<uint16_t>(biased)};
}
