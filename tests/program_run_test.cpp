// The test helper that runs programs: a child that hangs is killed at the time
// limit, with whatever it started, and the test fails showing what it printed.
#include <signal.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "support/program_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ProgramRunner, AHungChildIsKilledAtTheLimitAndFailsTheTestWithItsOutput) {
  RunSettings settings;
  settings.limit = 300ms;
  ProgramRun run;
  const auto start = Clock::now();
  // The shell's own child holds the pipes too: the whole group must go.
  EXPECT_NONFATAL_FAILURE(
      run = RunProgram("sh", {"-c", "echo said before hanging; echo on stderr >&2; sleep 30 & wait"},
                       settings),
      "said before hanging");
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.out, "said before hanging\n");
  EXPECT_EQ(run.err, "on stderr\n");
}

TEST(ProgramRunner, ExitCodesSignalsAndBothOutputs) {
  const struct {
    const char* script;
    int status, signal;
    const char* out;
    const char* err;
  } cases[] = {
      {"exit 0", 0, 0, "", ""},
      {"printf out; printf err >&2; exit 3", 3, 0, "out", "err"},
      {"kill -TERM $$", -1, SIGTERM, "", ""},
      {"read line; echo \"[$line]\"", 0, 0, "[]\n", ""},  // standard input is empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ProgramRun run = RunProgram("sh", {"-c", c.script});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(ProgramRunner, WhileRunningSeesTheChildAndCanSignalIt) {
  RunSettings settings;
  int calls = 0;
  settings.while_running = [&](pid_t pid) {
    if (++calls == 3) kill(pid, SIGINT);
  };
  const ProgramRun run = RunProgram("sleep", {"30"}, settings);
  EXPECT_GE(calls, 3);
  EXPECT_EQ(run.signal, SIGINT);
}

}  // namespace
