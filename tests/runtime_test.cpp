// The run time: the command line, the exit-procedure chain, Halt and run-time
// errors, and the order of the ending.
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

// Marks the start of the loaded image. An address built as this start plus an offset is reported
// as the offset alone, wherever the image is loaded.
extern "C" const char __executable_start[];

namespace {

using RunTimeTest = MachineTest;

// The count leaves out the program name, so three strings give 2. An index below 0 or past the
// last argument gives an empty string.
TEST_F(RunTimeTest, CommandLineCountsFromOne) {
  EXPECT_EQ(ParamCount(), 0);
  SetCommandLine({"prog", "/VGA", "x"});
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "prog");
  EXPECT_EQ(ParamStr(1), "/VGA");
  EXPECT_EQ(ParamStr(2), "x");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
}

ExitProcedure saved_a = nullptr;
ExitProcedure saved_b = nullptr;
ExitProcedure saved_c = nullptr;
// Puts the saved procedure back first: a procedure that leaves the slot alone ends the chain.
void ProcA() {
  SetExitProc(saved_a);
  std::fprintf(stderr, "A%d", ExitCode());
}
void ProcB() {
  SetExitProc(saved_b);
  std::fprintf(stderr, "B%d", RunTimeErrorPending() ? 1 : 0);
}
void ProcC() {
  SetExitProc(saved_c);
  std::fprintf(stderr, "C");
}
// Each save must come before the matching SetExitProc, or a procedure would restore itself and not
// the one before it. The chain then runs C, B, A and whatever was installed earlier.
void InstallABC() {
  saved_a = GetExitProc();
  SetExitProc(ProcA);
  saved_b = GetExitProc();
  SetExitProc(ProcB);
  saved_c = GetExitProc();
  SetExitProc(ProcC);
}

// "CB0A3" reads: C, B with no error pending, A with exit code 3. EXPECT_EXIT runs its block in a
// child process, so the chain installed there does not reach other tests.
TEST_F(RunTimeTest, HaltRunsTheChainNewestFirstOnceEach) {
  EXPECT_EXIT(
      {
        InstallABC();
        Halt(3);
      },
      ::testing::ExitedWithCode(3), "^CB0A3$");
}

void ProcStopsTheChain() { std::fprintf(stderr, "S"); }

TEST_F(RunTimeTest, ChainEndsWhereAProcedureInstallsNone) {
  EXPECT_EXIT(
      {
        InstallABC();
        SetExitProc(ProcStopsTheChain);
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "^S$");
}

void PrefixOnError() {
  SetExitProc(saved_a);
  if (!RunTimeErrorPending()) return;
  ConsoleWrite("Fatal Error: ");
  ConsoleFlush();
}

// The prefix ends without a line break, so the report that follows the chain completes its line.
// Offset 0x0001ABCD prints as high word, colon, low word.
TEST_F(RunTimeTest, RunErrorLineAfterTheChain) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        saved_a = GetExitProc();
        SetExitProc(PrefixOnError);
        RunError(207, reinterpret_cast<uintptr_t>(__executable_start) + 0x0001ABCD);
      },
      ::testing::ExitedWithCode(207), "^Fatal Error: Runtime error 207 at 0001:ABCD\\.\n$");
}

TEST_F(RunTimeTest, RunErrorCodeHasThreeDigits) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        RunError(5, reinterpret_cast<uintptr_t>(__executable_start) + 0x10);
      },
      ::testing::ExitedWithCode(5), "^Runtime error 005 at 0000:0010\\.\n$");
}

// The caller's address depends on the build, so only its shape is matched.
TEST_F(RunTimeTest, RunErrorWithoutAddressNamesTheCallerInsideTheImage) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        RunError(200);
      },
      ::testing::ExitedWithCode(200), "^Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

// Restores saved_c, which InstallABC set to ProcB, so B and A are still to run when the error is
// raised.
void RaiseInChain() {
  SetExitProc(saved_c);
  std::fprintf(stderr, "R");
  RunError(200, reinterpret_cast<uintptr_t>(__executable_start));
}

// The error replaces Halt's code 1: B now sees an error pending and prints 1, A prints 200, and
// the report comes last.
TEST_F(RunTimeTest, RunErrorInsideTheChainGoesOnWithTheRest) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        InstallABC();
        SetExitProc(RaiseInChain);
        Halt(1);
      },
      ::testing::ExitedWithCode(200), "^RB1A200Runtime error 200 at 0000:0000\\.\n$");
}

struct EndingPresenter : Presenter {
  void Show(const uint8_t*, const uint8_t*) override {}
  void Restore() override { std::fprintf(stderr, "restore;"); }
  std::string Report() const override { return "screenshot failed"; }
};
struct EndingObserver : FrameObserver {
  void OnEnd() override { std::fprintf(stderr, "end"); }
};

TEST_F(RunTimeTest, EndingRestoresThePresenterThenReportsThenEndsObservers) {
  EXPECT_EXIT(
      {
        machine::SetPresenter(std::make_unique<EndingPresenter>());
        machine::AddFrameObserver(std::make_unique<EndingObserver>());
        saved_c = GetExitProc();
        SetExitProc(ProcC);
        Halt(4);
      },
      ::testing::ExitedWithCode(4), "^Crestore;screenshot failed\nend$");
}

}  // namespace
