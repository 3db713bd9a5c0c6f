// The animated PNG writer, fed made-up refreshes and read back through FFmpeg's
// reader: every frame exactly the picture, at every scale and thread count, the
// chunks as written (bands, delays, sequence), and what a killed recording keeps.
#include "capture/apng_recorder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "pc/machine.h"
#include "support/scratch_dir.h"
#include "support/video_reader.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

struct Refresh {
  std::vector<uint8_t> frame = std::vector<uint8_t>(kW * kH);
  std::vector<uint8_t> dac = std::vector<uint8_t>(768);
};

// A run of refreshes that exercises the bands: a moving block, a change in the
// first row alone and in the last row alone, refreshes that change nothing (one
// of them in the colour table's unused entry, one in the indices of rows 30-39,
// now that entry, of the same colour), then that entry's colour alone (those rows
// alone), a colour table change that recolours every pixel without touching the
// indices, and a picture of noise.
std::vector<Refresh> Refreshes() {
  std::vector<Refresh> refreshes;
  Refresh r;
  for (int i = 0; i < 256; ++i) {
    r.dac[3 * i] = static_cast<uint8_t>(i % 64);
    r.dac[3 * i + 1] = static_cast<uint8_t>((i * 7) % 64);
    r.dac[3 * i + 2] = static_cast<uint8_t>((i * 13) % 64);
  }
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) r.frame[y * kW + x] = static_cast<uint8_t>((x / 40 + y / 25) % 8);
  }
  refreshes.push_back(r);
  for (int step = 0; step < 6; ++step) {
    for (int y = 60 + step * 10; y < 80 + step * 10; ++y) {
      for (int x = 100; x < 130; ++x) r.frame[y * kW + x] = static_cast<uint8_t>(200 + step);
    }
    refreshes.push_back(r);
  }
  r.frame[5] = 77;  // the first row only
  refreshes.push_back(r);
  r.frame[kW * kH - 1] = 78;  // the last row only
  refreshes.push_back(r);
  refreshes.push_back(r);  // nothing changed
  refreshes.push_back(r);
  for (int c = 0; c < 3; ++c) r.dac[3 * 100 + c] = r.dac[3 * 3 + c];  // an unused entry
  refreshes.push_back(r);
  for (int y = 30; y < 40; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (r.frame[y * kW + x] == 3) r.frame[y * kW + x] = 100;  // the same colour
    }
  }
  refreshes.push_back(r);
  r.dac[3 * 100] = static_cast<uint8_t>(63 - r.dac[3 * 100]);  // rows 30-39 alone
  refreshes.push_back(r);
  for (int i = 0; i < 768; ++i) r.dac[i] = static_cast<uint8_t>(63 - r.dac[i]);  // the colours alone
  refreshes.push_back(r);
  uint32_t seed = 12345;
  for (uint8_t& p : r.frame) {
    seed = seed * 1103515245u + 12345u;
    p = static_cast<uint8_t>(seed >> 24);
  }
  refreshes.push_back(r);
  return refreshes;
}

