// --record to videos on whole runs of the program, read back through FFmpeg's
// libraries: the frame count and times, the shape, and the pixels against the
// frames --dump writes in the same run.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "support/png_reader.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#include "support/video_reader.h"

namespace {

constexpr int kFadeIn = 16;
constexpr int kFadeOut = 32;

#define REQUIRE_VIDEO()                                                        \
  do {                                                                         \
    if (!VideoReadable()) GTEST_SKIP() << "built without FFmpeg's libraries"; \
  } while (0)

// Dumped frame n as the recorder shows it: through its colour table, at 4:3.
std::vector<uint8_t> DumpedRgb(const std::string& dir, int n, int scale, int& width, int& height) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06d.png", n);
  const PngPicture png = ReadPng(dir + name);
  EXPECT_TRUE(png.ok) << dir + name;
  if (!png.ok) return {};
  ScaledFrame scaled;
  ScaleFrameTo4By3(png.pixels.data(), scale, scaled);
  width = scaled.width;
  height = scaled.height;
  std::vector<uint8_t> rgb(scaled.pixels.size() * 3);
  for (size_t i = 0; i < scaled.pixels.size(); ++i) {
    const png_color& c = png.palette[scaled.pixels[i]];
    rgb[3 * i] = c.red;
    rgb[3 * i + 1] = c.green;
    rgb[3 * i + 2] = c.blue;
  }
  return rgb;
}

// The peak signal-to-noise ratio of the luma (BT.601 weights) of two RGB pictures.
double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i + 2 < a.size(); i += 3) {
    const double ya = 0.299 * a[i] + 0.587 * a[i + 1] + 0.114 * a[i + 2];
    const double yb = 0.299 * b[i] + 0.587 * b[i + 1] + 0.114 * b[i + 2];
    sum += (ya - yb) * (ya - yb);
  }
  const double mse = sum / static_cast<double>(a.size() / 3);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Frame k of a recording at `fps_num`/`fps_den` frames a second is shown at
// k x fps_den/fps_num s: each frame's time within one tick of the time base.
void ExpectFrameTimes(const VideoFile& video, int64_t fps_num, int64_t fps_den) {
  ASSERT_GT(video.time_base_num, 0);
  const int64_t tn = video.time_base_num, td = video.time_base_den;
  int off = 0;
  for (size_t k = 0; k < video.frames.size(); ++k) {
    // |pts x tn/td - k x fps_den/fps_num| <= tn/td, in whole numbers.
    const int64_t shown = video.frames[k].pts * tn * fps_num;
    const int64_t due = static_cast<int64_t>(k) * fps_den * td;
    if (std::llabs(shown - due) > tn * fps_num && off++ < 5) {  // the first few
      ADD_FAILURE() << "frame " << k << " at " << video.frames[k].pts << " x " << tn << "/" << td
                    << " s, due at " << k << " x " << fps_den << "/" << fps_num << " s";
    }
  }
}

