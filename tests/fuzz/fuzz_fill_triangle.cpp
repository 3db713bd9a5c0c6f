// FillTriangle with corners anywhere in the signed 16-bit range and any colour.
//
// Always: nothing outside the 64000 bytes changes (guard bytes on both sides, at
// every start alignment of the buffer), and every changed byte holds the colour.
// For corners no more than 32767 apart in x and in y (what the filler is built
// for), the pixels must be exactly those of a plain row-by-row walk of the edges in
// 16.16 fixed point, held in signed 32 bits, and every order of the three corners
// must paint the same. For any corners, the filler paints what the plain one with
// aligned span stores paints.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "fuzz_check.h"
#include "raster/raster.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kBytes = kWidth * kHeight;

struct Corner {
  int16_t x, y;
};

// floor(v / 65536 + 1/2) of a 16.16 value, by floor division.
int64_t Nearest(int64_t v) {
  const int64_t num = 2 * v + 65536;
  const int64_t den = 131072;
  return num >= 0 ? num / den : -((-num + den - 1) / den);
}

void PaintRow(uint8_t* t, int64_t y, int64_t xl, int64_t xr, uint8_t colour) {
  if (xl > xr) std::swap(xl, xr);
  if (xr < 0 || xl > kWidth - 1) return;
  xl = std::max<int64_t>(xl, 0);
  xr = std::min<int64_t>(xr, kWidth - 1);
  std::memset(t + y * kWidth + xl, colour, static_cast<size_t>(xr - xl + 1));
}

// An edge position as the signed 32-bit value it is held in: the 16.16 positions are
// 32-bit registers, and an edge whose truncated slope drifts past x = -32768 wraps.
int64_t Held(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// The fill rule, walked one row at a time from the top corner.
FUZZ_NO_COVERAGE void ReferenceFill(Corner c1, Corner c2, Corner c3, uint8_t colour, uint8_t* t) {
  if (c1.y > c2.y) std::swap(c1, c2);
  if (c1.y > c3.y) std::swap(c1, c3);
  if (c2.y > c3.y) std::swap(c2, c3);
  const int64_t xa = c1.x, ya = c1.y, xb = c2.x, yb = c2.y, xc = c3.x, yc = c3.y;
  if (ya == yc) {
    if (ya < 0 || ya >= kHeight) return;
    PaintRow(t, ya, std::min({xa, xb, xc}), std::max({xa, xb, xc}), colour);
    return;
  }
  const int64_t XA = xa * 65536, XB = xb * 65536, XC = xc * 65536;
  // Truncating division, as the 32-bit signed division does.
  const int64_t dAB = yb == ya ? 0 : (XB - XA) / (yb - ya);
  const int64_t dBC = yc == yb ? 0 : (XC - XB) / (yc - yb);
  const int64_t dAC = (XC - XA) / (yc - ya);
  int64_t E = XA;
  int64_t H = ya == yb ? XB : XA;
  for (int64_t y = ya; y <= yc; ++y) {
    if (y >= kHeight) break;
    const int64_t e = Held(E), h = Held(H);
    if (y >= 0) PaintRow(t, y, Nearest(std::min(e, h)), Nearest(std::max(e, h)), colour);
    if (y < yb) H += dAB;
    if (y < yc) E += dAC;
    if (y >= yb) H += dBC;
  }
}

bool Close(int16_t a, int16_t b) {
  const int d = static_cast<int>(a) - b;
  return d >= -32767 && d <= 32767;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Take<uint8_t>();
  Corner c[3];
  for (Corner& corner : c) {
    corner.x = in.Take<int16_t>();
    corner.y = in.Take<int16_t>();
    if (flags & 4) {
      // Mostly on and around the screen, where spans are visible.
      corner.x = static_cast<int16_t>(static_cast<uint16_t>(corner.x) % 1200 - 440);
      corner.y = static_cast<int16_t>(static_cast<uint16_t>(corner.y) % 800 - 300);
    }
  }
  const uint8_t colour = in.Take<uint8_t>();
  uint8_t background = in.Take<uint8_t>();
  if (background == colour) background ^= 0x80;

  fuzz::Guarded buffer(kBytes, flags & 3);
  std::memset(buffer.data(), background, kBytes);
  FillTriangle(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, colour, buffer.data());

  FUZZ_CHECK(buffer.GuardsIntact(), "write outside the buffer: (%d,%d) (%d,%d) (%d,%d)", c[0].x,
             c[0].y, c[1].x, c[1].y, c[2].x, c[2].y);
  const size_t other = fuzz::FirstOther(buffer.data(), kBytes, background, colour);
  FUZZ_CHECK(other == kBytes, "byte %zu holds %d, not the colour %d", other,
             other < kBytes ? buffer.data()[other] : 0, colour);

  static uint8_t plain[kBytes];
  std::memset(plain, background, kBytes);
  FillTriangleAlignedStores(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, colour, plain);
  const size_t d = fuzz::FirstDifference(buffer.data(), plain, kBytes);
  FUZZ_CHECK(d == kBytes, "pixel (%zu,%zu) is %d, the aligned-store filler gives %d", d % kWidth,
             d / kWidth, d < kBytes ? buffer.data()[d] : 0, d < kBytes ? plain[d] : 0);

  const bool built_for = Close(c[0].x, c[1].x) && Close(c[0].x, c[2].x) && Close(c[1].x, c[2].x) &&
                         Close(c[0].y, c[1].y) && Close(c[0].y, c[2].y) && Close(c[1].y, c[2].y);
  if (!built_for) return 0;

  static uint8_t expected[kBytes];
  std::memset(expected, background, kBytes);
  ReferenceFill(c[0], c[1], c[2], colour, expected);
  const size_t i = fuzz::FirstDifference(buffer.data(), expected, kBytes);
  FUZZ_CHECK(i == kBytes, "pixel (%zu,%zu) is %d, the row walk gives %d: (%d,%d) (%d,%d) (%d,%d)",
             i % kWidth, i / kWidth, i < kBytes ? buffer.data()[i] : 0, i < kBytes ? expected[i] : 0,
             c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y);

  // Every order of the corners paints the same pixels.
  static const int kOrders[5][3] = {{0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : kOrders) {
    std::memset(buffer.data(), background, kBytes);
    const Corner &p = c[order[0]], &q = c[order[1]], &r = c[order[2]];
    FillTriangle(p.x, p.y, q.x, q.y, r.x, r.y, colour, buffer.data());
    FUZZ_CHECK(std::memcmp(buffer.data(), expected, kBytes) == 0,
               "corner order %d %d %d paints other pixels", order[0], order[1], order[2]);
  }
  FUZZ_CHECK(buffer.GuardsIntact(), "write outside the buffer");
  return 0;
}
