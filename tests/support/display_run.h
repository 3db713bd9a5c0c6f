// What the end-to-end tests of the real displays share: shell commands with the
// runner's time limit, waits on a condition, files read whole, the exit screen as a
// terminal keeps it, and the program in a tmux pane.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// `text` in single quotes for sh.
std::string Quote(const std::string& text);

// Runs a shell command (with the test runner's time limit); its standard output,
// and its exit status in `status`.
std::string Shell(const std::string& command, int* status = nullptr);

// Whether `tool` is on PATH.
bool Installed(const std::string& tool);

// Polls `condition` until it holds or `limit` has passed; whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

bool IsPng(const std::string& path);

// How many frames a run with --dump=`dir` has presented so far (its frame files;
// 0 before the first).
int DumpedFrames(const std::string& dir);

// Waits until a run dumping into `dir` has presented `frames` more frames than
// now. The demo reads at most one byte of a key a frame and dumps only from its
// frame loop, so once the keys sent before this call are in the PC's queue, the
// demo has read them and is still running when this returns true.
bool FramesGoOn(const std::string& dir, int frames, std::chrono::milliseconds limit);

// The exit screen as the console leaves it on a terminal: the banner on row 0,
// "Contact Info:" on row 2.
void ExpectExitScreen(const std::vector<std::string>& rows);

// A tmux server of its own with one 120 x 40 pane, working in the test's folder
// `dir`.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& dir);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string Tmux(const std::string& arguments) const;

  // Runs `program` (the demo's binary) with the terminal display in the pane.
  void Start(const std::string& program, const std::string& arguments);

  // Runs `command` in the pane. A shell around it records the exit code and
  // `stty -a` and then keeps the pane as the program left it (tmux's own
  // remain-on-exit would scroll it by a line); it ignores the signals aimed at
  // the program.
  void StartCommand(const std::string& command);

  // An interactive shell with job control in the pane, for Ctrl+Z and fg.
  void StartShell();
  // Types a command line into the pane's shell.
  void Type(const std::string& line) const;

  std::string Capture() const;
  std::string Format(const std::string& format) const;
  void Keys(const std::string& keys) const;

  // The program's process: the only child of the shell in the pane.
  pid_t ProgramPid() const;

  // Whether the pane shows half blocks (the picture).
  bool Drawing() const;
  // Whether the command of StartCommand has ended, and its exit code and the
  // terminal's settings after it.
  bool Ended() const;
  int ExitCode() const;
  std::string Stty() const;

 private:
  std::string dir_;
  std::string socket_;
};
