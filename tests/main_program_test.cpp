// The main program's frame loop: keys, presentation and the zoom, allocation, and
// whole runs of the program.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/gif_reader.h"
#include "support/png_reader.h"
#include "support/program_run.h"
#include "support/scene_fixture.h"
#include "support/scratch_dir.h"

namespace {

// Counts allocations of the whole process while `counting` is set.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The replacement operator new takes its memory from malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachineForTest();
    StartUp();
    ASSERT_NE(VirtualScreen, nullptr);
  }
  void TearDown() override {
    DisposePalette(ThePalette);
    FreeMem(VirtualScreen, 64000);
    VirtualScreen = nullptr;
  }

  static uint8_t Shown(int x, int y) { return FrameMemory()[y * 320 + x]; }
};

TEST_F(FrameLoopTest, NoAllocationAfterStartUp) {
  const uint64_t heap_before = HeapAllocationCount();
  allocations = 0;
  counting = true;
  for (int i = 0; i < 500; ++i) RunFrame();
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(HeapAllocationCount(), heap_before);
  EXPECT_EQ(FrameCount, 500);
}

TEST_F(FrameLoopTest, OneKeyPerFrameAndEscEndsAfterItsFrame) {
  PushKey(CharacterKey('q'));
  PushKey(CharacterKey(27));
  EXPECT_FALSE(RunFrame());
  EXPECT_EQ(LastKey, 'Q');  // upper-cased
  EXPECT_TRUE(RunFrame());  // Esc waited one frame behind the first key
  EXPECT_EQ(FrameCount, 2);
  // The frame in which Esc was read was drawn and shown.
  EXPECT_NE(Shown(160, 100), 0);
}

TEST_F(FrameLoopTest, KeysWithoutCharacterDoNotEnd) {
  PushKey(ExtendedKey(0x48));  // an arrow: 0, then its code
  EXPECT_FALSE(RunFrame());
  EXPECT_FALSE(RunFrame());
  EXPECT_EQ(LastKey, 0x48);
  EXPECT_FALSE(RunFrame());
}

// The zoom rectangle of each early frame: the display outside it keeps colour 0.
struct ZoomCase {
  int frame;
  int left, top, right, bottom;
};

TEST_F(FrameLoopTest, ZoomRectanglesOfTheFirstHundredFrames) {
  const ZoomCase cases[] = {
      {1, 158, 99, 162, 101},
      {50, 80, 50, 240, 150},  // every corner an exact half, to even
      {100, 1, 1, 319, 199},
  };
  int done = 0;
  for (const ZoomCase& c : cases) {
    while (done < c.frame) {
      RunFrame();
      ++done;
    }
    SCOPED_TRACE(c.frame);
    EXPECT_FLOAT_EQ(Zoom, c.frame / 100.0f);
    // Just outside each edge nothing has been drawn yet.
    if (c.left > 0) {
      EXPECT_EQ(Shown(c.left - 1, 100), 0);
    }
    if (c.top > 0) {
      EXPECT_EQ(Shown(160, c.top - 1), 0);
    }
    if (c.right < 319) {
      EXPECT_EQ(Shown(c.right + 1, 100), 0);
    }
    if (c.bottom < 199) {
      EXPECT_EQ(Shown(160, c.bottom + 1), 0);
    }
    // The bottom row of the rectangle shows the floor (colour 128 or a dot or shadow),
    // never the untouched colour 0.
    EXPECT_NE(Shown((c.left + c.right) / 2, c.bottom), 0);
  }
  // Frame 100 leaves row 0 and column 0 as the start-up clear left them.
  for (int x = 0; x < 320; ++x) ASSERT_EQ(Shown(x, 0), 0) << x;
  for (int y = 0; y < 200; ++y) ASSERT_EQ(Shown(0, y), 0) << y;
  // Frame 101 is the first full copy and covers them.
  RunFrame();
  EXPECT_EQ(std::memcmp(FrameMemory(), VirtualScreen, 64000), 0);
  EXPECT_EQ(Shown(0, 199), VirtualScreen[199 * 320]);
}

// Whole runs of the program ------------------------------------------------------

// The program's output, standard output then standard error, and its exit code.
int RunUmbralux(const std::vector<std::string>& args, std::string* output = nullptr) {
  const ProgramRun run = RunProgram(UMBRALUX_BINARY, args);
  if (output != nullptr) *output = run.out + run.err;
  return run.status;
}

