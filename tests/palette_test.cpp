// The palette buffer: creation and release, entries, ramps, uploads and fades.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <cstdio>
#include <cstring>

#include "pc/machine.h"
#include "pc/machine.h"
#include "pc/presenter.h"
#include "pc/pc.h"
#include "support/machine_fixture.h"
#include "support/support.h"

namespace {

// Checks the palette routines by what they leave in the buffer, in the colour table and on the
// heap. The fixture gives tests a reset machine and a palette filled with 0xEE, so an unwritten
// entry can be told from a written one. Fades are watched from outside: a presenter copies the
// colour table at the retraces, and the copies are matched against tables worked out for known
// levels. Steps that should end the program run in a death-test child, judged by exit code and
// stderr.
struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

// An entry takes three bytes, red first, so entry 255 is bytes 765 to 767.
Rgb Entry(const Palette& p, int i) { return {p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2]}; }
Rgb DacEntry(int i) {
  const uint8_t* dac = DacTable();
  return {dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]};
}

class PaletteTest : public ::testing::Test {
 protected:
  // The heap switch has to follow the reset. With it on, a failed GetMem gives null instead of
  // run-time error 203, which lets NewPalette make its own heap report.
  void SetUp() override {
    ResetMachineForTest();
    SetHeapReturnsNull(true);
    std::memset(&palette_, 0xEE, sizeof palette_);
  }
  Palette palette_;
};

// --- Ramps -------------------------------------------------------------------

struct RampCase {
  const char* name;
  uint8_t first;
  Rgb from;
  uint8_t last;
  Rgb to;
  int entry;
  Rgb expected;
};

void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }

class PaletteGradientCase : public PaletteTest,
                            public ::testing::WithParamInterface<RampCase> {};

TEST_P(PaletteGradientCase, EntryHasItsRoundedColour) {
  const RampCase& c = GetParam();
  PaletteGradient(&palette_, c.first, c.from.red, c.from.green, c.from.blue, c.last, c.to.red,
                  c.to.green, c.to.blue);
  EXPECT_EQ(Entry(palette_, c.entry), c.expected);
  EXPECT_EQ(Entry(palette_, c.first), c.from);
  EXPECT_EQ(Entry(palette_, c.last), c.to);
}

