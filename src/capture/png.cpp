// Indexed PNG pictures of the frame memory, for --dump and screenshots.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <numeric>
#include <string>

#include "capture/capture.h"
#include "pc/machine.h"

namespace {

[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp out of its calls, so nothing in here may own
// a resource with a destructor.
bool EncodePng(FILE* file, const uint8_t* pixels, int width, int height, const uint8_t* dac,
               int colours) {
  png_color palette[256];
  for (int i = 0; i < colours; ++i) {
    const uint8_t* v = dac + 3 * i;
    palette[i].red = ExpandDac(v[0]);
    palette[i].green = ExpandDac(v[1]);
    palette[i].blue = ExpandDac(v[2]);
  }

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, colours);
  // The picture fills a 4:3 screen whatever its size, so a pixel is 3 x width wide
  // for every 4 x height it is tall: 5:6 for the 320x200 frame, 20:27 for the
  // 720x400 text screen. Viewers that read pHYs show it at the monitor's shape.
  png_uint_32 per_unit_x = 3u * static_cast<png_uint_32>(width);
  png_uint_32 per_unit_y = 4u * static_cast<png_uint_32>(height);
  const png_uint_32 common = std::gcd(per_unit_x, per_unit_y);
  per_unit_x /= common;
  per_unit_y /= common;
  png_set_pHYs(png, info, per_unit_x, per_unit_y, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * width);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Creates a fresh file next to `path` (so that the final rename stays within one
// file system) and returns its descriptor, or -1.
int CreateTemporary(const std::string& path, std::string& temp) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const uint8_t* frame, const uint8_t* dac) {
  return WriteIndexedPng(path, frame, kScreenWidth, kScreenHeight, dac, 256);
}

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* dac, int colours) {
  if (path.empty() || pixels == nullptr || dac == nullptr || width <= 0 || height <= 0 ||
      colours < 1 || colours > 256) {
    return false;
  }
  RealFaultsMasked masked;

  // Written under a temporary name and renamed at the end: a failed write leaves
  // no partial picture behind, and an existing one is replaced whole.
  std::string temp;
  const int fd = CreateTemporary(path, temp);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  bool ok = EncodePng(file, pixels, width, height, dac, colours);
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}
