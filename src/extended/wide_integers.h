// 128-bit integers for the software type, the functions, the clock and the wide
// triangle filler: Uint128 and Int128 are the compiler's own where it has them (64-bit
// targets), and elsewhere (32-bit ARM, i686, 32-bit Windows) UnsignedPair and
// SignedPair, two 64-bit halves behind the operators the code uses: + - * / % with
// the compiler's wrap-around and truncation, shifts, bit operations, comparisons, and
// conversions to and from the built-in integers with the same rules (a narrowing cast
// keeps the low bits, a signed value widens with its sign). The pairs are defined on
// every target, so that the tests can hold them to the compiler's type where there is
// one. Also here: the count of leading zeros and a 128-by-64-bit division.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace extended {

namespace wide {

constexpr uint64_t kLow32 = 0xFFFFFFFFu;

// The full product of two 64-bit integers, from four 32-bit ones.
constexpr void MultiplyHalves(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  const uint64_t a0 = a & kLow32, a1 = a >> 32, b0 = b & kLow32, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
  lo = (middle << 32) | (p00 & kLow32);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

// (hi:lo) / d for hi < d, in 64-bit integers: the quotient, and the remainder in
// `rest`. Long division in base 2^32 with the divisor normalised, each quotient digit
// estimated from the top digits and corrected at most twice (Knuth's algorithm D).
constexpr uint64_t DivideHalves(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rest) {
  const int s = std::countl_zero(d);
  d <<= s;
  const uint64_t dh = d >> 32, dl = d & kLow32;
  const uint64_t top = s == 0 ? hi : (hi << s) | (lo >> (64 - s));
  const uint64_t low = lo << s;
  const uint64_t u1 = low >> 32, u0 = low & kLow32;
  uint64_t q1 = top / dh;
  uint64_t r = top - q1 * dh;
  while (q1 > kLow32 || q1 * dl > ((r << 32) | u1)) {
    --q1;
    r += dh;
    if (r > kLow32) break;
  }
  const uint64_t middle = (top << 32) + u1 - q1 * d;  // the partial remainder, below d
  uint64_t q0 = middle / dh;
  r = middle - q0 * dh;
  while (q0 > kLow32 || q0 * dl > ((r << 32) | u0)) {
    --q0;
    r += dh;
    if (r > kLow32) break;
  }
  rest = ((middle << 32) + u0 - q0 * d) >> s;
  return (q1 << 32) | q0;
}

}  // namespace wide

class UnsignedPair {
 public:
  constexpr UnsignedPair() = default;
  template <std::integral T>
  constexpr UnsignedPair(T v) : lo_(static_cast<uint64_t>(v)) {  // NOLINT: as the built-in type converts
    if constexpr (std::is_signed_v<T>) hi_ = v < 0 ? ~uint64_t{0} : 0;
  }
  static constexpr UnsignedPair FromHalves(uint64_t hi, uint64_t lo) {
    UnsignedPair r;
    r.hi_ = hi;
    r.lo_ = lo;
    return r;
  }
  constexpr uint64_t High() const { return hi_; }
  constexpr uint64_t Low() const { return lo_; }

  explicit constexpr operator bool() const { return (hi_ | lo_) != 0; }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  explicit constexpr operator T() const {
    return static_cast<T>(lo_);
  }

  friend constexpr UnsignedPair operator+(UnsignedPair a, UnsignedPair b) {
    const uint64_t lo = a.lo_ + b.lo_;
    return FromHalves(a.hi_ + b.hi_ + (lo < a.lo_ ? 1 : 0), lo);
  }
  friend constexpr UnsignedPair operator-(UnsignedPair a, UnsignedPair b) {
    return FromHalves(a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0), a.lo_ - b.lo_);
  }
  friend constexpr UnsignedPair operator-(UnsignedPair a) { return UnsignedPair() - a; }
  friend constexpr UnsignedPair operator*(UnsignedPair a, UnsignedPair b) {
    uint64_t hi = 0, lo = 0;
    wide::MultiplyHalves(a.lo_, b.lo_, hi, lo);
    // Most products are of two 64-bit numbers (the significands'), whose high halves
    // are zero.
    if ((a.hi_ | b.hi_) != 0) hi += a.lo_ * b.hi_ + a.hi_ * b.lo_;
    return FromHalves(hi, lo);
  }
  friend constexpr UnsignedPair operator/(UnsignedPair a, UnsignedPair b) {
    UnsignedPair rest;
    return Divide(a, b, rest);
  }
  friend constexpr UnsignedPair operator%(UnsignedPair a, UnsignedPair b) {
    UnsignedPair rest;
    Divide(a, b, rest);
    return rest;
  }
  friend constexpr UnsignedPair operator<<(UnsignedPair a, int s) {
    if (s == 0) return a;
    if (s >= 64) return FromHalves(a.lo_ << (s - 64), 0);
    return FromHalves((a.hi_ << s) | (a.lo_ >> (64 - s)), a.lo_ << s);
  }
  friend constexpr UnsignedPair operator>>(UnsignedPair a, int s) {
    if (s == 0) return a;
    if (s >= 64) return FromHalves(0, a.hi_ >> (s - 64));
    return FromHalves(a.hi_ >> s, (a.lo_ >> s) | (a.hi_ << (64 - s)));
  }
  friend constexpr UnsignedPair operator&(UnsignedPair a, UnsignedPair b) {
    return FromHalves(a.hi_ & b.hi_, a.lo_ & b.lo_);
  }
  friend constexpr UnsignedPair operator|(UnsignedPair a, UnsignedPair b) {
    return FromHalves(a.hi_ | b.hi_, a.lo_ | b.lo_);
  }
  friend constexpr UnsignedPair operator^(UnsignedPair a, UnsignedPair b) {
    return FromHalves(a.hi_ ^ b.hi_, a.lo_ ^ b.lo_);
  }
  friend constexpr UnsignedPair operator~(UnsignedPair a) { return FromHalves(~a.hi_, ~a.lo_); }

