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
// The second coordinate, at first coordinate e, of the line through (a, b), (c, d).
Extended InterpolateAt(Extended a, Extended b, Extended c, Extended d, Extended e);
