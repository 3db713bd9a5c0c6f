// The scaled buffer copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raster/raster.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kScreenBytes = kWidth * kHeight;
constexpr uint8_t kSentinel = 0xA5;

// A source picture of random bytes: a pixel shown from the wrong place differs from
// the right one in all but 1 of 256 cases.
std::vector<uint8_t> RandomPicture(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(static_cast<size_t>(w) * h);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

// The destination between guard bytes, filled with its own random picture so that
// pixels left alone can be told from written ones.
struct Destination {
  static constexpr int kGuard = 1024;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kGuard + kScreenBytes + kGuard, kSentinel);
  std::vector<uint8_t> before;

  Destination() {
    before = RandomPicture(kWidth, kHeight, 99);
    std::copy(before.begin(), before.end(), screen());
  }
  uint8_t* screen() { return bytes.data() + kGuard; }
  uint8_t at(int x, int y) { return screen()[y * kWidth + x]; }
  bool GuardsIntact() const {
    return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](uint8_t b) { return b == kSentinel; }) &&
           std::all_of(bytes.end() - kGuard, bytes.end(), [](uint8_t b) { return b == kSentinel; });
  }
  bool Unchanged() { return std::equal(before.begin(), before.end(), screen()); }
};

struct Source {
  std::vector<uint8_t> pixels;
  int w, h;
  uint8_t at(int c, int r) const { return pixels[static_cast<size_t>(r) * w + c]; }
};

Source Picture(int w, int h, uint32_t seed = 1) { return {RandomPicture(w, h, seed), w, h}; }

void Blit(int x1, int y1, int x2, int y2, const Source& s, Destination& d) {
  StretchBlit(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
              static_cast<int16_t>(y2), s.pixels.data(), static_cast<uint16_t>(s.w),
              static_cast<uint16_t>(s.h), d.screen());
}

// The copy written out as a mapping: destination pixel (X1 + i, Y1 + j) of the
// ordered corners shows source pixel (floor((uStart + i du) / 65536),
// floor((vStart + j dv) / 65536)), steps truncated toward zero, whatever part of the
// rectangle is visible. Checks every pixel of the destination against it, and that
// the others are as before.
void ExpectCopy(Destination& d, const Source& s, int x1, int y1, int x2, int y2,
                const std::string& what) {
  std::vector<uint8_t> want = d.before;
  const bool rejected = (x1 < 0 && x2 < 0) || (x1 > 319 && x2 > 319) || (y1 < 0 && y2 < 0) ||
                        (y1 > 199 && y2 > 199);
  if (!rejected) {
    int64_t u0 = 0, u1 = int64_t{s.w - 1} * 65536, v0 = 0, v1 = int64_t{s.h - 1} * 65536;
    if (x1 > x2) std::swap(x1, x2), std::swap(u0, u1);
    if (y1 > y2) std::swap(y1, y2), std::swap(v0, v1);
    const int64_t du = x1 == x2 ? 0 : (u1 - u0) / (x2 - x1);
    const int64_t dv = y1 == y2 ? 0 : (v1 - v0) / (y2 - y1);
    for (int y = std::max(y1, 0); y <= std::min(y2, kHeight - 1); ++y) {
      const int64_t row = (v0 + (y - y1) * dv) >> 16;
      for (int x = std::max(x1, 0); x <= std::min(x2, kWidth - 1); ++x) {
        const int64_t column = (u0 + (x - x1) * du) >> 16;
        ASSERT_TRUE(column >= 0 && column < s.w && row >= 0 && row < s.h) << what;
        want[y * kWidth + x] = s.at(static_cast<int>(column), static_cast<int>(row));
      }
    }
  }
  for (int i = 0; i < kScreenBytes; ++i) {
    ASSERT_EQ(d.screen()[i], want[i]) << what << ": pixel (" << i % kWidth << ", " << i / kWidth
                                      << ")";
  }
  EXPECT_TRUE(d.GuardsIntact()) << what;
}

TEST(StretchBlitTest, FirstZoomFrame) {
  const Source s = Picture(320, 200);
  Destination d;
  Blit(158, 99, 162, 101, s, d);
  const int columns[] = {0, 79, 159, 239, 319};
  const int rows[] = {0, 99, 199};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(d.at(158 + i, 99 + j), s.at(columns[i], rows[j])) << i << ", " << j;
      d.screen()[(99 + j) * kWidth + 158 + i] = d.before[(99 + j) * kWidth + 158 + i];
    }
  }
  EXPECT_TRUE(d.Unchanged()) << "pixels outside the 5 x 3 rectangle were written";
  EXPECT_TRUE(d.GuardsIntact());
}

// The last zoom frame: steps a little over one pixel, so the last column and row
// show source column 318 and row 198; column 0 and row 0 keep what they showed.
TEST(StretchBlitTest, LastZoomFrame) {
  const Source s = Picture(320, 200);
  Destination d;
  Blit(1, 1, 319, 199, s, d);
  const int64_t du = 319 * 65536 / 318, dv = 199 * 65536 / 198;
  EXPECT_GT(du, 65536);
  EXPECT_GT(dv, 65536);
  for (int y = 1; y <= 199; ++y) EXPECT_EQ(d.at(319, y), s.at(318, (y - 1) * dv >> 16)) << y;
  for (int x = 1; x <= 319; ++x) EXPECT_EQ(d.at(x, 199), s.at((x - 1) * du >> 16, 198)) << x;
  for (int i = 0; i < kWidth; ++i) EXPECT_EQ(d.at(i, 0), d.before[i]) << "row 0, column " << i;
  for (int i = 0; i < kHeight; ++i) EXPECT_EQ(d.at(0, i), d.before[i * kWidth]) << "column 0, row " << i;
  ExpectCopy(d, s, 1, 1, 319, 199, "(1, 1)-(319, 199)");
}

