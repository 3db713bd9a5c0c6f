// The support library's start-up: switches, font look-up, the VGA, processor and
// S3 probes, and its place in the exit chain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/helpers.h"
#include "support/machine_fixture.h"
#include "support/support.h"

namespace {

void NoOpExitProc() {}

// Start-up writes to globals that outlive a test in this process, so each test begins from a reset
// machine and known wrong values. Tests that need a special display, processor or ROM set it after
// SetUp and before Run, because start-up probes them while it runs.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachineForTest();
    // Left over from an earlier start-up in this process, so every test sees a change.
    for (SystemFont& font : SystemFonts) font = SystemFont{99, 99, kStale};
    // S3SwitchSkipsTheProbe needs this: the false it expects can then only have been written by
    // the start-up.
    S3Detected = true;
  }
  // Puts the program name in front, as main would receive it, so cases list only the switches;
  // Run({}) still gives a command line of one entry.
  static void Run(std::vector<std::string> args) {
    args.insert(args.begin(), "umbralux");
    SetCommandLine(args);
    SupportStartup();
  }
  // An address that is neither null nor the firmware's, so a font pointer left alone differs from
  // both a cleared one and a looked-up one.
  static inline const uint8_t kStaleGlyphs[1] = {0};
  static inline const uint8_t* const kStale = kStaleGlyphs;
};

TEST_F(StartupTest, NoArgumentsWritesNothingAndLooksUpTheFonts) {
  Run({});
  EXPECT_EQ(ConsoleCapture(), "");
  EXPECT_EQ(SystemFonts[0].width, 8);
  EXPECT_EQ(SystemFonts[0].height, 8);
  // The firmware selectors do not follow the table's order: entries 0, 1 and 2 (heights 8, 14 and
  // 16) come from selectors 3, 2 and 6.
  EXPECT_EQ(SystemFonts[0].address, BiosFontAddress(3));
  EXPECT_EQ(SystemFonts[1].width, 8);
  EXPECT_EQ(SystemFonts[1].height, 14);
  EXPECT_EQ(SystemFonts[1].address, BiosFontAddress(2));
  EXPECT_EQ(SystemFonts[2].width, 8);
  EXPECT_EQ(SystemFonts[2].height, 16);
  EXPECT_EQ(SystemFonts[2].address, BiosFontAddress(6));
  // Compared with a fresh probe, not a constant, so the test does not depend on what the reset
  // puts in the video ROM.
  EXPECT_EQ(S3Detected, IsS3Present());
}

TEST_F(StartupTest, InstallsErrorExitHandlerAfterItsPredecessor) {
  // Must come before Run, since start-up saves whatever exit procedure is in force at that moment.
  SetExitProc(NoOpExitProc);
  Run({});
  EXPECT_EQ(GetExitProc(), &ErrorExitHandler);
  EXPECT_EQ(ErrorExitSave, &NoOpExitProc);
  ErrorExitHandler();  // no run-time error: only re-installs its predecessor
  EXPECT_EQ(GetExitProc(), &NoOpExitProc);
  EXPECT_EQ(ConsoleCapture(), "");
}

TEST_F(StartupTest, FailedAllocationsReturnNull) {
  Run({});
  EXPECT_EQ(GetMem(MaxAvail() + 1), nullptr);
}

