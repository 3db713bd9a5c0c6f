// Bad input and hostile surroundings: the real program with huge, odd and empty
// arguments, with a standard output that cannot be written, in a terminal far too
// small and asked for a window where there is no display; in-process, a long queue
// of keys and frame counts around the 32-bit wrap.
//
// The program is started with fork and exec from argument arrays, never through a
// shell, so every argument reaches it byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// --- Running a program ---------------------------------------------------------------

ProgramRun Umbralux(const std::vector<std::string>& args, Stdout out = Stdout::Pipe,
                    const std::vector<std::string>& unset = {}) {
  RunSettings settings;
  settings.out = out;
  settings.unset = unset;
  settings.limit = 60s;
  return RunProgram(UMBRALUX_BINARY, args, settings);
}

// The exit screen as it comes out on a standard output that is not a terminal.
std::vector<std::string> ExitScreenLines() {
  std::string first = ContactAddress[0];
  first.resize(42, ' ');
  std::string banner = ExitBanner("Umbralux", CreditText).substr(0, 80);
  banner.erase(banner.find_last_not_of(' ') + 1);
  return {banner, "", "Contact Info:", "", "Address:                                  E-mail:", "",
          first + ContactEmail, ContactAddress[1], ContactAddress[2], ""};
}

// --- Odd command lines ----------------------------------------------------------------

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> announced;  // the start-up lines expected before the exit screen
};

std::vector<std::string> Repeated(int count, const std::string& text) {
  return std::vector<std::string>(static_cast<size_t>(count), text);
}

std::vector<std::string> Numbered(int count, const std::string& last) {
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back("arg" + std::to_string(i));
  args.push_back(last);
  return args;
}

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class OddCommandLine : public testing::TestWithParam<CommandLineCase> {};

