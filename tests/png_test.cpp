#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "pc/pc.h"
#include "support/png_reader.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class WriteIndexedPngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 64000; ++i) frame_[i] = static_cast<uint8_t>((i * 7 + i / 320) & 0xFF);
    for (int i = 0; i < 256; ++i) {
      dac_[3 * i] = static_cast<uint8_t>(i % 64);
      dac_[3 * i + 1] = static_cast<uint8_t>((i + 21) % 64);
      dac_[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
    }
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
  uint8_t frame_[64000];
  uint8_t dac_[768];
};

// Ends the process with 0 when the write fails under the file size limit.
[[noreturn]] void WriteWithFileSizeLimit(const fs::path& path, rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  static uint8_t frame[64000], dac[768];
  for (int i = 0; i < 64000; ++i) frame[i] = static_cast<uint8_t>(i * 13);
  std::_Exit(WriteIndexedPng(path, frame, dac) ? 1 : 0);
}

// The design's expansion of six-bit DAC values to eight bits.
uint8_t Expand(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

TEST_F(WriteIndexedPngTest, WritesAnIndexedPictureWithTheExpandedColourTable) {
  const fs::path path = dir_ / "frame-000001.png";
  ASSERT_TRUE(WriteIndexedPng(path, frame_, dac_));

  PngPicture pic = ReadPng(path);
  ASSERT_TRUE(pic.ok);
  EXPECT_EQ(pic.width, 320u);
  EXPECT_EQ(pic.height, 200u);
  EXPECT_EQ(pic.bit_depth, 8);
  EXPECT_EQ(pic.color_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(0, std::memcmp(pic.pixels.data(), frame_, 64000));
  ASSERT_EQ(pic.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pic.palette[i].red, Expand(dac_[3 * i]));
    EXPECT_EQ(pic.palette[i].green, Expand(dac_[3 * i + 1]));
    EXPECT_EQ(pic.palette[i].blue, Expand(dac_[3 * i + 2]));
  }
  // The ends of the scale map to the ends of the scale.
  EXPECT_EQ(pic.palette[0].red, 0);     // DAC 0
  EXPECT_EQ(pic.palette[63].red, 255);  // DAC 63
  EXPECT_EQ(pic.palette[32].red, 130);  // DAC 32
  EXPECT_EQ(pic.palette[1].red, 4);     // DAC 1
  EXPECT_EQ(Entries(), std::vector<std::string>{"frame-000001.png"});
}

TEST_F(WriteIndexedPngTest, ReplacesAnExistingPictureWhole) {
  const fs::path path = dir_ / "shot.png";
  ASSERT_TRUE(WriteIndexedPng(path, frame_, dac_));
  std::memset(frame_, 0xAB, sizeof frame_);
  ASSERT_TRUE(WriteIndexedPng(path, frame_, dac_));
  PngPicture pic = ReadPng(path);
  ASSERT_TRUE(pic.ok);
  EXPECT_EQ(0, std::memcmp(pic.pixels.data(), frame_, 64000));
  EXPECT_EQ(Entries(), std::vector<std::string>{"shot.png"});
}

TEST_F(WriteIndexedPngTest, FailsWithoutLeavingAFileBehind) {
  EXPECT_FALSE(WriteIndexedPng((dir_ / "missing" / "a.png").string(), frame_, dac_));
  EXPECT_FALSE(WriteIndexedPng("", frame_, dac_));
  EXPECT_FALSE(WriteIndexedPng((dir_ / "b.png").string(), nullptr, dac_));
  EXPECT_FALSE(WriteIndexedPng((dir_ / "c.png").string(), frame_, nullptr));
  // A directory where the picture should go cannot be replaced.
  fs::create_directory(dir_ / "taken.png");
  EXPECT_FALSE(WriteIndexedPng((dir_ / "taken.png").string(), frame_, dac_));
  EXPECT_EQ(Entries(), std::vector<std::string>{"taken.png"});
  EXPECT_TRUE(fs::is_empty(dir_ / "taken.png"));
}

TEST_F(WriteIndexedPngTest, AWriteThatFailsHalfwayLeavesNoFileAndKeepsTheOldOne) {
  const fs::path path = dir_ / "shot.png";
  ASSERT_TRUE(WriteIndexedPng(path, frame_, dac_));
  const auto old_size = fs::file_size(path);
  // In a child whose files may not grow past 200 bytes, every write of a new
  // picture fails partway.
  EXPECT_EXIT(WriteWithFileSizeLimit(path, 200), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"shot.png"});
  EXPECT_EQ(fs::file_size(path), old_size);
  EXPECT_TRUE(ReadPng(path).ok);
}

// Every picture is shown on a 4:3 screen, so its pHYs chunk gives the shape of a
// pixel there: a viewer that honours it shows the sphere round.
TEST_F(WriteIndexedPngTest, CarriesThePixelShapeOfA4By3Screen) {
  struct Case {
    int width, height;
    png_uint_32 per_unit_x, per_unit_y;
  };
  const Case cases[] = {
      {320, 200, 6, 5},    // the graphics frame: pixels 5:6, taller than wide
      {720, 400, 27, 20},  // the text screen's 9x16 cells
      {640, 480, 1, 1},    // a picture already scaled to 4:3 has square pixels
      {1280, 800, 6, 5},
  };
  std::vector<uint8_t> pixels(1280 * 800, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const fs::path path = dir_ / "shape.png";
    ASSERT_TRUE(WriteIndexedPng(path, pixels.data(), c.width, c.height, dac_, 256));
    const PngPicture pic = ReadPng(path);
    EXPECT_EQ(pic.width, static_cast<png_uint_32>(c.width));
    EXPECT_EQ(pic.per_unit_x, c.per_unit_x);
    EXPECT_EQ(pic.per_unit_y, c.per_unit_y);
    EXPECT_EQ(pic.unit, PNG_RESOLUTION_UNKNOWN);
  }
}

}  // namespace
