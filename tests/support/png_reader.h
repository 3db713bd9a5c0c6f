// Reading a PNG back through libpng with no transformations, for checks of the
// pictures the program writes.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
  bool ok = false;  // a 320x200 8-bit picture (of any size with any_size) was read whole
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<png_color> palette;
  // The pHYs chunk: pixels per unit across and down (0 when there is none).
  png_uint_32 per_unit_x = 0, per_unit_y = 0;
  int unit = -1;
  std::vector<uint8_t> pixels;  // width x height indices (64000), row by row, when ok
};

PngPicture ReadPng(const std::string& path, bool any_size = false);