// Whatever the arguments, the demo runs its three frames and ends normally; only
// a whole switch (at most 255 characters, any letter case) is announced.
TEST_P(OddCommandLine, RunsNormally) {
  const CommandLineCase& c = GetParam();
  std::vector<std::string> args{"--display=headless", "--frames=3"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProgramRun run = Umbralux(args);
  ASSERT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> expected = c.announced;
  for (const std::string& line : ExitScreenLines()) expected.push_back(line);
  EXPECT_EQ(Lines(run.out), expected);
}

const std::string kLetters(100000, 'a');

INSTANTIATE_TEST_SUITE_P(
    Hardening, OddCommandLine,
    testing::Values(
        CommandLineCase{"OneArgumentOf100000Characters", {kLetters}, {}},
        CommandLineCase{"SwitchFollowedBy99996Characters", {"/vga" + kLetters.substr(4)}, {}},
        CommandLineCase{"SwitchPaddedTo256Characters", {"/VGA" + std::string(252, ' ')}, {}},
        CommandLineCase{"TenThousandArguments", Numbered(10000, "last"), {}},
        CommandLineCase{
            "TenThousandArgumentsTheLastASwitch", Numbered(10000, "/Vga"), {"VGA detection overrid."}},
        CommandLineCase{"TheSameSwitchTenThousandTimes",
                        Repeated(10000, "/cpu"),
                        {"CPU detection overrid."}},
        CommandLineCase{"EmptyArguments", {"", "", ""}, {}},
        CommandLineCase{"SwitchBetweenEmptyArguments", {"", "/s3", ""}, {"S3 detection overrid."}},
        CommandLineCase{"BytesAbove127", {"\xff\xfe\x80", "\xe9/vga", "/\xd6GA", "/VGA\xa0"}, {}},
        CommandLineCase{"Utf8LookAlike", {"/\xd0\x92GA", "/CP\xc3\x9c"}, {}},
        CommandLineCase{"ControlCharacters", {"/S3\n", "\x1b[2J", "/S3\t", "\r/CPU"}, {}},
        // After "--" everything is the demo's, "--" looking arguments too.
        CommandLineCase{"AfterTheDoubleDash", {"--", "--stats", "/vga", "--frames=1", "--"},
                        {"VGA detection overrid."}},
        CommandLineCase{"SwitchesAmongOddBytes",
                        {"\x80", "/SYSFONTS", "\xff", "/vGa"},
                        {"Finding System Font Pointers overrid.", "VGA detection overrid."}}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// Host options with values out of range or of the wrong kind: one line on
// standard error, exit code 2, before the demo starts (nothing on standard output).
TEST(BadOptionsTest, EachIsOneLineAndExitCode2) {
  const char* const cases[] = {
      "--frames=",      "--frames=-1",  "--frames=0",  "--frames=99999999999999999999",
      "--frames=1x",    "--heap=0",     "--heap=-5",   "--heap=4294967297",
      "--hz=nan",       "--hz=-1",      "--hz=inf",    "--hz=1e999",
      "--display=",     "--display=tv", "--scale=0",   "--scale=100000",
      "--bogus",        "--hz=1e-20",   "--\xff",      "--frames=\xff",
      "--hz=1e300",     "--hz=4.9e-324", "--hz=0.001", "--hz=20000",
      "--colors=24",    "--pause=5",
      // Below a double's range, read as 0 or a subnormal: out of range, not unthrottled.
      "--hz=1e-400",    "--hz=0e999999", "--record-fps=1e-320",
  };
  for (const char* option : cases) {
    SCOPED_TRACE(option);
    const ProgramRun run = Umbralux({"--display=headless", option, "--frames=2"});
    EXPECT_EQ(run.status, 2) << run;
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("umbralux: ", 0), 0u) << lines[0];
  }
}

// --- Output that cannot be written ----------------------------------------------------------

struct UnwritableCase {
  const char* name;
  Stdout out;
  std::vector<std::string> args;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UnwritableOutput : public testing::TestWithParam<UnwritableCase> {};

// The console's first failed write is a run-time error: an I/O error code as the
// exit status, and the program does not hang on the output it cannot send. The
// run time's line, lost on standard output, comes out on standard error.
TEST_P(UnwritableOutput, EndsWithAnIoErrorCodeAndItsLineOnStderr) {
  const ProgramRun run = Umbralux(GetParam().args, GetParam().out);
  ASSERT_FALSE(run.timed_out) << run;
  EXPECT_EQ(run.signal, 0) << run;
  EXPECT_GE(run.status, 100) << run;
  EXPECT_LE(run.status, 149) << run;
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0].rfind("Runtime error " + std::to_string(run.status) + " at ", 0), 0u) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Hardening, UnwritableOutput,
    testing::Values(
        UnwritableCase{"ClosedAtTheExitScreen", Stdout::Closed, {"--display=headless", "--frames=3"}},
        UnwritableCase{"FullAtTheExitScreen", Stdout::DevFull, {"--display=headless", "--frames=3"}},
        UnwritableCase{"BrokenPipeAtTheExitScreen", Stdout::BrokenPipe,
                       {"--display=headless", "--frames=3"}},
        UnwritableCase{"ClosedAtTheSwitchLine", Stdout::Closed,
                       {"--display=headless", "--frames=2", "/VGA"}},
        UnwritableCase{"FullAtTheSwitchLine", Stdout::DevFull,
                       {"--display=headless", "--frames=2", "/VGA"}}),
    [](const testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.name); });

// --help and --version whose text cannot be written: one line on standard error
// and a non-zero exit code, never a silent 0.
TEST(UnwritableHelp, SaysSoOnStderrAndEndsWithCode2) {
  const struct {
    const char* name;
    Stdout out;
  } outputs[] = {{"closed", Stdout::Closed}, {"full", Stdout::DevFull}, {"a broken pipe", Stdout::BrokenPipe}};
  for (const char* option : {"--help", "--version"}) {
    for (const auto& output : outputs) {
      SCOPED_TRACE(std::string(option) + " into " + output.name);
      const ProgramRun run = Umbralux({option}, output.out);
      ASSERT_FALSE(run.timed_out) << run;
      EXPECT_EQ(run.signal, 0) << run;
      EXPECT_EQ(run.status, 2) << run;
      const std::vector<std::string> lines = Lines(run.err);
      ASSERT_EQ(lines.size(), 1u) << run.err;
      EXPECT_EQ(lines[0].rfind("umbralux: " + std::string(option) + ": cannot write to standard output: ", 0), 0u)
          << lines[0];
    }
  }
}

