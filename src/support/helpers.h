// The support library, second module: small helpers shared by the demo and the
// first module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extended/extended.h"

// A copy of `text` (cut to 255 characters) with a..z replaced by A..Z.
std::string UpperString(std::string_view text);
uint8_t GetVideoMode();
// Returns when the next vertical retrace has just begun.
void WaitRetrace();
// Stores the glyph table address of the display firmware's font `selector`.
void GetFontPointer(uint8_t selector, const uint8_t*& address);
// The nearest integer, an exact half to the even neighbour; values beyond the 32-bit
// range give its nearest end, a NaN the lowest value (the FPU's integer indefinite).
int32_t Round(Extended value);
// The arc cosine in radians, with arguments outside -1..1 clamped to the ends.
Extended ArcCos(Extended x);
// static_cast<float>(ArcCos(x)), the same float, in most cases without working out the
// arc tangent to all 64 bits.
float ArcCosAsFloat(Extended x);
// static_cast<float>(Sin(x)) and static_cast<float>(Cos(x)), the same floats, mostly
// without working out the sine or cosine to all 64 bits.
float SinAsFloat(Extended x);
float CosAsFloat(Extended x);
// Both at once: sine = SinAsFloat(x), cosine = CosAsFloat(x), from one reduction of x.
void SinCosAsFloat(Extended x, float& sine, float& cosine);
// static_cast<float>(then(F(x))) from the quick bounds of F where they settle it, else
// from F(x) itself. `then` is made of additions of constants, multiplications by
// constants and negations, each of which keeps or reverses the order of the values it
// is given: when the two bounds give the same float, every value between them does too.
template <bool (*Bounds)(Extended, Extended&, Extended&), Extended (*F)(Extended), typename Then>
float ThenAsFloat(Extended x, Then then) {
  Extended low, high;
  if (Bounds(x, low, high)) {
    const float result = static_cast<float>(then(low));
    if (static_cast<float>(then(high)) == result) return result;
  }
  return static_cast<float>(then(F(x)));
}
// The same for then(Sin(x)) and then(Cos(x)).
template <typename Then>
float SinThenAsFloat(Extended x, Then then) {
  return ThenAsFloat<SinBounds, Sin>(x, then);
}
template <typename Then>
float CosThenAsFloat(Extended x, Then then) {
  return ThenAsFloat<CosBounds, Cos>(x, then);
}
// The float of an extended result x from a double d within `error` of it: false for
// an infinite or NaN d or error, and where the float is not settled by d alone.
bool SettledFloatWithin(double d, double error, float* result);
// The same for a d within 2^-52 |d| of the exact value of which x is the rounding to 64
// bits (so within 2^-51 |d| of x).
bool SettledFloat(double d, float* result);
// Round(x) of an extended x within `error` of a double d: false where a half-integer
// may lie between them, for |d| of 2^30 or more, and for an infinite or NaN d.
bool SettledRound(double d, double error, int32_t* result);
// Whether the helpers below try doubles first: the software type's operations cost far
// more than a double's, the x87's less than the test of SettledFloat. (A build that
// counts the extended operations counts those of the x87's way.)
#if defined(UMBRALUX_EXTENDED_IS_HARDWARE) || defined(UMBRALUX_EXTENDED_OP_COUNTS)
inline constexpr bool kFloatsFromDoublesFirst = false;
#else
inline constexpr bool kFloatsFromDoublesFirst = true;
#endif
// static_cast<float>(Extended(a) + b), static_cast<float>(Extended(a) - b),
// static_cast<float>(Extended(a) * b + Extended(c) * d) and
// static_cast<float>(Extended(a) * b - Extended(c) * d), the same floats. Floats, and
// the products of two floats (at most 48 significant bits, exponents well within a
// double's), are exact in doubles, so each d below is the exact value rounded once.
inline float SumAsFloat(float a, float b) {
  float result;
  if (kFloatsFromDoublesFirst && SettledFloat(static_cast<double>(a) + b, &result)) return result;
  return static_cast<float>(Extended(a) + b);
}
inline float DifferenceAsFloat(float a, float b) {
  float result;
  if (kFloatsFromDoublesFirst && SettledFloat(static_cast<double>(a) - b, &result)) return result;
  return static_cast<float>(Extended(a) - b);
}
inline float SumOfProductsAsFloat(float a, float b, float c, float d) {
  float result;
  if (kFloatsFromDoublesFirst &&
      SettledFloat(static_cast<double>(a) * b + static_cast<double>(c) * d, &result)) {
    return result;
  }
  return static_cast<float>(Extended(a) * b + Extended(c) * d);
}
inline float DifferenceOfProductsAsFloat(float a, float b, float c, float d) {
  float result;
  if (kFloatsFromDoublesFirst &&
      SettledFloat(static_cast<double>(a) * b - static_cast<double>(c) * d, &result)) {
    return result;
  }
  return static_cast<float>(Extended(a) * b - Extended(c) * d);
}
// The second coordinate, at first coordinate e, of the line through (a, b), (c, d).
Extended InterpolateAt(Extended a, Extended b, Extended c, Extended d, Extended e);
// static_cast<float>(InterpolateAt(a, b, c, d, e)) of floats, the same float.
float InterpolateAtAsFloat(float a, float b, float c, float d, float e);
