// --dump: every presented frame as a PNG in a new directory.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"
#include "support/scratch_dir.h"

namespace {

class DumpTest : public MachineTest {
 protected:
  ScratchDir scratch_;
  const std::string root_ = scratch_.path();
};

TEST_F(DumpTest, DumpWritesEachPresentedFrameIntoANewDirectory) {
  const std::string dir = root_ + "/frames/deeper";
  StartMachineForTest({"umbralux", "--display=headless", "--dump=" + dir});
  DisarmRealFaults();
  SetConsoleCaptureForTest(true);
  FrameHook(1);
  FrameHook(2);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/frame-000001.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/frame-000002.png"));
  EXPECT_GT(std::filesystem::file_size(dir + "/frame-000001.png"), 0u);
}

TEST_F(DumpTest, DumpFailureIsReportedOnceAndTheRunGoesOn) {
  const std::string file = root_ + "/not-a-directory";
  std::fclose(std::fopen(file.c_str(), "w"));
  StartMachineForTest({"umbralux", "--display=headless", "--dump=" + file + "/frames"});
  DisarmRealFaults();
  SetConsoleCaptureForTest(true);
  ::testing::internal::CaptureStderr();
  FrameHook(1);
  FrameHook(2);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("umbralux: "), std::string::npos);
  EXPECT_EQ(said.find("umbralux: "), said.rfind("umbralux: ")) << said;
}

}  // namespace