TEST_F(StartupTest, SysfontsLeavesTheFontsEmpty) {
  Run({"/sysfonts"});
  EXPECT_EQ(ConsoleCapture(), "Finding System Font Pointers overrid.\n");
  // SetUp filled these with 99 and a non-null address, so zeros show that the switch clears the
  // entries and does not merely skip the look-up.
  for (const SystemFont& font : SystemFonts) {
    EXPECT_EQ(font.width, 0);
    EXPECT_EQ(font.height, 0);
    EXPECT_EQ(font.address, nullptr);
  }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. The lines are the whole console output, so an extra or repeated line fails too.
struct SwitchCase {
  const char* name;
  std::vector<std::string> args;
  std::string lines;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SwitchScan : public StartupTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchScan, WritesTheLinesInTheStartUpsOrder) {
  Run(GetParam().args);
  EXPECT_EQ(ConsoleCapture(), GetParam().lines);
}

const std::string kVgaLine = "VGA detection overrid.\n";
const std::string kCpuLine = "CPU detection overrid.\n";
const std::string kS3Line = "S3 detection overrid.\n";
const std::string kFontsLine = "Finding System Font Pointers overrid.\n";

// A switch counts only as a whole argument with its slash, in either case, and writes its line
// once however often it is given. The order is the start-up's own: AllReversed passes S3, CPU,
// VGA, fonts and gets fonts, VGA, CPU, S3.
INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchScan,
    ::testing::Values(
        SwitchCase{"Upper", {"/VGA"}, kVgaLine},
        SwitchCase{"Lower", {"/vga"}, kVgaLine},
        SwitchCase{"Mixed", {"/Vga"}, kVgaLine},
        SwitchCase{"Dash", {"-VGA"}, ""},
        SwitchCase{"NoSlash", {"VGA"}, ""},
        SwitchCase{"Longer", {"/VGA2"}, ""},
        SwitchCase{"Shorter", {"/VG"}, ""},
        SwitchCase{"TrailingSpace", {"/VGA "}, ""},
        SwitchCase{"Empty", {""}, ""},
        SwitchCase{"Twice", {"/VGA", "/vga"}, kVgaLine},
        SwitchCase{"S3ThenCpu", {"/S3", "/CPU"}, kCpuLine + kS3Line},
        SwitchCase{"AllReversed", {"/s3", "/cpu", "/vga", "/sysfonts"},
                   kFontsLine + kVgaLine + kCpuLine + kS3Line},
        SwitchCase{"AmongOthers", {"x", "/S3", "--", "y"}, kS3Line},
        SwitchCase{"Last", {"a", "b", "c", "/cpu"}, kCpuLine},
        // Upper-casing is cut at 255 characters, so these cannot match.
        SwitchCase{"VeryLong", {"/VGA" + std::string(99996, 'A')}, ""},
        SwitchCase{"PaddedWithSpaces", {"/VGA" + std::string(300, ' ')}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpperStringTest, UpperCasesOnlyAsciiLetters) {
  // The characters @, ` and { sit directly beside the ASCII letter ranges, so a bound that is off
  // by one would change them.
  EXPECT_EQ(UpperString("/sysFonts az{@`AZ09"), "/SYSFONTS AZ{@`AZ09");
  // The explicit length 5 keeps the bytes after the embedded zero; bytes above 0x7F must pass
  // through unchanged.
  EXPECT_EQ(UpperString(std::string("a\0b\xe4\xff", 5)), std::string("A\0B\xe4\xff", 5));
  EXPECT_EQ(UpperString(""), "");
}

TEST(UpperStringTest, KeepsAtMost255Characters) {
  EXPECT_EQ(UpperString(std::string(255, 'q')), std::string(255, 'Q'));
  EXPECT_EQ(UpperString(std::string(256, 'q')), std::string(255, 'Q'));
  EXPECT_EQ(UpperString(std::string(100000, 'z')), std::string(255, 'Z'));
}

TEST_F(StartupTest, GetFontPointerStoresTheFirmwareAddress) {
  for (uint8_t selector : {2, 3, 6}) {
    const uint8_t* address = kStale;
    GetFontPointer(selector, address);
    EXPECT_EQ(address, BiosFontAddress(selector)) << int(selector);
  }
}

// --- Display and processor checks --------------------------------------------------------

TEST_F(StartupTest, VgaCheckWantsDisplayCode8) {
  struct Case {
    uint8_t code;
    bool vga;
  };
  // The whole byte is compared: 0x88 has 8 in its low four bits and is still refused.
  for (const Case c : {Case{8, true}, Case{7, false}, Case{0x10, false}, Case{0, false},
                       Case{0x88, false}}) {
    SetDisplayCombinationForTest(c.code);
    EXPECT_EQ(IsVgaPresent(), c.vga) << int(c.code);
  }
}

TEST_F(StartupTest, VgaSwitchSkipsAFailingCheck) {
  // Without the switch, code 7 ends the process with exit code 1, as the Monochrome case below
  // shows, so getting past Run already proves the check was skipped.
  SetDisplayCombinationForTest(7);
  Run({"/VGA"});
  EXPECT_EQ(ConsoleCapture(), kVgaLine);
}

TEST_F(StartupTest, CpuSwitchSkipsAFailingCheck) {
  SetProcessorClassForTest(2);
  Run({"/cpu"});
  EXPECT_EQ(ConsoleCapture(), kCpuLine);
}

using StartupDeathTest = StartupTest;

// Dots in the output are escaped and the pattern is anchored at both ends, so one line more or
// less fails the match.
struct FailingMachine {
  const char* name;
  uint8_t display;
  int processor;
  std::vector<std::string> args;
  const char* output;  // regular expression for the whole console output
};

void PrintTo(const FailingMachine& m, std::ostream* os) { *os << m.name; }

class StartupFailure : public StartupTest, public ::testing::WithParamInterface<FailingMachine> {};

TEST_P(StartupFailure, WritesOneLineAndEndsWithCode1) {
  const FailingMachine& m = GetParam();
  SetDisplayCombinationForTest(m.display);
  SetProcessorClassForTest(m.processor);
  // The death test matches only standard error, hence ConsoleToStderr first. If start-up returned,
  // the extra line and exit code 0 would both fail the test.
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        Run(m.args);
        ConsoleWriteLine("not reached");
        Halt(0);
      },
      ::testing::ExitedWithCode(1), m.output);
}

