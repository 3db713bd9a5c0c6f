// The display in the terminal: half-block cells on the alternate screen, keys
// read in raw mode. Everything the terminal was switched to is undone by
// LeaveGraphics, before a stop (Ctrl+Z) and, on any ending, by Restore.
//
// Output never blocks: a frame goes to the terminal only once the terminal has
// taken the one before (the write of it is done and, where the terminal answers
// status queries, its answer to the query after that frame has come back), and
// then the newest frame is drawn, diffed against what the terminal shows. So over a
// slow link frames are skipped and the demo keeps its time. Where the terminal
// answers, a frame also goes out in pieces, each followed by a status query, with
// no more unanswered bytes on their way than the link drains in about 50 ms beyond
// its quickest answer: whatever buffers lie between (an SSH connection, a relay)
// then hold little, so Esc's way out is not queued behind a frame there.
//
// Input never blocks either: the terminal is read only when poll says it has
// something, whatever mode someone else (a shell that took the terminal while the
// program was stopping) left it in. A terminal that hangs up ends the run as a
// lost display does (exit code 3), with or without the hang-up signal.
#include <fcntl.h>
#include <poll.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/screenshot.h"
#include "host/record_key.h"
#include "host/process_host.h"
#include "host/terminal/terminal_presenter.h"
#include "host/terminal/terminal_cells.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_pictures.h"
#include "host/terminal/terminal_replies.h"
#include "host/signals.h"
#include "pc/host.h"
#include "pc/pc.h"

namespace {

// CAN first: it breaks off an escape sequence that a frame left half-written.
constexpr char kLeaveScreen[] = "\x18\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// Device status: every terminal answers ESC [ 0 n once it has taken what came before.
constexpr char kStatusQuery[] = "\x1b[5n";
// The cursor position report, asked for once when leaving: its answer, unlike the
// status answer, is told apart from the ones still on their way.
constexpr char kPositionQuery[] = "\x1b[6n";

constexpr int64_t kNanosPerMs = 1000000;
// A terminal that answered once but keeps a frame's answer longer than this has
// stopped answering; frames go on without waiting for it.
constexpr int64_t kAnswerTimeoutNs = 5000 * kNanosPerMs;
// How long leaving waits for the terminal's last answers, so that none turns up at
// the shell prompt.
constexpr int64_t kLeaveWaitNs = 2000 * kNanosPerMs;
// A round of colour questions has its answers before this; after it ESC P is Alt+P
// again.
constexpr int64_t kColourAnswerNs = 2000 * kNanosPerMs;
// A terminal that has not answered the first query within this is taken for one
// that does not answer: frames then go out whole.
constexpr int64_t kFirstAnswerNs = 500 * kNanosPerMs;
// The unanswered bytes allowed on their way: they grow while answers come back
// within kQueueTargetNs of the quickest answer seen, and shrink in proportion when
// they take longer.
constexpr int64_t kQueueTargetNs = 50 * kNanosPerMs;
constexpr size_t kFirstWindow = 8192;
constexpr size_t kLeastWindow = 1024;
constexpr size_t kMostWindow = 1 << 20;
constexpr size_t kLeastPiece = 256;  // longer than any one escape sequence

int64_t NowNs() { return static_cast<int64_t>(MonotonicNanos()); }

// write(2) until done; false once the terminal is gone. For the few bytes of
// entering and leaving, on a descriptor that blocks.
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

// A second open file description of the terminal that `fd` writes to, which does
// not block; -1 when there is none to be had. The shell's own description (shared
// with standard input and the shell) keeps blocking.
int OpenNonBlocking(int fd) {
  const char* name = ::ttyname(fd);
  int reopened = name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (reopened < 0) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    reopened = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (reopened >= 0 && ::isatty(reopened) != 1) {
    ::close(reopened);
    reopened = -1;
  }
  return reopened;
}

bool LocaleIsUtf8() {
  // Asked of the user's locale, then the program's put back.
  const char* current = ::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  }
  ::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// The terminal's title, where it takes one: set with OSC 2, the user's kept on the
// terminal's title stack meanwhile (XTWINOPS 22 and 23).
constexpr char kPushTitle[] = "\x1b[22;0t";
constexpr char kPopTitle[] = "\x1b[23;0t";
// How often the title's frame count, rate and pause are brought up to date.
constexpr int64_t kTitleIntervalNs = 250 * kNanosPerMs;

// The Linux console and the hardware terminals have no title, and some show the
// control string.
bool TakesTitles(const char* term) {
  for (const char* plain : {"linux", "vt100", "vt102", "vt220", "ansi"}) {
    if (std::strncmp(term, plain, std::strlen(plain)) == 0) return false;
  }
  return true;
}

struct TerminalSettings {
  bool titles;  // the terminal takes a title
  ColourMode colours;
  ColourProbe::Round colour_round;  // what the terminal is asked about its colours first
  std::string colour_why;           // what `colours` was chosen from
  CellLimits limits;
  int max_fps;
  bool half_blocks;
  bool bright_backgrounds;
  Dither dither;
  TerminalGraphics graphics;
  bool multiplexer;  // inside tmux or screen
  bool stats;        // --stats: say how the picture was shown
  bool local;        // no SSH session: the terminal may run on this machine
};

// The presenter a signal handler puts back (process-wide, as the handlers are, so
// outside the PC's record); the presenter clears it when it goes.
class TerminalPresenter;
TerminalPresenter* active = nullptr;

class TerminalPresenter final : public Presenter {
 public:
  // F12 pictures at 4:3, 320N x 240N (0: the frame's 320x200).
  void SetScreenshotScale(int scale) { screenshots_.set_image_scale(scale); }

