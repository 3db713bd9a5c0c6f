// The GIF recorder: recordings read back through giflib and played back here.
#include "capture/gif_recorder.h"
#include "support/failing_allocations.h"
#include "support/gif_reader.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

using Frame = std::vector<uint8_t>;
using Dac = std::array<uint8_t, 768>;
using Rgb = std::vector<uint32_t>;  // one 0xRRGGBB per pixel

std::string TempPath(const std::string& name) {
  return testing::TempDir() + "gif_recorder_" + std::to_string(getpid()) + "_" + name + ".gif";
}

// A colour table in which every entry differs from every other.
Dac DistinctDac() {
  Dac dac{};
  for (int i = 0; i < 256; ++i) {
    dac[3 * i] = static_cast<uint8_t>(i & 63);
    dac[3 * i + 1] = static_cast<uint8_t>((i >> 6) * 16 + 3);
    dac[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  return dac;
}

uint8_t Expand(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

std::vector<uint8_t> ExpandedColours(const Dac& dac) {
  std::vector<uint8_t> rgb(768);
  for (int i = 0; i < 768; ++i) rgb[i] = Expand(dac[i]);
  return rgb;
}

// What the display shows for a frame seen through a colour table.
Rgb Shown(const Frame& frame, const Dac& dac) {
  Rgb rgb(frame.size());
  for (size_t i = 0; i < frame.size(); ++i) {
    const uint8_t* v = &dac[3 * frame[i]];
    rgb[i] = (uint32_t{Expand(v[0])} << 16) | (uint32_t{Expand(v[1])} << 8) | Expand(v[2]);
  }
  return rgb;
}

void FillRect(Frame& frame, int left, int top, int width, int height, uint8_t colour) {
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) frame[y * kW + x] = colour;
}

// A frame that differs from refresh to refresh: a box moving over stripes.
Frame MovingBox(int refresh) {
  Frame frame(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) frame[y * kW + x] = static_cast<uint8_t>(1 + (y / 8) % 7);
  FillRect(frame, (refresh * 3) % (kW - 20), 40 + refresh % 100, 20, 20, 200);
  return frame;
}

bool GifBuiltIn() {
  GifRecorder probe;
  std::string error;
  const std::string path = TempPath("probe");
  const bool ok = probe.Open(path, error);
  probe.Close(error);
  unlink(path.c_str());
  return ok;
}

#define REQUIRE_GIF()                                                  \
  do {                                                                 \
    if (!GifBuiltIn()) GTEST_SKIP() << "GIF recording is not built in"; \
  } while (0)

// Records `refreshes` (frame and colour table per refresh) at `hz` and reads the file back.
struct Recording {
  GifFileData gif;
  std::string path;
};
Recording Record(const std::string& name, const std::vector<Frame>& frames,
                 const std::vector<Dac>& dacs, double hz = kVgaRefreshHz, int image_scale = 0) {
  Recording out;
  out.path = TempPath(name);
  GifRecorder recorder(hz, image_scale);
  std::string error;
  EXPECT_TRUE(recorder.Open(out.path, error)) << error;
  for (size_t i = 0; i < frames.size(); ++i) recorder.AddRefresh(frames[i].data(), dacs[i].data());
  EXPECT_TRUE(recorder.Close(error)) << error;
  EXPECT_TRUE(ReadGifFile(out.path, out.gif, error)) << error;
  unlink(out.path.c_str());
  return out;
}

// Plays the images back as a viewer would (each left in place): the picture after
// each image, and the moment in centiseconds at which each image appears.
struct Playback {
  std::vector<Rgb> pictures;
  std::vector<int> start_cs;
  int total_cs = 0;
};
Playback Play(const GifFileData& gif) {
  Playback play;
  // 0xFF000000 is never a colour: it shows pixels no image covered.
  Rgb canvas(static_cast<size_t>(gif.width) * gif.height, 0xFF000000u);
  for (const GifImageData& image : gif.images) {
    const std::vector<uint8_t>& colours =
        image.local_colours.empty() ? gif.global_colours : image.local_colours;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const uint8_t index = image.pixels[y * image.width + x];
        const uint8_t* c = &colours[3 * index];
        canvas[(image.top + y) * gif.width + image.left + x] =
            (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
      }
    }
    play.pictures.push_back(canvas);
    play.start_cs.push_back(play.total_cs);
    play.total_cs += image.delay_cs;
  }
  return play;
}

// At 4:3 the GIF is 320N x 240N: each frame pixel N wide, each row repeated
// 1.2N times (unevenly where that is not whole), played back pixel for pixel.
TEST(GifRecorder, At4By3EveryPictureIsTheFrameBlownUp) {
  REQUIRE_GIF();
  for (const int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    std::vector<Frame> frames;
    std::vector<Dac> dacs(12, DistinctDac());
    for (int r = 0; r < 12; ++r) frames.push_back(MovingBox(r * 5));
    const Recording rec = Record("scaled" + std::to_string(scale), frames, dacs, kVgaRefreshHz, scale);
    ASSERT_EQ(rec.gif.width, 320 * scale);
    ASSERT_EQ(rec.gif.height, 240 * scale);
    EXPECT_EQ(rec.gif.global_colours, ExpandedColours(dacs[0]));
    const Playback play = Play(rec.gif);
    ASSERT_FALSE(play.pictures.empty());
    // The last image shown is the last frame recorded; an image starts at most
    // every second refresh, so that is frames.back() or the one before.
    const Rgb& last = play.pictures.back();
    bool matches_one = false;
    for (const Frame* frame : {&frames.back(), &frames[frames.size() - 2]}) {
      const Rgb shown = Shown(*frame, dacs[0]);
      bool all = true;
      for (int y = 0; y < rec.gif.height && all; ++y) {
        for (int x = 0; x < rec.gif.width && all; ++x) {
          all = last[static_cast<size_t>(y) * rec.gif.width + x] ==
                shown[(y * 200 / (240 * scale)) * kW + x / scale];
        }
      }
      matches_one = matches_one || all;
    }
    EXPECT_TRUE(matches_one);
  }
}

TEST(GifRecorder, MovingPictureKeepsTheRefreshTimingAndEveryPixel) {
  REQUIRE_GIF();
  constexpr int n = 140;
  std::vector<Frame> frames;
  std::vector<Dac> dacs(n, DistinctDac());
  for (int r = 0; r < n; ++r) frames.push_back(MovingBox(r));
  const Recording rec = Record("moving", frames, dacs);
  const GifFileData& gif = rec.gif;

  EXPECT_EQ(gif.version, "GIF89a");
  EXPECT_EQ(gif.width, kW);
  EXPECT_EQ(gif.height, kH);
  EXPECT_EQ(gif.loop_count, 0) << "loops forever";
  EXPECT_EQ(gif.global_colours, ExpandedColours(dacs[0]));
  ASSERT_FALSE(gif.images.empty());
  EXPECT_EQ(gif.images[0].width * gif.images[0].height, kW * kH) << "the first image is whole";
  const Playback play = Play(gif);
  // Every refresh changes the picture, but images start at most every second refresh
  // and at least 2 cs apart.
  EXPECT_GE(gif.images.size(), size_t{n / 2});
  EXPECT_LE(gif.images.size(), size_t(play.total_cs / 2));

  const double seconds = n / 70.086;
  EXPECT_NEAR(play.total_cs / 100.0, seconds, seconds * 0.01);
  for (size_t k = 0; k < gif.images.size(); ++k) {
    EXPECT_GE(gif.images[k].delay_cs, 2) << "image " << k;
    EXPECT_EQ(gif.images[k].disposal, 1) << "image " << k << " is left in place";
    EXPECT_TRUE(gif.images[k].local_colours.empty()) << "image " << k;
  }
  // Each picture is one of the refreshes, in order, shown within 2 cs of when the
  // display showed it.
  int previous = -1;
  for (size_t k = 0; k < play.pictures.size(); ++k) {
    int found = -1;
    for (int r = previous + 1; r < n && found < 0; ++r) {
      if (Shown(frames[r], dacs[r]) == play.pictures[k]) found = r;
    }
    ASSERT_GE(found, 0) << "image " << k << " shows no refresh after " << previous;
    EXPECT_NEAR(play.start_cs[k], found * 100.0 / kVgaRefreshHz, 2.0) << "image " << k;
    previous = found;
  }
  EXPECT_GE(previous, n - 2) << "the recording reaches the last refreshes";
}

TEST(GifRecorder, DelaysFollowTheRefreshRateWithoutDrift) {
  REQUIRE_GIF();
  struct Case {
    double hz;
    int refreshes;
    int max_delay_cs;  // the longest delay a picture changing every refresh needs
  };
  const Case cases[] = {
      {70.086, 140, 3}, {kVgaRefreshHz, 1000, 3}, {50.0, 100, 2}, {30.0, 91, 4}, {12.5, 40, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.refreshes << " refreshes");
    std::vector<Frame> frames;
    for (int r = 0; r < c.refreshes; ++r) frames.push_back(MovingBox(r));
    const Recording rec = Record("rates", frames, std::vector<Dac>(c.refreshes, DistinctDac()), c.hz);
    const Playback play = Play(rec.gif);
    // Rounded once over the whole run, not once per image.
    // (Half a centisecond of rounding, and the last image may be stretched by one to
    // the minimum delay.)
    EXPECT_NEAR(play.total_cs, c.refreshes * 100.0 / c.hz, 1.5);
    for (const GifImageData& image : rec.gif.images) {
      EXPECT_GE(image.delay_cs, 2);
      EXPECT_LE(image.delay_cs, c.max_delay_cs);
    }
  }
}

TEST(GifRecorder, EachImageCoversOnlyTheChangedRectangle) {
  REQUIRE_GIF();
  struct Change {
    const char* what;
    std::vector<std::array<int, 2>> pixels;  // x, y set to a new colour
    int left, top, width, height;            // the rectangle expected
  };
  const Change changes[] = {
      {"top left pixel", {{0, 0}}, 0, 0, 1, 1},
      {"bottom right pixel", {{319, 199}}, 319, 199, 1, 1},
      {"two far pixels", {{5, 7}, {300, 150}}, 5, 7, 296, 144},
      {"one row", {{0, 60}, {319, 60}}, 0, 60, 320, 1},
      {"one column", {{77, 0}, {77, 199}}, 77, 0, 1, 200},
  };
  constexpr int kHold = 5;  // refreshes of each picture, more than the minimum delay
  std::vector<Frame> frames;
  Frame frame(kW * kH, 9);
  for (int r = 0; r < kHold; ++r) frames.push_back(frame);
  uint8_t colour = 10;
  for (const Change& change : changes) {
    for (const auto& p : change.pixels) frame[p[1] * kW + p[0]] = colour;
    ++colour;
    for (int r = 0; r < kHold; ++r) frames.push_back(frame);
  }
  const int n = static_cast<int>(frames.size());
  const Recording rec = Record("rects", frames, std::vector<Dac>(n, DistinctDac()));
  const GifFileData& gif = rec.gif;

  ASSERT_EQ(gif.images.size(), std::size(changes) + 1) << "unchanged refreshes add no image";
  for (size_t k = 0; k < std::size(changes); ++k) {
    const Change& change = changes[k];
    const GifImageData& image = gif.images[k + 1];
    SCOPED_TRACE(change.what);
    EXPECT_EQ(image.left, change.left);
    EXPECT_EQ(image.top, change.top);
    EXPECT_EQ(image.width, change.width);
    EXPECT_EQ(image.height, change.height);
  }
  // Each picture was held for kHold refreshes, so each image lasts about that long.
  for (const GifImageData& image : gif.images) EXPECT_NEAR(image.delay_cs, kHold * 100 / kVgaRefreshHz, 1.0);
  const Playback play = Play(gif);
  EXPECT_EQ(play.pictures.back(), Shown(frames.back(), DistinctDac()));
}

TEST(GifRecorder, AStillPictureIsOneImageEvenPastTheLongestDelay) {
  REQUIRE_GIF();
  // At 1 Hz, 700 refreshes are 700 s: more than the 655.35 s one delay can hold.
  constexpr int n = 700;
  const Frame frame = MovingBox(3);
  const Recording rec = Record("still", std::vector<Frame>(n, frame), std::vector<Dac>(n, DistinctDac()), 1.0);
  const Playback play = Play(rec.gif);
  EXPECT_EQ(play.total_cs, n * 100);
  for (const GifImageData& image : rec.gif.images) {
    EXPECT_GE(image.delay_cs, 2);
    EXPECT_LE(image.delay_cs, 65535);
  }
  for (const Rgb& picture : play.pictures) EXPECT_EQ(picture, Shown(frame, DistinctDac()));
  EXPECT_LE(rec.gif.images.size(), 3u);
}

TEST(GifRecorder, AColourTableChangeGetsALocalTableForTheRecolouredPixels) {
  REQUIRE_GIF();
  Frame frame(kW * kH, 1);
  FillRect(frame, 100, 50, 30, 20, 5);  // the only pixels of colour 5
  const Dac base = DistinctDac();
  Dac faded = base;
  faded[3 * 5] = 60;  // recolours the box
  Dac unused_changed = base;
  unused_changed[3 * 77 + 1] = 1;  // colour 77 is nowhere on the screen

  std::vector<Frame> frames(16, frame);
  std::vector<Dac> dacs;
  for (const Dac* dac : std::initializer_list<const Dac*>{&base, &faded, &base, &unused_changed}) {
    for (int r = 0; r < 4; ++r) dacs.push_back(*dac);
  }
  const Recording rec = Record("palette", frames, dacs);
  const GifFileData& gif = rec.gif;

  EXPECT_EQ(gif.global_colours, ExpandedColours(base));
  ASSERT_EQ(gif.images.size(), 3u) << "a change of an unused entry adds no image";
  EXPECT_TRUE(gif.images[0].local_colours.empty());
  // The fade step: only the box changed colour, shown through its own table.
  const GifImageData& fade = gif.images[1];
  EXPECT_EQ(fade.left, 100);
  EXPECT_EQ(fade.top, 50);
  EXPECT_EQ(fade.width, 30);
  EXPECT_EQ(fade.height, 20);
  EXPECT_EQ(fade.local_colours, ExpandedColours(faded));
  // Back to the first colours: the box again, through the global table.
  const GifImageData& back = gif.images[2];
  EXPECT_EQ(back.width * back.height, 30 * 20);
  EXPECT_TRUE(back.local_colours.empty());

  const Playback play = Play(gif);
  EXPECT_EQ(play.pictures[1], Shown(frame, faded));
  EXPECT_EQ(play.pictures[2], Shown(frame, base));
  EXPECT_NEAR(gif.images[2].delay_cs, 8 * 100 / kVgaRefreshHz, 1.0) << "the last image lasts to the end";
}

TEST(GifRecorder, NoisyPicturesRoundTripExactly) {
  REQUIRE_GIF();
  std::mt19937 random(7);
  std::vector<Frame> frames;
  std::vector<Dac> dacs;
  for (int r = 0; r < 6; ++r) {
    Frame frame(kW * kH);
    for (uint8_t& p : frame) p = static_cast<uint8_t>(random());
    Dac dac{};
    for (uint8_t& v : dac) v = static_cast<uint8_t>(random() & 63);
    // Each picture for three refreshes, so that every one gets its image.
    for (int i = 0; i < 3; ++i) {
      frames.push_back(frame);
      dacs.push_back(dac);
    }
  }
  const Recording rec = Record("noise", frames, dacs);
  const Playback play = Play(rec.gif);
  ASSERT_EQ(play.pictures.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(play.pictures[k], Shown(frames[3 * k], dacs[3 * k])) << k;
}

TEST(GifRecorder, AnEmptyRecordingIsAValidFileOfOneBlackPicture) {
  REQUIRE_GIF();
  const Recording rec = Record("empty", {}, {});
  EXPECT_EQ(rec.gif.width, kW);
  EXPECT_EQ(rec.gif.height, kH);
  const Playback play = Play(rec.gif);
  ASSERT_EQ(play.pictures.size(), 1u);
  EXPECT_EQ(play.pictures[0], Rgb(kW * kH, 0));
  EXPECT_GE(rec.gif.images[0].delay_cs, 2);
}

TEST(GifRecorder, AFileThatCannotBeCreatedIsReportedByOpen) {
  REQUIRE_GIF();
  const ScratchDir dir;
  const std::string path = dir.Missing("x.gif");
  GifRecorder recorder;
  std::string error;
  EXPECT_FALSE(recorder.Open(path, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  // Nothing open: refreshes are ignored and Close has nothing to report.
  const Frame frame(kW * kH, 1);
  const Dac dac = DistinctDac();
  recorder.AddRefresh(frame.data(), dac.data());
  EXPECT_TRUE(recorder.Close(error));
  EXPECT_EQ(error, "");
}

// Noise that changes every pixel, different for each refresh: about 70 KB an image.
Frame Noise(int refresh) {
  std::mt19937 random(static_cast<unsigned>(refresh) + 1);
  Frame frame(kW * kH);
  for (uint8_t& p : frame) p = static_cast<uint8_t>(random());
  return frame;
}

// In a child whose files may not grow past `limit` bytes: records 12 refreshes of
// noise at 50 Hz (each refresh one image) and says Close's error on stderr.
[[noreturn]] void RecordUnderFileSizeLimit(const std::string& path, rlim_t limit) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit fsize = {limit, limit};
  setrlimit(RLIMIT_FSIZE, &fsize);
  GifRecorder recorder(50.0);
  std::string error;
  if (!recorder.Open(path, error)) std::_Exit(2);
  const Dac dac = DistinctDac();
  for (int r = 0; r < 12; ++r) recorder.AddRefresh(Noise(r).data(), dac.data());
  const bool noticed = recorder.failed();
  const bool closed = recorder.Close(error);
  std::fprintf(stderr, "%s\n", error.c_str());
  std::_Exit(!closed && noticed ? 0 : 1);
}

// A write that fails partway (a full disk, a file size limit) is remembered and
// reported by Close, and the file is cut back to its last complete image and
// closed, so it plays: every image in it is one of those recorded, in order. A
// file with no complete image is removed.
TEST(GifRecorder, AFailedWriteLeavesAPlayableFileOfTheCompleteImages) {
  REQUIRE_GIF();
  struct Case {
    rlim_t limit;
    const char* said;
    size_t at_least;  // images left
  };
  const Case cases[] = {
      {500, "File too large; the file held no complete image and was removed", 0},
      {200000, "File too large; the file keeps the first 0.0", 1},
      {500000, "File too large; the file keeps the first 0.1", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const ScratchDir dir;
    const std::string path = dir.path() + "/r.gif";
    EXPECT_EXIT(RecordUnderFileSizeLimit(path, c.limit), testing::ExitedWithCode(0),
                "cannot write " + path + ": " + c.said);
    if (c.at_least == 0) {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "the file is left";
      continue;
    }
    GifFileData gif;
    std::string error;
    ASSERT_TRUE(ReadGifFile(path, gif, error)) << error;
    const Playback play = Play(gif);
    ASSERT_GE(play.pictures.size(), c.at_least);
    ASSERT_LT(play.pictures.size(), 12u);
    const Dac dac = DistinctDac();
    for (size_t k = 0; k < play.pictures.size(); ++k) {
      EXPECT_EQ(play.pictures[k], Shown(Noise(static_cast<int>(k)), dac)) << k;
    }
    // Nothing after the trailer: the file ends with it.
    EXPECT_LE(std::filesystem::file_size(path), c.limit);
  }
}

// Only a regular file can hold a recording: a FIFO (whose open would wait for a
// reader for ever), a device or a directory is refused by Open at once.
TEST(GifRecorder, APathThatIsNotARegularFileIsRefused) {
  REQUIRE_GIF();
  const ScratchDir dir;
  const std::string fifo = dir.path() + "/f.gif";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* kind;
  } cases[] = {{fifo, "a FIFO"}, {"/dev/full", "a character device"}, {dir.path(), "a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    GifRecorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.Open(c.path, error));
    EXPECT_EQ(error, "cannot record " + c.path + ": it is " + c.kind +
                         ", and only a regular file can hold a recording");
  }
  struct stat still {};
  ASSERT_EQ(stat(fifo.c_str(), &still), 0);
  EXPECT_TRUE(S_ISFIFO(still.st_mode));
}

// Whichever allocation of a recording fails, from Open to Close, the recorder
// says "not enough memory" and throws nothing; what is left is a file that
// plays, or none.
TEST(GifRecorder, AnAllocationFailureIsARecordingFailure) {
  REQUIRE_GIF();
  const ScratchDir dir;
  const Dac dac = DistinctDac();
  std::vector<Frame> frames;
  for (int r = 0; r < 6; ++r) frames.push_back(MovingBox(r));
  int64_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const std::string path = dir.path() + "/" + std::to_string(n) + ".gif";
    bool opened = false, closed = false;
    std::string error;
    error.reserve(1024);
    GifRecorder recorder(kVgaRefreshHz, 2);
    FailAllocation(n);
    EXPECT_NO_THROW({
      opened = recorder.Open(path, error);
      for (int r = 0; opened && r < 6; ++r) recorder.AddRefresh(frames[r].data(), dac.data());
      closed = opened && recorder.Close(error);
    });
    const bool failed = AllocationFailed();
    FailAllocation(0);
    if (!failed) {
      EXPECT_TRUE(closed) << error;
      break;
    }
    if (!opened) {
      EXPECT_EQ(error, "cannot record " + path + ": not enough memory for its pictures");
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "a file is left";
      continue;
    }
    EXPECT_FALSE(closed);
    EXPECT_EQ(error.rfind("cannot write " + path + ": not enough memory; the file ", 0), 0u) << error;
    if (access(path.c_str(), F_OK) == 0) {
      GifFileData gif;
      EXPECT_TRUE(ReadGifFile(path, gif, error)) << error;
    }
  }
  EXPECT_GT(n, 3) << "a recording is made without allocating";
}

TEST(GifRecorder, ANonPositiveRefreshRateIsRefusedByOpen) {
  REQUIRE_GIF();
  for (double hz : {0.0, -70.0, std::nan("")}) {
    GifRecorder recorder(hz);
    std::string error;
    const std::string path = TempPath("rate");
    EXPECT_FALSE(recorder.Open(path, error)) << hz;
    EXPECT_NE(error.find("refresh rate"), std::string::npos) << error;
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file is created";
  }
}

TEST(GifRecorder, AReusedRecorderStartsAFreshFile) {
  REQUIRE_GIF();
  GifRecorder recorder;
  std::string error;
  const std::string first = TempPath("first"), second = TempPath("second");
  const Dac dac = DistinctDac();
  const Frame a = MovingBox(1), b = MovingBox(50);
  ASSERT_TRUE(recorder.Open(first, error)) << error;
  for (int r = 0; r < 10; ++r) recorder.AddRefresh(a.data(), dac.data());
  ASSERT_TRUE(recorder.Close(error)) << error;
  ASSERT_TRUE(recorder.Open(second, error)) << error;
  for (int r = 0; r < 10; ++r) recorder.AddRefresh(b.data(), dac.data());
  ASSERT_TRUE(recorder.Close(error)) << error;
  GifFileData gif;
  ASSERT_TRUE(ReadGifFile(second, gif, error)) << error;
  const Playback play = Play(gif);
  ASSERT_EQ(play.pictures.size(), 1u);
  EXPECT_EQ(play.pictures[0], Shown(b, dac));
  EXPECT_NEAR(play.total_cs, 10 * 100 / kVgaRefreshHz, 0.5);
  unlink(first.c_str());
  unlink(second.c_str());
}

}  // namespace
