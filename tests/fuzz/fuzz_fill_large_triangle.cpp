// FillLargeTriangle with corners anywhere in the signed 32-bit range and any colour.
//
// Always: nothing outside the 64000 bytes changes and every changed byte holds the
// colour. Corners that FillTriangle is built for (each in 16 bits, no two more than
// 32767 apart in x or in y) must paint exactly what FillTriangle paints. Any other
// triangle must paint, on each row, the pixels x with L < x + 1/2 and U >= x - 1/2,
// where [L, U] is the row's exact cut through the closed triangle. The cut is found
// here from the triangle's three half-planes in 128-bit arithmetic, not from its edges.
#include <algorithm>
#include <cstdint>

#include "fuzz_check.h"
#include "raster/raster.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kBytes = kWidth * kHeight;

__extension__ typedef __int128 Wide;

struct Fraction {  // num / den, den > 0
  Wide num, den;
};
bool Less(Fraction a, Fraction b) { return a.num * b.den < b.num * a.den; }

Wide FloorDiv(Wide n, Wide d) {  // d > 0
  Wide q = n / d;
  if (n % d != 0 && n < 0) --q;
  return q;
}
// floor(f + 1/2)
Wide NearestUp(Fraction f) { return FloorDiv(2 * f.num + f.den, 2 * f.den); }

// The row's cut [lo, hi] through the closed triangle; false when the row misses it.
FUZZ_NO_COVERAGE bool RowCut(const int64_t* x, const int64_t* y, int64_t row, Fraction& lo, Fraction& hi) {
  const Wide area = static_cast<Wide>(x[1] - x[0]) * (y[2] - y[0]) -
                    static_cast<Wide>(y[1] - y[0]) * (x[2] - x[0]);
  const int64_t ymin = std::min({y[0], y[1], y[2]});
  const int64_t ymax = std::max({y[0], y[1], y[2]});
  if (row < ymin || row > ymax) return false;
  if (area == 0) {
    // Collinear corners: a segment (or a point).
    if (ymin == ymax) {
      lo = {std::min({x[0], x[1], x[2]}), 1};
      hi = {std::max({x[0], x[1], x[2]}), 1};
      return true;
    }
    const int top = y[0] == ymin ? 0 : y[1] == ymin ? 1 : 2;
    const int bottom = y[0] == ymax ? 0 : y[1] == ymax ? 1 : 2;
    const Wide den = y[bottom] - y[top];
    lo = hi = {static_cast<Wide>(x[top]) * den + static_cast<Wide>(row - y[top]) * (x[bottom] - x[top]),
               den};
    return true;
  }
  const int s = area > 0 ? 1 : -1;
  bool has_lo = false, has_hi = false;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    // Inside: s * ((xj - xi) * (row - yi) - (yj - yi) * (X - xi)) >= 0, that is a X + b >= 0.
    const Wide a = -s * static_cast<Wide>(y[j] - y[i]);
    const Wide b = s * (static_cast<Wide>(x[j] - x[i]) * (row - y[i]) +
                        static_cast<Wide>(y[j] - y[i]) * x[i]);
    if (a == 0) {
      if (b < 0) return false;
    } else if (a > 0) {
      const Fraction bound{-b, a};
      if (!has_lo || Less(lo, bound)) lo = bound;
      has_lo = true;
    } else {
      const Fraction bound{b, -a};
      if (!has_hi || Less(bound, hi)) hi = bound;
      has_hi = true;
    }
  }
  FUZZ_CHECK(has_lo && has_hi, "a row of a bounded triangle without both ends");
  return !Less(hi, lo);
}

FUZZ_NO_COVERAGE void ReferenceFill(const int64_t* x, const int64_t* y, uint8_t colour, uint8_t* t) {
  for (int row = 0; row < kHeight; ++row) {
    Fraction lo{}, hi{};
    if (!RowCut(x, y, row, lo, hi)) continue;
    // The pixels x with lo < x + 1/2 and x - 1/2 <= hi.
    const Wide first = std::max<Wide>(NearestUp(lo), 0);
    const Wide last = std::min<Wide>(NearestUp(hi), kWidth - 1);
    if (first <= last) {
      std::memset(t + row * kWidth + static_cast<int>(first), colour,
                  static_cast<size_t>(last - first + 1));
    }
  }
}

int32_t Shape(int32_t v, unsigned mode) {
  switch (mode & 3) {
    case 0: return v;                                                    // anywhere
    case 1: return static_cast<int32_t>(static_cast<uint32_t>(v) % 1200) - 440;  // near the screen
    case 2: return v >> 11;                                              // up to a million out
    default: return v < 0 ? INT32_MIN + (v & 0xFFFF) : INT32_MAX - (v & 0xFFFF);  // at the ends
  }
}

bool Fits16(int64_t v) { return v >= -32768 && v <= 32767; }
bool Close(int64_t a, int64_t b) { return a - b >= -32767 && a - b <= 32767; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint16_t modes = in.Take<uint16_t>();
  int32_t c[6];
  for (int i = 0; i < 6; ++i) c[i] = Shape(in.Take<int32_t>(), modes >> (2 * i));
  const uint8_t colour = in.Take<uint8_t>();
  uint8_t background = in.Take<uint8_t>();
  if (background == colour) background ^= 0x80;

  fuzz::Guarded buffer(kBytes, (modes >> 12) & 3);
  std::memset(buffer.data(), background, kBytes);
  FillLargeTriangle(c[0], c[1], c[2], c[3], c[4], c[5], colour, buffer.data());

  FUZZ_CHECK(buffer.GuardsIntact(), "write outside the buffer: (%d,%d) (%d,%d) (%d,%d)", c[0], c[1],
             c[2], c[3], c[4], c[5]);
  const size_t other = fuzz::FirstOther(buffer.data(), kBytes, background, colour);
  FUZZ_CHECK(other == kBytes, "byte %zu holds %d, not the colour %d", other,
             other < kBytes ? buffer.data()[other] : 0, colour);

  static uint8_t expected[kBytes];
  std::memset(expected, background, kBytes);
  const int64_t x[3] = {c[0], c[2], c[4]};
  const int64_t y[3] = {c[1], c[3], c[5]};
  const bool small = Fits16(x[0]) && Fits16(x[1]) && Fits16(x[2]) && Fits16(y[0]) && Fits16(y[1]) &&
                     Fits16(y[2]) && Close(x[0], x[1]) && Close(x[0], x[2]) && Close(x[1], x[2]) &&
                     Close(y[0], y[1]) && Close(y[0], y[2]) && Close(y[1], y[2]);
  if (small) {
    FillTriangle(static_cast<int16_t>(x[0]), static_cast<int16_t>(y[0]), static_cast<int16_t>(x[1]),
                 static_cast<int16_t>(y[1]), static_cast<int16_t>(x[2]), static_cast<int16_t>(y[2]),
                 colour, expected);
  } else {
    ReferenceFill(x, y, colour, expected);
  }
  const size_t i = fuzz::FirstDifference(buffer.data(), expected, kBytes);
  FUZZ_CHECK(i == kBytes, "pixel (%zu,%zu) is %d, expected %d (%s): (%d,%d) (%d,%d) (%d,%d)",
             i % kWidth, i / kWidth, i < kBytes ? buffer.data()[i] : 0, i < kBytes ? expected[i] : 0,
             small ? "FillTriangle" : "exact cut", c[0], c[1], c[2], c[3], c[4], c[5]);
  return 0;
}
