// Whole frames of a headless run, compared by hash with frames whose pictures were
// checked by eye. Set UMBRALUX_GOLDEN_DUMP=DIR to write them as PNG files.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if !defined(UMBRALUX_CORE_ONLY)
#include "capture/capture.h"
#include "support/png_reader.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#endif
#include "demo/demo.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "raster/raster.h"
#include "support/machine_fixture.h"
#include "support/scene_fixture.h"
#include "support/support.h"

namespace {

struct Golden {
  int32_t frame;
  const char* what;
  uint64_t screen;  // FNV-1a of the VirtualScreen after drawing frame n
  uint64_t display;  // FNV-1a of the frame memory after presenting it
};

// Each picture was looked at: the faceted sphere shaded from near black to pale
// blue-white toward the light, its shadow on the floor where the floor is in view,
// the floor and ceiling dots, the 5x5 marker, and the growing rectangle up to frame 100.
const Golden kGolden[] = {
    {1, "first frame, zoom 0.01", 0xd20deb6ad776742d, 0xa787e41b6c0e8eb4},
    {2, "second frame", 0x4d8b58765d06474a, 0x3aa340dac9c1682e},
    {50, "zoom exactly 0.5", 0x42dde61afbd84891, 0x5ea794d492d9db40},
    {100, "last zoomed frame", 0x2a1059b040ffc944, 0x55c03932203e121a},
    {101, "first full copy", 0xf889af75f97fa01b, 0xf889af75f97fa01b},
    {325, "light in front of the sphere, pale faces", 0x11a358cc4e4a326, 0x11a358cc4e4a326},
    {500, "light behind the sphere", 0x9864c0798adb398e, 0x9864c0798adb398e},
    {1000, "frame 1000", 0x3e7b9da06bcd351e, 0x3e7b9da06bcd351e},
    {2507, "shadow corners clamped to depth 0.1", 0x6ee0c3b486815cee, 0x6ee0c3b486815cee},
    {8615, "shadow corners beyond 16 bits", 0xd058d80566dc32ba, 0xd058d80566dc32ba},
};

// The colour table after the start-up's fade-in, FNV-1a of its 768 six-bit values:
// the ramps' 8-bit ends divided by 4, entry 0 (15, 0, 15), 64 (2, 0, 2), 128
// (0, 0, 30), 192 (0, 0, 63), 255 (41, 41, 63). The frames are shown through it.
constexpr uint64_t kColourTable = 0xb8c78e3c9f710e31;

// The frames after the main program's own start-up (SceneTest runs it).
class GoldenFramesTest : public SceneTest {
 protected:
  void Dump(int32_t frame) {
    const char* dir = std::getenv("UMBRALUX_GOLDEN_DUMP");
    if (dir == nullptr) return;
#if defined(UMBRALUX_CORE_ONLY)
    FAIL() << "UMBRALUX_GOLDEN_DUMP: this build has no PNG writer (frame " << frame << ")";
#else
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d.png", frame);
    ASSERT_TRUE(WriteIndexedPng(std::string(dir) + name, FrameMemory(), DacTable()));
    std::snprintf(name, sizeof name, "/screen-%06d.png", frame);
    ASSERT_TRUE(WriteIndexedPng(std::string(dir) + name, VirtualScreen, DacTable()));
#endif
  }
};

TEST_F(GoldenFramesTest, ColourTableAfterTheStartUp) {
  const uint8_t* dac = DacTable();
  const struct {
    int entry;
    uint8_t r, g, b;
  } ends[] = {{0, 15, 0, 15}, {1, 0, 0, 0}, {64, 2, 0, 2}, {128, 0, 0, 30}, {192, 0, 0, 63},
              {255, 41, 41, 63}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.entry);
    EXPECT_EQ(dac[3 * e.entry], e.r);
    EXPECT_EQ(dac[3 * e.entry + 1], e.g);
    EXPECT_EQ(dac[3 * e.entry + 2], e.b);
  }
  EXPECT_EQ(Fnv1a64(dac, 768), kColourTable) << std::hex << std::showbase << Fnv1a64(dac, 768);
}

#if !defined(UMBRALUX_CORE_ONLY)
// The program itself, headless, dumps the golden frames: the whole start-up, frame
// loop and presentation of the real program, seen through its dumps. (The cross
// build of the demo's layers has no program; its run is compared by scripts.)
TEST(GoldenRun, HeadlessDumpsAreTheGoldenFrames) {
  const ScratchDir dir;
  const ProgramRun run =
      RunProgram(UMBRALUX_BINARY, {"--display=headless", "--frames=101", "--dump=" + dir.path()});
  ASSERT_EQ(run.status, 0) << run;
  for (const Golden& g : kGolden) {
    if (g.frame != 1 && g.frame != 50 && g.frame != 100 && g.frame != 101) continue;
    SCOPED_TRACE(testing::Message() << "frame " << g.frame << ": " << g.what);
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", g.frame);
    const PngPicture picture = ReadPng(dir.path() + name);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(Fnv1a64(picture.pixels.data(), 64000), g.display)
        << std::hex << std::showbase << Fnv1a64(picture.pixels.data(), 64000);
    // The palette is the colour table expanded as (v << 2) | (v >> 4).
    ASSERT_EQ(picture.palette.size(), 256u);
    std::vector<uint8_t> dac;
    for (const png_color& c : picture.palette) {
      for (const uint8_t v : {c.red, c.green, c.blue}) {
        EXPECT_EQ(v & 3, v >> 6) << "not a six-bit value expanded";
        dac.push_back(static_cast<uint8_t>(v >> 2));
      }
    }
    EXPECT_EQ(Fnv1a64(dac.data(), 768), kColourTable);
  }
}
#endif