uint32_t Be32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// The chunks of a PNG file, in order.
struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
};
std::vector<PngChunk> PngChunks(const std::string& path) {
  std::vector<PngChunk> chunks;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return chunks;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = Be32(&bytes[at]);
    if (at + 12 + length > bytes.size()) break;
    chunks.push_back({std::string(bytes.begin() + at + 4, bytes.begin() + at + 8),
                      std::vector<uint8_t>(bytes.begin() + at + 8, bytes.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

// The delays of an animated PNG's frames (numerator, denominator), read from its
// fcTL chunks: FFmpeg's reader rounds each to its own time base of 1/100000 s, so
// the file's own times are checked here.
std::vector<std::pair<int, int>> ApngDelays(const std::string& path) {
  std::vector<std::pair<int, int>> delays;
  for (const PngChunk& chunk : PngChunks(path)) {
    if (chunk.type == "fcTL" && chunk.data.size() == 26) {
      delays.emplace_back((chunk.data[20] << 8) | chunk.data[21], (chunk.data[22] << 8) | chunk.data[23]);
    }
  }
  return delays;
}

std::pair<uint32_t, uint32_t> ApngPixelsPerUnit(const std::string& path) {
  for (const PngChunk& chunk : PngChunks(path)) {
    if (chunk.type == "pHYs" && chunk.data.size() == 9) return {Be32(&chunk.data[0]), Be32(&chunk.data[4])};
  }
  return {0, 0};
}

// Frame k at k x 500/35043 s in an animated PNG: every delay exactly 500/35043.
void ExpectApngTimes(const std::string& path, size_t frames) {
  const std::vector<std::pair<int, int>> delays = ApngDelays(path);
  EXPECT_EQ(delays.size(), frames);
  for (size_t k = 0; k < delays.size(); ++k) {
    ASSERT_EQ(delays[k], std::make_pair(500, 35043)) << "frame " << k;
  }
}

struct Format {
  const char* extension;
  const char* codec;
  bool lossless;
};
const Format kFormats[] = {
    {".mp4", "h264", false}, {".webm", "vp9", false}, {".mkv", "ffv1", true}, {".apng", "apng", true}};

// Dumped frame n is on the display from refresh kFadeIn + n on (the presentation
// after the fade-in's last refresh shows frame 1).
constexpr int kFirstFrameRefresh = kFadeIn + 1;

TEST(VideoRecord, EveryRefreshExactlyTimedAndTheDumpedFramesInOrder) {
  REQUIRE_VIDEO();
  constexpr int kFrames = 40;
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    const ScratchDir dir;
    const std::string path = dir.path() + "/run" + format.extension;
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=" + std::to_string(kFrames),
                                                        "--record=" + path, "--dump=" + dir.path() + "/frames"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err.find("umbralux:"), std::string::npos) << run;
    VideoFile video;
    std::string error;
    ASSERT_TRUE(ReadVideo(path, video, error)) << error;
    EXPECT_EQ(video.codec, format.codec);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    ASSERT_EQ(video.frames.size(), static_cast<size_t>(kFadeIn + kFrames + kFadeOut));
    if (video.codec == "apng") {
      ExpectApngTimes(path, video.frames.size());
    } else {
      ExpectFrameTimes(video, 35043, 500);
    }

    double worst = 99;
    for (int n = 1; n <= kFrames; ++n) {
      int width = 0, height = 0;
      const std::vector<uint8_t> want = DumpedRgb(dir.path() + "/frames", n, 2, width, height);
      const std::vector<uint8_t>& got = video.frames[kFirstFrameRefresh + n - 1].rgb;
      ASSERT_EQ(got.size(), want.size());
      if (format.lossless) {
        ASSERT_TRUE(got == want) << "frame " << n;
      } else {
        worst = std::min(worst, LumaPsnr(got, want));
      }
    }
    if (!format.lossless) {
      EXPECT_GE(worst, 40.0) << "the worst frame's luma PSNR";
    }
  }
}

}  // namespace

namespace {

// Without a scale the frames stay 320x200 and the file says the pixels are 5:6,
// so that players show the picture at 4:3; the lossless ones hold the frames as
// they are.
TEST(VideoRecord, TheFrameAsItIsWithItsPixelShape) {
  REQUIRE_VIDEO();
  constexpr int kFrames = 8;
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    const ScratchDir dir;
    const std::string path = dir.path() + "/run" + format.extension;
    const ProgramRun run =
        RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=" + std::to_string(kFrames), "--image-scale=0",
                                     "--record=" + path, "--dump=" + dir.path() + "/frames"});
    ASSERT_EQ(run.status, 0) << run;
    VideoFile video;
    std::string error;
    ASSERT_TRUE(ReadVideo(path, video, error)) << error;
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 200);
    if (video.codec == "apng") {
      // pHYs as in the dumped PNGs: 6 pixels per unit across, 5 down. (FFmpeg's
      // reader takes these terms for the ratio itself, the other way round.)
      EXPECT_EQ(ApngPixelsPerUnit(path), std::make_pair(6u, 5u));
    } else if (video.codec == "vp9") {
      // WebM says the shape as a display width in whole pixels: 267 for 320x200.
      EXPECT_NEAR(static_cast<double>(video.sar_num) / video.sar_den, 5.0 / 6.0, 0.002)
          << video.sar_num << ":" << video.sar_den;
    } else {
      EXPECT_EQ(video.sar_num * 6, video.sar_den * 5) << video.sar_num << ":" << video.sar_den;
    }
    ASSERT_EQ(video.frames.size(), static_cast<size_t>(kFadeIn + kFrames + kFadeOut));
    if (!format.lossless) continue;
    for (int n = 1; n <= kFrames; ++n) {
      int width = 0, height = 0;
      const std::vector<uint8_t> want = DumpedRgb(dir.path() + "/frames", n, 0, width, height);
      ASSERT_TRUE(video.frames[kFirstFrameRefresh + n - 1].rgb == want) << "frame " << n;
    }
  }
}

