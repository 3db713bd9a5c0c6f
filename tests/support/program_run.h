// Runs a program as a child with the given arguments, exactly as given (no shell),
// standard input from /dev/null, and collects what it writes. Every run has a time
// limit: a child still running then is killed (with everything it started in its
// process group) and the test fails with what the child printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Where the child's standard output goes.
enum class Stdout { Pipe, Closed, DevFull, BrokenPipe };

struct RunSettings {
  Stdout out = Stdout::Pipe;
  std::vector<std::string> unset;  // environment variables removed in the child
  std::chrono::milliseconds limit = std::chrono::seconds(120);
  // Called about every 20 ms while the child runs, with its process id (to send it
  // a signal when the test's moment has come, for example).
  std::function<void(pid_t)> while_running;
};

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // exit code, or -1 when the program did not exit by itself
  int signal = 0;   // the signal that ended it, if any
  bool timed_out = false;
};

// The status, the signal and the first lines of both outputs, for failure messages.
std::ostream& operator<<(std::ostream& os, const ProgramRun& run);

// `program` is looked up on PATH when it holds no slash; `args` follow argv[0].
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunSettings& settings = {});

