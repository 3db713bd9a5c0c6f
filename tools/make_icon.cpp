// Makes the program's icon from a frame the program dumped (an indexed 320x200
// PNG): the square of the picture around the sphere and its shadow, taken at the
// VGA's pixel shape (a pixel 1.2 times as tall as wide, so 150 columns by 125 rows
// look square), each icon pixel the mean of the frame's colours under it.
// The build runs it:  make_icon FRAME.png ICON.png SIZE
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
// The square around the sphere in the frame the build takes (frame 150).
constexpr int kLeft = 85;
constexpr int kTop = 38;
constexpr int kColumns = 150;
constexpr int kRows = 125;
// Samples a side within each icon pixel, for its mean colour.
constexpr int kSamples = 4;

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 4 ? std::atoi(argv[3]) : 0;
  if (size < 16 || size > 512) {
    std::fprintf(stderr, "usage: make_icon FRAME.png ICON.png SIZE (16 to 512)\n");
    return 2;
  }
  png_image frame{};
  frame.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&frame, argv[1])) {
    std::fprintf(stderr, "make_icon: cannot read %s: %s\n", argv[1], frame.message);
    return 1;
  }
  frame.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(frame));
  if (frame.width != kFrameWidth || frame.height != kFrameHeight ||
      !png_image_finish_read(&frame, nullptr, rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: %s is no %dx%d frame\n", argv[1], kFrameWidth, kFrameHeight);
    return 1;
  }

  std::vector<png_byte> icon(static_cast<size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const int column = kLeft + (x * kSamples + sx) * kColumns / (size * kSamples);
          const int row = kTop + (y * kSamples + sy) * kRows / (size * kSamples);
          const png_byte* pixel = &rgb[(static_cast<size_t>(row) * kFrameWidth + column) * 3];
          for (int k = 0; k < 3; ++k) sum[k] += pixel[k];
        }
      }
      for (int k = 0; k < 3; ++k) {
        icon[(static_cast<size_t>(y) * size + x) * 3 + k] =
            static_cast<png_byte>((sum[k] + kSamples * kSamples / 2) / (kSamples * kSamples));
      }
    }
  }

  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(size);
  out.height = static_cast<png_uint_32>(size);
  out.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&out, argv[2], 0, icon.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: cannot write %s: %s\n", argv[2], out.message);
    return 1;
  }
  return 0;
}
