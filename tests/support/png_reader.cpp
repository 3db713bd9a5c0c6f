/*
 * Decodes a PNG with libpng and hands back its header fields, palette and stored bytes
 * unconverted, so that a caller can compare colour indices. A file that opens and has a readable
 * header but an unwanted size or format still yields those fields, with no pixels and ok false.
 */
#include "support/png_reader.h"

#include <csetjmp>
#include <cstdio>

// Reads the file back through libpng with no transformations.
PngPicture ReadPng(const std::string& path, bool any_size) {
  PngPicture pic;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return pic;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a decoding error by jumping back to this point, so a damaged or truncated file
  // ends in this branch.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    pic.ok = false;
    return pic;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  pic.width = png_get_image_width(png, info);
  pic.height = png_get_image_height(png, info);
  pic.bit_depth = png_get_bit_depth(png, info);
  pic.color_type = png_get_color_type(png, info);
  png_colorp plte = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &plte, &entries) != 0) pic.palette.assign(plte, plte + entries);
  png_get_pHYs(png, info, &pic.per_unit_x, &pic.per_unit_y, &pic.unit);
  // Any size up to the largest the program writes (a 4:3 frame at --image-scale=8).
  const bool size_taken = any_size ? pic.width <= 4096 && pic.height <= 4096 : pic.width == 320 && pic.height == 200;
  // A row must take one byte per pixel: a 320 pixel wide RGB picture has 960 bytes a row and is
  // refused.
  if (size_taken && pic.bit_depth == 8 && png_get_rowbytes(png, info) == pic.width) {
    pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
    for (png_uint_32 y = 0; y < pic.height; ++y) png_read_row(png, pic.pixels.data() + y * pic.width, nullptr);
    png_read_end(png, nullptr);
    pic.ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return pic;
}
