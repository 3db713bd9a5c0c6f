// The terminal display on a pseudo-terminal whose other end the test plays: it
// reads what the program draws and answers the status and position queries as a
// terminal does (after a delay of its choosing), and it can go away as a terminal
// does, by closing its end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/display_run.h"
#include "support/gif_reader.h"
#include "support/lines.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kSyncBegin[] = "\x1b[?2026h";

struct PtySettings {
  std::vector<std::string> args;
  std::string err_file;            // the program's standard error
  std::string directory;           // its working directory
  bool controlling_terminal = true;  // the pty is the program's controlling terminal
  bool ignore_hangup = false;        // SIGHUP ignored, as nohup leaves it
  std::chrono::milliseconds answer_delay = 0ms;
};

// The program on a 120 x 40 pseudo-terminal, TERM=xterm-256color, in UTF-8.
class PtyTerminal {
 public:
  explicit PtyTerminal(const PtySettings& settings) : settings_(settings) {
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    std::vector<std::string> argv = {UMBRALUX_BINARY, "--display=terminal"};
    argv.insert(argv.end(), settings.args.begin(), settings.args.end());
    pid_ = fork();
    if (pid_ == 0) {
      if (settings.controlling_terminal) {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
      } else {
        setpgid(0, 0);
      }
      if (settings.ignore_hangup) signal(SIGHUP, SIG_IGN);
      dup2(slave_, 0);
      dup2(slave_, 1);
      const int err = open(settings.err_file.empty() ? "/dev/null" : settings.err_file.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      if (!settings.directory.empty() && chdir(settings.directory.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("COLORTERM");
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    // The test keeps its own descriptor of the terminal, as the shell that started
    // the program would: what reaches the terminal's input after the program has
    // ended waits there for that shell.
  }

  ~PtyTerminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseTerminal();
    if (slave_ >= 0) close(slave_);
  }

  pid_t pid() const { return pid_; }
  const std::string& seen() const { return seen_; }
  int frames() const { return frames_; }

  // Reads what the program wrote and answers its queries, for `time`.
  void Serve(std::chrono::milliseconds time) {
    const auto end = Clock::now() + time;
    while (Clock::now() < end) Step(5);
  }

  // Serves until `condition` holds; false if it has not after `limit`.
  template <typename Condition>
  bool ServeUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
      if (Clock::now() >= end) return false;
      Step(5);
    }
    return true;
  }

  // The terminal goes away: its end is closed (a killed terminal emulator, an SSH
  // session that dropped).
  void CloseTerminal() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Waits for the program to end while serving it, at most `limit`; its exit code,
  // or -1 (and the program killed) when it did not end.
  int WaitForExit(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (master_ >= 0) {
        Step(5);
      } else {
        poll(nullptr, 0, 5);
      }
    }
    return -1;
  }

  // Bytes waiting in the terminal's input that no one has read: what the shell
  // would read next at its prompt. (They are read in raw mode: in line mode an
  // unfinished line does not count as waiting.)
  std::string UnreadInput() {
    termios settings{};
    tcgetattr(slave_, &settings);
    termios raw = settings;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &raw);
    std::string unread;
    char bytes[256];
    for (ssize_t got; (got = read(slave_, bytes, sizeof bytes)) > 0;) unread.append(bytes, static_cast<size_t>(got));
    tcsetattr(slave_, TCSANOW, &settings);
    return unread;
  }

 private:
  void Step(int wait_ms) {
    if (master_ < 0) return;
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, wait_ms);
    char bytes[65536];
    for (;;) {
      const ssize_t count = read(master_, bytes, sizeof bytes);
      if (count <= 0) break;
      const std::string window = tail_ + std::string(bytes, static_cast<size_t>(count));
      const size_t tail_size = tail_.size();
      seen_.append(bytes, static_cast<size_t>(count));
      auto count_new = [&](const std::string& what) {
        int n = 0;
        for (size_t at = window.find(what); at != std::string::npos; at = window.find(what, at + 1)) {
          if (at + what.size() > tail_size) ++n;
        }
        return n;
      };
      frames_ += count_new(kSyncBegin);
      const auto due = Clock::now() + settings_.answer_delay;
      for (int i = count_new("\x1b[5n"); i > 0; --i) answers_.emplace_back(due, "\x1b[0n");
      for (int i = count_new("\x1b[6n"); i > 0; --i) answers_.emplace_back(due, "\x1b[24;1R");
      tail_ = window.substr(window.size() > 8 ? window.size() - 8 : 0);
    }
    while (!answers_.empty() && answers_.front().first <= Clock::now()) {
      const std::string& answer = answers_.front().second;
      if (write(master_, answer.data(), answer.size()) < 0) break;
      answers_.pop_front();
    }
  }

  PtySettings settings_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string seen_;
  std::string tail_;
  int frames_ = 0;
  std::deque<std::pair<Clock::time_point, std::string>> answers_;
};

