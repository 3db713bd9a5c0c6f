// The frame at 4:3 for square-pixel viewers: 320N x 240N by repeating pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "capture/capture.h"

namespace {

// Each row and column of the frame its own colour pattern, so that a row or
// column taken from the wrong place shows.
std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> frame(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) frame[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13);
  return frame;
}

TEST(ScaleFrameTo4By3, RepeatsPixelsAcrossAndRowsDownUnevenlyWhereNeeded) {
  const std::vector<uint8_t> frame = Pattern();
  struct Case {
    int scale;
    int width, height;
    int fewest_copies, most_copies;  // of one frame row
  };
  const Case cases[] = {
      {1, 320, 240, 1, 2},  // 1.2 rows each: four rows once, the fifth twice
      {2, 640, 480, 2, 3},  // 2.4
      {3, 960, 720, 3, 4},  // 3.6
      {5, 1600, 1200, 6, 6},  // 6: even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ScaledFrame out;
    ScaleFrameTo4By3(frame.data(), c.scale, out);
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    ASSERT_EQ(out.pixels.size(), static_cast<size_t>(c.width) * c.height);
    std::vector<int> copies(200, 0);
    int last_source = -1;
    for (int y = 0; y < out.height; ++y) {
      // Rows come in order, none skipped.
      const int source = y * 200 / out.height;
      ASSERT_TRUE(source == last_source || source == last_source + 1) << "row " << y;
      last_source = source;
      ++copies[source];
      for (int x = 0; x < out.width; ++x) {
        ASSERT_EQ(out.pixels[static_cast<size_t>(y) * out.width + x], frame[source * 320 + x / c.scale])
            << "pixel " << x << ", " << y;
      }
    }
    EXPECT_EQ(*std::min_element(copies.begin(), copies.end()), c.fewest_copies);
    EXPECT_EQ(*std::max_element(copies.begin(), copies.end()), c.most_copies);
  }
}

TEST(ScaleFrameTo4By3, ZeroLeavesTheFrameAsItIs) {
  const std::vector<uint8_t> frame = Pattern();
  ScaledFrame out;
  ScaleFrameTo4By3(frame.data(), 0, out);
  EXPECT_EQ(out.width, 320);
  EXPECT_EQ(out.height, 200);
  EXPECT_EQ(out.pixels, frame);
}

}  // namespace