TEST(StretchBlitTest, FullRectangleIsAnExactCopy) {
  const Source s = Picture(320, 200);
  Destination d;
  Blit(0, 0, 319, 199, s, d);
  EXPECT_TRUE(std::equal(s.pixels.begin(), s.pixels.end(), d.screen()));
  EXPECT_TRUE(d.GuardsIntact());
}

TEST(StretchBlitTest, ExchangedCornersMirror) {
  const Source s = Picture(320, 200);
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    bool flipX, flipY;
  };
  const Case cases[] = {
      {"both ways", 319, 199, 0, 0, true, true},
      {"upside down", 0, 199, 319, 0, false, true},
      {"left to right", 319, 0, 0, 199, true, false},
  };
  for (const Case& c : cases) {
    Destination d;
    Blit(c.x1, c.y1, c.x2, c.y2, s, d);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(d.at(x, y), s.at(c.flipX ? 319 - x : x, c.flipY ? 199 - y : y))
            << c.name << " at (" << x << ", " << y << ")";
      }
    }
    EXPECT_TRUE(d.GuardsIntact()) << c.name;
  }
}

TEST(StretchBlitTest, DegenerateRectangles) {
  const Source s = Picture(320, 200);
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {"one column", 100, 10, 100, 150},
      {"one column, mirrored", 100, 150, 100, 10},
      {"one row", 5, 60, 300, 60},
      {"one row, mirrored", 300, 60, 5, 60},
      {"one pixel", 17, 23, 17, 23},
      {"one pixel in the last corner", 319, 199, 319, 199},
  };
  for (const Case& c : cases) {
    Destination d;
    Blit(c.x1, c.y1, c.x2, c.y2, s, d);
    ExpectCopy(d, s, c.x1, c.y1, c.x2, c.y2, c.name);
  }
  // Equal corners take the first column, row or byte.
  Destination d;
  Blit(100, 0, 100, 199, s, d);
  for (int y = 0; y < kHeight; ++y) EXPECT_EQ(d.at(100, y), s.at(0, y)) << y;
  Blit(0, 7, 319, 7, s, d);
  for (int x = 0; x < kWidth; ++x) EXPECT_EQ(d.at(x, 7), s.at(x, 0)) << x;
  Blit(17, 23, 17, 23, s, d);
  EXPECT_EQ(d.at(17, 23), s.pixels[0]);
}

TEST(StretchBlitTest, RectanglesOutsideWriteNothing) {
  const Source s = Picture(320, 200);
  const int cases[][4] = {
      {-10, 0, -1, 199},   {-1, 0, -10, 199},   {320, 0, 400, 199}, {400, 0, 320, 199},
      {0, -50, 319, -1},   {0, -1, 319, -50},   {0, 200, 319, 300}, {0, 300, 319, 200},
      {-32768, -32768, -1, -1}, {32767, 32767, 320, 200},
  };
  for (const auto& c : cases) {
    Destination d;
    Blit(c[0], c[1], c[2], c[3], s, d);
    EXPECT_TRUE(d.Unchanged()) << c[0] << ", " << c[1] << ", " << c[2] << ", " << c[3];
    EXPECT_TRUE(d.GuardsIntact());
  }
}

// Clipping removes pixels but never changes which source pixel a visible one shows.
TEST(StretchBlitTest, ClippedRectanglesKeepTheUnclippedMapping) {
  const Source s = Picture(320, 200);
  {
    Destination d;
    Blit(-160, -100, 479, 299, s, d);
    ExpectCopy(d, s, -160, -100, 479, 299, "(-160, -100)-(479, 299)");
    // Column 160 * 319 / 639 = 79.9 and row 100 * 199 / 399 = 49.9 of the scaled picture.
    EXPECT_EQ(d.at(0, 0), s.at(79, 49));
  }
  const int cases[][4] = {
      {479, 299, -160, -100}, {-5, 3, 200, 150},  {-300, -7, 10, 400},
      {310, 190, 900, 800},   {-1, -1, 320, 200}, {-32768, -32768, 32767, 32767},
  };
  for (const auto& c : cases) {
    Destination d;
    Blit(c[0], c[1], c[2], c[3], s, d);
    ExpectCopy(d, s, c[0], c[1], c[2], c[3],
               std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) +
                   ", " + std::to_string(c[3]));
  }
}

// Sources of other shapes, up to 65536 bytes, into random rectangles; wider or
// higher than 32768 pixels included.
TEST(StretchBlitTest, RandomRectanglesAndSources) {
  std::mt19937 rng(3);
  const int shapes[][2] = {{1, 1},    {7, 3},   {320, 200}, {256, 256}, {1, 65535},
                           {65535, 1}, {32769, 1}, {40000, 1}, {2, 32768}, {21845, 3}, {13, 5041}};
  std::uniform_int_distribution<int> corner(-700, 1000);
  for (const auto& shape : shapes) {
    const Source s = Picture(shape[0], shape[1], static_cast<uint32_t>(shape[0] * 7 + shape[1]));
    for (int n = 0; n < 40; ++n) {
      const int x1 = corner(rng), y1 = corner(rng), x2 = corner(rng), y2 = corner(rng);
      Destination d;
      Blit(x1, y1, x2, y2, s, d);
      ExpectCopy(d, s, x1, y1, x2, y2,
                 std::to_string(shape[0]) + " x " + std::to_string(shape[1]) + " into " +
                     std::to_string(x1) + ", " + std::to_string(y1) + ", " + std::to_string(x2) +
                     ", " + std::to_string(y2));
    }
  }
}

}  // namespace
