// The display in the terminal: half-block cells on the alternate screen, keys
// read in raw mode. Everything the terminal was switched to is undone by
// LeaveGraphics and, on any ending, by Restore.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "capture/screenshot.h"
#include "host/presenters.h"
#include "host/terminal/terminal_cells.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal_signals.h"
#include "pc/pc.h"

namespace {

// CAN first: it breaks off an escape sequence that a frame left half-written.
constexpr char kLeaveScreen[] = "\x18\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// write(2) until done; false once the terminal is gone.
bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

class TerminalPresenter;
TerminalPresenter* active = nullptr;

class TerminalPresenter final : public Presenter {
 public:
  TerminalPresenter(int in_fd, int out_fd, const termios& cooked, ColourDepth depth)
      : in_fd_(in_fd), out_fd_(out_fd), cooked_(cooked), depth_(depth) {
    active = this;
    WatchSignals(&RestoreActive);
  }

  ~TerminalPresenter() override {
    Restore();
    UnwatchSignals();
    if (active == this) active = nullptr;
  }

  void EnterGraphics() override {
    if (screen_ != 0) {
      renderer_.Invalidate();
      return;
    }
    termios raw = cooked_;
    // Keys one by one, unechoed, and never waiting; ISIG stays so that Ctrl+C
    // still raises SIGINT.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Ctrl+Z would stop the program with the terminal still in this state.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw_ = 1;
    ::tcsetattr(in_fd_, TCSANOW, &raw);
    screen_ = 1;
    alive_ = WriteAll(out_fd_, kEnterScreen, sizeof kEnterScreen - 1);
    Refit();
    TakeResize();
  }

  void LeaveGraphics() override {
    // Keys typed during the fade-out would otherwise turn up at the shell prompt.
    if (raw_ != 0) ::tcflush(in_fd_, TCIFLUSH);
    Restore();
    decoder_ = TerminalKeyDecoder();
  }

  void Show(const uint8_t* frame, const uint8_t* dac) override {
    if (screen_ == 0 || !alive_) return;
    if (TakeResize()) Refit();
    const std::string& out = renderer_.Render(frame, dac, depth_);
    if (!out.empty()) alive_ = WriteAll(out_fd_, out.data(), out.size());
  }

  void Poll() override {
    if (const int signal_number = PendingStopSignal(); signal_number != 0) {
      Halt(128 + signal_number);
    }
    if (raw_ == 0) return;
    keys_.clear();
    char bytes[256];
    const int64_t now = NowMs();
    for (;;) {
      const ssize_t count = ::read(in_fd_, bytes, sizeof bytes);
      if (count > 0) {
        decoder_.Feed(std::string_view(bytes, static_cast<size_t>(count)), now, keys_);
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      break;
    }
    decoder_.Flush(now, keys_);
    for (const TerminalKey& key : keys_) {
      if (key.extended && key.code == scan::kF12) {
        screenshots_.Take(FrameMemory(), DacTable());
      } else if (key.extended) {
        PushKey(0);
        PushKey(key.code);
      } else {
        PushKey(key.code);
      }
    }
  }

  // Async-signal-safe: flags, write(2) and tcsetattr only.
  void Restore() override {
    if (screen_ != 0) {
      screen_ = 0;
      WriteAll(out_fd_, kLeaveScreen, sizeof kLeaveScreen - 1);
    }
    if (raw_ != 0) {
      raw_ = 0;
      ::tcsetattr(in_fd_, TCSANOW, &cooked_);
    }
  }

  std::string Report() const override { return screenshots_.Report(); }

 private:
  static void RestoreActive() {
    if (active != nullptr) active->Restore();
  }

  void Refit() {
    winsize size{};
    int columns = 80, rows = 24;
    double cell_aspect = 2.0;
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
      // Terminals that report their size in pixels tell the real cell shape.
      if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
        cell_aspect = (static_cast<double>(size.ws_ypixel) / rows) /
                      (static_cast<double>(size.ws_xpixel) / columns);
        cell_aspect = std::clamp(cell_aspect, 1.0, 4.0);
      }
    }
    renderer_.Resize(columns, rows, cell_aspect);
  }

  const int in_fd_;
  const int out_fd_;
  const termios cooked_;
  const ColourDepth depth_;
  volatile sig_atomic_t raw_ = 0;     // the terminal is in raw mode
  volatile sig_atomic_t screen_ = 0;  // on the alternate screen, cursor hidden
  bool alive_ = true;                 // writes still reach the terminal
  HalfBlockRenderer renderer_;
  TerminalKeyDecoder decoder_;
  std::vector<TerminalKey> keys_;
  ScreenshotTaker screenshots_;
};

}  // namespace

std::unique_ptr<Presenter> MakeTerminalPresenter(const Options&, std::string& error) {
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
    error = "the terminal display needs standard input and output to be a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    error = "the terminal display needs a terminal with colours and cursor movement (TERM is " +
            std::string(term == nullptr || *term == '\0' ? "not set" : term) + ")";
    return nullptr;
  }
  termios cooked{};
  if (::tcgetattr(STDIN_FILENO, &cooked) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<TerminalPresenter>(STDIN_FILENO, STDOUT_FILENO, cooked,
                                             ChooseColourDepth(std::getenv("COLORTERM"), term));
}
