// Scales a picture (the 320x200 frame, the 720x400 text screen) to a window rectangle the way a sharp display does:
// first blown up by whole factors with nearest sampling, then scaled smoothly to
// the rectangle, so that only where two pixels meet are their colours blended.
// Both steps are done at once, on the CPU, from tables built per size.
#pragma once

#include <cstdint>
#include <vector>

struct ScaleRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const ScaleRect&) const = default;
};

// The largest 4:3 rectangle that fits an output of the given size, centred.
ScaleRect Letterbox(int width, int height);

// Mixes two 32-bit pixels of four 8-bit channels, `weight` / 256 of the second.
constexpr uint32_t BlendPixels(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t even = (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  const uint32_t odd = ((((a >> 8) & 0xFF00FFu) * keep + ((b >> 8) & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  return even | (odd << 8);
}

class SharpScaler {
 public:
  // A source picture of `source_width` x `source_height` pixels: the graphics
  // frame by default, the text screen's 720 x 400 for text mode.
  explicit SharpScaler(int source_width = 320, int source_height = 200);
  int source_width() const { return source_width_; }
  int source_height() const { return source_height_; }
  // A target of `width` x `height` pixels (both at least 1).
  void Resize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  int prescale_x() const { return prescale_x_; }
  int prescale_y() const { return prescale_y_; }

  // Target rows [first, last) were written.
  struct Rows {
    int first = 0;
    int last = 0;
  };

  // Writes the frame, its indices looked up in `colours`, to `out` (rows
  // `pitch_bytes` apart). Only target rows whose source rows or colours changed
  // since the last call are written, unless `everything` is set (or the size
  // changed): `out` must still hold the last call's picture.
  Rows Scale(const uint8_t* frame, const uint32_t* colours, uint32_t* out, int pitch_bytes,
             bool everything);

 private:
  // An output column or row takes `first` and `weight` / 256 of `second`
  // (source coordinates).
  struct Tap {
    uint16_t first;
    uint16_t second;
    uint16_t weight;
  };
  static std::vector<Tap> Taps(int source, int prescale, int target);
  void ScaleAcross(const uint8_t* source, const uint32_t* colours, uint32_t* wide) const;
  template <int kCopies>
  void ScaleAcrossBy(const uint8_t* source, const uint32_t* colours, uint32_t* wide) const;

  // Across, a source column covers `copies` target columns of its own colour,
  // then, when `weight` is not 0, one mixed with the next column.
  struct Span {
    uint16_t copies;
    uint16_t weight;
  };

  int source_width_;
  int source_height_;
  int width_ = 0;
  int height_ = 0;
  int prescale_x_ = 1;
  int prescale_y_ = 1;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::vector<Span> spans_;
  int uniform_copies_ = 0;  // every span is this many copies and no mix; 0 if not
  std::vector<uint32_t> wide_rows_;  // every source row, scaled across
  bool have_last_ = false;
  std::vector<uint8_t> last_frame_;
  uint32_t last_colours_[256] = {};
  std::vector<uint8_t> row_changed_;  // per source row
};
