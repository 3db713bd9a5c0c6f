// Whole runs of the program, and its endings through run-time errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "capture/formats.h"
#include "demo/demo.h"
#include "host/displays.h"
#include "host/options.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/lines.h"
#include "support/machine_fixture.h"
#include "support/png_reader.h"
#include "support/program_run.h"
#include "support/scene_fixture.h"
#include "support/scratch_dir.h"
#include "support/support.h"
#include "timer/timer.h"

namespace {

// Inside this namespace this overload hides the global RunProgram, so the call needs its leading
// colons. The empty last argument leaves the run settings at their defaults.
ProgramRun RunProgram(const std::vector<std::string>& args) {
  return ::RunProgram(UMBRALUX_BINARY, args, {});
}

// --- Whole runs -----------------------------------------------------------------------

// --version names this build's displays and recording formats, which are exactly
// those the command line takes, and each one it lacks on a line of its own.
TEST(ProgramTest, VersionListsWhatTheCommandLineTakes) {
  const ProgramRun run = RunProgram({"--version"});
  ASSERT_EQ(run.status, 0) << run;
  std::istringstream lines(run.out);
  // A paragraph each: the version, the displays, the formats, what is lacking.
  std::string first, blank, displays, formats, rest;
  std::getline(lines, first);
  std::getline(lines, blank);
  EXPECT_EQ(blank, "");
  std::getline(lines, displays);
  std::getline(lines, blank);
  std::getline(lines, formats);
  std::getline(lines, blank);
  // Reading up to a NUL, which the text does not contain, takes everything that is left, newlines
  // included.
  std::getline(lines, rest, '\0');
  EXPECT_EQ(first.rfind("umbralux ", 0), 0u) << run.out;
  ASSERT_EQ(displays.rfind("displays:", 0), 0u) << run.out;
  ASSERT_EQ(formats.rfind("recording formats:", 0), 0u) << run.out;
  // Matches whole words only: the blanks around the word keep a short name from being found inside
  // a longer one, and the blank added to the line lets its last word match.
  const auto lists = [](const std::string& line, const std::string& word) {
    return (line + " ").find(" " + word + " ") != std::string::npos;
  };
  // Asks the parser in this process whether it accepts one argument. The strings are local copies
  // because argv needs writable characters, and the null pointer ends the array as it does for
  // main.
  const auto taken = [](const std::string& arg) {
    std::string a0 = "umbralux", a1 = arg;
    char* argv[] = {a0.data(), a1.data(), nullptr};
    Options options;
    std::string error;
    return ParseOptions(2, argv, options, error);
  };
  // The formats come from the code linked into this test, the listing from the separate program,
  // so the two agree only when both are built with the same features. Each format must be either
  // listed and accepted, or refused and named among what is lacking.
  for (const RecordingFormat& format : RecordingFormats()) {
    SCOPED_TRACE(std::string(format.extension));
    const std::string extension(format.extension);
    const bool listed = lists(formats, extension);
    EXPECT_EQ(listed, taken("--record=run" + extension)) << run.out;
    EXPECT_EQ(listed, !lists(rest, extension)) << run.out;
  }
  for (const Display& display : Displays()) {
    SCOPED_TRACE(std::string(display.name));
    const bool listed = lists(displays, std::string(display.name));
    EXPECT_EQ(listed, taken("--display=" + std::string(display.name))) << run.out;
    EXPECT_EQ(listed, rest.find("the " + std::string(display.name) + " display") == std::string::npos) << run.out;
  }
  for (size_t at = 0, end; (end = rest.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = rest.substr(at, end - at);
    EXPECT_TRUE(line.empty() || line.rfind("not in this build: ", 0) == 0) << run.out;
  }
}

// The heap is smaller than the 320 x 200 = 64000 bytes of the screen, so that allocation must
// fail; 64000 / 1024 gives the 62.5K of the message.
TEST(ProgramTest, TooSmallHeapReportsTheVirtualScreen) {
  const ProgramRun run = RunProgram({"--display=headless", "--heap=60000"});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 7u) << run.out;
  EXPECT_EQ(lines[0], "Internal Error: Heap overflow.");
  EXPECT_EQ(lines[1], "Failed on allocation of 64000 bytes (62.5K).");
  EXPECT_EQ(lines[2], "Please free more conventional memory.");
  EXPECT_EQ(lines[3].rfind("Current total heap space: ", 0), 0u);
  const std::string largest_head = "Current maximum contiguous block on heap: ";
  ASSERT_EQ(lines[4].rfind(largest_head, 0), 0u);
  // The largest free block depends on what was allocated earlier, so it is read from the output
  // instead of being fixed here. stol stops at the blank after the digits. With 59000 free, for
  // example, the next line must say that 5000 bytes were exceeded.
  const long largest = std::stol(lines[4].substr(largest_head.size()));
  EXPECT_LE(largest, 60000);
  EXPECT_EQ(lines[4], largest_head + std::to_string(largest) + " bytes (" +
                          KiloBytes(largest) + "K).");
  EXPECT_EQ(lines[5], "Exceeded by: " + std::to_string(64000 - largest) + " bytes (" +
                          KiloBytes(64000 - largest) + "K).");
  EXPECT_EQ(lines[6], "Program terminated.");
  // Only the line that says how a run without --frames is stopped.
  EXPECT_EQ(run.err.rfind("umbralux: the headless display runs until it is stopped", 0), 0u) << run.err;
  // The first newline is also the last character, so there is exactly one line. Empty text would
  // pass here too, since both sides would then be npos; the prefix check before it rules that out.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// The switches are passed as S3, VGA, CPU and in mixed case, yet the announcements must come as
// VGA, CPU, S3: the order of the arguments does not matter.
TEST(ProgramTest, SwitchesAreAnnouncedInTheStartUpsOrder) {
  const ProgramRun run = RunProgram({"--display=headless", "--frames=2", "/S3", "/vga", "/CPU"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], "VGA detection overrid.");
  EXPECT_EQ(lines[1], "CPU detection overrid.");
  EXPECT_EQ(lines[2], "S3 detection overrid.");
}

TEST(ProgramTest, NormalRunEndsWithTheExitScreen) {
  const ProgramRun run = RunProgram({"--display=headless", "--frames=3"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::string first = ContactAddress[0];
  // Pads the first address line to the column where the E-mail heading starts. A longer line would
  // be cut here.
  first.resize(42, ' ');
  std::string banner = ExitBanner("Umbralux", CreditText).substr(0, 80);
  // Drops trailing blanks only; the blank that opens the banner stays and is checked at the end.
  banner.erase(banner.find_last_not_of(' ') + 1);
  const std::vector<std::string> expected = {banner,
                                             "",
                                             "Contact Info:",
                                             "",
                                             "Address:                                  E-mail:",
                                             "",
                                             first + ContactEmail,
                                             ContactAddress[1],
                                             ContactAddress[2],
                                             ""};
  EXPECT_EQ(Lines(run.out), expected);
  EXPECT_EQ(banner.rfind(" Umbralux ", 0), 0u);
}

// --start=N: after the normal start-up the loop runs --frames frames from frame N
// on, and --dump and --stats see those frames: the dumps are the frames the demo
// draws at those counts.
TEST(ProgramTest, StartRunsTheFramesFromThere) {
  // The last frame, 2147483002, is still 645 below the largest 32-bit signed value, so the frame
  // counter does not overflow.
  const ScratchDir dir;
  const ProgramRun run =
      RunProgram({"--display=headless", "--start=2147483000", "--frames=3", "--dump=" + dir.path(), "--stats"});
  ASSERT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.err.rfind("frames: 3,", 0), 0u) << run.err;
  std::vector<uint8_t> screen(64000);
  ResetMachineForTest();
  PrepareDemoTables(screen.data());
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  // Three files and no more: a dump of a frame before the start count would show up here.
  EXPECT_EQ(files, 3);
  for (const int32_t n : {2147483000, 2147483001, 2147483002}) {
    SCOPED_TRACE(n);
    // Draws the same frame in this process, so that the picture from the other process can be
    // compared with it by hash over the 64000 pixels.
    RenderFrame(n);
    const PngPicture picture = ReadPng(dir.path() + "/frame-" + std::to_string(n) + ".png");
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(Fnv1a64(picture.pixels.data(), 64000), Fnv1a64(FrameMemory(), 64000));
  }
  // These globals outlive the test but the screen vector does not, so they are cleared before it
  // is destroyed.
  VirtualScreen = nullptr;
  ThePalette = nullptr;
  ResetMachineForTest();
}

TEST(ProgramTest, AlmostSwitchesAreIgnored) {
  // No switch matches, so an unknown argument changes nothing; the run is normal.
  const ProgramRun run = RunProgram({"--display=headless", "--frames=1", "/VGA2", "vga"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("overrid."), std::string::npos);
  EXPECT_NE(run.out.find("Contact Info:"), std::string::npos);
}

// --- Endings through run-time errors, in-process --------------------------------------------

// Installed before every other handler, so it runs last in the chain.
void ReportMachineAtTheEnd() {
  // Goes to standard error because that is the stream a death test matches. The brackets show how
  // much console text existed when the handler ran.
  std::fprintf(stderr, "[%s] video mode %d, timer mode %d\n", ConsoleCapture().c_str(),
               BiosVideoMode(), PitChannel0().mode);
}

void StartLikeTheProgram() {
  SupportStartup();
  TimerStartup();
  SetGraphicsMode();
  ArmRealFaults();
}

// A store to a volatile cannot be dropped, so the compiler must keep the calculations whose
// results are otherwise unused.
volatile float sink;

void ZeroVectorAngle() {
  const Point3 zero{0.0f, 0.0f, 0.0f};
  const Point3 light{0.0f, 1.0f, 0.0f};
  sink = VectorAngle(zero, light);
}

void VerticalInterpolation() {
  // Volatile, so that the value is unknown at compile time and the fault happens while the program
  // runs.
  volatile int32_t two = 2;
  const Extended a = two;
  sink = static_cast<float>(InterpolateAt(a, 1, a, 5, 3));
}

// One fault and the code it must end with, used both as the exit status and as the three digits in
// the message.
struct FaultCase {
  const char* name;
  void (*fault)();
  int code;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RealFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override { ResetMachineForTest(); }
};

TEST_P(RealFault, IsAFatalErrorOnOneLine) {
  const FaultCase& c = GetParam();
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", c.code);
  // The block runs in a child process, with the console sent to the stream that is matched. If the
  // fault returned, the extra line and exit status 0 would both fail the test. The anchors allow
  // nothing before or after the one line.
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        StartLikeTheProgram();
        c.fault();
        ConsoleWriteLine("not reached");
        Halt(0);
      },
      ::testing::ExitedWithCode(c.code),
      std::string("^Fatal Error: Runtime error ") + digits + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

TEST_P(RealFault, RestoresTextModeAndTheTimer) {
  const FaultCase& c = GetParam();
  // The report handler is set before the start-up installs its own, so it sees the machine after
  // those have run. The expected text also fixes an order: only "Fatal Error: " has been written
  // by then, and the rest of the message follows the exit handlers.
  EXPECT_EXIT(
      {
        SetExitProc(ReportMachineAtTheEnd);
        StartLikeTheProgram();
        c.fault();
        Halt(0);
      },
      ::testing::ExitedWithCode(c.code), "^\\[Fatal Error: \\] video mode 3, timer mode 3\n$");
}

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Faults, RealFault,
                         ::testing::Values(FaultCase{"ZeroVectorAngle", ZeroVectorAngle, 207},
                                           FaultCase{"VerticalLine", VerticalInterpolation, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
