// Reading a GIF back through giflib, for checks of recordings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A GIF file as giflib reads it back (for checks of recordings). Colours are 8-bit
// red, green, blue triples.
struct GifImageData {
  int left = 0, top = 0, width = 0, height = 0;
  int delay_cs = 0;             // from the image's graphics control block, 0 without
  int disposal = 0;             // likewise
  int transparent_index = -1;   // -1: none
  std::vector<uint8_t> local_colours;  // empty when the image uses the global table
  std::vector<uint8_t> pixels;         // width * height indices, row by row
};
struct GifFileData {
  std::string version;  // "GIF87a" or "GIF89a"
  int width = 0, height = 0;
  std::vector<uint8_t> global_colours;  // empty when there is none
  int loop_count = -1;                  // NETSCAPE2.0 loop count (0: forever), -1: none
  std::vector<GifImageData> images;
};
// False, with a message, when the file cannot be read or GIF support is not built in.
bool ReadGifFile(const std::string& path, GifFileData& data, std::string& error);