// At --record-fps=R frame j is at j/R s and shows the refresh on the display then:
// refresh floor(j x 70.086 / R) of the same run recorded at every refresh.
TEST(VideoRecord, AtAnotherRateEachFrameShowsTheRefreshOnTheDisplay) {
  REQUIRE_VIDEO();
  const ScratchDir dir;
  const std::string every = dir.path() + "/every.mkv";
  ASSERT_EQ(RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=30", "--record=" + every}).status, 0);
  VideoFile reference;
  std::string error;
  ASSERT_TRUE(ReadVideo(every, reference, error)) << error;
  const int64_t refreshes = static_cast<int64_t>(reference.frames.size());
  for (const int fps : {60, 50, 24}) {
    SCOPED_TRACE(fps);
    const std::string path = dir.path() + "/at" + std::to_string(fps) + ".mkv";
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=30", "--record=" + path,
                                                        "--record-fps=" + std::to_string(fps)});
    ASSERT_EQ(run.status, 0) << run;
    VideoFile video;
    ASSERT_TRUE(ReadVideo(path, video, error)) << error;
    // Frames j with j / fps within the run's refreshes: j x 35043 < refreshes x 500 x fps.
    const int64_t expected = (refreshes * 500 * fps + 35042) / 35043;
    ASSERT_EQ(static_cast<int64_t>(video.frames.size()), expected);
    ExpectFrameTimes(video, fps, 1);
    for (size_t j = 0; j < video.frames.size(); ++j) {
      const int64_t shown = static_cast<int64_t>(j) * 35043 / (500 * fps);
      ASSERT_TRUE(video.frames[j].rgb == reference.frames[shown].rgb) << "frame " << j << ", refresh " << shown;
    }
  }
}

// A run ended by a signal finishes its recording as any other ending does: the file
// plays to its last frame, every one at its time.
TEST(VideoRecord, ASignalEndsTheRecordingWhole) {
  REQUIRE_VIDEO();
  for (const char* extension : {".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    const ScratchDir dir;
    const std::string path = dir.path() + "/run" + extension;
    RunSettings settings;
    settings.while_running = [&, sent = false](pid_t pid) mutable {
      struct stat st {};
      // Once the recording has grown past its first frames.
      if (!sent && stat(path.c_str(), &st) == 0 && st.st_size > 200000) {
        kill(pid, SIGTERM);
        sent = true;
      }
    };
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--record=" + path}, settings);
    EXPECT_EQ(run.signal, 0) << run;
    VideoFile video;
    std::string error;
    ASSERT_TRUE(ReadVideo(path, video, error, false)) << error;
    EXPECT_GT(video.frames.size(), static_cast<size_t>(kFadeIn + 1));
    ExpectFrameTimes(video, 35043, 500);
  }
}

}  // namespace

namespace {

// The top-level boxes of an MP4 file, in order ("ftyp", "moov", ...).
std::vector<std::string> TopLevelBoxes(const std::string& path) {
  std::vector<std::string> boxes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return boxes;
  for (;;) {
    uint8_t head[16];
    if (std::fread(head, 1, 8, file) != 8) break;
    uint64_t size = (uint64_t{head[0]} << 24) | (uint64_t{head[1]} << 16) | (uint64_t{head[2]} << 8) | head[3];
    boxes.emplace_back(reinterpret_cast<const char*>(head + 4), 4);
    uint64_t header = 8;
    if (size == 1) {
      if (std::fread(head + 8, 1, 8, file) != 8) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
      header = 16;
    }
    if (size < header || std::fseek(file, static_cast<long>(size - header), SEEK_CUR) != 0) break;
  }
  std::fclose(file);
  return boxes;
}

// An MP4 is written in fragments, each with its own index; a finished one is
// copied into one with a single index before its frames (it plays while it
// loads), and the copy's temporary file is gone.
TEST(VideoRecord, AFinishedMp4HasOneIndexAtTheFront) {
  REQUIRE_VIDEO();
  const ScratchDir dir;
  const std::string path = dir.path() + "/whole.mp4";
  constexpr int kFrames = 150;
  const ProgramRun run =
      RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=" + std::to_string(kFrames), "--record=" + path});
  ASSERT_EQ(run.status, 0) << run;
  const std::vector<std::string> boxes = TopLevelBoxes(path);
  const auto at = [&boxes](const char* type) { return std::find(boxes.begin(), boxes.end(), type) - boxes.begin(); };
  ASSERT_LT(at("moov"), static_cast<long>(boxes.size())) << ::testing::PrintToString(boxes);
  EXPECT_LT(at("moov"), at("mdat")) << ::testing::PrintToString(boxes);
  EXPECT_EQ(at("moof"), static_cast<long>(boxes.size())) << ::testing::PrintToString(boxes);
  VideoFile video;
  std::string error;
  ASSERT_TRUE(ReadVideo(path, video, error)) << error;
  EXPECT_EQ(video.frames.size(), static_cast<size_t>(kFadeIn + kFrames + kFadeOut));
  ExpectFrameTimes(video, 35043, 500);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1) << "a temporary file is left beside the recording";
}

