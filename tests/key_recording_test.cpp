// F9's recordings: each into the next free umbralux-NNNN.EXT, from the picture on
// the display when the key came to the refresh before the next press.
#include "capture/key_recording.h"

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/formats.h"
#include "pc/machine.h"
#include "support/scratch_dir.h"
#include "support/video_reader.h"

namespace {

const RecordingFormat& Apng() { return *RecordingFormatOf("x.apng"); }

RecordSettings Settings() {
  RecordSettings settings;
  settings.refresh_hz = kVgaRefreshHz;
  settings.image_scale = 0;
  return settings;
}

// A picture of one colour, `index`, through a grey ramp.
struct Picture {
  explicit Picture(uint8_t index) : frame(320 * 200, index), dac(768) {
    for (int i = 0; i < 256; ++i) dac[3 * i] = dac[3 * i + 1] = dac[3 * i + 2] = static_cast<uint8_t>(i / 4);
  }
  // The red of its pixels as the file shows them.
  int Red() const { return (frame[0] / 4) << 2 | (frame[0] / 4) >> 4; }
  std::vector<uint8_t> frame, dac;
};

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The red of each frame's first pixel.
std::vector<int> Reds(const std::string& path) {
  VideoFile video;
  std::string error;
  EXPECT_TRUE(ReadVideo(path, video, error)) << path << ": " << error;
  std::vector<int> reds;
  for (const VideoFrame& frame : video.frames) reds.push_back(frame.rgb.empty() ? -1 : frame.rgb[0]);
  return reds;
}

// The lines of the next recordings to be finished, waited for: a stopped recording
// is finished aside.
std::string NextLines(KeyRecording& key) {
  for (;;) {
    if (std::string lines = key.TakeLines(); !lines.empty()) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Each press claims the next free name, never one that is there; a recording holds
// the picture of its first press, then every refresh until the second, and is said
// once it is finished; one still running at the end is finished then, and said on
// standard error (a line already taken is not said again); after the end the key
// does nothing.
TEST(KeyRecording, EachRecordingFromItsPressToTheNextUnderAFreshName) {
  if (!VideoReadable()) GTEST_SKIP() << "built without FFmpeg's libraries";
  const ScratchDir dir;
  std::ofstream(dir.path() + "/umbralux-0001.apng") << "not ours";
  KeyRecording key(Apng(), Settings(), dir.path());
  const Picture a(40), b(80), c(120), d(160);

  EXPECT_EQ(key.Toggle(a.frame.data(), a.dac.data()), "umbralux: recording umbralux-0002.apng");
  EXPECT_EQ(key.running(), "umbralux-0002.apng");
  key.OnRefresh(b.frame.data(), b.dac.data(), 1);
  key.OnRefresh(c.frame.data(), c.dac.data(), 2);
  const std::string first = dir.path() + "/umbralux-0002.apng", second = dir.path() + "/umbralux-0003.apng";
  EXPECT_EQ(key.Toggle(c.frame.data(), c.dac.data()), "");
  EXPECT_EQ(key.running(), "");
  // Between two recordings the refreshes go nowhere.
  key.OnRefresh(d.frame.data(), d.dac.data(), 1);
  EXPECT_EQ(NextLines(key), "umbralux: recording saved as " + first);
  EXPECT_EQ(key.TakeLines(), "");

  EXPECT_EQ(key.Toggle(d.frame.data(), d.dac.data()), "umbralux: recording umbralux-0003.apng");
  key.OnRefresh(a.frame.data(), a.dac.data(), 1);
  testing::internal::CaptureStderr();
  key.OnEnd();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "umbralux: recording saved as " + second + "\n");
  EXPECT_EQ(key.running(), "");
  EXPECT_EQ(key.Toggle(a.frame.data(), a.dac.data()), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/umbralux-0004.apng"));

  EXPECT_EQ(Contents(dir.path() + "/umbralux-0001.apng"), "not ours");
  EXPECT_EQ(Reds(first), (std::vector<int>{a.Red(), b.Red(), c.Red(), c.Red()}));
  EXPECT_EQ(Reds(second), (std::vector<int>{d.Red(), a.Red()}));
  EXPECT_EQ(key.saved(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(key.Report(), "umbralux: recording umbralux-0002.apng\numbralux: recording saved as " + first +
                              "\numbralux: recording umbralux-0003.apng\numbralux: recording saved as " + second);
}

// While it lives, this process's files cannot grow past `bytes`: a write beyond
// fails (EFBIG) as on a full disk. Only the soft limit, so that it can be lifted.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

// A recording is said saved or failed by its own result alone, whatever failed in
// the run before it: after a first recording that failed, a second that succeeds is
// saved, and a third that fails is said to have failed, not saved.
TEST(KeyRecording, EachRecordingIsSaidByItsOwnResult) {
  const ScratchDir dir;
  KeyRecording key(Apng(), Settings(), dir.path());
  std::mt19937 random(34);
  std::vector<uint8_t> noise(320 * 200), dac(768);
  for (int i = 0; i < 256; ++i) {  // a colour of its own for every index
    dac[3 * i] = static_cast<uint8_t>(i / 4);
    dac[3 * i + 1] = static_cast<uint8_t>(i % 4 * 16);
    dac[3 * i + 2] = 63;
  }
  // Pictures that do not compress: four of them outgrow the limit below.
  const auto record = [&](int refreshes) {
    for (uint8_t& pixel : noise) pixel = static_cast<uint8_t>(random());
    EXPECT_NE(key.Toggle(noise.data(), dac.data()), "");
    for (int i = 1; i < refreshes; ++i) {
      for (uint8_t& pixel : noise) pixel = static_cast<uint8_t>(random());
      key.OnRefresh(noise.data(), dac.data(), 1);
    }
    EXPECT_EQ(key.Toggle(noise.data(), dac.data()), "");
    return NextLines(key);
  };
  const auto failed = [&](const std::string& name) {
    return "umbralux: recording " + dir.path() + "/" + name + " failed: ";
  };
  struct Case {
    bool fails;
    const char* name;
  };
  for (const Case& c : {Case{true, "umbralux-0001.apng"}, Case{false, "umbralux-0002.apng"},
                        Case{true, "umbralux-0003.apng"}, Case{false, "umbralux-0004.apng"}}) {
    SCOPED_TRACE(c.name);
    std::string line;
    if (c.fails) {
      const FileSizeLimit limit(100000);
      line = record(6);
    } else {
      line = record(3);
    }
    if (c.fails) {
      EXPECT_TRUE(line.starts_with(failed(c.name)) && line.size() > failed(c.name).size()) << line;
      EXPECT_TRUE(machine::CaptureFailed());
    } else {
      EXPECT_EQ(line, "umbralux: recording saved as " + dir.path() + "/" + c.name);
    }
  }
  key.OnEnd();
  EXPECT_EQ(key.saved(), (std::vector<std::string>{dir.path() + "/umbralux-0002.apng", dir.path() + "/umbralux-0004.apng"}));
}

// Every stopped recording still being finished when the run ends (Esc or a signal
// right after F9, F9 pressed again and again) is waited for: each file complete,
// each said once. Where the build has it, in the format slowest to finish.
TEST(KeyRecording, TheEndWaitsForEveryRecordingBeingFinished) {
  const RecordingFormat* mp4 = RecordingFormatOf("x.mp4");
  const RecordingFormat& format = mp4 != nullptr && mp4->built_in ? *mp4 : Apng();
  const ScratchDir dir;
  KeyRecording key(format, Settings(), dir.path());
  // Five recordings, one more than can be finished at once, each stopped at once
  // by the next press; the last one is stopped by the end itself.
  std::vector<std::string> paths, lines;
  for (int n = 1; n <= 5; ++n) {
    const Picture picture(static_cast<uint8_t>(20 * n));
    key.Toggle(picture.frame.data(), picture.dac.data());
    ASSERT_FALSE(key.running().empty());
    paths.push_back(dir.path() + "/" + key.running());
    for (int i = 1; i < 10 * n; ++i) {
      const Picture next(static_cast<uint8_t>(20 * n + i % 2));
      key.OnRefresh(next.frame.data(), next.dac.data(), 1);
    }
    if (n < 5) {
      EXPECT_EQ(key.Toggle(picture.frame.data(), picture.dac.data()), "");
    }
  }
  const std::string taken = key.TakeLines();
  testing::internal::CaptureStderr();
  key.OnEnd();
  const std::string said = taken + (taken.empty() ? "" : "\n") + testing::internal::GetCapturedStderr();
  EXPECT_EQ(key.saved(), paths);
  for (const std::string& path : paths) {
    const std::string line = "umbralux: recording saved as " + path + "\n";
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;
    EXPECT_NE(said.find(line), std::string::npos) << said;
  }
  if (!VideoReadable()) return;
  for (size_t n = 1; n <= paths.size(); ++n) {
    VideoFile video;
    std::string error;
    ASSERT_TRUE(ReadVideo(paths[n - 1], video, error)) << paths[n - 1] << ": " << error;
    EXPECT_EQ(video.frames.size(), 10 * n) << paths[n - 1];
  }
}

// A recording that cannot start says why, records nothing and counts as a failed
// capture; the next press tries again.
TEST(KeyRecording, ARecordingThatCannotStartSaysWhy) {
  const ScratchDir dir;
  KeyRecording key(Apng(), Settings(), dir.Missing(""));
  const Picture a(40);
  const std::string line = key.Toggle(a.frame.data(), a.dac.data());
  EXPECT_TRUE(line.starts_with("umbralux: cannot create ")) << line;
  EXPECT_TRUE(line.ends_with("; nothing is recorded")) << line;
  EXPECT_EQ(key.running(), "");
  EXPECT_TRUE(machine::CaptureFailed());
  EXPECT_EQ(key.Toggle(a.frame.data(), a.dac.data()), line);
  EXPECT_TRUE(key.saved().empty());
}

}  // namespace
