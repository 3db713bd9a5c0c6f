/*
 * Drives programs from end-to-end tests, either through `sh` or inside a private tmux server, and
 * reads back what they leave behind. Shell() is the base: each tmux call goes through it, with
 * Quote() protecting text that passes through several shells. A TmuxPane session begins with
 * Start(), StartCommand() or StartShell(). After StartCommand() the pane reports back through
 * files in `dir_`, which Ended(), ExitCode() and Stty() read, while Capture() and Format() ask
 * tmux itself.
 */
#include "support/display_run.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "support/program_run.h"

using namespace std::chrono_literals;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
      // quote added and the string reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string Shell(const std::string& command, int* status) {
  RunSettings settings;
  settings.limit = 60s;
  const ProgramRun run = RunProgram("sh", {"-c", command}, settings);
  if (status != nullptr) *status = run.status;
  return run.out;
}

bool Installed(const std::string& tool) {
  int status = 0;
  Shell("command -v " + tool + " >/dev/null", &status);
  return status == 0;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts, and a limit of zero still tests once.
  return condition();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsPng(const std::string& path) {
  return ReadFile(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

int DumpedFrames(const std::string& dir) {
  // With the error code, a folder that does not exist yet yields an empty iteration instead of an
  // exception, hence 0 frames.
  std::error_code error;
  int frames = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    frames += entry.path().filename().string().rfind("frame-", 0) == 0;
  }
  return frames;
}

bool FramesGoOn(const std::string& dir, int frames, std::chrono::milliseconds limit) {
  // The target is fixed before the wait starts: with 12 frames present and `frames` 3, it waits
  // for 15.
  const int until = DumpedFrames(dir) + frames;
  return WaitFor([&] { return DumpedFrames(dir) >= until; }, limit);
}

void ExpectExitScreen(const std::vector<std::string>& rows) {
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].rfind(" Umbralux ", 0), 0u) << "row 0: " << rows[0];
  EXPECT_EQ(rows[2], "Contact Info:");
}

TmuxPane::TmuxPane(const std::string& dir) : dir_(dir) {
  static int sessions = 0;
  // The process id separates test programs running at the same time, and the counter separates
  // panes within one, so no two share a server and kill-server ends only its own.
  socket_ = "umbralux-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  std::ofstream(dir_ + "/tmux.conf") << "";
  // Half blocks need a UTF-8 locale (elsewhere the picture is drawn in blanks);
  // tmux and the program take it from here whatever the machine's default.
  setenv("LC_ALL", "C.UTF-8", 1);
}

TmuxPane::~TmuxPane() { Tmux("kill-server"); }

std::string TmuxPane::Tmux(const std::string& arguments) const {
  return Shell("tmux -L " + socket_ + " " + arguments);
}

void TmuxPane::Start(const std::string& program, const std::string& arguments) {
  StartCommand(Quote(program) + " --display=terminal " + arguments);
}

void TmuxPane::StartCommand(const std::string& command) {
  std::ofstream script(dir_ + "/run.sh");
  // A trap with a command, unlike an ignored signal, is reset to the default in the programs the
  // shell starts, so they still receive these signals normally. The exit code goes to rc.tmp and
  // is renamed to rc last: once Ended() sees rc, both the code and the stty output are complete.
  script << "trap : INT TERM HUP\n"
         << command << "\n"
         << "echo $? > " << Quote(dir_ + "/rc.tmp") << "\n"
         << "stty -a > " << Quote(dir_ + "/stty") << "\n"
         << "mv " << Quote(dir_ + "/rc.tmp") << " " << Quote(dir_ + "/rc") << "\n"
         << "exec sleep 600\n";
  // Closing flushes the script to disk before tmux starts the bash that reads it.
  script.close();
  Tmux("-f " + Quote(dir_ + "/tmux.conf") + " new-session -d -x 120 -y 40 -s demo -c " + Quote(dir_) +
       " " + Quote("bash " + Quote(dir_ + "/run.sh")));
}

void TmuxPane::StartShell() {
  Tmux("-f " + Quote(dir_ + "/tmux.conf") + " new-session -d -x 120 -y 40 -s demo -c " + Quote(dir_) +
       " " + Quote("env PS1='$ ' bash --norc --noprofile -i"));
}

void TmuxPane::Type(const std::string& line) const {
  // With -l tmux sends the text literally, so a word such as Enter in `line` is typed, not
  // pressed. The real Enter key therefore needs a call of its own.
  Tmux("send-keys -t demo -l " + Quote(line));
  Tmux("send-keys -t demo Enter");
}

std::string TmuxPane::Capture() const { return Tmux("capture-pane -p -t demo"); }

std::string TmuxPane::Format(const std::string& format) const {
  std::string value = Tmux("display -p -t demo " + Quote(format));
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

void TmuxPane::Keys(const std::string& keys) const { Tmux("send-keys -t demo " + keys); }

pid_t TmuxPane::ProgramPid() const {
  const std::string shell = Format("#{pane_pid}");
  const std::string child = Shell("pgrep -P " + shell);
  // Without a child pgrep prints nothing and the result is 0.
  return static_cast<pid_t>(std::atoi(child.c_str()));
}

// The bytes are the UTF-8 form of U+2580, the upper half block.
bool TmuxPane::Drawing() const { return Capture().find("\xe2\x96\x80") != std::string::npos; }
bool TmuxPane::Ended() const { return std::filesystem::exists(dir_ + "/rc"); }
int TmuxPane::ExitCode() const { return std::atoi(ReadFile(dir_ + "/rc").c_str()); }
std::string TmuxPane::Stty() const { return ReadFile(dir_ + "/stty"); }
