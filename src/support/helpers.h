// The support library, second module: small helpers shared by the demo and the
// first module.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// A copy of `text` (cut to 255 characters) with a..z replaced by A..Z.
std::string UpperString(std::string_view text);
uint8_t GetVideoMode();
// Returns when the next vertical retrace has just begun.
void WaitRetrace();
// Stores the glyph table address of the display firmware's font `selector`.
void GetFontPointer(uint8_t selector, const uint8_t*& address);
// The demo's and the palette's reals are long double, computed as the x87 computes:
// a 64-bit significand and 15 exponent bits. Where long double is any other type
// the pictures would differ, so such a build stops here, unless it says that it
// knowingly draws other pixels (UMBRALUX_INEXACT_REALS).
#if !UMBRALUX_INEXACT_REALS
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384 &&
                  std::numeric_limits<long double>::min_exponent == -16381,
              "long double must be the x87 80-bit extended type");
#endif

// The nearest integer, an exact half to the even neighbour; values beyond the 32-bit
// range give its nearest end, a NaN the lowest value (the FPU's integer indefinite).
int32_t Round(long double value);
// The arc cosine in radians, with arguments outside -1..1 clamped to the ends.
long double ArcCos(long double x);
// The second coordinate, at first coordinate e, of the line through (a, b), (c, d).
long double InterpolateAt(long double a, long double b, long double c, long double d,
                          long double e);