  friend constexpr bool operator==(UnsignedPair a, UnsignedPair b) { return a.hi_ == b.hi_ && a.lo_ == b.lo_; }
  friend constexpr bool operator!=(UnsignedPair a, UnsignedPair b) { return !(a == b); }
  friend constexpr bool operator<(UnsignedPair a, UnsignedPair b) {
    return a.hi_ < b.hi_ || (a.hi_ == b.hi_ && a.lo_ < b.lo_);
  }
  friend constexpr bool operator>(UnsignedPair a, UnsignedPair b) { return b < a; }
  friend constexpr bool operator<=(UnsignedPair a, UnsignedPair b) { return !(b < a); }
  friend constexpr bool operator>=(UnsignedPair a, UnsignedPair b) { return !(a < b); }

  constexpr UnsignedPair& operator+=(UnsignedPair b) { return *this = *this + b; }
  constexpr UnsignedPair& operator-=(UnsignedPair b) { return *this = *this - b; }
  constexpr UnsignedPair& operator*=(UnsignedPair b) { return *this = *this * b; }
  constexpr UnsignedPair& operator/=(UnsignedPair b) { return *this = *this / b; }
  constexpr UnsignedPair& operator%=(UnsignedPair b) { return *this = *this % b; }
  constexpr UnsignedPair& operator&=(UnsignedPair b) { return *this = *this & b; }
  constexpr UnsignedPair& operator|=(UnsignedPair b) { return *this = *this | b; }
  constexpr UnsignedPair& operator^=(UnsignedPair b) { return *this = *this ^ b; }
  constexpr UnsignedPair& operator<<=(int s) { return *this = *this << s; }
  constexpr UnsignedPair& operator>>=(int s) { return *this = *this >> s; }
  constexpr UnsignedPair& operator++() { return *this = *this + 1u; }
  constexpr UnsignedPair& operator--() { return *this = *this - 1u; }

  // a / b (b != 0), the remainder in `rest`.
  static constexpr UnsignedPair Divide(UnsignedPair a, UnsignedPair b, UnsignedPair& rest) {
    if (b.hi_ == 0) {
      // Two digits of base 2^64: the high one by a 64-bit division, the low one with
      // its remainder above it.
      const uint64_t q_hi = a.hi_ / b.lo_;
      uint64_t r = 0;
      const uint64_t q_lo = wide::DivideHalves(a.hi_ % b.lo_, a.lo_, b.lo_, r);
      rest = FromHalves(0, r);
      return FromHalves(q_hi, q_lo);
    }
    // A divisor of 2^64 or more: the quotient has at most 64 bits, found one bit at a
    // time (no caller divides by such a number on a frame's path).
    UnsignedPair q;
    rest = a;
    if (a < b) return q;
    const int shift = std::countl_zero(b.hi_) - std::countl_zero(a.hi_);
    for (int i = shift; i >= 0; --i) {
      const UnsignedPair part = b << i;
      if (rest >= part) {
        rest -= part;
        q.lo_ |= uint64_t{1} << i;
      }
    }
    return q;
  }

 private:
  uint64_t lo_ = 0;
  uint64_t hi_ = 0;
};

// Two's complement over UnsignedPair: + - * and the bit operations are the unsigned
// ones; comparisons, / and % (toward zero, the remainder with the dividend's sign)
// and >> (arithmetic) are the signed ones.
class SignedPair {
 public:
  constexpr SignedPair() = default;
  template <std::integral T>
  constexpr SignedPair(T v) : bits_(v) {}  // NOLINT: as the built-in type converts
  explicit constexpr SignedPair(UnsignedPair bits) : bits_(bits) {}
  explicit constexpr operator UnsignedPair() const { return bits_; }
  explicit constexpr operator bool() const { return static_cast<bool>(bits_); }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  explicit constexpr operator T() const {
    return static_cast<T>(bits_);
  }

