// Program start on the host: options, the display choice, the machine set up.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using StartMachineTest = MachineTest;

// EXPECT_EXIT runs its statement in a child process and matches the regular expression against
// that child's standard error only. Redirected descriptors, a changed environment and a started
// machine therefore end with the child and don't reach the next test. Where a child has several
// checks, each failure gets its own exit code, so the reported status tells which one failed.
volatile long double zero = 0.0L;
// Volatile operands and result keep the division below a run-time operation: it can be neither
// folded to a constant nor dropped as unused.
volatile long double sink;

TEST_F(StartMachineTest, VersionHelpAndBadOptions) {
  // Version and help text go to standard output, so the child first points that descriptor at
  // standard error, where the pattern can see them.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        StartMachineForTest({"umbralux", "--version"});
      },
      ::testing::ExitedWithCode(0),
      "^umbralux [0-9]+\\.[0-9]+\\.[0-9]+\n\ndisplays:( [a-z]+)+\n\nrecording formats:( \\.[a-z0-9]+)+\n"
      "(\nnot in this build: [^\n]+\n)*$");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        StartMachineForTest({"umbralux", "--help"});
      },
      ::testing::ExitedWithCode(0), "--display=auto\\|window\\|terminal\\|headless");
  EXPECT_EXIT(StartMachineForTest({"umbralux", "--no-such-option"}), ::testing::ExitedWithCode(2), "^umbralux: .*no-such-option");
}

// --record=- writes a recording's bytes to standard output, which a terminal would
// only show as noise: refused there with exit code 2, before anything runs.
TEST_F(StartMachineTest, RecordToStandardOutputRefusesATerminal) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  // grantpt and unlockpt must both succeed before the other end can be opened by name.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const char* name = ptsname(terminal);
  ASSERT_NE(name, nullptr);
  // Code 99 marks a pane that would not open, so it can't pass for the expected refusal with code
  // 2.
  EXPECT_EXIT(
      {
        const int pane = open(name, O_RDWR | O_NOCTTY);
        if (pane < 0) std::exit(99);
        dup2(pane, STDOUT_FILENO);
        StartMachineForTest({"umbralux", "--display=headless", "--frames=1", "--record=-"});
      },
      ::testing::ExitedWithCode(2), "^umbralux: --record=-: standard output is a terminal");
  close(terminal);
}

TEST_F(StartMachineTest, WithoutAnyDisplayNamesTheChoices) {
  // Both ways to a display are cut off: no window system in the environment, and standard input
  // from /dev/null, which is enough to fail the test for two terminals.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        StartMachineForTest({"umbralux"});
      },
      ::testing::ExitedWithCode(2),
      "^umbralux: nowhere to show the demo, since no window can be opened \\(DISPLAY and "
      "WAYLAND_DISPLAY are not set\\) and standard input and output are not both terminals; "
      "choose --display=window, --display=terminal or --display=headless\n$");
}

TEST_F(StartMachineTest, HeadlessSetsUpTheMachine) {
  // Host options are taken out of the parameters, leaving "/vga" and "x". With --frames=1 the
  // first frame already reads Esc, 27. One retrace wait moves the clock by about 17025: some
  // 1193200 clocks a second over 70.086 refreshes. Last, 0/0 must raise error 207; exit code 0 is
  // reached only if no fault comes.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        StartMachineForTest({"umbralux", "--display=headless", "/vga", "--heap=60000", "--frames=1", "x"});
        if (ParamCount() != 2 || ParamStr(1) != "/vga" || ParamStr(2) != "x") std::_Exit(10);
        if (MemAvail() != 60000) std::_Exit(11);
        if (!RealFaultsArmed()) std::_Exit(12);
        if (ReadKey() != 27) std::_Exit(13);
        // The virtual clock: a retrace wait takes no real time and moves the clock.
        AwaitRetraceStart();
        if (MachineClock() < 17000 || MachineClock() > 17100) std::_Exit(14);
        sink = zero / zero;
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(207), "^Runtime error 207 at ");
}

// --start=N hands the frame loop the count of the frames before frame N, in 32
// bits; any count of the signed 32-bit counter is one to start at.
TEST_F(StartMachineTest, StartHandsTheLoopTheCountBeforeItsFrame) {
  // The expected count is N - 1 in 32 bits, so the lowest N, -2147483648, wraps to 2147483647.
  const struct {
    std::vector<std::string> args;
    int32_t count;
  } cases[] = {
      {{}, 0},
      {{"--start=1"}, 0},
      {{"--start=0"}, -1},
      {{"--start", "101"}, 100},
      {{"--start=-1"}, -2},
      {{"--start=2147483647"}, 2147483646},
      {{"--start=-2147483648"}, 2147483647},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"umbralux", "--display=headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The first two arguments are the same in each case, so a third exists only when the case adds
    // a --start.
    SCOPED_TRACE(args.size() > 2 ? args[2] : "no --start");
    EXPECT_EXIT(
        {
          StartMachineForTest(args);
          std::_Exit(FrameCountAtStart() == c.count ? 0 : 10);
        },
        ::testing::ExitedWithCode(0), "");
  }
  // The first two values lie one past either end of the signed 32-bit range; the others are
  // malformed.
  for (const char* bad : {"--start=2147483648", "--start=-2147483649", "--start=", "--start=-", "--start=1.5",
                          "--start=+3", "--start=--1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EXIT(StartMachineForTest({"umbralux", "--display=headless", bad}), ::testing::ExitedWithCode(2),
                "^umbralux: --start: expected --start=N, a whole number from -2147483648 to 2147483647");
  }
}

TEST_F(StartMachineTest, WithHzRunsOnTheRealClock) {
  // The lower bound shows that real time counts: usleep lasts at least 20 ms, while a single
  // virtual refresh would add only about 17025 clocks. The upper bound, 50 times 23864, allows
  // about a second for a busy host.
  EXPECT_EXIT(
      {
        StartMachineForTest({"umbralux", "--display=headless", "--hz=0"});
        DisarmRealFaults();
        if (RefreshRate() != 0) std::_Exit(10);
        const uint64_t before = MachineClock();
        usleep(20000);
        AwaitRetraceStart();  // unthrottled: at once
        const uint64_t after = MachineClock();
        // 20 ms of real time is about 23864 clocks.
        if (after - before < 23000 || after - before > 23864 * 50) std::_Exit(11);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
