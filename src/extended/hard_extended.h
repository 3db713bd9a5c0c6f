// The 80-bit extended real as the x87's own long double: a thin wrapper, for the
// hosts where long double is that type. The arithmetic is the hardware's; faults
// are its traps, armed by the emulated PC. Sine, cosine and arc tangent are our
// own, the same routines the software type calls; the square root is the FPU's,
// which gives the same bits as ours.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "extended/functions.h"

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
#define UMBRALUX_X87_LONG_DOUBLE 1

namespace extended {

class HardExtended {
 public:
  constexpr HardExtended() = default;
  constexpr HardExtended(int32_t value) : v_(value) {}
  constexpr HardExtended(float value) : v_(value) {}
  HardExtended(double) = delete;
  HardExtended(long double) = delete;

  // Exact for normal values and zeros (all that literals give) in constant
  // evaluation; any encoding at run time.
  static constexpr HardExtended FromBits(ExtendedBits bits) {
    HardExtended r;
    if (std::is_constant_evaluated()) {
      const int32_t e = bits.sign_exponent & 0x7FFF;
      long double v = static_cast<long double>(bits.significand);
      for (int32_t k = e - 16383 - 63; k > 0; --k) v *= 2.0L;
      for (int32_t k = e - 16383 - 63; k < 0; ++k) v *= 0.5L;
      r.v_ = (bits.sign_exponent & 0x8000) != 0 ? -v : v;
    } else {
      std::memcpy(&r.v_, &bits.significand, 8);
      std::memcpy(reinterpret_cast<char*>(&r.v_) + 8, &bits.sign_exponent, 2);
    }
    return r;
  }
  ExtendedBits Bits() const {
    ExtendedBits b;
    std::memcpy(&b.significand, &v_, 8);
    std::memcpy(&b.sign_exponent, reinterpret_cast<const char*>(&v_) + 8, 2);
    return b;
  }
  explicit operator float() const { return static_cast<float>(v_); }

  friend HardExtended operator+(HardExtended a, HardExtended b) { return Of(a.v_ + b.v_); }
  friend HardExtended operator-(HardExtended a, HardExtended b) { return Of(a.v_ - b.v_); }
  friend HardExtended operator*(HardExtended a, HardExtended b) { return Of(a.v_ * b.v_); }
  friend HardExtended operator/(HardExtended a, HardExtended b) { return Of(a.v_ / b.v_); }
  friend constexpr HardExtended operator-(HardExtended a) {
    a.v_ = -a.v_;
    return a;
  }
  friend bool operator<(HardExtended a, HardExtended b) { return a.v_ < b.v_; }
  friend bool operator<=(HardExtended a, HardExtended b) { return a.v_ <= b.v_; }
  friend bool operator>(HardExtended a, HardExtended b) { return a.v_ > b.v_; }
  friend bool operator>=(HardExtended a, HardExtended b) { return a.v_ >= b.v_; }
  friend bool operator==(HardExtended a, HardExtended b) { return a.v_ == b.v_; }
  friend bool operator!=(HardExtended a, HardExtended b) { return a.v_ != b.v_; }

  static HardExtended Sin(HardExtended x) {
    if (!std::isfinite(x.v_)) return Of(Undefined(x.v_));
    return FromBits(SineBits(x.Bits()));
  }
  static HardExtended Cos(HardExtended x) {
    if (!std::isfinite(x.v_)) return Of(Undefined(x.v_));
    return FromBits(CosineBits(x.Bits()));
  }
  static HardExtended ArcTan(HardExtended x) {
    if (std::isnan(x.v_)) return Of(x.v_ + x.v_);
    if (std::isinf(x.v_)) {
      const HardExtended half_pi = FromBits(kHalfPiBits);
      return x.v_ < 0 ? -half_pi : half_pi;
    }
    return FromBits(ArcTangentBits(x.Bits()));
  }
  static HardExtended Sqrt(HardExtended x) {
    if (std::isnan(x.v_)) return Of(x.v_ + x.v_);
    if (x.v_ == 0 || x.v_ == HUGE_VALL) return x;
    if (x.v_ < 0) return Of(Undefined(x.v_));
    // The FPU's own square root is correctly rounded, as SquareRootBits is (the
    // tests hold the two to the same bits), and several times faster.
    long double r = x.v_;
    __asm__("fsqrt" : "+t"(r));
    return Of(r);
  }

  static int32_t RoundToInt32(HardExtended x) {
    if (std::isnan(x.v_)) return INT32_MIN;  // the FPU's integer indefinite
    // Beyond 2^62 the 64-bit store below would overflow; such values saturate.
    constexpr long double kLimit = 4611686018427387904.0L;
    if (x.v_ <= -kLimit) return INT32_MIN;
    if (x.v_ >= kLimit) return INT32_MAX;
    // A 64-bit integer store rounds by the FPU's mode, the default one: nearest,
    // ties to even.
    long long r;
    __asm__("fistpll %0" : "=m"(r) : "t"(x.v_) : "st");
    if (r >= INT32_MAX) return INT32_MAX;
    if (r <= INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
  }
  static int32_t TruncateToInt32(HardExtended x) {
    if (std::isnan(x.v_)) return INT32_MIN;
    const long double r = truncl(x.v_);
    if (r >= 2147483647.0L) return INT32_MAX;
    if (r <= -2147483648.0L) return INT32_MIN;
    return static_cast<int32_t>(static_cast<double>(r));
  }
  static double ToDouble(HardExtended x) { return static_cast<double>(x.v_); }

 private:
  static HardExtended Of(long double v) {
    HardExtended r;
    r.v_ = v;
    return r;
  }
  // The x87's invalid operation for an infinity or a finite argument outside the
  // domain: inf - inf and 0 / 0 give the default NaN and raise it; a NaN passes
  // through (made quiet, raising it when signalling).
  static long double Undefined(long double x) {
    volatile long double d = x - x;
    return d / d;
  }

  long double v_ = 0;
};

}  // namespace extended

#endif
