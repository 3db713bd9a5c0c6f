// Extended: the 80-bit extended real with the x87's arithmetic at its default
// settings (64-bit significand, 15-bit exponent, denormals, round to nearest with
// ties to even), the same bits on every processor.
//
//   Extended(i), Extended(f)      exact, from an int32 or a float
//   static_cast<float>(x)         rounded once, as a store into a float
//   + - * / and unary -, < <= > >= == !=
//   Sin, Cos, ArcTan, Sqrt        correctly rounded to 64 bits
//   RoundToInt32, TruncateToInt32 nearest (ties to even) or toward zero, saturated
//   16.32_x                       a literal: the decimal rounded once to 64 bits
//   kPi, kHalfPi                  pi and pi/2 rounded to 64 bits
//
// On x86-64, where long double is the x87 type, Extended wraps it (HardExtended);
// elsewhere, or when built with UMBRALUX_SOFT_EXTENDED, it is the software
// implementation (SoftExtended). Both give the same results bit for bit. An invalid operation, a
// division by zero or an overflow is a fault: the hardware's trap, or for the
// software type a call of the handler of faults.h at the operation itself.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "extended/decimal.h"
#include "extended/faults.h"
#include "extended/functions.h"
#include "extended/hard_extended.h"
#include "extended/soft_extended.h"

namespace extended {

// What both implementations offer, and all that code outside this folder may use.
template <typename T>
concept ExtendedReal =
    std::is_nothrow_default_constructible_v<T> && std::is_constructible_v<T, int32_t> &&
    std::is_constructible_v<T, float> && !std::is_constructible_v<T, double> &&
    !std::is_constructible_v<T, long double> &&
    requires(T a, T b, ExtendedBits bits) {
      { T::FromBits(bits) } -> std::same_as<T>;
      { a.Bits() } -> std::same_as<ExtendedBits>;
      { static_cast<float>(a) } -> std::same_as<float>;
      { a + b } -> std::same_as<T>;
      { a - b } -> std::same_as<T>;
      { a * b } -> std::same_as<T>;
      { a / b } -> std::same_as<T>;
      { -a } -> std::same_as<T>;
      { a < b } -> std::same_as<bool>;
      { a <= b } -> std::same_as<bool>;
      { a > b } -> std::same_as<bool>;
      { a >= b } -> std::same_as<bool>;
      { a == b } -> std::same_as<bool>;
      { a != b } -> std::same_as<bool>;
      { T::Sin(a) } -> std::same_as<T>;
      { T::Cos(a) } -> std::same_as<T>;
      { T::ArcTan(a) } -> std::same_as<T>;
      { T::Sqrt(a) } -> std::same_as<T>;
      { T::RoundToInt32(a) } -> std::same_as<int32_t>;
      { T::TruncateToInt32(a) } -> std::same_as<int32_t>;
      { T::ToDouble(a) } -> std::same_as<double>;
    };

static_assert(ExtendedReal<SoftExtended>);
#if defined(UMBRALUX_X87_LONG_DOUBLE)
static_assert(ExtendedReal<HardExtended>);
#endif

}  // namespace extended

// On 32-bit x86 the software type too. There float and double arithmetic is the x87's
// as well, and where a value is rounded to its type is, in g++'s words, unpredictable
// unless -fexcess-precision=standard, which g++ 12 offers for C only; SSE2 arithmetic
// would round where the code says, but i686 processors need not have SSE2. The
// software type rounds in integers, as it does on every other processor.
#if defined(UMBRALUX_X87_LONG_DOUBLE) && defined(__x86_64__) && !defined(UMBRALUX_SOFT_EXTENDED)
using Extended = extended::HardExtended;
#define UMBRALUX_EXTENDED_IS_HARDWARE 1
#else
using Extended = extended::SoftExtended;
#endif

// Functions of an Extended, also taking an int32 or a float (converted exactly).
inline Extended Sin(Extended x) { return Extended::Sin(x); }
inline Extended Cos(Extended x) { return Extended::Cos(x); }
inline Extended ArcTan(Extended x) { return Extended::ArcTan(x); }
inline Extended Sqrt(Extended x) { return Extended::Sqrt(x); }
inline int32_t RoundToInt32(Extended x) { return Extended::RoundToInt32(x); }
inline int32_t TruncateToInt32(Extended x) { return Extended::TruncateToInt32(x); }
// For messages, tests and first guesses: the nearest double.
inline double ToDouble(Extended x) { return Extended::ToDouble(x); }

// The decimal text of the literal rounded once to the 64-bit significand.
consteval Extended operator""_x(const char* text) {
  return Extended::FromBits(extended::decimal::Parse(text));
}

// pi and pi/2 rounded to the 64-bit significand.
inline constexpr Extended kPi = 3.14159265358979323846264338327950288_x;
inline constexpr Extended kHalfPi = 1.57079632679489661923132169163975144_x;