  TerminalPresenter(int in_fd, int out_fd, const termios& cooked, const TerminalSettings& settings)
      : in_fd_(in_fd),
        out_fd_(out_fd),
        cooked_(cooked),
        settings_(settings),
        mode_(settings.colours),
        probe_(settings.colours, settings.colour_round, settings.colour_why) {
    renderer_.SetBrightBackgrounds(settings.bright_backgrounds);
    renderer_.SetDither(settings.dither);
    write_fd_ = OpenNonBlocking(out_fd_);
    if (write_fd_ < 0) {
      // No second description: this one does not block while the display is ours.
      saved_flags_ = ::fcntl(out_fd_, F_GETFL);
      write_fd_ = out_fd_;
    }
    active = this;
    WatchSignals(&RestoreActive);
    WatchSuspend();
  }

  ~TerminalPresenter() override {
    Restore();
    UnwatchSuspend();
    UnwatchSignals();
    if (write_fd_ != out_fd_) ::close(write_fd_);
    if (active == this) active = nullptr;
  }

  void EnterGraphics() override {
    if (screen_ != 0) {
      Invalidate();
      return;
    }
    TakeTerminal();
    // Only the cells have colours to choose, and only a terminal that answered the
    // start-up questions (or was asked none) is asked about them: one that answers
    // nothing would only lose time.
    if (kind_ != PictureKind::Cells) {
      probe_.Skip("");
    } else if (!answering_ && first_query_ns_ != 0) {
      probe_.Skip("no answer to the start-up questions");
    } else {
      AskColours();
    }
  }

  void LeaveGraphics() override {
    LeaveTerminal();
    decoder_ = TerminalKeyDecoder();
  }

  void Show(const uint8_t* frame, const uint8_t* dac) override {
    if (screen_ == 0 || lost_) return;
    // Nothing more is asked of a terminal that is about to be given back (Ctrl+Z
    // is pending) or that the program no longer has (a shell around it stopped and
    // took it): the answer would reach the shell.
    if (TakeSuspend()) suspend_asked_ = true;
    if (suspend_asked_ || !InForeground()) return;
    const int64_t now = NowNs();
    if (TakeResize()) Refit();
    // The terminal has not taken the last frame: this one is skipped.
    if (!FlushPending()) return;
    // Between frames, where the questions' colour settings cannot upset one: the
    // next round of colour questions, where one is due.
    AskColours();
    if (settings_.titles && now - title_checked_ns_ >= kTitleIntervalNs) ShowTitle(now);
    if (awaiting_ > 0 && answering_) {
      if (now - last_answer_ns_ < kAnswerTimeoutNs) return;
      ForgetQueries();
      answering_ = false;
    }
    if (settings_.max_fps > 0) {
      const int64_t interval = static_cast<int64_t>(kNanosPerSecond) / settings_.max_fps;
      // Half a refresh early is on time: frames land on refreshes.
      if (now + 7 * kNanosPerMs < next_frame_ns_) return;
      next_frame_ns_ = std::max(now, next_frame_ns_ + interval);
    }
    if (pictures_ != nullptr) {
      const std::string& out = pictures_->Render(frame, dac);
      if (out.empty()) return;
      held_.assign(out);
      held_pieces_ = pictures_->pieces();
      ++pictures_sent_;
      picture_bytes_ += out.size();
    } else {
      const std::string& out = renderer_.Render(frame, dac, mode_);
      if (out.empty()) return;
      held_.assign(out);
      held_pieces_.clear();
    }
    held_from_ = 0;
    FlushPending();
  }

  // "Umbralux - frame 1234, 35.043 Hz, paused", when it has changed.
  void ShowTitle(int64_t now) {
    title_checked_ns_ = now;
    std::string title = "Umbralux - " + machine::ViewerStatusLine();
    if (const std::string running = RecordKeyRunning(); !running.empty()) title += " - recording " + running;
    if (title == title_) return;
    title_ = title;
    Queue("\x1b]2;" + title + "\x07");
    FlushPending();
  }

