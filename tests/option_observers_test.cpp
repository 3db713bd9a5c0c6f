// --record and --stats on whole runs of the program.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/gif_reader.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

namespace {

// The program's output, standard output then standard error, and its exit code.
int RunUmbralux(const std::vector<std::string>& args, std::string* output) {
  const ProgramRun run = RunProgram(UMBRALUX_BINARY, args);
  *output = run.out + run.err;
  return run.status;
}

TEST(Record, HeadlessRunPlaysAtTheDisplaysPace) {
  const ScratchDir dir;
  const std::string path = dir.path() + "/run.gif";
  std::string output;
  ASSERT_EQ(RunUmbralux({"--display=headless", "--frames=140", "--record=" + path}, &output), 0) << output;

  GifFileData gif;
  std::string error;
  if (!ReadGifFile(path, gif, error)) GTEST_SKIP() << error;  // built without giflib
  // By default at 4:3 for browsers and viewers, which show pixels square.
  EXPECT_EQ(gif.width, 640);
  EXPECT_EQ(gif.height, 480);
  EXPECT_EQ(gif.loop_count, 0);
  ASSERT_GT(gif.images.size(), 50u);
  int total_cs = 0;
  for (const GifImageData& image : gif.images) {
    EXPECT_GE(image.delay_cs, 2);
    total_cs += image.delay_cs;
  }
  // The recording shows every refresh of graphics mode: the 16 steps of the fade-in,
  // the 140 frames and the 32 steps of the fade-out.
  const double expected_cs = (16 + 140 + 32) / 70.086 * 100.0;
  EXPECT_NEAR(total_cs, expected_cs, expected_cs * 0.05);
  // The fades change the colour table, so some images carry their own.
  int with_local_colours = 0;
  for (const GifImageData& image : gif.images) with_local_colours += !image.local_colours.empty();
  EXPECT_GT(with_local_colours, 10);
}

TEST(Record, AFileThatCannotBeWrittenLeavesTheRunAlone) {
  const ScratchDir dir;
  for (const std::string& path : {dir.Missing("x.gif"), std::string("/dev/full/x.gif")}) {
    SCOPED_TRACE(path);
    std::string output;
    EXPECT_EQ(RunUmbralux({"--display=headless", "--frames=5", "--record=" + path}, &output), 0)
        << output;
    EXPECT_NE(output.find("umbralux: "), std::string::npos) << output;
    EXPECT_NE(output.find("Contact Info:"), std::string::npos) << output;
  }
}

TEST(Stats, ReportNamesEveryStage) {
  std::string output;
  ASSERT_EQ(RunUmbralux({"--display=headless", "--frames=20", "--stats"}, &output), 0) << output;
  EXPECT_NE(output.find("frames: 20"), std::string::npos) << output;
  for (const char* stage : {"motion", "clear", "shadows", "dots", "faces", "marker", "present"}) {
    EXPECT_NE(output.find(stage), std::string::npos) << stage << "\n" << output;
  }
}

}  // namespace
