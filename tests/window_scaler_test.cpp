// The window's sharp 4:3 scaling: letterboxing, whole-factor blow-up, blends only
// where two pixels meet, and rewriting only rows that changed.
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "host/window/window_scaler.h"

namespace {

TEST(Letterbox, LargestCentredFourByThree) {
  struct Case {
    int width, height;
    ScaleRect rect;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},
      {1280, 1024, {0, 32, 1280, 960}},   // too tall: bands above and below
      {1000, 500, {167, 0, 666, 500}},    // too wide: bands left and right
      {1920, 1080, {240, 0, 1440, 1080}},
      {1, 1, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Letterbox(c.width, c.height), c.rect) << c.width << "x" << c.height;
  }
}

TEST(BlendPixels, MixesEachChannelOnItsOwn) {
  EXPECT_EQ(BlendPixels(0x00000000u, 0xFFFFFFFFu, 0), 0x00000000u);
  EXPECT_EQ(BlendPixels(0x00000000u, 0xFFFFFFFFu, 128), 0x7F7F7F7Fu);
  EXPECT_EQ(BlendPixels(0x12345678u, 0x12345678u, 77), 0x12345678u);
  // Full channels do not carry into their neighbours.
  EXPECT_EQ(BlendPixels(0xFF00FF00u, 0x00FF00FFu, 64), 0xBF3FBF3Fu);
}

class Scaling : public testing::Test {
 protected:
  void SetUp() override {
    // Neighbouring pixels differ, so every output pixel tells where it came from.
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) frame_[y * 320 + x] = static_cast<uint8_t>((x + 2 * y) & 0xFF);
    }
    for (int i = 0; i < 256; ++i) {
      colours_[i] = 0xFF000000u | static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(255 - i) << 8 |
                    static_cast<uint32_t>((i * 5) & 0xFF);
    }
  }

  std::vector<uint32_t> Run(int width, int height, bool everything = true) {
    if (scaler_.width() != width || scaler_.height() != height) {
      scaler_.Resize(width, height);
      out_.assign(static_cast<size_t>(width) * height, 0xDEADBEEFu);
    }
    rows_ = scaler_.Scale(frame_, colours_, out_.data(), width * 4, everything);
    return out_;
  }

  uint32_t Source(int x, int y) const { return colours_[frame_[y * 320 + x]]; }

  SharpScaler scaler_;
  uint8_t frame_[64000];
  uint32_t colours_[256];
  std::vector<uint32_t> out_;
  SharpScaler::Rows rows_;
};

TEST_F(Scaling, WholeMultiplesAreNearestBlocks) {
  // 960 x 600 is exactly 3 x 3 per pixel: nothing is blended.
  const std::vector<uint32_t> out = Run(960, 600);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 960; ++x) {
      ASSERT_EQ(out[y * 960 + x], Source(x / 3, y / 3)) << x << "," << y;
    }
  }
  EXPECT_EQ(scaler_.prescale_x(), 3);
  EXPECT_EQ(scaler_.prescale_y(), 3);
}

TEST_F(Scaling, FourByThreeBlendsOnlyNeighboursWhereTheyMeet) {
  // 960 x 720: columns are whole (3 each), rows are 3.6 each. A row is either one
  // source row or a mix of two neighbouring ones, and each source row has at
  // least three pure rows of its own, in order.
  const std::vector<uint32_t> out = Run(960, 720);
  EXPECT_EQ(scaler_.prescale_x(), 3);
  EXPECT_EQ(scaler_.prescale_y(), 4);
  std::vector<int> pure_rows(200, 0);
  int last_source = 0;
  int mixed = 0;
  for (int y = 0; y < 720; ++y) {
    int source = -1;
    for (int s = std::max(0, last_source - 1); s < 200 && source < 0; ++s) {
      bool match = true;
      for (int x = 0; x < 960 && match; ++x) match = out[y * 960 + x] == Source(x / 3, s);
      if (match) source = s;
    }
    if (source >= 0) {
      EXPECT_GE(source, last_source) << "row " << y << " goes back";
      ++pure_rows[source];
      last_source = source;
      continue;
    }
    // A mix of the row above and the row below: sampled smoothly at the row's
    // centre in the 4x taller prescaled picture, where it falls between the last
    // prescaled row of one source row and the first of the next.
    ++mixed;
    ASSERT_LT(last_source + 1, 200) << "row " << y;
    const double centre = (y + 0.5) * 800.0 / 720.0 - 0.5;
    const double towards_next = centre - std::floor(centre);
    EXPECT_EQ(static_cast<int>(std::floor(centre)) / 4, last_source) << "row " << y;
    for (int x = 0; x < 960; ++x) {
      const uint32_t a = Source(x / 3, last_source), b = Source(x / 3, last_source + 1);
      const uint32_t c = out[y * 960 + x];
      for (int shift = 0; shift < 32; shift += 8) {
        const double expected = ((a >> shift) & 0xFF) * (1 - towards_next) + ((b >> shift) & 0xFF) * towards_next;
        ASSERT_NEAR(static_cast<double>((c >> shift) & 0xFF), expected, 1.5)
            << "row " << y << " column " << x << " channel " << shift / 8;
      }
    }
  }
  for (int s = 0; s < 200; ++s) EXPECT_GE(pure_rows[s], 2) << "source row " << s;
  EXPECT_LT(mixed, 200);
  EXPECT_GT(mixed, 0);
}