TEST_F(GoldenFramesTest, ChosenFramesMatch) {
  int32_t n = 0;
  for (const Golden& g : kGolden) {
    while (n < g.frame) RenderFrame(++n);
    SCOPED_TRACE(testing::Message() << "frame " << g.frame << ": " << g.what);
    Dump(g.frame);
    EXPECT_EQ(Fnv1a64(VirtualScreen, 64000), g.screen)
        << std::hex << std::showbase << Fnv1a64(VirtualScreen, 64000);
    EXPECT_EQ(Fnv1a64(FrameMemory(), 64000), g.display)
        << std::hex << std::showbase << Fnv1a64(FrameMemory(), 64000);
  }
}

// The first frame, checked pixel by pixel where its geometry fixes the values.
TEST_F(GoldenFramesTest, FirstFrameAgainstItsKnownPixels) {
  RenderFrame(1);
  // Column 160: the sphere runs from the top pole's row 66 to the bottom pole's 133,
  // with the ceiling dot of depth 10 right above (row 65 from 65.4999990, as 1.7 is
  // not exact) and the floor dot of depth 19 right below.
  EXPECT_EQ(Pixel(160, 64), 0);
  EXPECT_EQ(Pixel(160, 65), 255 - 4 * 10);
  for (int y = 66; y <= 133; ++y) {
    EXPECT_NE(Pixel(160, y), 0) << y;
    EXPECT_NE(Pixel(160, y), 128) << y;
  }
  EXPECT_EQ(Pixel(160, 134), 255 - 4 * 19);
  EXPECT_EQ(Pixel(160, 135), 128);
  // Dots: i = +-1 at depth 16 in columns 174 and 144 (floor row 141), i = -7 at
  // depth 14 in column 39 (floor row 147, ceiling row 75).
  EXPECT_EQ(Pixel(174, 141), 191);
  EXPECT_EQ(Pixel(144, 141), 191);
  EXPECT_EQ(Pixel(173, 141), 128);
  EXPECT_EQ(Pixel(145, 141), 128);
  EXPECT_EQ(Pixel(39, 147), 199);
  EXPECT_EQ(Pixel(39, 75), 199);
  EXPECT_EQ(Pixel(40, 147), 128);
  // The marker of the light (1.4, 1.3, 3) centred at column 271 (from 271.4999986,
  // the float 1.4 lying below 1.4) and row 13.
  const int arm[5] = {207, 231, 255, 231, 207};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(Pixel(269 + k, 13), arm[k]) << k;
    EXPECT_EQ(Pixel(271, 11 + k), arm[k]) << k;
  }
  EXPECT_EQ(Pixel(270, 12), 0);
  EXPECT_EQ(Pixel(272, 14), 0);
  // The zoom: only the rectangle (158, 99)-(162, 101) of the display is painted.
  const uint8_t* display = FrameMemory();
  int painted = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 158 && x <= 162 && y >= 99 && y <= 101;
      if (!inside) {
        ASSERT_EQ(display[y * 320 + x], 0) << x << "," << y;
      }
      painted += inside && display[y * 320 + x] != 0;
    }
  EXPECT_GT(painted, 0);
}

TEST_F(GoldenFramesTest, ZoomLeavesTheEdgesUntilFrame101) {
  const uint8_t* display = FrameMemory();
  for (int32_t n = 1; n <= 50; ++n) RenderFrame(n);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (x < 80 || x > 240 || y < 50 || y > 150) {
        ASSERT_EQ(display[y * 320 + x], 0) << x << "," << y;
      }
  for (int32_t n = 51; n <= 100; ++n) RenderFrame(n);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(display[x], 0) << x;
  for (int y = 0; y < 200; ++y) EXPECT_EQ(display[y * 320], 0) << y;
  RenderFrame(101);
  EXPECT_EQ(std::memcmp(display, VirtualScreen, 64000), 0);
}