  void Poll() override {
    if (const int signal_number = PendingStopSignal(); signal_number != 0) {
      Halt(128 + signal_number);
    }
    if (lost_) Lose();
    if (TakeSuspend()) suspend_asked_ = true;
    if (suspend_asked_) {
      suspend_asked_ = false;
      Suspend();
    }
    if (TakeContinued()) Continued();
    last_poll_ns_ = NowNs();
    // Polls come during a long wait too: the rest of a frame goes out meanwhile.
    if (screen_ != 0 && !lost_ && InForeground()) FlushPending();
    if (raw_ == 0) return;
    KeepRawMode();
    keys_.clear();
    ReadInput(last_poll_ns_ / kNanosPerMs);
    if (lost_) Lose();
    TakeReplies();
    // Answers make room for more of a frame.
    if (screen_ != 0 && !lost_ && !held_.empty()) FlushPending();
    if (!decoder_.Pending() && colour_answer_deadline_ns_ != 0 && last_poll_ns_ > colour_answer_deadline_ns_) {
      EndColourRound();
    }
    for (const PcKey& key : keys_) {
      if (key == ExtendedKey(scan::kF12)) {
        screenshots_.Take(FrameMemory(), DacTable());
      } else if (key == ExtendedKey(scan::kF9)) {
        // Said at the end, as the screenshots are; the title names the running file.
        PressRecordKey();
        title_checked_ns_ = 0;
      } else {
        machine::PressKey(key);
      }
    }
  }

  // At the program's end: as when leaving the graphics mode, the terminal's last
  // answers are waited for (a stop signal may end the run with a status query still
  // unanswered, whose answer would otherwise land at the shell prompt).
  void Restore() override {
    LeaveTerminal();
    RestoreNow();
    // Pictures the terminal did not read before the end.
    if (pictures_ != nullptr) {
      for (const std::string& name : pictures_->shared_names()) ::shm_unlink(name.c_str());
    }
  }

  // Async-signal-safe: flags, write(2), tcflush, tcsetattr and fcntl only.
  void RestoreNow() {
    if (lost_) {
      screen_ = 0;
      raw_ = 0;
      return;
    }
    if (screen_ != 0) {
      screen_ = 0;
      // What the terminal has not read of the picture goes, so that the way out is
      // not queued behind it.
      ::tcflush(out_fd_, TCOFLUSH);
      WriteAll(out_fd_, kLeaveScreen, 1);  // CAN
      if (kind_ == PictureKind::Kitty) WriteAll(out_fd_, kKittyDelete, sizeof kKittyDelete - 1);
      WriteAll(out_fd_, kLeaveScreen + 1, sizeof kLeaveScreen - 2);
      if (settings_.titles) WriteAll(out_fd_, kPopTitle, sizeof kPopTitle - 1);
    }
    if (raw_ != 0) {
      raw_ = 0;
      ::tcsetattr(in_fd_, TCSANOW, &cooked_);
    }
    if (saved_flags_ >= 0) ::fcntl(out_fd_, F_SETFL, saved_flags_);
  }

  // Failed screenshots, then where the saved ones went (in the terminal a line
  // at once would land in the picture).
  std::string Report() const override {
    std::string report = lost_ ? "umbralux: " + lost_reason_ + "; the demo ends (exit code 3)" : "";
    if (settings_.stats && detected_) {
      std::string line = std::string("terminal picture: ") + PictureKindName(kind_);
      if (pictures_ != nullptr) {
        const PictureSize size = pictures_->size();
        char numbers[128];
        std::snprintf(numbers, sizeof numbers, ", %dx%d pixels, %llu pictures, %llu bytes", size.width,
                      size.height, static_cast<unsigned long long>(pictures_sent_),
                      static_cast<unsigned long long>(picture_bytes_));
        line += numbers;
        if (pictures_->shares_memory()) line += ", through shared memory";
      }
      if (!kind_reason_.empty()) line += " (" + kind_reason_ + ")";
      if (pictures_ == nullptr) line += std::string("\nterminal colours: ") + ColourModeName(mode_) + " (" + probe_.why() + ")";
      report = report.empty() ? line : line + "\n" + report;
    }
    const std::string& shots = screenshots_.Report();
    if (!report.empty() && !shots.empty()) report += '\n';
    report += shots;
    const std::string saved = screenshots_.SavedSummary();
    if (!report.empty() && !saved.empty()) report += '\n';
    report += saved;
    const std::string recorded = RecordKeyReport();
    if (!report.empty() && !recorded.empty()) report += '\n';
    return report + recorded;
  }

  // What the presenter chose, for the tests that watch it through the terminal.
  ColourMode mode() const { return mode_; }
  PictureKind kind() const { return kind_; }

 private:
  // Status queries on their way: the bytes queued up to each, and when it was sent.
  struct Query {
    uint64_t bytes_before;
    int64_t sent_ns;
  };

  static void RestoreActive() {
    if (active != nullptr) active->RestoreNow();
  }

  // Raw mode, the alternate screen, the cursor hidden; the next frame in full.
  void TakeTerminal() {
    termios raw = cooked_;
    // Keys one by one, unechoed, and never waiting; ISIG stays so that Ctrl+C
    // raises SIGINT and Ctrl+Z SIGTSTP.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw_settings_ = raw;
    raw_ = 1;
    ::tcsetattr(in_fd_, TCSANOW, &raw);
    if (write_fd_ == out_fd_ && saved_flags_ >= 0) ::fcntl(out_fd_, F_SETFL, saved_flags_ | O_NONBLOCK);
    screen_ = 1;
    DropOutput();
    ForgetQueries();
    next_frame_ns_ = 0;
    Queue(kEnterScreen);
    if (settings_.titles) Queue(kPushTitle);
    title_.clear();
    title_checked_ns_ = 0;
    FlushPending();
    if (!detected_) Detect();
    Refit();
    TakeResize();
  }