std::string DumpName(const std::string& dir, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06d.png", n);
  return dir + name;
}

TEST(ProgramRun, HeadlessFramesAreDumpedAsIndexedPngs) {
  const ScratchDir scratch;
  const std::string dir = scratch.path() + "/frames";
  std::string output;
  ASSERT_EQ(RunUmbralux({"--display=headless", "--frames=3", "--dump=" + dir}, &output), 0) << output;
  for (int n = 1; n <= 3; ++n) {
    const std::string name = DumpName(dir, n);
    const PngPicture picture = ReadPng(name);
    SCOPED_TRACE(name);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 200u);
    EXPECT_EQ(picture.bit_depth, 8);
    EXPECT_EQ(picture.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(picture.palette.size(), 256u);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/frame-000004.png"));
}

// --frames counts the frames run in 64 bits and the dumps are named by the frame
// count as it would stand without the 32-bit wrap: a run started near the wrap (or
// at a negative count, taken as unsigned) ends after its frames, every name is as
// wide as the others and none is negative, so they sort in the order of the run,
// and each holds the frame the demo draws at its count.
TEST(ProgramRun, FramesPastTheCounterWrapEndAndKeepTheirNamesInOrder) {
  struct Case {
    int32_t start;
    int frames;
    uint64_t first_name;
  };
  const Case cases[] = {{2147483645, 6, 2147483645u}, {-3, 5, 4294967293u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const ScratchDir scratch;
    const std::string dir = scratch.path() + "/frames";
    std::string output;
    ASSERT_EQ(RunUmbralux({"--display=headless", "--start=" + std::to_string(c.start),
                           "--frames=" + std::to_string(c.frames), "--dump=" + dir},
                          &output),
              0)
        << output;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (int i = 0; i < c.frames; ++i) expected.push_back("frame-" + std::to_string(c.first_name + i) + ".png");
    EXPECT_EQ(names, expected);

    std::vector<uint8_t> screen(64000);
    ResetMachineForTest();
    PrepareDemoTables(screen.data());
    for (int i = 0; i < c.frames; ++i) {
      const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(c.start) + static_cast<uint32_t>(i));
      SCOPED_TRACE(count);
      RenderFrame(count);
      const PngPicture picture = ReadPng(dir + "/" + expected[i]);
      ASSERT_TRUE(picture.ok);
      EXPECT_EQ(Fnv1a64(picture.pixels.data(), 64000), Fnv1a64(FrameMemory(), 64000));
    }
    VirtualScreen = nullptr;
    ThePalette = nullptr;
    ResetMachineForTest();
  }
}

TEST(ProgramRun, BadHostOptionsEndWithCodeTwoBeforeTheDemo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--display=headless", "--frames=0"},
      {"--no-such-option"},
      {"--display=headless", "--hz=fast"},
      {"--display=nowhere"}};
  for (const auto& args : cases) {
    std::string output;
    EXPECT_EQ(RunUmbralux(args, &output), 2) << args.back();
    EXPECT_EQ(output.find("Contact Info:"), std::string::npos) << args.back();
    EXPECT_NE(output.find("umbralux: "), std::string::npos) << args.back() << ": " << output;
  }
}

TEST(ProgramRun, DemoArgumentsReachTheDemoUntouched) {
  std::string output;
  ASSERT_EQ(RunUmbralux({"--display=headless", "--frames=1", "/cpu"}, &output), 0) << output;
  EXPECT_NE(output.find("CPU detection overrid."), std::string::npos) << output;
}

// A termination signal ends a headless run at the next refresh through the normal
// ending: exit code 128 + the signal, the recording finished (its trailer written,
// every refresh up to the signal in it, ending on the last frame shown) and every
// dump complete.
class InterruptedRun : public testing::TestWithParam<int> {};