// The frame loop started anywhere (--start=N: the count before its first frame is
// N - 1) draws and presents the frames the demo draws at those counts: frames N and
// N + 1 as drawn one by one from their counts on a fresh machine, and for N = 1,
// 100 and 101 the golden frames. Frames 1 to 100 fill growing rectangles, each
// covering the one before, so a loop that starts among them presents the same
// display as one that has run from frame 1. Frame 0 is presented as a full copy.
TEST(StartAnywhere, TheLoopDrawsTheFramesOfItsCounts) {
  for (const int32_t n : {1, 50, 100, 101, INT32_MAX, INT32_MIN, -1, 0}) {
    SCOPED_TRACE(testing::Message() << "--start=" << n);
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
    std::vector<uint8_t> screen(64000);
    uint64_t reference[2][2];  // [frame][VirtualScreen, display]
    ResetMachineForTest();
    PrepareDemoTables(screen.data());
    for (int k = 0; k < 2; ++k) {
      RenderFrame(k == 0 ? n : next);
      reference[k][0] = Fnv1a64(VirtualScreen, 64000);
      reference[k][1] = Fnv1a64(FrameMemory(), 64000);
    }
    VirtualScreen = nullptr;
    ThePalette = nullptr;

    ResetMachineForTest();
    machine::SetFrameCountAtStart(static_cast<int32_t>(static_cast<uint32_t>(n) - 1u));
    StartUp();
    for (int k = 0; k < 2; ++k) {
      EXPECT_FALSE(RunFrame());
      EXPECT_EQ(FrameCount, k == 0 ? n : next);
      EXPECT_EQ(Fnv1a64(VirtualScreen, 64000), reference[k][0]) << "frame " << k + 1 << " of the loop";
      EXPECT_EQ(Fnv1a64(FrameMemory(), 64000), reference[k][1]) << "frame " << k + 1 << " of the loop";
      for (const Golden& g : kGolden) {
        // (A loop from frame 0 or below has presented a full frame before frame 1.)
        if (g.frame == FrameCount && n >= 1) {
          EXPECT_EQ(Fnv1a64(FrameMemory(), 64000), g.display) << g.what;
        }
      }
    }
    VirtualScreen = nullptr;
    ThePalette = nullptr;
  }
  ResetMachineForTest();
}

// The chosen frames show what their names say.
// Of the shadow of the scene as it stands: whether a corner's depth was clamped to
// 0.1, and whether a triangle's corners are beyond what FillTriangle takes.
void ShadowCorners(bool& clamped, bool& beyond) {
  clamped = beyond = false;
  for (int i = 1; i <= numsides; ++i) {
    int32_t x[4], y[4];
    for (int j = 1; j <= 3; ++j) {
      float X, Z;
      ShadowPoint(Points[TRI[i][j]], X, Z);
      clamped |= Z == 0.1f;
      x[j] = ProjectX(X, Z);
      y[j] = ProjectY(FloorY, Z);
    }
    beyond |= !FitsFillTriangle(x[1], y[1], x[2], y[2], x[3], y[3]);
  }
}

TEST_F(GoldenFramesTest, ShadowFramesNeedTheirHandling) {
  const auto corners = [](int32_t frame, bool& clamped, bool& beyond) {
    MoveScene(frame - 1);
    PoseSphere(frame - 1);
    ShadowCorners(clamped, beyond);
  };
  bool clamped, beyond;
  corners(2507, clamped, beyond);
  EXPECT_TRUE(clamped);
  EXPECT_FALSE(beyond);
  corners(8615, clamped, beyond);
  EXPECT_TRUE(beyond);
  corners(1, clamped, beyond);
  EXPECT_FALSE(clamped);
}

// A long run with the real-arithmetic faults armed: a fault would end the test
// program with its run-time error code. Also counts the frames whose shadow needs
// a clamped depth or corners beyond what FillTriangle takes.
TEST_F(GoldenFramesTest, HundredThousandFramesWithoutAFault) {
  constexpr int32_t kFrames = 100000;
  int clamped_frames = 0, beyond_frames = 0;
  double seconds = 0;
  SetExitProc(ShowConsoleOnExit);
  {
    const auto start = std::chrono::steady_clock::now();
    ArmRealFaults();
    for (int32_t n = 1; n <= kFrames; ++n) {
      RenderFrame(n);
      // DrawFrame has posed the sphere and moved the light for frame n.
      bool clamped, beyond;
      ShadowCorners(clamped, beyond);
      clamped_frames += clamped;
      beyond_frames += beyond;
    }
    DisarmRealFaults();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  SetExitProc(nullptr);
  RecordProperty("seconds", std::to_string(seconds));
  RecordProperty("clamped_frames", clamped_frames);
  RecordProperty("beyond_16_bit_frames", beyond_frames);
  std::cout << kFrames << " frames in " << seconds << " s; " << clamped_frames
            << " with a clamped shadow depth, " << beyond_frames
            << " with shadow corners beyond 16 bits\n";
  EXPECT_TRUE(GuardsIntact());
  // From the reference run: clamping is common, the wide corners are rare.
  EXPECT_EQ(clamped_frames, 22689);
  EXPECT_EQ(beyond_frames, 150);
}

}  // namespace
