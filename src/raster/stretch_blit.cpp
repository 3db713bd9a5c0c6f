// Scaled buffer copy.
#include "raster/raster.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// (to - from) / count, truncated toward zero; 0 when count is 0. The difference of
// the two 16.16 positions is taken exactly: for sources up to 32768 pixels wide (or
// high) this is the signed 32-bit division itself, and beyond that a 32-bit
// difference would change sign and send the copy outside the source. The step is
// used modulo 2^32, as the positions it is added to are.
inline uint32_t SourceStep(uint32_t from, uint32_t to, int32_t count) {
  if (count == 0) return 0;
  return static_cast<uint32_t>((static_cast<int64_t>(to) - static_cast<int64_t>(from)) / count);
}

}  // namespace

void StretchBlit(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, const uint8_t* source,
                 uint16_t W, uint16_t H, uint8_t* destination) {
  // Early rejection, on the corners as passed.
  if ((X1 < 0 && X2 < 0) || (X1 > kLastColumn && X2 > kLastColumn) || (Y1 < 0 && Y2 < 0) ||
      (Y1 > kLastRow && Y2 > kLastRow)) {
    return;
  }

  // Source ranges in 16.16.
  uint32_t uStart = 0;
  uint32_t uEnd = static_cast<uint32_t>(W - 1) << 16;
  uint32_t vStart = 0;
  uint32_t vEnd = static_cast<uint32_t>(H - 1) << 16;

  // Corner order; exchanged corners mirror the copy.
  int32_t x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(uStart, uEnd);
  }
  if (y1 > y2) {
    std::swap(y1, y2);
    std::swap(vStart, vEnd);
  }

  // Steps.
  const uint32_t du = SourceStep(uStart, uEnd, x2 - x1);
  const uint32_t dv = SourceStep(vStart, vEnd, y2 - y1);

  // Row loop. Rows above and columns left of the destination are stepped over
  // by one multiplication each: the positions are exact modulo 2^32, so k additions
  // of a step land where k times the step does.
  uint32_t v = vStart;
  int32_t y = y1;
  if (y < 0) {
    v += static_cast<uint32_t>(-y) * dv;
    y = 0;
  }
  // After the early rejection x2 >= 0 and x1 <= 319, so every visible row has a pixel.
  const int32_t xFirst = std::max(x1, 0);
  const int32_t xLast = std::min(x2, kLastColumn);
  const int32_t count = xLast - xFirst + 1;
  const uint32_t uFirst = uStart + static_cast<uint32_t>(xFirst - x1) * du;
  const int32_t yLast = std::min(y2, kLastRow);
  uint8_t* row = destination + y * kRowLength + xFirst;
  const uint32_t du2 = 2 * du, du3 = 3 * du, du4 = 4 * du;

  for (; y <= yLast; ++y) {
    const uint16_t rowOffset = static_cast<uint16_t>((v >> 16) * W);
    // One accumulator for the row's start and the column: its upper 16 bits are
    // the offset of the source byte.
    uint32_t a = (static_cast<uint32_t>(rowOffset) << 16) + uFirst;
    if (du == 0x10000) {
      std::memcpy(row, source + (a >> 16), static_cast<size_t>(count));
    } else if (du == 0) {
      std::memset(row, source[a >> 16], static_cast<size_t>(count));
    } else {
      // Four columns at a time from four positions du apart, stepped by 4 du: the
      // same positions as one accumulator stepped by du, without its chain of adds.
      int32_t i = 0;
      for (; i + 4 <= count; i += 4) {
        row[i] = source[a >> 16];
        row[i + 1] = source[(a + du) >> 16];
        row[i + 2] = source[(a + du2) >> 16];
        row[i + 3] = source[(a + du3) >> 16];
        a += du4;
      }
      for (; i < count; ++i) {
        row[i] = source[a >> 16];
        a += du;
      }
    }
    v += dv;
    row += kRowLength;
  }
}
