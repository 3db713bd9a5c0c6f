// The bytes a drawing routine stores, as runs within the rows of a 320x200 buffer,
// and memset of the same runs: the cost of those stores alone, the limit that the
// routine is set against.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

constexpr int kSpanBufferBytes = 320 * 200;

// `count` bytes from `offset` of the buffer.
struct Span {
  uint16_t offset;
  uint16_t count;
};

// The spans of whatever `paint` draws into a cleared buffer (it must paint with a
// colour other than 0): on each row, from the first painted byte to the last. That
// is exactly what a triangle paints on a row, or a single pixel.
template <class Paint>
void AddSpans(std::vector<Span>& out, Paint paint) {
  static std::vector<uint8_t> buffer(kSpanBufferBytes);
  std::memset(buffer.data(), 0, buffer.size());
  paint(buffer.data());
  for (int y = 0; y < 200; ++y) {
    const uint8_t* row = buffer.data() + y * 320;
    int x = 0;
    while (x < 320 && row[x] == 0) ++x;
    if (x == 320) continue;
    int right = 319;
    while (row[right] == 0) --right;
    out.push_back({static_cast<uint16_t>(y * 320 + x), static_cast<uint16_t>(right - x + 1)});
  }
}

inline int64_t SpanBytes(const std::vector<Span>& spans) {
  int64_t n = 0;
  for (const Span& s : spans) n += s.count;
  return n;
}

// A span of one byte is one store, not a call of memset.
inline void MemsetSpans(uint8_t* buffer, const std::vector<Span>& spans, uint8_t colour) {
  for (const Span& s : spans) {
    if (s.count == 1) {
      buffer[s.offset] = colour;
    } else {
      std::memset(buffer + s.offset, colour, s.count);
    }
  }
}
