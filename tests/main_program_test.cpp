// The main program's frame loop: keys, presentation and the zoom, allocation, and
// whole runs of the program.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/png_reader.h"
#include "support/program_run.h"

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
    VirtualScreen = static_cast<uint8_t*>(GetMem(64000));
    ASSERT_NE(VirtualScreen, nullptr);
    NewPalette(ThePalette);
    BuildModel();
    std::memcpy(&ModelPoints[1], &Points[1], sizeof(Point3) * maxpoints);
    SetGraphicsMode();
    ClearScreen();
    LastKey = 52;
    FrameCount = 0;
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
  PushKey('q');
  PushKey(27);
  EXPECT_FALSE(RunFrame());
  EXPECT_EQ(LastKey, 'Q');  // upper-cased
  EXPECT_TRUE(RunFrame());  // Esc waited one frame behind the first key
  EXPECT_EQ(FrameCount, 2);
  // The frame in which Esc was read was drawn and shown.
  EXPECT_NE(Shown(160, 100), 0);
}

TEST_F(FrameLoopTest, KeysWithoutCharacterDoNotEnd) {
  PushKey(0);
  PushKey(0x48);  // an arrow: 0, then its code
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

std::string TempDir(const char* name) {
  std::string dir = ::testing::TempDir() + name + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  return dir;
}

// The program's output, standard output then standard error, and its exit code.
int RunUmbralux(const std::vector<std::string>& args, std::string* output = nullptr) {
  const ProgramRun run = RunProgram(UMBRALUX_BINARY, args);
  if (output != nullptr) *output = run.out + run.err;
  return run.status;
}

TEST(ProgramRun, HeadlessFramesAreDumpedAsIndexedPngs) {
  const std::string dir = TempDir("umbralux-dump-");
  std::string output;
  ASSERT_EQ(RunUmbralux({"--display=headless", "--frames=3", "--dump=" + dir}, &output), 0) << output;
  for (int n = 1; n <= 3; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", n);
    const PngPicture picture = ReadPng(dir + name);
    SCOPED_TRACE(name);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 200u);
    EXPECT_EQ(picture.bit_depth, 8);
    EXPECT_EQ(picture.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(picture.palette.size(), 256u);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/frame-000004.png"));
  std::filesystem::remove_all(dir);
}

TEST(ProgramRun, BadPlatformOptionsEndWithCodeTwoBeforeTheDemo) {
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

}  // namespace