// SIGKILL, which nothing can catch, leaves an MP4 as it stood: it plays up to its
// last whole fragment, its frames in order and on time.
TEST(VideoRecord, AKilledMp4PlaysUpToItsLastWholeFragment) {
  REQUIRE_VIDEO();
  const ScratchDir dir;
  const std::string path = dir.path() + "/killed.mp4";
  RunSettings settings;
  settings.while_running = [&, sent = false](pid_t pid) mutable {
    struct stat st {};
    // Well past its first fragments (each begins at a key frame: every two seconds,
    // and at a cut such as the fade-in's end).
    if (!sent && stat(path.c_str(), &st) == 0 && st.st_size > 1500000) {
      kill(pid, SIGKILL);
      sent = true;
    }
  };
  const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--hz=0", "--record=" + path}, settings);
  ASSERT_EQ(run.signal, SIGKILL) << run;
  VideoFile video;
  std::string error;
  ASSERT_TRUE(ReadVideo(path, video, error, false)) << error;
  EXPECT_GT(video.frames.size(), static_cast<size_t>(kFadeIn + 70));
  ExpectFrameTimes(video, 35043, 500);
}

// A write that fails (here the file outgrows its size limit, as on a full disk)
// leaves a file that plays to its last whole frame (an MP4's last whole fragment),
// and says how many it holds. The run itself goes on to its end.
TEST(VideoRecord, AFullDiskLeavesTheFramesBeforeIt) {
  REQUIRE_VIDEO();
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    const ScratchDir dir;
    const std::string path = dir.path() + "/full" + format.extension;
    // The size limit in KiB; the signal it raises is ignored, so writes fail instead.
    const ProgramRun run =
        RunProgram("bash", {"-c", "trap '' XFSZ; ulimit -f 500; exec \"$0\" \"$@\"", UMBRALUX_BINARY,
                            "--display=headless", "--frames=300", "--record=" + path});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(run.err.find("umbralux: the recording failed: cannot write " + path), std::string::npos) << run;
    const size_t said = run.err.find("the file holds the first ");
    ASSERT_NE(said, std::string::npos) << run;
    const size_t kept = std::stoul(run.err.substr(said + 25));
    VideoFile video;
    std::string error;
    ASSERT_TRUE(ReadVideo(path, video, error)) << error;
    EXPECT_EQ(video.frames.size(), kept);
    EXPECT_GT(kept, static_cast<size_t>(kFadeIn));
    if (video.codec == "apng") {
      ExpectApngTimes(path, video.frames.size());
    } else {
      ExpectFrameTimes(video, 35043, 500);
    }
    if (!format.lossless) continue;
    // The same frames as a recording with room for all of them.
    const std::string whole = dir.path() + "/whole" + format.extension;
    ASSERT_EQ(RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=60", "--record=" + whole}).status, 0);
    VideoFile reference;
    ASSERT_TRUE(ReadVideo(whole, reference, error)) << error;
    for (size_t k = 0; k < kept && k < kFadeIn + 60; ++k) {
      ASSERT_TRUE(video.frames[k].rgb == reference.frames[k].rgb) << "frame " << k;
    }
  }
}

}  // namespace

namespace {

// A video option that the format has no use for is said once and the run records
// all the same.
TEST(VideoRecord, OptionsTheFormatHasNoUseForAreSaidIgnored) {
  REQUIRE_VIDEO();
  struct Case {
    const char* file;
    const char* option;
    const char* said;  // empty: nothing said
  };
  const Case cases[] = {
      {"run.mkv", "--video-quality=10", "umbralux: --video-quality applies to .mp4 and .webm recordings only; ignored\n"},
      {"run.gif", "--record-fps=50", "umbralux: --record-fps applies to video recordings only; ignored for a GIF\n"},
      {"run.mp4", "--video-quality=30", ""},
      {"run.apng", "--record-fps=50", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + c.option);
    const ScratchDir dir;
    const std::string path = dir.path() + "/" + c.file;
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=2", "--record=" + path, c.option});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err, c.said);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
  }
}

}  // namespace

namespace {

// A video that cannot start (no such folder, a FIFO, which is refused rather than
// waited on) is said at once; the demo runs to its end unrecorded and leaves no file.
TEST(VideoRecord, AFileThatCannotBeCreatedLeavesTheRunAlone) {
  REQUIRE_VIDEO();
  const ScratchDir dir;
  const std::string fifo = dir.path() + "/fifo.mkv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.Missing("x.mp4"), fifo}) {
    SCOPED_TRACE(path);
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=5", "--record=" + path});
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.err.find("umbralux: "), std::string::npos) << run;
    EXPECT_NE(run.err.find("; the run is not recorded"), std::string::npos) << run;
    EXPECT_NE(run.out.find("Contact Info:"), std::string::npos) << run;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Missing("x.mp4")));
}

}  // namespace
