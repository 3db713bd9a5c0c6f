// The support library's small helpers, shared by the demo and the rest of the
// library: text, the video mode, the retrace wait, the font pointers, and the
// real-number helpers (rounding to an integer, the clamped arc cosine, the line
// interpolation).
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
// The second coordinate, at first coordinate e, of the line through (a, b), (c, d).
Extended InterpolateAt(Extended a, Extended b, Extended c, Extended d, Extended e);
