// --record, --dump and --stats on whole runs of the program.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "capture/formats.h"
#include "support/display_run.h"
#include "support/failing_allocations.h"
#include "support/gif_reader.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#include "support/video_reader.h"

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

// --- Recordings that cannot have what they need ------------------------------

constexpr int kFadeIn = 16;
constexpr int kFadeOut = 32;
constexpr const char* kExtensions[] = {".gif", ".mp4", ".webm", ".mkv", ".apng"};

bool IsGif(const std::string& path) { return path.size() > 4 && path.substr(path.size() - 4) == ".gif"; }

// The frames a recording holds as a reader finds them: GIF images or video frames;
// -1 (with the reason) when it does not decode, -2 when the build cannot read it.
int FramesIn(const std::string& path, std::string& error) {
  if (IsGif(path)) {
    GifFileData gif;
    if (!ReadGifFile(path, gif, error)) return error.find("not built") != std::string::npos ? -2 : -1;
    return static_cast<int>(gif.images.size());
  }
  if (!VideoReadable()) return -2;
  VideoFile video;
  if (!ReadVideo(path, video, error, false)) return -1;
  return static_cast<int>(video.frames.size());
}

// Where no thread can be started (a process limit of one, which the process itself
// uses up), the recording and the dump are made on the frame loop's own thread:
// the same complete files, and nothing said.
TEST(NoThreads, RecordingsAndDumpsAreMadeAllTheSame) {
  std::vector<std::string> outputs = {"--dump"};
  for (const char* extension : kExtensions) outputs.push_back(extension);
  const ScratchDir dir;
  // Written by the child, which may be nobody.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  constexpr int kFrames = 20;
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    const bool dump = output == "--dump";
    const std::string path = dir.path() + (dump ? "/frames" : "/run" + output);
    RunSettings settings;
    settings.unprivileged = true;
    settings.limits = {{RLIMIT_NPROC, {1, 1}}};
    const ProgramRun run = RunProgram(
        UMBRALUX_BINARY,
        {"--display=headless", "--frames=" + std::to_string(kFrames), (dump ? "--dump=" : "--record=") + path},
        settings);
    if (run.status == kCannotDropPrivileges || run.status == 127) {
      GTEST_SKIP() << "the program cannot be run as an unprivileged user here";
    }
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, "");
    if (dump) {
      int files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(path)) files += entry.is_regular_file();
      EXPECT_EQ(files, kFrames);
      continue;
    }
    std::string error;
    const int frames = FramesIn(path, error);
    if (frames == -2) continue;  // this format is not built in
    ASSERT_GE(frames, 0) << error;
    if (IsGif(path)) {
      EXPECT_GT(frames, (kFadeIn + kFrames + kFadeOut) / 3);
    } else {
      EXPECT_EQ(frames, kFadeIn + kFrames + kFadeOut);
    }
  }
}

// Stopped before its first refresh in graphics mode (at 0.01 Hz the first comes
// after 100 s), a recording holds nothing: no file is left, and a line says so.
TEST(Record, AStopBeforeTheFirstRefreshLeavesNoFileAndSaysSo) {
  for (const char* extension : kExtensions) {
    SCOPED_TRACE(extension);
    const ScratchDir dir;
    const std::string path = dir.path() + "/early" + extension;
    RunSettings settings;
    settings.while_running = [&, sent = false](pid_t pid) mutable {
      // Once the recording's file is there (made at start).
      if (!sent && access(path.c_str(), F_OK) == 0) {
        kill(pid, SIGTERM);
        sent = true;
      }
    };
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--hz=0.01", "--record=" + path}, settings);
    if (run.err.find("this build has no ") != std::string::npos) continue;
    EXPECT_EQ(run.status, 128 + SIGTERM) << run;
    EXPECT_NE(run.err.find("umbralux: the run ended before its first refresh in graphics mode, so nothing was "
                           "recorded; " + path + " is removed\n"),
              std::string::npos)
        << run;
    EXPECT_FALSE(std::filesystem::exists(path)) << run;
  }
}

// A recording whose start fails at any allocation of ours leaves no file; one that
// starts and is dropped before the run ends (the machine then could not start)
// takes its file with it.
TEST(Record, AStartThatFailsOrIsDroppedLeavesNoFile) {
  for (const char* extension : kExtensions) {
    SCOPED_TRACE(extension);
    const ScratchDir dir;
    RecordSettings settings;
    settings.refresh_hz = 70.086;
    settings.image_scale = 2;
    int64_t n = 1;
    for (;; ++n) {
      const std::string path = dir.path() + "/" + std::to_string(n) + extension;
      std::string error;
      error.reserve(1024);
      FailAllocation(n);
      std::unique_ptr<FrameObserver> observer = MakeRecordObserver(path, settings, error);
      const bool failed = AllocationFailed();
      FailAllocation(0);
      if (observer == nullptr && error.find("this build has no ") != std::string::npos) break;
      if (!failed) {
        ASSERT_NE(observer, nullptr) << error;
        EXPECT_TRUE(std::filesystem::exists(path));
        observer.reset();  // never ended
        EXPECT_FALSE(std::filesystem::exists(path)) << "a dropped recording's file is left";
        break;
      }
      SCOPED_TRACE("allocation " + std::to_string(n));
      if (observer != nullptr) continue;  // the failure was met and got over
      EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
      EXPECT_FALSE(std::filesystem::exists(path)) << error;
    }
    EXPECT_GT(n, 2) << "a recording starts without allocating";
  }
}

