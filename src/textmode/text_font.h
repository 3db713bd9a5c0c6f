// The 8x16 glyphs of the text screen's character set (code page 437), converted
// at build time from Debian's console fonts (see psf_to_table.cmake). Row r of
// character c is kTextFont[c][r]; bit 7 is the leftmost of its eight pixels.
#pragma once

#include <cstdint>

extern const uint8_t kTextFont[256][16];
