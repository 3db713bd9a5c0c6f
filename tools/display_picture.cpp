// Makes the 4:3 picture of a frame the program wrote (an indexed 320x200 PNG from
// --dump or --stages), as F12 and --record make theirs: ScaleFrameTo4By3 at SCALE,
// the same 256 colours.
// The guide's pictures use it:  display_picture FRAME.png PICTURE.png SCALE
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/capture.h"

namespace {

// The frame's indices and its colour table as six-bit values (the PNG's palette is
// the table expanded as (v << 2) | (v >> 4), so v is its top six bits).
bool ReadFrame(const char* path, std::vector<uint8_t>& frame, uint8_t dac[768]) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_image_width(png, info) == 320 && png_get_image_height(png, info) == 200 &&
        png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8 &&
        png_get_PLTE(png, info, &palette, &entries) != 0 && entries == 256) {
      for (int i = 0; i < 256; ++i) {
        dac[3 * i] = static_cast<uint8_t>(palette[i].red >> 2);
        dac[3 * i + 1] = static_cast<uint8_t>(palette[i].green >> 2);
        dac[3 * i + 2] = static_cast<uint8_t>(palette[i].blue >> 2);
      }
      frame.resize(64000);
      for (int y = 0; y < 200; ++y) png_read_row(png, frame.data() + y * 320, nullptr);
      png_read_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc == 4 ? std::atoi(argv[3]) : 0;
  if (scale < 1 || scale > 8) {
    std::fprintf(stderr, "usage: display_picture FRAME.png PICTURE.png SCALE (1 to 8)\n");
    return 2;
  }
  std::vector<uint8_t> frame;
  uint8_t dac[768];
  if (!ReadFrame(argv[1], frame, dac)) {
    std::fprintf(stderr, "display_picture: %s is not a 320x200 frame with 256 colours\n", argv[1]);
    return 1;
  }
  ScaledFrame picture;
  ScaleFrameTo4By3(frame.data(), scale, picture);
  std::string reason;
  if (!WriteIndexedPng(argv[2], picture.pixels.data(), picture.width, picture.height, dac, 256, &reason)) {
    std::fprintf(stderr, "display_picture: cannot write %s: %s\n", argv[2], reason.c_str());
    return 1;
  }
  return 0;
}
