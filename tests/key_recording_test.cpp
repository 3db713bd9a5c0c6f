// F9's recordings: each into the next free umbralux-NNNN.EXT, from the picture on
// the display when the key came to the refresh before the next press.
#include "capture/key_recording.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// Each press claims the next free name, never one that is there; a recording holds
// the picture of its first press, then every refresh until the second; one still
// running at the end is finished then, and after the end the key does nothing.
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
  const std::string first = dir.path() + "/umbralux-0002.apng";
  EXPECT_EQ(key.Toggle(c.frame.data(), c.dac.data()), "umbralux: recording saved as " + first);
  EXPECT_EQ(key.running(), "");
  // Between two recordings the refreshes go nowhere.
  key.OnRefresh(d.frame.data(), d.dac.data(), 1);

  EXPECT_EQ(key.Toggle(d.frame.data(), d.dac.data()), "umbralux: recording umbralux-0003.apng");
  key.OnRefresh(a.frame.data(), a.dac.data(), 1);
  key.OnEnd();
  EXPECT_EQ(key.running(), "");
  EXPECT_EQ(key.Toggle(a.frame.data(), a.dac.data()), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/umbralux-0004.apng"));

  EXPECT_EQ(Contents(dir.path() + "/umbralux-0001.apng"), "not ours");
  EXPECT_EQ(Reds(first), (std::vector<int>{a.Red(), b.Red(), c.Red(), c.Red()}));
  EXPECT_EQ(Reds(dir.path() + "/umbralux-0003.apng"), (std::vector<int>{d.Red(), a.Red()}));
  EXPECT_EQ(key.saved(), (std::vector<std::string>{first, dir.path() + "/umbralux-0003.apng"}));
  EXPECT_EQ(key.Report(), "umbralux: recording umbralux-0002.apng\numbralux: recording saved as " + first +
                              "\numbralux: recording umbralux-0003.apng");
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