TEST_P(InterruptedRun, EndsWithACompleteRecordingAndDumps) {
  const int signal_number = GetParam();
  const ScratchDir dir;
  const std::string gif_path = dir.path() + "/run.gif";
  const std::string dumps = dir.path() + "/frames";
  RunSettings settings;
  bool sent = false;
  settings.while_running = [&](pid_t pid) {
    if (!sent && std::filesystem::exists(DumpName(dumps, 20))) {
      sent = true;
      kill(pid, signal_number);
    }
  };
  const ProgramRun run = RunProgram(
      UMBRALUX_BINARY,
      {"--display=headless", "--hz=70.086", "--record=" + gif_path, "--image-scale=0", "--dump=" + dumps},
      settings);
  ASSERT_TRUE(sent) << run;
  EXPECT_EQ(run.signal, 0) << run;
  EXPECT_EQ(run.status, 128 + signal_number) << run;
  // Only the line that says how a run without --frames is stopped.
  EXPECT_EQ(run.err.rfind("umbralux: the headless display runs until it is stopped", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;

  // Dumps 1..n, each whole.
  int frames = 0;
  while (std::filesystem::exists(DumpName(dumps, frames + 1))) ++frames;
  ASSERT_GE(frames, 20);
  EXPECT_EQ(static_cast<int>(std::distance(std::filesystem::directory_iterator(dumps),
                                           std::filesystem::directory_iterator())),
            frames);
  std::vector<PngPicture> dumped;
  for (int n = 1; n <= frames; ++n) {
    dumped.push_back(ReadPng(DumpName(dumps, n)));
    ASSERT_TRUE(dumped.back().ok) << "dump " << n << " is incomplete";
  }

  GifFileData gif;
  std::string error;
  if (!ReadGifFile(gif_path, gif, error)) {
    if (error.find("not built") != std::string::npos) GTEST_SKIP() << error;
    FAIL() << error;
  }
  std::ifstream file(gif_path, std::ios::binary | std::ios::ate);
  ASSERT_TRUE(file.seekg(-1, std::ios::end));
  EXPECT_EQ(file.get(), 0x3B) << "no GIF trailer";
  // Play it back as a viewer would: the last picture is the last frame dumped.
  std::vector<uint8_t> canvas(64000 * 3, 0);
  int total_cs = 0;
  for (const GifImageData& image : gif.images) {
    const std::vector<uint8_t>& colours =
        image.local_colours.empty() ? gif.global_colours : image.local_colours;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const uint8_t* c = &colours[3 * image.pixels[y * image.width + x]];
        std::memcpy(&canvas[3 * ((image.top + y) * 320 + image.left + x)], c, 3);
      }
    }
    total_cs += image.delay_cs;
  }
  auto shown = [](const PngPicture& dump) {
    std::vector<uint8_t> rgb(64000 * 3);
    for (int i = 0; i < 64000; ++i) {
      const png_color& c = dump.palette[dump.pixels[i]];
      rgb[3 * i] = c.red;
      rgb[3 * i + 1] = c.green;
      rgb[3 * i + 2] = c.blue;
    }
    return rgb;
  };
  // The last frame reached the display at the refresh that ended the run; the GIF
  // leaves out a last picture shown for less than its shortest delay (2 cs), so
  // the recording ends on that frame or the one before.
  EXPECT_TRUE(canvas == shown(dumped[frames - 1]) || canvas == shown(dumped[frames - 2]))
      << "the recording does not end on frame " << frames << " or " << frames - 1;
  // The fade-in's 16 refreshes and one refresh per frame at least (a late refresh
  // is skipped and lengthens the recording instead).
  EXPECT_GE(total_cs, (16 + frames) * 100 / 70.086 - 3) << frames << " frames";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace

namespace {

// Whether process `pid` has a handler of its own for `signal_number`.
bool CatchesSignal(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      return (mask >> (signal_number - 1) & 1) != 0;
    }
  }
  return false;
}

// At a slow refresh rate the program sleeps for most of a minute before the next
// retrace; a termination signal in that wait still ends it at once through the
// normal ending (the run's time limit is well inside the first refresh).
class SignalInSlowWait : public testing::TestWithParam<int> {};

TEST_P(SignalInSlowWait, EndsTheRunAtOnce) {
  const int signal_number = GetParam();
  RunSettings settings;
  settings.limit = std::chrono::seconds(30);
  bool sent = false;
  settings.while_running = [&](pid_t pid) {
    if (!sent && CatchesSignal(pid, signal_number)) {
      sent = true;
      kill(pid, signal_number);
    }
  };
  const ProgramRun run =
      RunProgram(UMBRALUX_BINARY, {"--display=headless", "--hz=0.02", "--frames=5"}, settings);
  ASSERT_TRUE(sent) << run;
  EXPECT_FALSE(run.timed_out) << run;
  EXPECT_EQ(run.signal, 0) << run;
  EXPECT_EQ(run.status, 128 + signal_number) << run;
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInSlowWait, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