  // Before the first frame: how the picture is shown, from --graphics and the
  // terminal's answers (the questions are asked unless the cells are certain).
  void Detect() {
    detected_ = true;
    const bool ask = settings_.graphics != TerminalGraphics::Cells &&
                     !(settings_.graphics == TerminalGraphics::Auto && settings_.multiplexer);
    if (ask) {
      FlushPending();
      std::string seen;
      const int64_t asked = NowNs();
      if (WriteAll(write_fd_, kGraphicsQueries, sizeof kGraphicsQueries - 1) || errno == EAGAIN) {
        // Every terminal answers the status query that ends the questions; one
        // that has not within this answers nothing.
        const int64_t until = asked + kFirstAnswerNs;
        while (NowNs() < until && !lost_ && !ReadGraphicsAnswers(seen).status) {
          const size_t before = seen.size();
          ReadAvailable(seen);
          if (seen.size() > before) continue;
          pollfd input{in_fd_, POLLIN, 0};
          ::poll(&input, 1, 5);
        }
      }
      std::string rest;
      answers_ = ReadGraphicsAnswers(seen, &rest);
      // The status query was the first: it says whether the terminal answers.
      first_query_ns_ = asked;
      if (answers_.status) {
        answering_ = true;
        last_answer_ns_ = NowNs();
      }
      if (answers_.kitty && settings_.local && settings_.graphics != TerminalGraphics::Sixel) AskSharedMemory(rest);
      // Keys typed meanwhile are keys.
      if (!rest.empty()) decoder_.Feed(rest, NowNs() / kNanosPerMs, keys_);
    }
    kind_ = ChoosePictureKind(settings_.graphics, answers_, settings_.multiplexer);
    if (settings_.graphics == TerminalGraphics::Auto && settings_.multiplexer) {
      kind_reason_ = "inside a terminal multiplexer";
    }
    if (kind_ != PictureKind::Cells && !CellPixels().width) {
      kind_ = PictureKind::Cells;
      kind_reason_ = "the terminal did not tell its size in pixels";
    }
    if (kind_ != PictureKind::Cells) pictures_ = std::make_unique<PictureRenderer>(kind_);
    if (kind_ == PictureKind::Kitty && answers_.kitty_shared) {
      pictures_->ShareMemory("/umbralux-" + std::to_string(::getpid()) + "-");
    }
  }

  // Whether a kitty terminal reads pictures from shared memory: it is asked to
  // check a one-pixel image in an object of ours, and the wait ends at the status
  // answer after it.
  void AskSharedMemory(std::string& rest) {
    const std::string name = "/umbralux-" + std::to_string(::getpid()) + "-probe";
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) return;
    const bool made = ::write(fd, "\0\0\0", 3) == 3;
    ::close(fd);
    const std::string query = KittySharedQuery(name);
    std::string seen;
    if (made && WriteAll(write_fd_, query.data(), query.size())) {
      const int64_t until = NowNs() + kFirstAnswerNs;
      while (NowNs() < until && !lost_ && !ReadGraphicsAnswers(seen).status) {
        const size_t before = seen.size();
        ReadAvailable(seen);
        if (seen.size() > before) continue;
        pollfd input{in_fd_, POLLIN, 0};
        ::poll(&input, 1, 5);
      }
    }
    // The terminal removes an object it has read; one it has not is ours to remove.
    ::shm_unlink(name.c_str());
    answers_.kitty_shared = ReadGraphicsAnswers(seen, &rest).kitty_shared;
  }

