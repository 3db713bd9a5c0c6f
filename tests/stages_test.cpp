// --stages: the picture after each drawing stage of every frame.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "pc/machine.h"
#include "pc/state.h"
#include "support/machine_fixture.h"
#include "support/png_reader.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

namespace {

// The stage pictures of a frame, as the demo names its stages.
const std::vector<std::string> kPictures = {"01-clear", "02-marker", "03-shadows", "04-dots",
                                            "05-faces", "06-marker", "07-present"};

std::string Name(int frame, const std::string& picture) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06d-", frame);
  return name + picture + ".png";
}

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The colours of the pixels that `after` changed from `before`.
std::vector<uint8_t> Changed(const PngPicture& before, const PngPicture& after) {
  std::vector<uint8_t> colours;
  for (size_t i = 0; i < after.pixels.size(); ++i) {
    if (before.pixels[i] != after.pixels[i]) colours.push_back(after.pixels[i]);
  }
  return colours;
}

bool SamePalette(const PngPicture& a, const PngPicture& b) {
  return a.palette.size() == b.palette.size() &&
         std::equal(a.palette.begin(), a.palette.end(), b.palette.begin(), [](const png_color& x, const png_color& y) {
           return x.red == y.red && x.green == y.green && x.blue == y.blue;
         });
}

// Frames 99 and 100 are zoomed copies with the light behind the sphere, 101 is the
// first whole copy, and from 103 on the light passes in front of it.
TEST(Stages, EachStageAddsItsOwnPixelsAndTheLastPictureIsTheDumpedFrame) {
  const ScratchDir scratch;
  const std::string stages = scratch.path() + "/stages";
  const std::string dumps = scratch.path() + "/dumps";
  const int first = 99;
  const int frames = 34;
  const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--start=" + std::to_string(first),
                                                      "--frames=" + std::to_string(frames), "--stages=" + stages,
                                                      "--dump=" + dumps});
  ASSERT_EQ(run.status, 0) << run;
  std::vector<std::string> expected;
  for (int n = first; n < first + frames; ++n) {
    for (const std::string& picture : kPictures) expected.push_back(Name(n, picture));
  }
  ASSERT_EQ(Files(stages), expected);

  std::set<uint8_t> dot_colours;
  for (int j = 1; j <= 31; ++j) dot_colours.insert(static_cast<uint8_t>(255 - 4 * j));
  const std::set<uint8_t> marker_colours = {207, 231, 255};
  int marked_behind = 0;
  int marked_in_front = 0;
  int shadowed = 0;
  for (int n = first; n < first + frames; ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    std::vector<PngPicture> p;
    for (const std::string& picture : kPictures) {
      p.push_back(ReadPng(stages + "/" + Name(n, picture)));
      ASSERT_TRUE(p.back().ok) << picture;
    }
    char dumped[32];
    std::snprintf(dumped, sizeof dumped, "/frame-%06d.png", n);
    const PngPicture dump = ReadPng(dumps + dumped);
    ASSERT_TRUE(dump.ok);
    EXPECT_EQ(p[6].pixels, dump.pixels);
    for (const PngPicture& picture : p) EXPECT_TRUE(SamePalette(picture, dump));

    // The backdrop above the horizon, the floor below it.
    for (int y = 0; y < 200; ++y) {
      const uint8_t colour = y < 100 ? 0 : 128;
      const auto row = p[0].pixels.begin() + y * 320;
      ASSERT_TRUE(std::all_of(row, row + 320, [colour](uint8_t c) { return c == colour; })) << "row " << y;
    }
    // The marker is drawn once, either first or last: the other stage leaves its
    // picture as it found it.
    const std::vector<uint8_t> behind = Changed(p[0], p[1]);
    const std::vector<uint8_t> in_front = Changed(p[4], p[5]);
    EXPECT_NE(behind.empty(), in_front.empty());
    marked_behind += !behind.empty();
    marked_in_front += !in_front.empty();
    for (const std::vector<uint8_t>* marker : {&behind, &in_front}) {
      EXPECT_LE(marker->size(), 9u);
      for (const uint8_t c : *marker) EXPECT_TRUE(marker_colours.count(c)) << int(c);
    }
    // The shadow may fall below the picture.
    const std::vector<uint8_t> shadow = Changed(p[1], p[2]);
    shadowed += !shadow.empty();
    EXPECT_TRUE(std::all_of(shadow.begin(), shadow.end(), [](uint8_t c) { return c == 64; }));
    const std::vector<uint8_t> dots = Changed(p[2], p[3]);
    EXPECT_GT(dots.size(), 500u);
    for (const uint8_t c : dots) EXPECT_TRUE(dot_colours.count(c)) << int(c);
    EXPECT_GT(Changed(p[3], p[4]).size(), 2000u);
    // Frames 1 to 100 are copied into a rectangle that leaves row 0 as it was;
    // later ones whole.
    if (n <= 100) {
      EXPECT_NE(p[6].pixels, p[5].pixels);
      EXPECT_TRUE(std::all_of(p[6].pixels.begin(), p[6].pixels.begin() + 320, [](uint8_t c) { return c == 0; }));
    } else {
      EXPECT_EQ(p[6].pixels, p[5].pixels);
    }
  }
  EXPECT_GT(marked_behind, 0);
  EXPECT_GT(marked_in_front, 0);
  EXPECT_GT(shadowed, 0);
}