// VgaFailsBeforeCpu fails both checks, yet only the VGA line may appear. The processor cases use
// display code 8, or /vga, to get past the first check.
INSTANTIATE_TEST_SUITE_P(
    Checks, StartupFailure,
    ::testing::Values(
        FailingMachine{"Monochrome", 7, 3, {}, "^VGA compatible required\\.\n$"},
        FailingMachine{"NoAnswer", 0x10, 3, {}, "^VGA compatible required\\.\n$"},
        FailingMachine{"NotAnAlmostMatch", 7, 3, {"/VGA2", "VGA"}, "^VGA compatible required\\.\n$"},
        FailingMachine{"VgaFailsBeforeCpu", 7, 2, {"/S3"}, "^VGA compatible required\\.\n$"},
        FailingMachine{"Processor286", 8, 2, {}, "^80386\\+ required\\.\n$"},
        FailingMachine{"Processor8086", 8, 0, {}, "^80386\\+ required\\.\n$"},
        FailingMachine{"VgaSkippedCpuFails", 7, 2, {"/vga", "/s3"},
                       "^VGA detection overrid\\.\n80386\\+ required\\.\n$"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed check is no run-time error: ErrorExitHandler writes no prefix and leaves the mode.
TEST_F(StartupDeathTest, FailedCheckIsNoRunTimeError) {
  SetDisplayCombinationForTest(7);
  EXPECT_EXIT(
      {
        SetExitProc([] {
          std::fprintf(stderr, "[%s] mode %d\n", ConsoleCapture().c_str(), BiosVideoMode());
        });
        SetGraphicsMode();
        Run({});
      },
      ::testing::ExitedWithCode(1), "^\\[VGA compatible required\\.\n\\] mode 19\n$");
}

// --- S3 probe -------------------------------------------------------------------------

struct RomCase {
  const char* name;
  int offset;
  const char* text;
  bool s3;
};

void PrintTo(const RomCase& c, std::ostream* os) { *os << c.name; }

class S3Probe : public StartupTest, public ::testing::WithParamInterface<RomCase> {};

TEST_P(S3Probe, FindsS3NextToASpace) {
  const RomCase& c = GetParam();
  uint8_t rom[kVideoRomBytes];
  // The filler has no spaces, so any space beside S3 comes from the case's own text. Offset plus
  // text length must stay within the ROM; the last cases end at 509 + 3 = 512.
  std::memset(rom, 'X', sizeof rom);
  std::memcpy(rom + c.offset, c.text, std::strlen(c.text));
  SetVideoRomForTest(rom);
  EXPECT_EQ(IsS3Present(), c.s3);
  Run({});
  EXPECT_EQ(S3Detected, c.s3);
}

// At offset 0 the match needs no space. At 510 the text fills bytes 510 and 511 after an X, and a
// space behind it would be byte 512, past the end, so it is not found.
INSTANTIATE_TEST_SUITE_P(
    Roms, S3Probe,
    ::testing::Values(RomCase{"None", 0, "", false},
                      RomCase{"FirstTwoBytes", 0, "S3", true},
                      RomCase{"SpaceBefore", 200, " S3", true},
                      RomCase{"SpaceAfter", 200, "S3 ", true},
                      RomCase{"BetweenLetters", 200, "XS3X", false},
                      RomCase{"LowerCase", 200, " s3 ", false},
                      RomCase{"SpacedOut", 200, " S 3 ", false},
                      RomCase{"LastThreeBytes", 509, " S3", true},
                      RomCase{"WouldNeedByte512", 510, "S3", false},
                      RomCase{"SpaceAfterAtEnd", 509, "S3 ", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, S3SwitchSkipsTheProbe) {
  uint8_t rom[kVideoRomBytes];
  // Spaces all round make S3 at byte 10 a certain match, which the assertion confirms, so the
  // false after Run is due to the switch alone.
  std::memset(rom, ' ', sizeof rom);
  std::memcpy(rom + 10, "S3", 2);
  SetVideoRomForTest(rom);
  ASSERT_TRUE(IsS3Present());
  Run({"/S3"});
  EXPECT_FALSE(S3Detected);
  EXPECT_EQ(ConsoleCapture(), kS3Line);
}

}  // namespace
