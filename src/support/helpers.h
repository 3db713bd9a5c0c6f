// The support library, second module: small helpers shared by the demo and the
// first module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A copy of `text` (cut to 255 characters) with a..z replaced by A..Z.
std::string UpperString(std::string_view text);
uint8_t GetVideoMode();
// Returns when the next vertical retrace has just begun.
void WaitRetrace();
// Stores the glyph table address of the display firmware's font `selector`.
void GetFontPointer(uint8_t selector, const uint8_t*& address);
// The arc cosine in radians, with arguments outside -1..1 clamped to the ends.
long double ArcCos(long double x);
// The second coordinate, at first coordinate e, of the line through (a, b), (c, d).
long double InterpolateAt(long double a, long double b, long double c, long double d,
                          long double e);