// A frame's making shown alone (--start=N --frames=1) is the same as in a run
// from the first frame, the zoomed copy and what is around it included.
TEST(Stages, AFrameAloneIsMadeAsInTheWholeRun) {
  const ScratchDir scratch;
  const std::string whole = scratch.path() + "/whole";
  const std::string alone = scratch.path() + "/alone";
  ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=50", "--stages=" + whole});
  ASSERT_EQ(run.status, 0) << run;
  run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--start=50", "--frames=1", "--stages=" + alone});
  ASSERT_EQ(run.status, 0) << run;
  std::vector<std::string> names;
  for (const std::string& picture : kPictures) names.push_back(Name(50, picture));
  ASSERT_EQ(Files(alone), names);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const PngPicture a = ReadPng(alone + "/" + name);
    const PngPicture w = ReadPng(whole + "/" + name);
    ASSERT_TRUE(a.ok && w.ok);
    EXPECT_EQ(a.pixels, w.pixels);
    EXPECT_TRUE(SamePalette(a, w));
  }
}

// A folder that cannot be made is said at once; the demo runs all the same, and
// only --strict makes that the exit code.
TEST(Stages, AFolderThatCannotBeMadeIsSaidAndTheRunGoesOn) {
  const ScratchDir scratch;
  const std::string file = scratch.path() + "/not-a-directory";
  std::fclose(std::fopen(file.c_str(), "w"));
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "without --strict");
    std::vector<std::string> args = {"--display=headless", "--frames=2", "--stages=" + file + "/stages"};
    if (strict) args.push_back("--strict");
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, args);
    EXPECT_EQ(run.status, strict ? 4 : 0) << run;
    EXPECT_NE(run.err.find("umbralux: cannot create the directory " + file + "/stages: "), std::string::npos) << run;
    EXPECT_NE(run.err.find("; no further stages are written"), std::string::npos) << run;
    EXPECT_NE(run.out.find("Contact Info:"), std::string::npos) << run;
  }
}

using StagesObserverTest = MachineTest;

// A stage's picture is its buffer as the next mark finds it; a stage that draws into
// no buffer has none, and a frame hook without marks writes nothing.
TEST_F(StagesObserverTest, APictureIsTakenWhenItsStageIsOver) {
  static const char* const kNames[] = {"think", "paint", "show"};
  const ScratchDir scratch;
  const std::string dir = scratch.path() + "/stages";
  StartMachineForTest({"umbralux", "--display=headless", "--stages=" + dir});
  DisarmRealFaults();
  SetConsoleCaptureForTest(true);
  NameStages(kNames);
  std::vector<uint8_t> buffer(kScreenBytes, 1);
  FrameHook(1);  // no marks: no pictures
  StageMark(0, nullptr);
  buffer[0] = 2;  // the first stage draws into no buffer
  StageMark(1, buffer.data());
  buffer[0] = 3;
  StageMark(2, FrameMemory());
  FrameMemory()[0] = 4;
  buffer[0] = 5;  // after its stage: not in the picture of the next frame either
  FrameHook(2);
  StageMark(1, buffer.data());
  StageMark(1, buffer.data());
  buffer[0] = 6;
  FrameHook(3);
  machine::EndFrameObservers();
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"frame-000002-01-paint.png", "frame-000002-02-show.png",
                                                  "frame-000003-01-paint.png", "frame-000003-02-paint.png"}));
  const struct {
    const char* name;
    uint8_t first_pixel;
  } pictures[] = {{"frame-000002-01-paint.png", 3},
                  {"frame-000002-02-show.png", 4},
                  {"frame-000003-01-paint.png", 5},
                  {"frame-000003-02-paint.png", 6}};
  for (const auto& picture : pictures) {
    const PngPicture read = ReadPng(dir + "/" + picture.name);
    ASSERT_TRUE(read.ok) << picture.name;
    EXPECT_EQ(read.pixels[0], picture.first_pixel) << picture.name;
  }
}

}  // namespace