// Whatever a message quotes of the user's input (a file name, a directory, an
// argument) comes out with its control characters escaped: no escape sequence,
// bell or 8-bit CSI reaches the terminal, and a newline does not break the line.
TEST(QuotedInput, ControlCharactersInMessagesAreEscaped) {
  ScratchDir dir;
  const std::string hostile = "x\x1b[31mRED\x1b]0;TITLE\a\n\xc2\x9b\x9b";
  const std::string shown = "x\\x1B[31mRED\\x1B]0;TITLE\\x07\\x0A\\u009B\\x9B";
  const std::string fifo = dir.path() + "/" + hostile + ".gif";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::ofstream(dir.path() + "/file") << "x";
  const std::vector<std::string> cases[] = {
      {"--record=" + dir.Missing(hostile + "/run.gif")},
      {"--record=" + dir.Missing(hostile + "/run.mkv")},
      {"--record=" + fifo},
      {"--dump=" + dir.path() + "/file/" + hostile},
      {"--stages=" + dir.path() + "/file/" + hostile},
      {"--frames=" + hostile},
      {"--" + hostile},
      {"-record=" + hostile + ".gif"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> all{"--display=headless", "--frames=2"};
    all.insert(all.end(), args.begin(), args.end());
    const ProgramRun run = Umbralux(all);
    ASSERT_FALSE(run.timed_out) << run;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("umbralux: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(shown), std::string::npos) << lines[0];
    for (std::size_t i = 0; i < lines[0].size(); ++i) {
      const auto byte = static_cast<unsigned char>(lines[0][i]);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && byte != 0x9B) << "byte " << i << " of " << lines[0];
    }
  }
}

// --- Options the display does not use, and --strict --------------------------------------------

// Each option that the display shown has no use for gets one line, once, however
// often and in whichever form it was given; the run itself goes on as without it.
TEST(OptionsForAnotherDisplay, EachGetsOneLineAndTheRunGoesOn) {
  const ProgramRun run = Umbralux({"--display=headless", "--frames", "3", "--scale", "3", "--fullscreen",
                                   "--hz=vsync", "--colors=16", "--cells", "80x24", "--scale=2"});
  ASSERT_FALSE(run.timed_out) << run;
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(Lines(run.err),
            (std::vector<std::string>{
                "umbralux: --scale applies to the window display only; ignored in the headless display",
                "umbralux: --fullscreen applies to the window display only; ignored in the headless display",
                "umbralux: --colors applies to the terminal display only; ignored in the headless display",
                "umbralux: --cells applies to the terminal display only; ignored in the headless display",
                "umbralux: --hz=vsync applies to the window display only; ignored in the headless display"}));
  // The options the headless display does use say nothing.
  const ProgramRun quiet = Umbralux({"--display=headless", "--frames=2", "--hz=0", "--stats"});
  EXPECT_EQ(quiet.status, 0) << quiet;
  EXPECT_EQ(quiet.err.find("ignored"), std::string::npos) << quiet.err;
}

// A failed --dump or --record keeps the demo's exit code, unless --strict asks
// for 4; a run without a failure ends with 0 under --strict too.
TEST(StrictCapture, AFailedDumpOrRecordingEndsWith4OnlyUnderStrict) {
  ScratchDir dir;
  const std::string file = dir.path() + "/file";
  std::ofstream(file) << "x";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--dump=" + file + "/frames"}, 0},
      {{"--dump=" + file + "/frames", "--strict"}, 4},
      {{"--record=" + file + "/run.gif", "--strict"}, 4},
      {{"--record=" + file + "/run.gif"}, 0},
      {{"--dump=" + dir.path() + "/frames", "--record=" + dir.path() + "/run.gif", "--strict"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--display=headless", "--frames=2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    const ProgramRun run = Umbralux(args);
    ASSERT_FALSE(run.timed_out) << run;
    EXPECT_EQ(run.status, c.status) << run;
    // A failure is said either way.
    EXPECT_EQ(run.err.empty(), c.args[0].find(file) == std::string::npos) << run.err;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/frames/frame-000002.png"));
}

// --- Displays that are not there --------------------------------------------------------------

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A window where there is no graphical display: a clear message and exit code 2,
// not a window nobody can see.
TEST(NoDisplayTest, WindowWithoutDisplayIsExitCode2) {
  const ProgramRun run =
      Umbralux({"--display=window", "--frames=3"}, Stdout::Pipe, {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_FALSE(run.timed_out) << run;
  EXPECT_EQ(run.status, 2) << run;
  EXPECT_EQ(run.out, "");
  // The message is the program's, on its own line (a library may add lines of its own).
  bool said = false;
  for (const std::string& line : Lines(run.err)) {
    if (line.rfind("umbralux: ", 0) == 0 && line.size() > 20) said = true;
  }
  EXPECT_TRUE(said) << run.err;
}

// A DISPLAY that names no server, with no terminal either: the one line of the
// program's, and nothing that a library prints while trying other displays
// (a Wayland client's complaint about XDG_RUNTIME_DIR, say).
TEST(NoDisplayTest, UnreachableDisplayGivesOneSentenceAndNoLibraryNoise) {
  std::string unused = ":4093";
  for (int n = 4093; n < 4200 && access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0; ++n) {
    unused = ":" + std::to_string(n + 1);
  }
  const char* had = std::getenv("DISPLAY");
  const std::string saved = had != nullptr ? had : "";
  setenv("DISPLAY", unused.c_str(), 1);
  struct Cases {
    std::vector<std::string> args;
    std::string line;
  };
  const Cases cases[] = {
      {{"--frames=3"},
       "umbralux: nowhere to show the demo, since no window can be opened (no graphical display is "
       "reachable at DISPLAY=" + unused + ") and standard input and output are not both terminals; choose "
       "--display=window, --display=terminal or --display=headless"},
      {{"--display=window", "--frames=3"},
       "umbralux: cannot open a window: no graphical display is reachable at DISPLAY=" + unused +
           "; try --display=terminal or --display=headless"},
  };
  for (const Cases& c : cases) {
    const ProgramRun run = Umbralux(c.args, Stdout::Pipe, {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"});
    ASSERT_FALSE(run.timed_out) << run;
    EXPECT_EQ(run.status, 2) << run;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.line + "\n");
  }
  if (had != nullptr) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

class TinyTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    setenv("LC_ALL", "C.UTF-8", 1);  // half blocks need a UTF-8 locale
    socket_ = dir_.path() + "/socket";
    conf_ = dir_.path() + "/tmux.conf";
    // The pane keeps its last screen and its exit status; no status line takes a row.
    FILE* f = std::fopen(conf_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("set -g remain-on-exit on\nset -g status off\n", f);
    std::fclose(f);
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux({"kill-server"});
  }

  ProgramRun Tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"-S", socket_, "-f", conf_};
    argv.insert(argv.end(), args.begin(), args.end());
    RunSettings settings;
    settings.limit = 20s;
    return RunProgram("tmux", argv, settings);
  }
  std::string Format(const std::string& format) const {
    std::string value = Tmux({"display-message", "-p", "-t", "tiny", format}).out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  std::string Capture() const { return Tmux({"capture-pane", "-p", "-t", "tiny"}).out; }

  ScratchDir dir_;  // removed after TearDown has ended tmux
  std::string socket_, conf_;
};

// A 20 x 6 terminal, far smaller than the picture: the demo still runs, drawn
// smaller (half blocks in the pane), and ends normally; or, if it cannot, it says
// why before it ends.
TEST_F(TinyTerminal, RunsSmallerOrSaysWhyNot) {
  // tmux does not always learn a dead pane's exit status, so a small shell records
  // it in a file; the program and the file reach the shell as arguments, unquoted
  // nowhere.
  const std::string status_file = dir_.path() + "/status";
  const ProgramRun started = Tmux({"new-session", "-d", "-x", "20", "-y", "6", "-s", "tiny", "--",
                                "/bin/sh", "-c", "\"$0\" --display=terminal --frames=150; echo $? > \"$1\"",
                                UMBRALUX_BINARY, status_file});
  ASSERT_EQ(started.status, 0) << started;
  EXPECT_EQ(Format("#{pane_width}x#{pane_height}"), "20x6");

  bool drew = false;
  const Clock::time_point deadline = Clock::now() + 30s;
  std::string status;
  while (status.empty()) {
    ASSERT_LT(Clock::now(), deadline) << "still running:\n" << Capture();
    const std::string screen = Capture();
    if (screen.find("\xe2\x96\x80") != std::string::npos ||
        screen.find("\xe2\x96\x84") != std::string::npos) {
      drew = true;
    }
    std::this_thread::sleep_for(50ms);
    std::ifstream in(status_file);
    std::getline(in, status);
  }
  const std::string screen = Capture();
  if (status == "0") {
    EXPECT_TRUE(drew) << "the picture never showed in the 20 x 6 pane";
  } else {
    // Not run: the reason must be on the screen.
    EXPECT_NE(screen.find("umbralux:"), std::string::npos) << "exit " << status << "\n" << screen;
  }
}

// --- In-process: the key queue and the frame counter ----------------------------------

class DemoFrames : public testing::Test {
 protected:
  static constexpr uint32_t kGuardBytes = 4096;

  void SetUp() override {
    ResetMachineForTest();
    // First fit places the guard, then the start-up's VirtualScreen and Palette
    // side by side: the guard and the Palette (which no frame changes) show a write
    // next to the VirtualScreen.
    guard_before_ = static_cast<uint8_t*>(GetMem(kGuardBytes));
    ASSERT_NE(guard_before_, nullptr);
    for (uint32_t i = 0; i < kGuardBytes; ++i) guard_before_[i] = GuardByte(i);
    StartUp();
    ASSERT_EQ(VirtualScreen, guard_before_ + kGuardBytes);
    guard_after_ = reinterpret_cast<uint8_t*>(ThePalette);
    ASSERT_EQ(guard_after_, VirtualScreen + 64000);
    std::memcpy(palette_before_, guard_after_, sizeof palette_before_);
  }
  void TearDown() override {
    EXPECT_TRUE(GuardsIntact()) << "a write next to the VirtualScreen";
    DisposePalette(ThePalette);
    FreeMem(VirtualScreen, 64000);
    FreeMem(guard_before_, kGuardBytes);
    VirtualScreen = nullptr;
  }

  static uint8_t GuardByte(uint32_t i) { return static_cast<uint8_t>(i * 151u + 17u); }
  bool GuardsIntact() const {
    for (uint32_t i = 0; i < kGuardBytes; ++i) {
      if (guard_before_[i] != GuardByte(i)) return false;
    }
    return std::memcmp(guard_after_, palette_before_, sizeof palette_before_) == 0;
  }

  uint8_t* guard_before_ = nullptr;
  uint8_t* guard_after_ = nullptr;  // the Palette
  uint8_t palette_before_[sizeof(Palette)] = {};
};

class QueuedKeys : public DemoFrames, public testing::WithParamInterface<int> {};

// 10000 codes pushed at once with an Esc at position k: the keyboard buffer takes
// the first 15 and drops the rest, so an Esc among them ends the demo after frame
// k, and one behind them is lost; an Esc pressed after the flood ends the demo
// within 15 frames of the moment there is room for it.
TEST_P(QueuedKeys, TenThousandCodesKeepTheFirst15) {
  const int k = GetParam();
  for (int i = 1; i <= 10000; ++i) {
    uint8_t code = static_cast<uint8_t>(i * 37 + 1);  // every byte value but Esc and 0
    if (code == 27 || code == 0) code = 28;
    PushKey(CharacterKey(i == k ? 27 : code));
  }
  int frames = 0;
  bool ended = false;
  while (!ended && frames < 16) {
    ended = RunFrame();
    ++frames;
    // The user gives up on the flood and presses Esc once, after the first frame.
    if (frames == 1) PushKey(CharacterKey(27));
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(LastKey, 27);
  EXPECT_EQ(frames, k <= 15 ? k : 16);
  EXPECT_EQ(FrameCount, frames);
  int left = 0;
  while (KeyPressed()) {
    ReadKey();
    ++left;
  }
  EXPECT_EQ(left, 16 - frames);
}

INSTANTIATE_TEST_SUITE_P(Hardening, QueuedKeys, testing::Values(1, 2, 15, 16, 4999, 10000),
                         [](const testing::TestParamInfo<int>& info) {
                           return "EscAt" + std::to_string(info.param);
                         });

// The counter is signed 32-bit and wraps from 2^31 - 1 to -2^31. Only counts 1 to
// 100 zoom in; after the wrap the zoom would be zero or negative and huge, with
// corners far outside the display, so those frames are presented as a full copy
// like every frame past 100, and nothing next to the VirtualScreen changes (the
// sanitizer build watches the frame memory itself).
TEST_F(DemoFrames, FramesAcrossTheCounterWrapAreFullCopies) {
  const struct {
    int32_t start;    // FrameCount before the first frame
    int32_t frames;   // frames run from there
  } runs[] = {{INT32_MAX - 3, 6}, {-2, 3}, {49, 1}, {99, 1}};
  std::vector<uint8_t> before(64000);
  for (const auto& run : runs) {
    FrameCount = run.start;
    for (int i = 0; i < run.frames; ++i) {
      std::memcpy(before.data(), FrameMemory(), 64000);
      RunFrame();
      const int32_t count = FrameCount;
      SCOPED_TRACE("presented with frame count " + std::to_string(count));
      ASSERT_EQ(count, static_cast<int32_t>(static_cast<uint32_t>(run.start) + i + 1));
      EXPECT_TRUE(GuardsIntact());
      EXPECT_TRUE(std::isfinite(Zoom));
      if (count < 1 || count > 100) {
        EXPECT_EQ(std::memcmp(FrameMemory(), VirtualScreen, 64000), 0) << "not a full copy";
        continue;
      }
      // A zoom frame writes only its rectangle: frame 1 (158, 99)-(162, 101), frame 50
      // (80, 50)-(240, 150), frame 100 (1, 1)-(319, 199).
      const int left = count == 1 ? 158 : count == 50 ? 80 : 1;
      const int top = count == 1 ? 99 : count == 50 ? 50 : 1;
      const int right = count == 1 ? 162 : count == 50 ? 240 : 319;
      const int bottom = count == 1 ? 101 : count == 50 ? 150 : 199;
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const bool inside = x >= left && x <= right && y >= top && y <= bottom;
          if (!inside) {
            ASSERT_EQ(FrameMemory()[y * 320 + x], before[y * 320 + x]) << x << "," << y;
          }
        }
      }
      EXPECT_EQ(FrameMemory()[top * 320 + left], VirtualScreen[0]);
    }
  }
}

// The scene's motion, pose and drawing at frame counts across the whole 32-bit
// range raise no floating-point fault: run with the faults armed, in a child, so a
// fault shows as its run-time error code instead of ending the test program.
TEST(HugeFrameCountDeathTest, NoRealFaultAnywhereInTheCounterRange) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ResetMachineForTest();
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        SetConsoleCaptureForTest(false);  // a fault's run-time error line goes to stderr
        StartUp();
        ArmRealFaults();
        // 65536 counts evenly over the range, then the ends and their neighbours drawn whole.
        for (int64_t f = INT32_MIN; f <= INT32_MAX; f += 65536) {
          MoveScene(static_cast<int32_t>(f));
          PoseSphere(static_cast<int32_t>(f));
        }
        for (const int32_t f : {INT32_MAX - 2, INT32_MIN, 1 << 24, 1 << 30, -1, -100, -101}) {
          FrameCount = f;
          for (int i = 0; i < 4; ++i) RunFrame();
        }
        for (int64_t f = INT32_MIN; f <= INT32_MAX; f += 1 << 22) {
          FrameCount = static_cast<int32_t>(f);
          RunFrame();
        }
        DisarmRealFaults();
        std::fflush(nullptr);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