TEST_F(Scaling, UnevenWidthMixesOnlyNeighbouringColumns) {
  // 1000 x 750: four prescaled columns per pixel shrunk to 3.125.
  const std::vector<uint32_t> out = Run(1000, 750);
  const int y = 0;  // the first output row is pure source row 0
  std::set<int> used;
  for (int x = 0; x < 1000; ++x) {
    const uint32_t c = out[y * 1000 + x];
    const int nearest = x * 320 / 1000;
    bool found = false;
    for (int s = std::max(0, nearest - 1); s <= std::min(319, nearest + 1) && !found; ++s) {
      if (c == Source(s, 0)) {
        used.insert(s);
        found = true;
      }
    }
    // Otherwise a mix of two neighbours.
    for (int s = std::max(0, nearest - 1); s <= std::min(318, nearest) && !found; ++s) {
      bool mix = true;
      const uint32_t a = Source(s, 0), b = Source(s + 1, 0);
      for (int shift = 0; shift < 32 && mix; shift += 8) {
        const int lo = std::min((a >> shift) & 0xFF, (b >> shift) & 0xFF);
        const int hi = std::max((a >> shift) & 0xFF, (b >> shift) & 0xFF);
        const int v = (c >> shift) & 0xFF;
        mix = v >= lo && v <= hi;
      }
      found = mix;
    }
    EXPECT_TRUE(found) << "column " << x;
  }
  EXPECT_EQ(used.size(), 320u) << "every source column shows";
}

TEST_F(Scaling, OnlyRowsWhoseSourceChangedAreRewritten) {
  Run(960, 720);
  // Poison the output; an unchanged frame must leave it alone.
  std::fill(out_.begin(), out_.end(), 0x01020304u);
  Run(960, 720, false);
  EXPECT_EQ(rows_.first, rows_.last);
  EXPECT_EQ(out_[0], 0x01020304u);

  // One pixel of source row 100 changes: only the output rows that show row 100
  // (pure or mixed) are written, and they hold the new colour.
  frame_[100 * 320 + 5] ^= 0x80;
  Run(960, 720, false);
  EXPECT_GE(rows_.first, 355);
  EXPECT_LE(rows_.last, 366);
  EXPECT_LT(rows_.first, rows_.last);
  for (int y = 0; y < 720; ++y) {
    const bool written = y >= rows_.first && y < rows_.last;
    EXPECT_EQ(out_[y * 960 + 600] != 0x01020304u, written) << "row " << y;
  }
  EXPECT_EQ(out_[362 * 960 + 15], Source(5, 100));

  // A colour change rewrites everything.
  colours_[7] ^= 0x00FFFFFFu;
  Run(960, 720, false);
  EXPECT_EQ(rows_.first, 0);
  EXPECT_EQ(rows_.last, 720);
}

// The text screen's 720 x 400 picture through the same scaler: whole factors are
// nearest blocks of the right source pixels, and a change in the last source row
// (beyond the graphics frame's 200) is seen and rewritten.
TEST(TextPictureScaling, WholeFactorsAndChangesUseTheWholeSource) {
  constexpr int kWidth = 720, kHeight = 400;
  std::vector<uint8_t> picture(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) picture[y * kWidth + x] = static_cast<uint8_t>((x * 7 + y * 3) % 16);
  }
  uint32_t colours[256] = {};
  for (int i = 0; i < 16; ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x0F0D0B);
  SharpScaler scaler(kWidth, kHeight);
  scaler.Resize(1440, 1080);
  EXPECT_EQ(scaler.prescale_x(), 2);
  EXPECT_EQ(scaler.prescale_y(), 3);
  std::vector<uint32_t> out(1440 * 1080, 0);
  scaler.Scale(picture.data(), colours, out.data(), 1440 * 4, true);
  // Across, exactly two target columns per source column; down, the first target
  // row is source row 0 and the last source row 399.
  for (int x = 0; x < 1440; ++x) {
    ASSERT_EQ(out[x], colours[picture[x / 2]]) << "column " << x;
    ASSERT_EQ(out[1079 * 1440 + x], colours[picture[399 * kWidth + x / 2]]) << "column " << x;
  }
  picture[399 * kWidth + 700] ^= 1;
  std::fill(out.begin(), out.end(), 0x01020304u);
  const SharpScaler::Rows rows = scaler.Scale(picture.data(), colours, out.data(), 1440 * 4, false);
  EXPECT_GE(rows.first, 1075);
  EXPECT_EQ(rows.last, 1080);
  EXPECT_EQ(out[1079 * 1440 + 1400], colours[picture[399 * kWidth + 700]]);
  EXPECT_EQ(out[0], 0x01020304u);
}

}  // namespace