// ShadowRamp80 lies 16/64 of the way: red is 10 - 2.5 = 7.5 and blue 10 + 27.5 = 37.5, which go to
// 8 and 38. At 48/64, red 2.5 and blue 92.5 go down to 2 and 92.
INSTANTIATE_TEST_SUITE_P(
    Ramps, PaletteGradientCase,
    ::testing::Values(
        // 0.5, 1.5 and 2.5 go to the even neighbour.
        RampCase{"HalvesToEven", 0, {0, 0, 0}, 2, {1, 3, 5}, 1, {0, 2, 2}},
        RampCase{"ShadowRamp80", 64, {10, 0, 10}, 128, {0, 0, 120}, 80, {8, 0, 38}},
        RampCase{"ShadowRamp96", 64, {10, 0, 10}, 128, {0, 0, 120}, 96, {5, 0, 65}},
        RampCase{"ShadowRamp112", 64, {10, 0, 10}, 128, {0, 0, 120}, 112, {2, 0, 92}},
        RampCase{"FloorRamp160", 128, {0, 0, 120}, 192, {0, 0, 255}, 160, {0, 0, 188}},
        RampCase{"DarkRamp32", 1, {0, 0, 0}, 64, {10, 0, 10}, 32, {5, 0, 5}},
        RampCase{"DarkRamp63", 1, {0, 0, 0}, 64, {10, 0, 10}, 63, {10, 0, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaletteTest, GradientTouchesOnlyItsEntries) {
  const Palette before = palette_;
  PaletteGradient(&palette_, 10, 1, 2, 3, 20, 4, 5, 6);
  // Entries 0 to 9 are the first 30 bytes, and entry 21 starts at byte 63.
  EXPECT_EQ(0, std::memcmp(palette_.rgb, before.rgb, 30));
  EXPECT_EQ(0, std::memcmp(palette_.rgb + 63, before.rgb + 63, 768 - 63));
}

TEST_F(PaletteTest, GradientWithFirstAfterLastChangesNothing) {
  const Palette before = palette_;
  PaletteGradient(&palette_, 200, 1, 2, 3, 100, 4, 5, 6);
  PaletteGradient(&palette_, 255, 1, 2, 3, 0, 4, 5, 6);
  EXPECT_EQ(0, std::memcmp(palette_.rgb, before.rgb, 768));
}

// An 8-bit loop counter would step from 255 to 0 and run on, which the untouched entry 0 would
// reveal.
TEST_F(PaletteTest, GradientEndingAtEntry255StopsThere) {
  PaletteGradient(&palette_, 250, 0, 0, 0, 255, 255, 255, 255);
  EXPECT_EQ(Entry(palette_, 255), (Rgb{255, 255, 255}));
  EXPECT_EQ(Entry(palette_, 250), (Rgb{0, 0, 0}));
  EXPECT_EQ(Entry(palette_, 249), (Rgb{0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(Entry(palette_, 0), (Rgb{0xEE, 0xEE, 0xEE}));
}

TEST_F(PaletteTest, WholeRampFrom0To255) {
  PaletteGradient(&palette_, 0, 0, 255, 0, 255, 255, 0, 0);
  EXPECT_EQ(Entry(palette_, 0), (Rgb{0, 255, 0}));
  EXPECT_EQ(Entry(palette_, 255), (Rgb{255, 0, 0}));
  for (int i = 1; i < 256; ++i) {
    EXPECT_GE(palette_.rgb[3 * i], palette_.rgb[3 * (i - 1)]) << i;
    // Over 255 steps red gains 1 and green loses 1, so the two sum to 255 in each entry.
    EXPECT_EQ(palette_.rgb[3 * i] + palette_.rgb[3 * i + 1], 255) << i;
  }
}

// With first equal to last there is no distance to interpolate over; the second colour is ignored.
TEST_F(PaletteTest, OneEntryRampGetsTheFirstColour) {
  PaletteGradient(&palette_, 7, 11, 22, 33, 7, 44, 55, 66);
  EXPECT_EQ(Entry(palette_, 7), (Rgb{11, 22, 33}));
  EXPECT_EQ(Entry(palette_, 6), (Rgb{0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(Entry(palette_, 8), (Rgb{0xEE, 0xEE, 0xEE}));
}

TEST_F(PaletteTest, SetPaletteEntryStoresRedGreenBlueInOrder) {
  SetPaletteEntry(&palette_, 0, 60, 0, 60);
  SetPaletteEntry(&palette_, 255, 1, 2, 3);
  EXPECT_EQ(Entry(palette_, 0), (Rgb{60, 0, 60}));
  EXPECT_EQ(palette_.rgb[765], 1);
  EXPECT_EQ(palette_.rgb[766], 2);
  EXPECT_EQ(palette_.rgb[767], 3);
  EXPECT_EQ(Entry(palette_, 1), (Rgb{0xEE, 0xEE, 0xEE}));
}

// --- Uploads -------------------------------------------------------------------

TEST_F(PaletteTest, UploadScalesByTheLevel) {
  struct Case {
    uint16_t level;
    uint8_t component;
    int sent;
  };
  // The expected value is component * level / 1024, cut to a whole number and capped at 63: 100 *
  // 512 / 1024 = 50, while 128 * 512 / 1024 = 64 becomes 63. 65535 * 255 does not fit 16 bits, so
  // that case shows that the product is formed wider.
  const Case cases[] = {{256, 255, 63}, {256, 4, 1},     {256, 3, 0},     {512, 255, 63},
                        {512, 128, 63}, {512, 100, 50},  {0, 255, 0},     {128, 255, 31},
                        {65535, 1, 63}, {65535, 255, 63}, {8, 128, 1},    {8, 127, 0}};
  for (const Case& c : cases) {
    std::memset(palette_.rgb, c.component, sizeof palette_.rgb);
    UploadPalette(&palette_, c.level);
    for (int k = 0; k < 768; ++k) {
      ASSERT_EQ(DacTable()[k], c.sent) << "level " << c.level << ", component "
                                       << int(c.component) << ", value " << k;
    }
  }
}

TEST_F(PaletteTest, UploadStartsAtEntry0WhereverTheTableIndexWas) {
  // Leaves the table index in the middle of entry 100, with green due next. An upload that did not
  // set the index first would start there.
  OutPort(0x3C8, 100);
  OutPort(0x3C9, 1);
  for (int i = 0; i < 256; ++i) SetPaletteEntry(&palette_, i, i, 255 - i, 4 * (i % 64));
  UploadPalette(&palette_, 256);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(DacEntry(i), (Rgb{i / 4, (255 - i) / 4, i % 64})) << i;
  }
}

// --- Fades --------------------------------------------------------------------------

// Sees the colour table at the start of every retrace, as a monitor would.
class RecordingPresenter : public Presenter {
 public:
  explicit RecordingPresenter(std::vector<std::vector<uint8_t>>* shown) : shown_(shown) {}
  void Show(const uint8_t*, const uint8_t* dac) override { shown_->emplace_back(dac, dac + 768); }

 private:
  std::vector<std::vector<uint8_t>>* shown_;
};

// Every component value 0..255 occurs, so neighbouring levels upload different tables.
Palette AllComponents() {
  Palette p;
  // 7 is odd, so k * 7 runs through all 256 remainders before repeating; 768 steps give each value
  // three times.
  for (int k = 0; k < 768; ++k) p.rgb[k] = static_cast<uint8_t>((k * 7) % 256);
  return p;
}

// Restates the upload arithmetic in 32 bits, since 255 * 512 = 130560 is past 16 bits.
std::vector<uint8_t> Uploaded(const Palette& p, uint32_t level) {
  std::vector<uint8_t> dac(768);
  for (int k = 0; k < 768; ++k) dac[k] = static_cast<uint8_t>(std::min<uint32_t>(63, (p.rgb[k] * level) >> 10));
  return dac;
}

// The level of each upload: the tables shown at the retraces after the first, then
// the table left standing at the end.
std::vector<int> ObservedLevels(const Palette& p, const std::vector<std::vector<uint8_t>>& shown) {
  std::vector<std::vector<uint8_t>> tables;
  // The first retrace still shows the table from before the fade, so it is no upload.
  if (shown.size() > 1) tables.assign(shown.begin() + 1, shown.end());
  tables.emplace_back(DacTable(), DacTable() + 768);
  std::vector<int> levels;
  for (const auto& table : tables) {
    int found = -1;
    // Takes the lowest level that fits; -1 stays when none does. Levels 0 to 4 give the same
    // all-zero table, as 255 * 4 / 1024 is below 1, and are reported as 0.
    for (int level = 0; level <= 512 && found < 0; ++level) {
      if (Uploaded(p, level) == table) found = level;
    }
    levels.push_back(found);
  }
  return levels;
}

struct FadeCase {
  const char* name;
  bool in;
  uint16_t steps;
  std::vector<int> levels;
};

void PrintTo(const FadeCase& c, std::ostream* os) { *os << c.name; }

std::vector<int> Levels(int from, int step, int count) {
  std::vector<int> levels;
  for (int k = 0; k < count; ++k) levels.push_back(from + k * step);
  return levels;
}

class Fade : public PaletteTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(Fade, UploadsOncePerRetraceAtItsLevels) {
  const FadeCase& c = GetParam();
  std::vector<std::vector<uint8_t>> shown;
  machine::SetPresenter(std::make_unique<RecordingPresenter>(&shown));
  SetGraphicsMode();
  const Palette p = AllComponents();
  // A table that no upload of p can give, to see whether anything was uploaded.
  OutPort(0x3C8, 0);
  for (int k = 0; k < 768; ++k) OutPort(0x3C9, 63 - k % 64);
  const std::vector<uint8_t> before(DacTable(), DacTable() + 768);
  const uint64_t start = MachineClock();
  if (c.in) FadeIn(&p, c.steps); else FadeOut(&p, c.steps);
  // Clocks to refreshes, rounded to the nearest whole number, as a wait ends on a whole clock
  // slightly past the refresh start.
  const uint64_t refreshes =
      static_cast<uint64_t>((MachineClock() - start) * RefreshRate() / kPitHz + 0.5);
  EXPECT_EQ(shown.size(), c.steps);
  EXPECT_EQ(refreshes, c.steps);
  if (c.steps == 0) {
    EXPECT_EQ(std::vector<uint8_t>(DacTable(), DacTable() + 768), before);
    return;
  }
  EXPECT_EQ(shown.front(), before);
  EXPECT_EQ(ObservedLevels(p, shown), c.levels);
  machine::SetPresenter(nullptr);
}

// FadeIn goes up to 256 in equal parts: with three steps 256/3, 512/3 and 256, cut to 85, 170 and
// 256. FadeOut starts at the full 256 and ends one step above 0.
INSTANTIATE_TEST_SUITE_P(
    Steps, Fade,
    ::testing::Values(FadeCase{"In16", true, 16, Levels(16, 16, 16)},
                      FadeCase{"In3", true, 3, {85, 170, 256}},
                      FadeCase{"In1", true, 1, {256}},
                      FadeCase{"In0", true, 0, {}},
                      FadeCase{"Out32", false, 32, Levels(256, -8, 32)},
                      FadeCase{"Out16", false, 16, Levels(256, -16, 16)},
                      FadeCase{"Out3", false, 3, {256, 170, 85}},
                      FadeCase{"Out0", false, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Creation and release ------------------------------------------------------------

TEST_F(PaletteTest, NewPaletteIsZeroEvenOnReusedMemory) {
  void* used = GetMem(768);
  ASSERT_NE(used, nullptr);
  // Dirties the block and gives it back, so that NewPalette gets the same memory from the
  // first-fit heap and has to clear it.
  std::memset(used, 0xAB, 768);
  FreeMem(used, 768);
  Palette* p = nullptr;
  NewPalette(p);
  ASSERT_NE(p, nullptr);
  for (int k = 0; k < 768; ++k) ASSERT_EQ(p->rgb[k], 0) << k;
  DisposePalette(p);
  EXPECT_EQ(p, nullptr);
}

TEST_F(PaletteTest, DisposeReturnsTheMemory) {
  const uint32_t before = MemAvail();
  Palette* p = nullptr;
  NewPalette(p);
  EXPECT_LT(MemAvail(), before);
  DisposePalette(p);
  EXPECT_EQ(MemAvail(), before);
}

using PaletteDeathTest = PaletteTest;

// DisposePalette sets its pointer to null, and a second call ends the program on that null. The
// anchored pattern also proves that "not reached" is not printed.
TEST_F(PaletteDeathTest, SecondDisposeIsAnInternalError) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        Palette* p = nullptr;
        NewPalette(p);
        SetGraphicsMode();
        DisposePalette(p);
        ConsoleWriteLine("after first");
        DisposePalette(p);
        ConsoleWriteLine("not reached");
      },
      ::testing::ExitedWithCode(1),
      "^after first\nInternal Error: No palette to dispose\\. Nil Pointer\\.\n"
      "Program terminated\\.\n$");
}

// The exit procedure prints the mode it finds, so 3 shows that the switch to text came before the
// exit chain.
TEST_F(PaletteDeathTest, InternalErrorSwitchesToTextMode) {
  EXPECT_EXIT(
      {
        SetExitProc([] {
          std::fprintf(stderr, "mode %d\n", BiosVideoMode());
        });
        SetGraphicsMode();
        Palette* p = nullptr;
        DisposePalette(p);
      },
      ::testing::ExitedWithCode(1), "^mode 3\n$");
}

// The reset inside the child makes a heap of 512 bytes, too small for 768, and the null return is
// switched on again after it.
TEST_F(PaletteDeathTest, FailedAllocationIsAHeapOverflowReport) {
  EXPECT_EXIT(
      {
        ResetMachineForTest(512);
        SetHeapReturnsNull(true);
        ConsoleToStderr();
        Palette* p = nullptr;
        NewPalette(p);
      },
      ::testing::ExitedWithCode(1),
      "^Internal Error: Heap overflow\\.\nFailed on allocation of 768 bytes \\(0\\.8K\\)\\.\n");
}

}  // namespace