  friend constexpr SignedPair operator+(SignedPair a, SignedPair b) { return SignedPair(a.bits_ + b.bits_); }
  friend constexpr SignedPair operator-(SignedPair a, SignedPair b) { return SignedPair(a.bits_ - b.bits_); }
  friend constexpr SignedPair operator-(SignedPair a) { return SignedPair(-a.bits_); }
  friend constexpr SignedPair operator*(SignedPair a, SignedPair b) { return SignedPair(a.bits_ * b.bits_); }
  friend constexpr SignedPair operator/(SignedPair a, SignedPair b) {
    const UnsignedPair q = a.Magnitude() / b.Magnitude();
    return SignedPair(a.Negative() != b.Negative() ? -q : q);
  }
  friend constexpr SignedPair operator%(SignedPair a, SignedPair b) {
    const UnsignedPair r = a.Magnitude() % b.Magnitude();
    return SignedPair(a.Negative() ? -r : r);
  }
  friend constexpr SignedPair operator<<(SignedPair a, int s) { return SignedPair(a.bits_ << s); }
  friend constexpr SignedPair operator>>(SignedPair a, int s) {
    // A negative value's bits are the complement of a non-negative one's, whose
    // logical shift fills with zeros: the complement fills with ones.
    return SignedPair(a.Negative() ? ~(~a.bits_ >> s) : a.bits_ >> s);
  }
  friend constexpr SignedPair operator&(SignedPair a, SignedPair b) { return SignedPair(a.bits_ & b.bits_); }
  friend constexpr SignedPair operator|(SignedPair a, SignedPair b) { return SignedPair(a.bits_ | b.bits_); }
  friend constexpr SignedPair operator^(SignedPair a, SignedPair b) { return SignedPair(a.bits_ ^ b.bits_); }
  friend constexpr SignedPair operator~(SignedPair a) { return SignedPair(~a.bits_); }

  friend constexpr bool operator==(SignedPair a, SignedPair b) { return a.bits_ == b.bits_; }
  friend constexpr bool operator!=(SignedPair a, SignedPair b) { return a.bits_ != b.bits_; }
  friend constexpr bool operator<(SignedPair a, SignedPair b) {
    // Flipping the sign bits orders two's complement values as unsigned ones.
    const UnsignedPair flip = UnsignedPair::FromHalves(uint64_t{1} << 63, 0);
    return (a.bits_ ^ flip) < (b.bits_ ^ flip);
  }
  friend constexpr bool operator>(SignedPair a, SignedPair b) { return b < a; }
  friend constexpr bool operator<=(SignedPair a, SignedPair b) { return !(b < a); }
  friend constexpr bool operator>=(SignedPair a, SignedPair b) { return !(a < b); }

  constexpr SignedPair& operator+=(SignedPair b) { return *this = *this + b; }
  constexpr SignedPair& operator-=(SignedPair b) { return *this = *this - b; }
  constexpr SignedPair& operator*=(SignedPair b) { return *this = *this * b; }
  constexpr SignedPair& operator/=(SignedPair b) { return *this = *this / b; }
  constexpr SignedPair& operator%=(SignedPair b) { return *this = *this % b; }
  constexpr SignedPair& operator++() { return *this = *this + 1; }
  constexpr SignedPair& operator--() { return *this = *this - 1; }

 private:
  constexpr bool Negative() const { return (bits_.High() >> 63) != 0; }
  constexpr UnsignedPair Magnitude() const { return Negative() ? -bits_ : bits_; }

  UnsignedPair bits_;
};

#if defined(__SIZEOF_INT128__) && !defined(UMBRALUX_WIDE_PAIRS)
__extension__ typedef unsigned __int128 Uint128;
__extension__ typedef __int128 Int128;
#else
using Uint128 = UnsignedPair;
using Int128 = SignedPair;
#endif

// The leading zero bits of v, 128 for 0.
inline int LeadingZeros128(Uint128 v) {
  const uint64_t hi = static_cast<uint64_t>(v >> 64);
  if (hi != 0) return __builtin_clzll(hi);
  const uint64_t lo = static_cast<uint64_t>(v);
  return lo != 0 ? 64 + __builtin_clzll(lo) : 128;
}

// (hi:lo) / d for hi < d: the quotient, and the remainder in `rest`. One instruction
// on x86-64; elsewhere the compiler's 128-bit division or DivideHalves.
inline uint64_t DivideWide(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rest) {
#if defined(__x86_64__)
  uint64_t q;
  uint64_t r;
  asm("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
  rest = r;
  return q;
#elif defined(__SIZEOF_INT128__) && !defined(UMBRALUX_WIDE_PAIRS)
  const Uint128 n = (static_cast<Uint128>(hi) << 64) | lo;
  rest = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#else
  return wide::DivideHalves(hi, lo, d, rest);
#endif
}

}  // namespace extended
