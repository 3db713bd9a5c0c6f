// F12 screenshots: the next free name in a directory, claimed so that two takers
// never share one, and the picture written under it.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "capture/screenshot.h"
#include "support/scratch_dir.h"

namespace {

class ScreenshotNames : public testing::Test {
 protected:
  // Writes a single byte, so a later size of 1 shows that the file was not replaced.
  void Touch(const std::string& name) {
    const int fd = ::open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::write(fd, "x", 1);
    ::close(fd);
  }
  // Must stay declared before dir_, which is initialised from it; members are built in the order
  // of declaration.
  ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
};

// With 1 and 3 taken, the claims give 2, 4 and 5. A claimed name counts as taken at once, before a
// picture is written under it.
TEST_F(ScreenshotNames, CountsUpFromOneAndSkipsTakenNames) {
  Touch("umbralux-0001.png");
  Touch("umbralux-0003.png");
  ScreenshotTaker taker(dir_);
  std::string error;
  EXPECT_EQ(taker.ClaimNextName(error), dir_ + "/umbralux-0002.png");
  EXPECT_EQ(taker.ClaimNextName(error), dir_ + "/umbralux-0004.png");
  EXPECT_EQ(taker.ClaimNextName(error), dir_ + "/umbralux-0005.png");
  EXPECT_EQ(error, "");
  // The existing files are untouched.
  EXPECT_EQ(std::filesystem::file_size(dir_ + "/umbralux-0001.png"), 1u);
  EXPECT_EQ(std::filesystem::file_size(dir_ + "/umbralux-0003.png"), 1u);
}

TEST_F(ScreenshotNames, TwoTakersInOneDirectoryNeverShareAName) {
  ScreenshotTaker first(dir_), second(dir_);
  std::string error;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    names.push_back(first.ClaimNextName(error));
    names.push_back(second.ClaimNextName(error));
  }
  // Sorting brings equal names together for adjacent_find. The zero-padded numbers sort in numeric
  // order, so six different names ending at 0006 mean that no number was left out.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(names.back(), dir_ + "/umbralux-0006.png");
}

TEST_F(ScreenshotNames, TakeWritesAPngAndFailureIsReported) {
  uint8_t frame[64000] = {};
  uint8_t dac[768] = {};
  ScreenshotTaker taker(dir_);
  EXPECT_TRUE(taker.Take(frame, dac));
  EXPECT_GT(std::filesystem::file_size(dir_ + "/umbralux-0001.png"), 0u);
  EXPECT_EQ(taker.Report(), "");
  // Where it went, as a path that holds from anywhere.
  EXPECT_EQ(taker.SavedSummary(), "umbralux: screenshot saved as " + dir_ + "/umbralux-0001.png");
  // A second picture turns the summary from a single path into a count and a list.
  EXPECT_TRUE(taker.Take(frame, dac));
  EXPECT_EQ(taker.SavedSummary(), "umbralux: 2 screenshots saved: " + dir_ + "/umbralux-0001.png " + dir_ +
                                      "/umbralux-0002.png");

  // At 4:3: 640x480, the frame's pixels repeated.
  ScreenshotTaker wide(dir_ + "/");
  // Scale 2 means 320 * 2 by 240 * 2.
  wide.set_image_scale(2);
  frame[0] = 7;
  ASSERT_TRUE(wide.Take(frame, dac));
  const std::string wide_path = wide.saved().back();
  std::ifstream png(wide_path, std::ios::binary);
  // A PNG begins with an 8-byte signature, then the length and type of IHDR, 4 bytes each. Width
  // and height follow at 16 and 20, so 24 bytes are enough.
  std::string head(24, '\0');
  png.read(head.data(), 24);
  // Each char goes through uint8_t first, since a signed char would spread its sign into the upper
  // bits. Width 640 is stored as 00 00 02 80, whose last byte would be affected.
  const auto be32 = [&](int at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(head[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(head[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(head[at + 2])) << 8) | static_cast<uint8_t>(head[at + 3]);
  };
  EXPECT_EQ(be32(16), 640u);  // IHDR width and height
  EXPECT_EQ(be32(20), 480u);

  // The directory does not exist, so Take returns false and the reason is kept for Report.
  ScreenshotTaker nowhere(dir_ + "/missing");
  EXPECT_FALSE(nowhere.Take(frame, dac));
  EXPECT_EQ(nowhere.SavedSummary(), "");
  // rfind from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(nowhere.Report().rfind("umbralux: screenshot not saved: ", 0), 0u) << nowhere.Report();
  EXPECT_NE(nowhere.Report().find("umbralux-0001.png"), std::string::npos) << nowhere.Report();
  EXPECT_FALSE(nowhere.Take(frame, dac));
  EXPECT_NE(nowhere.Report().find('\n'), std::string::npos) << "each failure on its own line";
}

}  // namespace