// A terminal that goes away without the hang-up signal reaching the program (the
// pty is not its controlling terminal, so no SIGHUP is sent, or SIGHUP is ignored):
// the end of its input ends the run as a lost window does, with exit code 3, one
// line on standard error, and the recording finished.
struct LostCase {
  const char* name;
  bool controlling_terminal;
  bool ignore_hangup;
  bool record;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class TerminalGoesAway : public testing::TestWithParam<LostCase> {};

TEST_P(TerminalGoesAway, EndsWithExitCode3AndAFinishedRecording) {
  const LostCase& c = GetParam();
  ScratchDir dir;
  PtySettings settings;
  settings.err_file = dir.path() + "/err";
  settings.directory = dir.path();
  settings.controlling_terminal = c.controlling_terminal;
  settings.ignore_hangup = c.ignore_hangup;
  if (c.record) settings.args.push_back("--record=run.gif");
  PtyTerminal terminal(settings);
  ASSERT_TRUE(terminal.ServeUntil([&] { return terminal.frames() >= 10; }, 20s))
      << "no frames drawn:\n" << ReadFile(settings.err_file);
  terminal.CloseTerminal();
  EXPECT_EQ(terminal.WaitForExit(20s), 3) << ReadFile(settings.err_file);
  const std::vector<std::string> lines = Lines(ReadFile(settings.err_file));
  ASSERT_EQ(lines.size(), 1u) << ReadFile(settings.err_file);
  EXPECT_EQ(lines[0].rfind("umbralux: lost the terminal (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("exit code 3"), std::string::npos) << lines[0];
  if (c.record) {
    GifFileData gif;
    std::string error;
    ASSERT_TRUE(ReadGifFile(dir.path() + "/run.gif", gif, error)) << error;
    EXPECT_GT(gif.images.size(), 10u);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalGoesAway,
                         testing::Values(LostCase{"NotItsControllingTerminal", false, false, false},
                                         LostCase{"NotItsControllingTerminalRecording", false, false, true},
                                         LostCase{"HangUpIgnoredAsNohupLeavesIt", true, true, false},
                                         LostCase{"HangUpIgnoredRecording", true, true, true}),
                         [](const testing::TestParamInfo<LostCase>& info) {
                           return std::string(info.param.name);
                         });

// Whatever ends the run, nothing the terminal sends in answer to the program's
// queries is left for the shell: the terminal answers each query 150 ms late, the
// program ends while one is on its way, and after the end nothing may wait in
// the terminal's input.
struct EndingCase {
  const char* name;
  int signal_number;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class AnswersAtTheEnd : public testing::TestWithParam<EndingCase> {};

TEST_P(AnswersAtTheEnd, NoneIsLeftForTheShell) {
  PtySettings settings;
  settings.answer_delay = 150ms;
  PtyTerminal terminal(settings);
  ASSERT_TRUE(terminal.ServeUntil([&] { return terminal.frames() >= 5; }, 20s));
  // Ends with a status query just sent: the next frame is on its way.
  const int before = terminal.frames();
  ASSERT_TRUE(terminal.ServeUntil([&] { return terminal.frames() > before; }, 10s));
  ASSERT_EQ(kill(terminal.pid(), GetParam().signal_number), 0);
  const int code = terminal.WaitForExit(20s);
  EXPECT_EQ(code, 128 + GetParam().signal_number);
  // The answers still on their way arrive.
  terminal.Serve(400ms);
  EXPECT_EQ(terminal.UnreadInput(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, AnswersAtTheEnd,
                         testing::Values(EndingCase{"Sigterm", SIGTERM}, EndingCase{"Sigint", SIGINT},
                                         EndingCase{"Sighup", SIGHUP}),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
