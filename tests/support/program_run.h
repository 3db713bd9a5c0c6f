// Runs a program as a child with the given arguments, exactly as given (no shell),
// standard input from /dev/null, and collects what it writes. Every run has a time
// limit: a child still running then is killed (with everything it started in its
// process group) and the test fails with what the child printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Where the child's standard output goes.
enum class Stdout { Pipe, Closed, DevFull, BrokenPipe };

struct RunSettings {
  Stdout out = Stdout::Pipe;
  std::vector<std::string> unset;  // environment variables removed in the child
  std::vector<std::pair<std::string, std::string>> environment;  // and set in it
  std::string directory;  // the child's working directory; empty: the test's own
  // When set, standard output and standard error both go to this file, which a
  // test can read while the child runs (`out` and `err` then stay empty).
  std::string output_file;
  std::chrono::milliseconds limit = std::chrono::seconds(120);
  // Called about every 20 ms while the child runs, with its process id (to send it
  // a signal when the test's moment has come, for example).
  std::function<void(pid_t)> while_running;
  // In the child before the program starts: descriptors closed (0, 1 or 2, after
  // `out`), signals set to be ignored (as nohup does), resource limits set.
  std::vector<int> closed;
  std::vector<int> ignored_signals;
  std::vector<std::pair<int, std::pair<uint64_t, uint64_t>>> limits;  // resource, soft and hard
  // Run as root, the child first becomes the unprivileged user nobody (65534), to
  // whom limits such as RLIMIT_NPROC apply; it exits with 125 when it cannot.
  bool unprivileged = false;
};

// The exit code of a child that could not become unprivileged (see RunSettings).
constexpr int kCannotDropPrivileges = 125;

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // exit code, or -1 when the program did not exit by itself
  int signal = 0;   // the signal that ended it, if any
  bool timed_out = false;
};

// The status, the signal and the first lines of both outputs, for failure messages.
std::ostream& operator<<(std::ostream& os, const ProgramRun& run);

// A child running while the test goes on (the test drives it through a window or
// a terminal). It is killed, with its process group, when the object goes.
class RunningProgram {
 public:
  // `program` is looked up on PATH when it holds no slash; `args` follow argv[0].
  RunningProgram(const std::string& program, const std::vector<std::string>& args,
                 RunSettings settings = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the child is still running (what it wrote so far is collected).
  bool Running();
  // Waits for the child to end, at most `limit` from now (the settings' limit from
  // the start when not given). At the limit the child is killed and the test fails
  // with what it printed.
  ProgramRun Wait();
  ProgramRun Wait(std::chrono::milliseconds limit);

 private:
  // Reads what the pipes hold, waiting at most `wait_ms` for the first bytes.
  void Collect(int wait_ms);
  void Reap(bool block);

  std::string program_;
  RunSettings settings_;
  std::chrono::steady_clock::time_point start_;
  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};  // standard error, standard output
  bool reaped_ = false;
  int wait_status_ = 0;
  ProgramRun run_;
};

// Starts the child and waits for it: RunningProgram(...).Wait().
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunSettings& settings = {});
