#include "host/window/window_scaler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// BlendPixels over a whole row, four pixels at a time where SSE2 is there.
void BlendRow(const uint32_t* first, const uint32_t* second, uint32_t weight, uint32_t* out,
              int count) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - weight));
  const __m128i take = _mm_set1_epi16(static_cast<short>(weight));
  for (; x + 4 <= count; x += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + x));
    // Each channel times at most 256 stays within 16 bits, as in BlendPixels.
    const __m128i low = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), keep),
                      _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), take)),
        8);
    const __m128i high = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), keep),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), take)),
        8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
#endif
  for (; x < count; ++x) out[x] = BlendPixels(first[x], second[x], weight);
}

}  // namespace

template <int kCopies>
void SharpScaler::ScaleAcrossBy(const uint8_t* source, const uint32_t* colours,
                                uint32_t* wide) const {
  for (int x = 0; x < source_width_; ++x) {
    const uint32_t colour = colours[source[x]];
    for (int k = 0; k < kCopies; ++k) wide[k] = colour;
    wide += kCopies;
  }
}

SharpScaler::SharpScaler(int source_width, int source_height)
    : source_width_(std::max(source_width, 1)),
      source_height_(std::max(source_height, 1)),
      last_frame_(static_cast<size_t>(source_width_) * source_height_),
      row_changed_(static_cast<size_t>(source_height_)) {}

ScaleRect Letterbox(int width, int height) {
  ScaleRect rect{0, 0, width, height};
  if (static_cast<int64_t>(width) * 3 > static_cast<int64_t>(height) * 4) {
    rect.w = static_cast<int>(static_cast<int64_t>(height) * 4 / 3);
  } else {
    rect.h = static_cast<int>(static_cast<int64_t>(width) * 3 / 4);
  }
  rect.w = std::max(rect.w, 1);
  rect.h = std::max(rect.h, 1);
  rect.x = (width - rect.w) / 2;
  rect.y = (height - rect.h) / 2;
  return rect;
}

std::vector<SharpScaler::Tap> SharpScaler::Taps(int source, int prescale, int target) {
  const int64_t prescaled = static_cast<int64_t>(source) * prescale;
  std::vector<Tap> taps(static_cast<size_t>(target));
  for (int i = 0; i < target; ++i) {
    // The centre of target pixel i in prescaled pixels, less one half:
    // ((2i + 1) * prescaled - target) / (2 * target).
    const int64_t numerator = (2 * static_cast<int64_t>(i) + 1) * prescaled - target;
    const int64_t denominator = 2 * static_cast<int64_t>(target);
    int64_t at = 0;
    int64_t weight = 0;
    if (numerator > 0) {
      at = numerator / denominator;
      weight = ((numerator % denominator) * 256 + denominator / 2) / denominator;
    }
    const int64_t next = std::min(at + 1, prescaled - 1);
    Tap& tap = taps[static_cast<size_t>(i)];
    tap.first = static_cast<uint16_t>(at / prescale);
    tap.second = static_cast<uint16_t>(next / prescale);
    tap.weight = static_cast<uint16_t>(tap.first == tap.second ? 0 : weight);
    if (tap.weight == 0) tap.second = tap.first;
    if (tap.weight == 256) {
      tap.first = tap.second;
      tap.weight = 0;
    }
  }
  return taps;
}

void SharpScaler::Resize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  // The smallest whole factors that make the picture at least as large as the
  // target, so that the smooth step only ever shrinks.
  prescale_x_ = std::max(1, (width_ + source_width_ - 1) / source_width_);
  prescale_y_ = std::max(1, (height_ + source_height_ - 1) / source_height_);
  columns_ = Taps(source_width_, prescale_x_, width_);
  rows_ = Taps(source_height_, prescale_y_, height_);
  wide_rows_.assign(static_cast<size_t>(source_height_) * width_, 0);
  // The taps across run through the source columns in order: turn them into
  // spans of copies, each followed by at most one mixed column.
  spans_.assign(source_width_, Span{0, 0});
  for (const Tap& tap : columns_) {
    if (tap.weight == 0) {
      ++spans_[tap.first].copies;
    } else {
      spans_[tap.first].weight = tap.weight;
    }
  }
  uniform_copies_ = spans_[0].copies;
  for (const Span& span : spans_) {
    if (span.weight != 0 || span.copies != uniform_copies_) uniform_copies_ = 0;
  }
  have_last_ = false;
}

void SharpScaler::ScaleAcross(const uint8_t* source, const uint32_t* colours,
                              uint32_t* wide) const {
  // The usual case, a width of whole multiples of the source's: fixed-length copies.
  switch (uniform_copies_) {
    case 1: return ScaleAcrossBy<1>(source, colours, wide);
    case 2: return ScaleAcrossBy<2>(source, colours, wide);
    case 3: return ScaleAcrossBy<3>(source, colours, wide);
    case 4: return ScaleAcrossBy<4>(source, colours, wide);
    case 5: return ScaleAcrossBy<5>(source, colours, wide);
    case 6: return ScaleAcrossBy<6>(source, colours, wide);
    default: break;
  }
  for (int x = 0; x < source_width_; ++x) {
    const Span span = spans_[static_cast<size_t>(x)];
    const uint32_t colour = colours[source[x]];
    for (int k = 0; k < span.copies; ++k) *wide++ = colour;
    if (span.weight != 0) {
      // A mixed column is always followed by the next source column.
      *wide++ = BlendPixels(colour, colours[source[x + 1]], span.weight);
    }
  }
}

SharpScaler::Rows SharpScaler::Scale(const uint8_t* frame, const uint32_t* colours, uint32_t* out,
                                     int pitch_bytes, bool everything) {
  everything = everything || !have_last_ ||
               std::memcmp(colours, last_colours_, sizeof last_colours_) != 0;
  // Across: each source row that changed.
  for (int y = 0; y < source_height_; ++y) {
    const uint8_t* source = frame + static_cast<size_t>(y) * source_width_;
    uint8_t* last = last_frame_.data() + static_cast<size_t>(y) * source_width_;
    row_changed_[y] = everything || std::memcmp(source, last, source_width_) != 0;
    if (!row_changed_[y]) continue;
    std::memcpy(last, source, source_width_);
    ScaleAcross(source, colours, &wide_rows_[static_cast<size_t>(y) * width_]);
  }
  std::memcpy(last_colours_, colours, sizeof last_colours_);
  have_last_ = true;

  // Down: most rows are a copy of one wide row; those where two source rows meet
  // are a mix of the two.
  Rows written{height_, 0};
  auto* line = reinterpret_cast<uint8_t*>(out);
  for (int y = 0; y < height_; ++y, line += pitch_bytes) {
    const Tap& tap = rows_[static_cast<size_t>(y)];
    if (!row_changed_[tap.first] && !row_changed_[tap.second]) continue;
    written.first = std::min(written.first, y);
    written.last = y + 1;
    auto* target = reinterpret_cast<uint32_t*>(line);
    const uint32_t* first = &wide_rows_[static_cast<size_t>(tap.first) * width_];
    if (tap.weight == 0) {
      std::memcpy(target, first, static_cast<size_t>(width_) * sizeof(uint32_t));
      continue;
    }
    const uint32_t* second = &wide_rows_[static_cast<size_t>(tap.second) * width_];
    BlendRow(first, second, tap.weight, target, width_);
  }
  if (written.last == 0) written.first = 0;
  return written;
}