// The picture of a refresh as the recording must show it: at 4:3 through its colours.
std::vector<uint8_t> Expected(const Refresh& r, int scale) {
  ScaledFrame scaled;
  ScaleFrameTo4By3(r.frame.data(), scale, scaled);
  std::vector<uint8_t> rgb(scaled.pixels.size() * 3);
  for (size_t i = 0; i < scaled.pixels.size(); ++i) {
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = ExpandDac(r.dac[3 * scaled.pixels[i] + c]);
  }
  return rgb;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

uint32_t Be32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};
std::vector<Chunk> Chunks(const std::vector<uint8_t>& bytes) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = Be32(&bytes[at]);
    if (at + 12 + length > bytes.size()) break;
    chunks.push_back({std::string(bytes.begin() + at + 4, bytes.begin() + at + 8),
                      std::vector<uint8_t>(bytes.begin() + at + 8, bytes.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

void Record(const std::string& path, const std::vector<Refresh>& refreshes, int scale, int threads,
            double hz = kVgaRefreshHz, double fps = 0, ApngRecorder::Library library = ApngRecorder::Library::Fastest) {
  ApngRecorder::Settings settings;
  settings.library = library;
  settings.refresh_hz = hz;
  settings.image_scale = scale;
  settings.threads = threads;
  settings.output_fps = fps;
  ApngRecorder recorder(settings);
  std::string error;
  ASSERT_TRUE(recorder.Open(path, error)) << error;
  for (const Refresh& r : refreshes) recorder.AddRefresh(r.frame.data(), r.dac.data());
  ASSERT_TRUE(recorder.Close(error)) << error;
}

#define REQUIRE_VIDEO()                                                        \
  do {                                                                         \
    if (!VideoReadable()) GTEST_SKIP() << "built without FFmpeg's libraries"; \
  } while (0)

TEST(ApngRecorder, EveryFrameIsThePictureAtEveryScaleAndThreadCount) {
  REQUIRE_VIDEO();
  const std::vector<Refresh> refreshes = Refreshes();
  using Library = ApngRecorder::Library;
  // The fastest library is libdeflate where it is built in; zlib is what a build
  // without it (Windows) deflates with, so both are read back here.
  const struct {
    int scale, threads;
    Library library;
  } cases[] = {{0, 1, Library::Fastest}, {1, 3, Library::Fastest}, {2, 4, Library::Fastest}, {3, 2, Library::Fastest},
               {2, 1, Library::Fastest}, {0, 2, Library::Zlib},    {2, 4, Library::Zlib},    {2, 1, Library::Zlib}};
  const ScratchDir dir;
  std::vector<uint8_t> at_two_four_threads[2];
  for (const auto& c : cases) {
    const int zlib = c.library == Library::Zlib ? 1 : 0;
    const std::string name = std::to_string(c.scale) + "-" + std::to_string(c.threads) + (zlib ? "-zlib" : "");
    SCOPED_TRACE("scale " + std::to_string(c.scale) + ", threads " + std::to_string(c.threads) +
                 (zlib ? ", zlib" : ", the fastest library"));
    const std::string path = dir.path() + "/run" + name + ".apng";
    Record(path, refreshes, c.scale, c.threads, kVgaRefreshHz, 0, c.library);
    VideoFile video;
    std::string error;
    ASSERT_TRUE(ReadVideo(path, video, error)) << error;
    EXPECT_EQ(video.codec, "apng");
    ASSERT_EQ(video.frames.size(), refreshes.size());
    for (size_t k = 0; k < refreshes.size(); ++k) {
      ASSERT_TRUE(video.frames[k].rgb == Expected(refreshes[k], c.scale)) << "frame " << k;
    }
    // The threads change when a band is deflated, never the bytes.
    if (c.scale == 2 && c.threads == 4) at_two_four_threads[zlib] = Bytes(path);
    if (c.scale == 2 && c.threads == 1) {
      EXPECT_TRUE(Bytes(path) == at_two_four_threads[zlib]);
    }
  }
}

// Each frame after the first covers the rows that changed across the whole width
// (one unchanged pixel when none did), each delay is one refresh, and the
// sequence numbers run on without a gap.
TEST(ApngRecorder, EachFrameCoversTheChangedRowsAndLastsOneRefresh) {
  const std::vector<Refresh> refreshes = Refreshes();
  const ScratchDir dir;
  const std::string path = dir.path() + "/run.apng";
  Record(path, refreshes, 0, 2);
  const std::vector<Chunk> chunks = Chunks(Bytes(path));
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  struct Region {
    uint32_t width, height, x, y;
  };
  std::vector<Region> regions;
  uint32_t sequence = 0;
  for (const Chunk& chunk : chunks) {
    if (chunk.type == "acTL") {
      EXPECT_EQ(Be32(&chunk.data[0]), refreshes.size());
      EXPECT_EQ(Be32(&chunk.data[4]), 0u) << "plays forever";
    }
    if (chunk.type == "fcTL" || chunk.type == "fdAT") {
      EXPECT_EQ(Be32(&chunk.data[0]), sequence++) << chunk.type;
    }
    if (chunk.type != "fcTL") continue;
    regions.push_back({Be32(&chunk.data[4]), Be32(&chunk.data[8]), Be32(&chunk.data[12]), Be32(&chunk.data[16])});
    EXPECT_EQ((chunk.data[20] << 8) | chunk.data[21], 500);
    EXPECT_EQ((chunk.data[22] << 8) | chunk.data[23], 35043);
    EXPECT_EQ(chunk.data[24], 0) << "dispose none";
    EXPECT_EQ(chunk.data[25], 0) << "blend source";
  }
  ASSERT_EQ(regions.size(), refreshes.size());
  const Region expected[] = {
      {320, 200, 0, 0},                                                       // the first: everything
      {320, 20, 0, 60}, {320, 20, 0, 70}, {320, 20, 0, 80}, {320, 20, 0, 90},  // the block, down
      {320, 20, 0, 100}, {320, 20, 0, 110},
      {320, 1, 0, 0},     // the first row alone
      {320, 1, 0, 199},   // the last row alone
      {1, 1, 0, 0},       // nothing changed
      {1, 1, 0, 0},
      {1, 1, 0, 0},       // an unused colour changed
      {1, 1, 0, 0},       // other indices, the same colours
      {320, 10, 0, 30},   // one colour changed: the rows that show it
      {320, 200, 0, 0},   // the colours alone: every row
      {320, 200, 0, 0},   // noise
  };
  ASSERT_EQ(std::size(expected), regions.size());
  for (size_t k = 0; k < regions.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_EQ(regions[k].width, expected[k].width);
    EXPECT_EQ(regions[k].height, expected[k].height);
    EXPECT_EQ(regions[k].x, expected[k].x);
    EXPECT_EQ(regions[k].y, expected[k].y);
  }
}

// Other rates: the delay is 1/rate in 16-bit terms, and at --record-fps=R frame j
// shows the refresh on the display at j/R s.
TEST(ApngRecorder, OtherRatesGiveTheirDelaysAndFrames) {
  REQUIRE_VIDEO();
  const std::vector<Refresh> refreshes = Refreshes();
  const ScratchDir dir;
  const struct {
    double hz, fps;
    int num, den;
    std::vector<size_t> shown;  // the refresh each frame shows
  } cases[] = {
      {60, 0, 1, 60, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {70.086, 35.043, 1000, 35043, {0, 2, 4, 6, 8, 10, 12, 14}},
      {100, 40, 1, 40, {0, 2, 5, 7, 10, 12, 15}},
      {0.5, 0, 2, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz at " + std::to_string(c.fps));
    const std::string path = dir.path() + "/rate.apng";
    Record(path, refreshes, 1, 2, c.hz, c.fps);
    VideoFile video;
    std::string error;
    ASSERT_TRUE(ReadVideo(path, video, error)) << error;
    ASSERT_EQ(video.frames.size(), c.shown.size());
    for (size_t j = 0; j < c.shown.size(); ++j) {
      EXPECT_TRUE(video.frames[j].rgb == Expected(refreshes[c.shown[j]], 1)) << "frame " << j;
    }
    for (const Chunk& chunk : Chunks(Bytes(path))) {
      if (chunk.type != "fcTL") continue;
      EXPECT_EQ((chunk.data[20] << 8) | chunk.data[21], c.num);
      EXPECT_EQ((chunk.data[22] << 8) | chunk.data[23], c.den);
    }
  }
}

// A recording whose process is killed keeps its whole frames: the animation
// chunk counts the frames the file holds whole (the last one may have been
// written but not yet counted when the kill came), and a reader shows them.
TEST(ApngRecorder, AKilledRecordingCountsTheWholeFramesItHolds) {
  REQUIRE_VIDEO();
  const std::vector<Refresh> refreshes = Refreshes();
  const ScratchDir dir;
  const std::string path = dir.path() + "/killed.apng";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ApngRecorder::Settings settings;
    settings.refresh_hz = kVgaRefreshHz;
    settings.image_scale = 2;
    ApngRecorder recorder(settings);
    std::string error;
    if (!recorder.Open(path, error)) _exit(1);
    for (int i = 0;; ++i) {
      recorder.AddRefresh(refreshes[i % refreshes.size()].frame.data(), refreshes[i % refreshes.size()].dac.data());
      if (i == 60 && write(ready[1], "x", 1) != 1) _exit(2);
    }
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  const std::vector<Chunk> chunks = Chunks(Bytes(path));
  uint32_t counted = 0, whole = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == "acTL") counted = Be32(&chunks[i].data[0]);
    // A frame is whole when its data chunk is (the first's IDAT, then fdAT).
    if (chunks[i].type == "fcTL" && i + 1 < chunks.size() &&
        (chunks[i + 1].type == "IDAT" || chunks[i + 1].type == "fdAT")) {
      ++whole;
    }
  }
  // Refresh 60 was handed over; at most a ring of bands was still on its way.
  EXPECT_GE(counted, 40u);
  EXPECT_TRUE(whole == counted || whole == counted + 1) << whole << " whole frames, " << counted << " counted";
  // The kill may come in the middle of a chunk; FFmpeg's reader gives up on a
  // frame whose data is cut short, so the frames are read up to that tail.
  std::vector<uint8_t> bytes = Bytes(path);
  size_t whole_end = 8;
  while (whole_end + 12 <= bytes.size() && whole_end + 12 + Be32(&bytes[whole_end]) <= bytes.size()) {
    whole_end += 12 + Be32(&bytes[whole_end]);
  }
  bytes.resize(whole_end);
  const std::string kept = dir.path() + "/kept.apng";
  std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  VideoFile video;
  std::string error;
  ASSERT_TRUE(ReadVideo(kept, video, error)) << error;
  ASSERT_GE(video.frames.size(), counted);
  for (size_t k = 0; k < counted; ++k) {
    ASSERT_TRUE(video.frames[k].rgb == Expected(refreshes[k % refreshes.size()], 2)) << "frame " << k;
  }
}

}  // namespace
