// The 80-bit extended real in portable C++ with 64- and 128-bit integers: the x87's
// arithmetic at its default settings (64-bit significand, 15-bit exponent,
// denormals, round to nearest with ties to even), bit for bit, NaN rules and
// fault flags included (see faults.h for the faults).
#pragma once

#include <cstdint>

#include "extended/faults.h"
#include "extended/functions.h"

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

}  // namespace soft

class SoftExtended {
 public:
  constexpr SoftExtended() = default;
  SoftExtended(int32_t value) : SoftExtended(soft::FromInt32(value)) {  // exact
    UMBRALUX_COUNT_OP(kOpFromInteger);
  }
  SoftExtended(float value) : SoftExtended(soft::FromFloat(value)) {  // exact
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
    return soft::ToFloat(*this);
  }

  friend SoftExtended operator+(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpAdd);
    return soft::Add(a, b);
  }
  friend SoftExtended operator-(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpAdd);
    return soft::Subtract(a, b);
  }
  friend SoftExtended operator*(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpMultiply);
    return soft::Multiply(a, b);
  }
  friend SoftExtended operator/(SoftExtended a, SoftExtended b) {
    UMBRALUX_COUNT_OP(kOpDivide);
    return soft::Divide(a, b);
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
    return soft::RoundToInt32(x);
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

}  // namespace extended
