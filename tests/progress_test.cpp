// The progress line of headless --dump and --record, on a terminal and off one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/scratch_dir.h"

namespace {

// The program with its standard error (and output) on a terminal: script(1) runs
// it on a pseudo-terminal and passes on what it writes.
ProgramRun RunOnTerminal(const std::vector<std::string>& args) {
  std::string command = UMBRALUX_BINARY;
  for (const std::string& arg : args) command += " '" + arg + "'";
  return RunProgram("script", {"-qefc", command, "/dev/null"});
}

TEST(Progress, ATerminalSeesFramesRateAndTimeLeftThenAClearedLine) {
  const ScratchDir dir;
  // Paced, so that the run lasts long enough for a few lines.
  for (const std::string& output : {"--dump=" + dir.path() + "/frames", "--record=" + dir.path() + "/run.gif"}) {
    SCOPED_TRACE(output);
    const ProgramRun run = RunOnTerminal({"--display=headless", "--hz=2000", "--frames=1500", output});
    ASSERT_EQ(run.status, 0) << run;
    const size_t first = run.out.find("\rumbralux: frame ");
    ASSERT_NE(first, std::string::npos) << run;
    const size_t last = run.out.rfind("\rumbralux: frame ");
    const std::string line = run.out.substr(last, run.out.find("\x1b[K", last) - last);
    EXPECT_NE(line.find(" of 1500, "), std::string::npos) << line;
    EXPECT_NE(line.find(" frames a second, "), std::string::npos) << line;
    EXPECT_NE(line.find(" s left"), std::string::npos) << line;
    // Cleared at the end: after the last line, an empty one.
    EXPECT_NE(run.out.find("\r\x1b[K", last + 1), std::string::npos) << run;
  }
}

TEST(Progress, NothingWhenStandardErrorIsNoTerminal) {
  const ScratchDir dir;
  const ProgramRun run =
      RunProgram(UMBRALUX_BINARY, {"--display=headless", "--hz=2000", "--frames=1500", "--dump=" + dir.path()});
  ASSERT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.err, "");
}

}  // namespace
