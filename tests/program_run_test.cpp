// The test helper that runs programs: a child that hangs is killed at the time
// limit, with whatever it started, and the test fails showing what it printed.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "support/program_run.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ProgramRunner, AHungChildIsKilledAtTheLimitAndFailsTheTestWithItsOutput) {
  RunSettings settings;
  // Long enough for the shell to start and write on a loaded machine (under the
  // sanitizers the fork alone can take a good part of a second).
  settings.limit = 3s;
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

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child that runs beside the test, in a folder and an environment of its own,
// writing to a file the test can read meanwhile.
TEST(ProgramRunner, ABackgroundChildWritesToItsFileAndIsKilledAtItsLimit) {
  const ScratchDir dir;
  RunSettings settings;
  settings.directory = dir.path();
  settings.environment = {{"UMBRALUX_RUNNER_TEST", "set here"}};
  settings.output_file = dir.path() + "/out";
  RunningProgram program("sh", {"-c", "pwd; echo \"$UMBRALUX_RUNNER_TEST\"; echo err >&2; exec sleep 30"},
                         settings);
  const auto deadline = Clock::now() + 10s;
  while (FileText(settings.output_file).find("err") == std::string::npos && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(FileText(settings.output_file),
            std::filesystem::canonical(dir.path()).string() + "\nset here\nerr\n");
  EXPECT_TRUE(program.Running());
  ProgramRun run;
  EXPECT_NONFATAL_FAILURE(run = program.Wait(200ms), "set here");
  EXPECT_TRUE(run.timed_out);
  EXPECT_FALSE(program.Running());
}

}  // namespace