// Every --record is written, each by an encoder of its own: two of one format come
// out byte for byte the same, and one that cannot be made leaves the others alone.
TEST(Record, EveryFileGivenIsWritten) {
  const ScratchDir dir;
  const std::string first = dir.path() + "/first.apng", second = dir.path() + "/second.apng";
  const std::string lost = dir.Missing("lost.apng");
  std::string output;
  ASSERT_EQ(RunUmbralux({"--display=headless", "--frames=40", "--image-scale=0", "--record=" + first,
                         "--record=" + lost, "--record=" + second},
                        &output),
            0)
      << output;
  EXPECT_NE(output.find(lost), std::string::npos) << output;
  EXPECT_NE(output.find("that file is not recorded"), std::string::npos) << output;
  const std::string bytes = ReadFile(first);
  EXPECT_GT(bytes.size(), 1000u);
  EXPECT_TRUE(bytes == ReadFile(second)) << bytes.size() << " and " << ReadFile(second).size() << " bytes";
  EXPECT_FALSE(std::filesystem::exists(lost));
}

// Two lossless formats side by side hold the same pictures, refresh for refresh.
TEST(Record, RecordingsOfOneRunInTwoFormatsAgree) {
  const RecordingFormat* mkv = RecordingFormatOf("x.mkv");
  if (mkv == nullptr || !mkv->built_in || !VideoReadable()) GTEST_SKIP() << "built without FFmpeg's libraries";
  const ScratchDir dir;
  const std::string apng = dir.path() + "/run.apng", matroska = dir.path() + "/run.mkv";
  std::string output;
  ASSERT_EQ(RunUmbralux({"--display=headless", "--frames=30", "--image-scale=0", "--record=" + matroska,
                         "--record=" + apng},
                        &output),
            0)
      << output;
  VideoFile a, b;
  std::string error;
  ASSERT_TRUE(ReadVideo(apng, a, error)) << error;
  ASSERT_TRUE(ReadVideo(matroska, b, error)) << error;
  // The fade-in's 16 refreshes, the 30 frames and the fade-out's 32.
  ASSERT_EQ(a.frames.size(), 16u + 30u + 32u);
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t i = 0; i < a.frames.size(); ++i) {
    ASSERT_TRUE(a.frames[i].rgb == b.frames[i].rgb) << "frame " << i;
  }
}

// --record=- writes the recording into the pipe of standard output, in
// --record-format's format, and the exit screen goes to standard error: what comes
// through the pipe reads back as the same refreshes as a file of the same run
// (the same pictures where the format is lossless).
TEST(Record, StandardOutputCarriesTheRecordingThroughAPipe) {
  if (!VideoReadable()) GTEST_SKIP() << "built without FFmpeg's libraries: the recordings are not read back";
  for (const RecordingFormat& format : RecordingFormats()) {
    if (!format.built_in) continue;
    SCOPED_TRACE(std::string(format.name));
    const ScratchDir dir;
    const std::string file = dir.path() + "/file" + std::string(format.extension);
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=20", "--image-scale=0",
                                                        "--record=-", "--record-format=" + std::string(format.name),
                                                        "--record=" + file});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(run.err.find("Contact Info:"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Contact Info:"), std::string::npos);
    const std::string piped = dir.path() + "/piped" + std::string(format.extension);
    std::ofstream(piped, std::ios::binary) << run.out;
    VideoFile from_pipe, from_file;
    std::string error;
    ASSERT_TRUE(ReadVideo(file, from_file, error)) << error;
    ASSERT_TRUE(ReadVideo(piped, from_pipe, error)) << error;
    ASSERT_GT(from_file.frames.size(), 10u);
    ASSERT_EQ(from_pipe.frames.size(), from_file.frames.size());
    const bool lossless = format.default_quality < 0;
    for (size_t i = 0; i < from_file.frames.size(); ++i) {
      // (A stream of fragments keeps the encoder's delay before its first frame.)
      EXPECT_EQ(from_pipe.frames[i].pts - from_pipe.frames[0].pts, from_file.frames[i].pts - from_file.frames[0].pts)
          << "frame " << i;
      if (lossless) {
        ASSERT_TRUE(from_pipe.frames[i].rgb == from_file.frames[i].rgb) << "frame " << i;
      }
    }
  }
}

// A reader that cannot go back: ffprobe counts the frames as they come down the pipe.
TEST(Record, StandardOutputIntoFfprobe) {
  const RecordingFormat* mkv = RecordingFormatOf("x.mkv");
  if (mkv == nullptr || !mkv->built_in) GTEST_SKIP() << "built without FFmpeg's libraries";
  if (std::system("command -v ffprobe > /dev/null") != 0) GTEST_SKIP() << "ffprobe is not installed";
  const ProgramRun run = RunProgram(
      "sh", {"-c", std::string("\"$0\" --display=headless --frames=30 --record=- --record-format=mkv 2>/dev/null | ") +
                       "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 -",
             UMBRALUX_BINARY});
  ASSERT_EQ(run.status, 0) << run;
  // The fade-in's 16 refreshes, the 30 frames and the fade-out's 32.
  EXPECT_EQ(run.out, "78\n");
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