  // One cell's size in pixels: from the terminal's size in pixels where the
  // system has it, else from the answers (the cell's size, the text area's or the
  // largest sixel picture's); 0 x 0 when nothing tells it.
  PictureSize CellPixels() const {
    winsize size{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
    if (size.ws_xpixel >= size.ws_col && size.ws_ypixel >= size.ws_row) {
      return {size.ws_xpixel / size.ws_col, size.ws_ypixel / size.ws_row};
    }
    if (answers_.cell_width > 0 && answers_.cell_height > 0) {
      return {answers_.cell_width, answers_.cell_height};
    }
    if (answers_.area_width >= size.ws_col && answers_.area_height >= size.ws_row) {
      return {answers_.area_width / size.ws_col, answers_.area_height / size.ws_row};
    }
    if (answers_.sixel_width >= size.ws_col && answers_.sixel_height >= size.ws_row) {
      return {answers_.sixel_width / size.ws_col, answers_.sixel_height / size.ws_row};
    }
    return {};
  }

  void Invalidate() {
    renderer_.Invalidate();
    if (pictures_ != nullptr) pictures_->Invalidate();
  }

  // Back to the main screen and the user's modes. The unsent rest of a frame is
  // dropped; where the terminal answers, its last answers are read first, so that
  // none turns up at the shell prompt, and keys typed meanwhile go too. A program
  // that is no longer in the terminal's foreground (a shell that did not exec it
  // has stopped and taken the terminal back, with its own modes) only writes the
  // way out: asking or changing modes now would stop it or upset the shell. For a
  // stop, nothing is asked either when another process leads this one's group (a
  // shell that did not exec it): that shell stops on the same Ctrl+Z and its own
  // shell takes the terminal back at once, so the answer could reach the prompt.
  void LeaveTerminal(bool stopping = false) {
    if (raw_ == 0 && screen_ == 0) return;
    DropOutput();
    // Answers to colour questions still on their way are read and dropped below;
    // the round ends with what has come.
    if (colour_answer_deadline_ns_ != 0) {
      colour_answer_deadline_ns_ = 0;
      decoder_.ExpectStrings(false);
      probe_.RoundOver();
      mode_ = probe_.mode();
    }
    if (lost_) return;
    const bool foreground = InForeground();
    if (screen_ != 0) {
      screen_ = 0;
      if (foreground) ::tcflush(out_fd_, TCOFLUSH);
      const int64_t now = NowNs();
      // A terminal that has not answered yet may still answer the first queries.
      const int64_t answers_until = answering_ ? now + kLeaveWaitNs
                                    : first_query_ns_ != 0 ? first_query_ns_ + kLeaveWaitNs : 0;
      const bool shared_group = ::getpgrp() != ::getpid();
      const bool ask = foreground && raw_ != 0 && answers_until > now && !(stopping && shared_group);
      std::string leave = kLeaveScreen;
      // The kitty picture goes (the terminal keeps images apart from the text).
      if (kind_ == PictureKind::Kitty) leave.insert(1, kKittyDelete);
      if (settings_.titles) leave += kPopTitle;
      if (ask) leave += kPositionQuery;
      if (saved_flags_ >= 0) ::fcntl(out_fd_, F_SETFL, saved_flags_);
      WriteAll(out_fd_, leave.data(), leave.size());
      if (ask) AwaitPositionReport(answers_until);
    }
    ForgetQueries();
    if (raw_ != 0 && InForeground()) {
      ::tcflush(in_fd_, TCIFLUSH);
    } else {
      raw_ = 0;
    }
    RestoreNow();
  }

  void AwaitPositionReport(int64_t until) {
    std::string seen;
    while (NowNs() < until && !lost_) {
      const size_t before = seen.size();
      ReadAvailable(seen);
      if (seen.size() > before) {
        if (HasPositionReport(seen)) return;
        if (seen.size() > 4096) seen.erase(0, seen.size() - 64);
        continue;
      }
      pollfd input{in_fd_, POLLIN, 0};
      ::poll(&input, 1, 5);
    }
  }

  // Whether this process's group has the terminal (true where that cannot be told).
  bool InForeground() const {
    const pid_t owner = ::tcgetpgrp(in_fd_);
    return owner < 0 || owner == ::getpgrp();
  }

  // While the picture is shown the terminal stays in raw mode: a shell that
  // continued the program may put its own line mode back after the program has
  // taken the terminal again.
  void KeepRawMode() {
    termios now{};
    if (::tcgetattr(in_fd_, &now) != 0) return;
    if ((now.c_lflag & (ICANON | ECHO)) == 0) return;
    if (InForeground()) ::tcsetattr(in_fd_, TCSANOW, &raw_settings_);
  }

  // The terminal has gone away (its other end closed, or hung up with the
  // hang-up signal ignored or not passed on): the run ends as for a lost window,
  // through the exit chain, with exit code 3.
  [[noreturn]] void Lose() {
    lost_ = true;
    screen_ = 0;
    raw_ = 0;
    DropOutput();
    Halt(kExitDisplayLost);
  }

  void MarkLost(const char* reason, int error) {
    if (lost_) return;
    lost_ = true;
    lost_reason_ = std::string("lost the terminal (") + reason +
                   (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + ")";
  }

  // Appends what the terminal has sent; never waits. Sets lost_ once the terminal
  // is gone: poll reports a hang-up and nothing is left to read, or reading fails
  // with EIO while the program has the terminal (a background group reading from
  // its terminal may get EIO without any hang-up).
  void ReadAvailable(std::string& into) {
    // A read from the background would stop the program (SIGTTIN).
    if (!InForeground()) return;
    char bytes[256];
    for (;;) {
      pollfd input{in_fd_, POLLIN, 0};
      const int ready = ::poll(&input, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      const bool hung_up = (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      if ((input.revents & POLLIN) == 0) {
        if (hung_up) MarkLost("it hung up", 0);
        return;
      }
      const ssize_t count = ::read(in_fd_, bytes, sizeof bytes);
      if (count > 0) {
        into.append(bytes, static_cast<size_t>(count));
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count == 0 && hung_up) MarkLost("end of its input", 0);
      if (count < 0 && errno == EIO && (hung_up || InForeground())) MarkLost("reading it failed", EIO);
      return;
    }
  }

  // Ctrl+Z or SIGTSTP: put the terminal back, stop, and on fg take it again and
  // draw everything; the stopped time is not the demo's. Under a shell that did not
  // exec the program, the shell sees its own child stop and takes the terminal at
  // once: the program may then be stopped (SIGTTOU, SIGTTIN) while putting the
  // terminal back and continued by fg before it stops itself, which is then not
  // done a second time.
  void Suspend() {
    const bool graphics = screen_ != 0;
    // Stopped already since the last poll (by SIGTTOU or SIGTTIN, when the shell
    // took the terminal first)? Then the stop began about then.
    const int64_t now = NowNs();
    const int64_t stopped =
        last_poll_ns_ != 0 && now - last_poll_ns_ > 50 * kNanosPerMs ? last_poll_ns_ : now;
    LeaveTerminal(true);
    if (!TakeContinued()) StopProcess();
    TakeContinued();
    SkipStoppedTime(static_cast<uint64_t>(std::max<int64_t>(0, NowNs() - stopped)));
    // Running again from now. The SIGCONT of fg may be handled on another thread
    // after this one has gone on: its flag, taken later, then finds no gap to leave
    // out a second time.
    last_poll_ns_ = NowNs();
    if (graphics && !lost_) Retake(true);
  }

  // Continued after a stop this program did not see coming (SIGSTOP): the shell
  // may have put the terminal in line mode meanwhile.
  void Continued() {
    const int64_t gap = NowNs() - last_poll_ns_;
    // Polls come every refresh; a longer gap is the time spent stopped.
    if (last_poll_ns_ != 0 && gap > 50 * kNanosPerMs) SkipStoppedTime(static_cast<uint64_t>(gap));
    if (screen_ != 0) {
      screen_ = 0;
      raw_ = 0;
      // The terminal may still be in our raw mode: the settings to put back at the
      // end stay the ones from before.
      Retake(false);
    }
  }

  void Retake(bool settings_are_the_users) {
    termios now{};
    // The user may have changed the settings while stopped; those are the ones to
    // put back later, unless they are this program's raw mode (a shell that saved
    // the terminal's modes when the program stopped puts those back on fg).
    if (settings_are_the_users && ::tcgetattr(in_fd_, &now) == 0 && (now.c_lflag & ICANON) != 0) {
      cooked_ = now;
    }
    decoder_ = TerminalKeyDecoder();
    // Answers to colour questions may still come (a stop the program did not see).
    decoder_.ExpectStrings(colour_answer_deadline_ns_ != 0);
    TakeTerminal();
    Invalidate();
  }

  void ReadInput(int64_t now_ms) {
    input_.clear();
    ReadAvailable(input_);
    if (!input_.empty()) decoder_.Feed(input_, now_ms, keys_);
    decoder_.Flush(now_ms, keys_);
  }

  void TakeReplies() {
    for (const TerminalKeyDecoder::Reply& reply : decoder_.TakeReplies()) {
      if (reply.kind == TerminalKeyDecoder::Reply::Kind::Status) {
        answering_ = true;
        last_answer_ns_ = last_poll_ns_;
        if (awaiting_ > 0) --awaiting_;
        bool colour_round_over = false;
        if (!queries_.empty()) {
          // The colour questions' answers came before the answer to the status
          // query that followed them.
          colour_round_over = colour_answer_deadline_ns_ != 0 && queries_.front().bytes_before >= colour_query_bytes_;
          Answered(queries_.front(), last_poll_ns_);
          queries_.pop_front();
        }
        if (colour_round_over) EndColourRound();
      } else if (reply.kind == TerminalKeyDecoder::Reply::Kind::ControlString) {
        probe_.ControlString(reply.text);
        mode_ = probe_.mode();
      } else {
        probe_.OperatingSystem(reply.text);
        mode_ = probe_.mode();
      }
    }
  }

  // Sends the colour questions that are due, followed by a status query; their
  // answers are taken as strings until that query is answered. Nothing waits for
  // them: the frames go on in the mode there is, until an answer changes it. Only
  // between frames: the questions set colours of their own.
  void AskColours() {
    if (colour_answer_deadline_ns_ != 0 || !held_.empty()) return;
    const std::string questions = probe_.TakeQuestions();
    if (questions.empty()) return;
    const int64_t now = NowNs();
    decoder_.ExpectStrings(true);
    colour_answer_deadline_ns_ = now + kColourAnswerNs;
    QueueWithQuery(questions, now);
    colour_query_bytes_ = queued_bytes_;
    FlushPending();
  }

  // The round of colour questions has had its answers (or their time): ESC P and
  // ESC ] are keys again. The next round, where one is due, goes out before the
  // next frame.
  void EndColourRound() {
    decoder_.ExpectStrings(false);
    colour_answer_deadline_ns_ = 0;
    probe_.RoundOver();
    mode_ = probe_.mode();
  }

  void Queue(std::string_view bytes) {
    if (sent_ == pending_.size()) {
      pending_.clear();
      sent_ = 0;
    }
    pending_ += bytes;
  }

  // Bytes for the terminal followed by a status query, which is counted as on its
  // way until answered.
  void QueueWithQuery(std::string_view bytes, int64_t now) {
    Queue(bytes);
    Queue(kStatusQuery);
    queued_bytes_ += bytes.size() + sizeof kStatusQuery - 1;
    queries_.push_back(Query{queued_bytes_, now});
    if (first_query_ns_ == 0) first_query_ns_ = now;
    if (awaiting_ == 0) last_answer_ns_ = now;
    ++awaiting_;
  }

  void ForgetQueries() {
    awaiting_ = 0;
    queries_.clear();
    answered_bytes_ = queued_bytes_;
  }

  // An answer: everything up to its query has reached the terminal.
  void Answered(const Query& query, int64_t now) {
    answered_bytes_ = query.bytes_before;
    const int64_t delay = std::max<int64_t>(0, now - query.sent_ns);
    quickest_answer_ns_ = std::min(quickest_answer_ns_, delay);
    const int64_t queued = delay - quickest_answer_ns_;
    if (queued <= kQueueTargetNs) {
      window_ = std::min(kMostWindow, window_ + window_ / 4 + kLeastPiece);
    } else {
      window_ = std::max(kLeastWindow, static_cast<size_t>(static_cast<double>(window_) * kQueueTargetNs / queued));
    }
  }

  // Where a piece of the held frame that starts at `from` and may take `room`
  // bytes ends: before an escape sequence, or else (in a run of text) at the start
  // of a character, so that the query after it interrupts nothing.
  size_t PieceEnd(size_t from, size_t room) const {
    const size_t limit = from + room;
    if (limit >= held_.size()) return held_.size();
    const size_t escape = held_.rfind('\x1b', limit);
    if (escape != std::string::npos && escape > from) return escape;
    size_t end = limit;
    while (end > from + 1 && (static_cast<unsigned char>(held_[end]) & 0xC0) == 0x80) --end;
    return end;
  }

  // Moves as much of the held frame to the queue as may be on its way: all of it
  // for a terminal that does not answer.
  void QueueHeld(int64_t now) {
    const bool metered = answering_ || (first_query_ns_ != 0 && now - first_query_ns_ < kFirstAnswerNs);
    while (held_from_ < held_.size()) {
      size_t end = held_.size();
      if (metered && !held_pieces_.empty()) {
        // A picture is cut only between its images or chunks: as many as there is
        // room for, and one at least when nothing is on its way.
        const uint64_t on_the_way = queued_bytes_ - answered_bytes_;
        const uint64_t room = on_the_way < window_ ? window_ - on_the_way : 0;
        auto next = std::upper_bound(held_pieces_.begin(), held_pieces_.end(), held_from_);
        if (next == held_pieces_.end()) {
          end = held_.size();
        } else if (*next - held_from_ > room) {
          if (on_the_way > 0) return;
          end = *next;
        } else {
          auto fits = std::upper_bound(next, held_pieces_.end(), held_from_ + room);
          end = *(fits - 1);
        }
      } else if (metered) {
        const uint64_t on_the_way = queued_bytes_ - answered_bytes_;
        if (on_the_way + kLeastPiece > window_) return;
        end = PieceEnd(held_from_, static_cast<size_t>(window_ - on_the_way));
      }
      QueueWithQuery(std::string_view(held_).substr(held_from_, end - held_from_), now);
      held_from_ = end;
    }
    held_.clear();
    held_pieces_.clear();
    held_from_ = 0;
  }

  // Writes what the terminal will take now; true when nothing is left.
  bool FlushPending() {
    for (;;) {
      while (sent_ < pending_.size()) {
        const ssize_t written = ::write(write_fd_, pending_.data() + sent_, pending_.size() - sent_);
        if (written > 0) {
          sent_ += static_cast<size_t>(written);
          continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        MarkLost("writing to it failed", written < 0 ? errno : 0);
        DropOutput();
        return false;
      }
      pending_.clear();
      sent_ = 0;
      if (held_.empty()) return true;
      QueueHeld(NowNs());
      if (pending_.empty()) return false;  // waiting for answers
    }
  }

  // Nothing more of what is queued or held goes out.
  void DropOutput() {
    pending_.clear();
    sent_ = 0;
    held_.clear();
    held_pieces_.clear();
    held_from_ = 0;
  }

  void Refit() {
    winsize size{};
    int columns = 80, rows = 24;
    if (pictures_ != nullptr) {
      if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
      }
      // A terminal that now tells no size keeps the cell it had.
      const PictureSize cell = CellPixels();
      if (cell.width > 0) cell_ = cell;
      pictures_->Resize(columns, rows, cell_.width, cell_.height);
      return;
    }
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
    renderer_.Resize(columns, rows, cell_aspect, settings_.limits, settings_.half_blocks);
  }

  const int in_fd_;
  const int out_fd_;
  int write_fd_ = -1;
  int saved_flags_ = -1;  // flags of out_fd_ to put back, when it is made non-blocking
  termios cooked_;
  const TerminalSettings settings_;
  ColourMode mode_;
  volatile sig_atomic_t raw_ = 0;     // the terminal is in raw mode
  volatile sig_atomic_t screen_ = 0;  // on the alternate screen, cursor hidden
  bool lost_ = false;                 // the terminal has gone away
  bool suspend_asked_ = false;        // Ctrl+Z or SIGTSTP seen, not yet acted on
  std::string lost_reason_;
  termios raw_settings_{};
  std::string pending_;               // bytes for the terminal from sent_ on
  size_t sent_ = 0;
  std::string held_;                  // the frame's bytes from held_from_ on, not yet queued
  size_t held_from_ = 0;
  std::vector<size_t> held_pieces_;   // where a held picture may be cut (empty: cells)
  std::deque<Query> queries_;         // status queries on their way
  uint64_t queued_bytes_ = 0;         // every byte queued since the start
  uint64_t answered_bytes_ = 0;       // of those, the ones an answer says arrived
  size_t window_ = kFirstWindow;
  int64_t quickest_answer_ns_ = INT64_MAX;
  int awaiting_ = 0;          // status queries sent and not yet answered
  int64_t first_query_ns_ = 0;  // when the first status query was sent
  bool answering_ = false;    // the terminal has answered a status query
  int64_t last_answer_ns_ = 0;
  int64_t next_frame_ns_ = 0;
  int64_t last_poll_ns_ = 0;
  std::string title_;            // the title last set
  int64_t title_checked_ns_ = 0;
  ColourProbe probe_;
  int64_t colour_answer_deadline_ns_ = 0;  // while colour answers may come (0: none asked)
  uint64_t colour_query_bytes_ = 0;        // the bytes up to the status query after them
  HalfBlockRenderer renderer_;
  bool detected_ = false;             // the picture's kind has been chosen
  PictureKind kind_ = PictureKind::Cells;
  std::string kind_reason_;           // why auto kept the cells, when it says
  GraphicsAnswers answers_;
  PictureSize cell_;
  std::unique_ptr<PictureRenderer> pictures_;  // null: the cells
  uint64_t pictures_sent_ = 0;
  uint64_t picture_bytes_ = 0;
  TerminalKeyDecoder decoder_;
  std::vector<PcKey> keys_;
  std::string input_;
  ScreenshotTaker screenshots_;
};

ColourMode ModeFromOption(TerminalColours colours, ColourMode chosen) {
  switch (colours) {
    case TerminalColours::TrueColour: return ColourMode::TrueColour;
    case TerminalColours::Palette256: return ColourMode::Palette256;
    case TerminalColours::Palette16: return ColourMode::Palette16;
    case TerminalColours::Auto: break;
  }
  return chosen;
}

}  // namespace

std::unique_ptr<Presenter> MakeTerminalPresenter(const Options& options, std::string& error) {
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
  const char* colorterm = std::getenv("COLORTERM");
  const ColourMode suggested = ChooseColourMode(colorterm, term);
  TerminalSettings settings{};
  settings.colours = ModeFromOption(options.colors, suggested);
  settings.colour_round = ColourProbe::Round::None;
  if (options.colors != TerminalColours::Auto) {
    settings.colour_why = std::string("--colors=") + ColourModeName(settings.colours);
  } else {
    settings.colour_why = suggested == ColourMode::TrueColour && colorterm != nullptr && std::strstr(term, "-direct") == nullptr
                              ? std::string("COLORTERM=") + colorterm
                              : std::string("TERM=") + term;
    // A terminal whose type claims 256 colours is asked about 24-bit colour; one
    // of the xterm family that claims 16 first whether it has a 256-colour
    // palette (a question in the form it already takes titles in), and only
    // where it answers about 24-bit colour too: the others may not know the
    // control strings of that question and show them.
    if (suggested == ColourMode::Palette256) {
      settings.colour_round = ColourProbe::Round::Direct;
    } else if (suggested == ColourMode::Palette16 && MayHaveMoreColours(term)) {
      settings.colour_round = ColourProbe::Round::Palette;
    }
  }
  settings.limits = CellLimits{options.max_columns, options.max_rows};
  settings.max_fps = options.max_fps;
  settings.half_blocks = LocaleIsUtf8();
  settings.bright_backgrounds = HasBrightBackgrounds(term);
  settings.dither = options.dither_none ? Dither::None : Dither::Auto;
  settings.titles = TakesTitles(term);
  settings.graphics = options.graphics;
  settings.multiplexer = InsideMultiplexer(term, std::getenv("TMUX"), std::getenv("STY"));
  settings.stats = options.stats;
  settings.local = std::getenv("SSH_CONNECTION") == nullptr && std::getenv("SSH_CLIENT") == nullptr &&
                   std::getenv("SSH_TTY") == nullptr;
  auto presenter = std::make_unique<TerminalPresenter>(STDIN_FILENO, STDOUT_FILENO, cooked, settings);
  presenter->SetScreenshotScale(options.image_scale);
  return presenter;
}
