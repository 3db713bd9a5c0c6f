// The terminal display end to end: the program in a tmux pane, driven by tmux's
// keys and signals, its picture and the terminal's state read back from tmux.
// Each test is skipped, with the reason, when the tool it needs is not installed.
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/display_run.h"
#include "support/lines.h"
#include "support/scratch_dir.h"
#include "support/video_reader.h"

namespace {

using namespace std::chrono_literals;


class TerminalDisplay : public testing::Test {
 protected:
  void SetUp() override {
    if (!Installed("tmux")) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(dir_.path().empty());
    pane_ = std::make_unique<TmuxPane>(dir_.path());
  }

  void StartDrawing(const std::string& arguments = "") {
    pane_->Start(UMBRALUX_BINARY, arguments);
    ASSERT_TRUE(WaitFor([&] { return pane_->Drawing(); }, 20s))
        << "no half blocks in the pane:\n" << pane_->Capture();
    EXPECT_EQ(pane_->Format("#{alternate_on}"), "1") << "not on the alternate screen";
    EXPECT_EQ(pane_->Format("#{cursor_flag}"), "0") << "cursor not hidden";
  }

  void WaitForEnd() {
    ASSERT_TRUE(WaitFor([&] { return pane_->Ended(); }, 20s)) << pane_->Capture();
  }

  // Cooked mode, cursor shown, main screen.
  void ExpectTerminalRestored() {
    const std::string stty = pane_->Stty();
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    EXPECT_NE(stty.find(" icrnl"), std::string::npos) << stty;
    EXPECT_EQ(pane_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(pane_->Format("#{cursor_flag}"), "1");
  }

  // Where a run started with --dump=Frames() puts its frames.
  std::string Frames() const { return dir_.path() + "/frames"; }

  // Sends `keys` to a run that dumps into Frames(), then F12: once its screenshot
  // is there, the keys before it are in the PC's queue, and once the demo has
  // drawn 20 more frames it has read them all and is still running.
  void ExpectKeysLeaveItRunning(const std::string& keys) {
    pane_->Keys(keys + " F12");
    char name[32];
    std::snprintf(name, sizeof name, "/umbralux-%04d.png", ++screenshots_);
    const std::string shot = dir_.path() + name;
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(shot); }, 10s))
        << "no " << shot << " after " << keys << " F12:\n" << pane_->Capture();
    ASSERT_TRUE(FramesGoOn(Frames(), 20, 20s)) << keys << " ended the demo:\n" << pane_->Capture();
    ASSERT_FALSE(pane_->Ended()) << keys << " ended the demo";
  }

  ScratchDir dir_;
  std::unique_ptr<TmuxPane> pane_;
  int screenshots_ = 0;  // taken by ExpectKeysLeaveItRunning
};

TEST_F(TerminalDisplay, ArrowsAndAltKeysDoNotEndTheDemoEscDoesWithTheExitScreen) {
  StartDrawing("--dump=" + Quote(Frames()));
  // tmux sends Alt+x as ESC x, the way terminals do.
  ExpectKeysLeaveItRunning("Up Right M-x M-1");
  pane_->Keys("Escape");
  WaitForEnd();
  EXPECT_EQ(pane_->ExitCode(), 0);
  ExpectExitScreen(Lines(pane_->Capture()));
  ExpectTerminalRestored();
}

// The viewer's keys in the terminal. Space pauses: the pane's title says the frame
// and "paused", two captures of the pane a second apart are the same and no frame
// is presented (none dumped); Right steps: the next frame, one dump more; Esc while
// paused ends the demo with 0, the exit screen and the terminal (and its title) as
// they were.
TEST_F(TerminalDisplay, SpacePausesRightStepsAndEscEndsWhilePaused) {
  StartDrawing("--dump=" + Quote(Frames()));
  ASSERT_TRUE(FramesGoOn(Frames(), 5, 20s)) << pane_->Capture();
  pane_->Keys("Space");
  std::string title;
  ASSERT_TRUE(WaitFor([&] { return (title = pane_->Format("#{pane_title}")).ends_with(", paused"); }, 10s)) << title;
  // A Space taken just after a refresh lets the frame under way finish (drawn,
  // dumped, counted) before the machine halts, so the title may still say the
  // frame before it until it is brought up to date again (every 250 ms).
  std::this_thread::sleep_for(600ms);
  title = pane_->Format("#{pane_title}");
  ASSERT_TRUE(title.ends_with(", paused")) << title;
  ASSERT_EQ(title.rfind("Umbralux - frame ", 0), 0u) << title;
  const int frame = std::atoi(title.c_str() + std::strlen("Umbralux - frame "));
  const auto dumped = [&] {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Frames())) files += entry.is_regular_file();
    return files;
  };
  const std::string first = pane_->Tmux("capture-pane -p -e");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(pane_->Tmux("capture-pane -p -e"), first) << "the picture moved while paused";
  EXPECT_EQ(dumped(), frame) << "frames were presented while paused";

  pane_->Keys("Right");
  const std::string next = "Umbralux - frame " + std::to_string(frame + 1) + ", paused";
  EXPECT_TRUE(WaitFor([&] { return pane_->Format("#{pane_title}") == next; }, 10s)) << pane_->Format("#{pane_title}");
  EXPECT_NE(pane_->Tmux("capture-pane -p -e"), first) << "the step showed no new frame";
  EXPECT_EQ(dumped(), frame + 1);

  pane_->Keys("Escape");
  WaitForEnd();
  EXPECT_EQ(pane_->ExitCode(), 0);
  ExpectExitScreen(Lines(pane_->Capture()));
  ExpectTerminalRestored();
  // tmux's own title again, taken back from its title stack.
  EXPECT_EQ(pane_->Format("#{pane_title}").find("Umbralux"), std::string::npos) << "the title was not put back";
}

struct Ending {
  const char* name;
  int signal_number;  // sent to the program; 0: Ctrl+C typed in the pane
  int exit_code;
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class TerminalEnding : public TerminalDisplay, public testing::WithParamInterface<Ending> {};

TEST_P(TerminalEnding, RestoresTheTerminal) {
  if (GetParam().signal_number != 0 && !Installed("pgrep")) {
    GTEST_SKIP() << "pgrep (procps) is not installed";
  }
  StartDrawing();
  if (GetParam().signal_number == 0) {
    pane_->Keys("C-c");
  } else {
    const pid_t pid = pane_->ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, GetParam().signal_number), 0);
  }
  WaitForEnd();
  EXPECT_EQ(pane_->ExitCode(), GetParam().exit_code);
  ExpectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalEnding,
                         testing::Values(Ending{"CtrlC", 0, 130}, Ending{"Sigterm", SIGTERM, 143},
                                         Ending{"Sighup", SIGHUP, 129}),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });

// Ctrl+Z (or SIGTSTP from outside) hands the terminal back as it was and stops;
// fg brings the picture back, the demo's clock has left the stopped time out, and
// Esc still ends it normally. Also under a shell that does not exec the program:
// that shell stops at once and the interactive shell takes the terminal back (with
// its own modes) before the program has put it back.
struct SuspendCase {
  const char* name;
  bool from_outside;  // SIGTSTP sent to the program, else Ctrl+Z typed
  bool wrapped;       // started by `sh -c '...; echo ...'`
};

void PrintTo(const SuspendCase& c, std::ostream* os) { *os << c.name; }

class TerminalSuspend : public TerminalDisplay, public testing::WithParamInterface<SuspendCase> {};

TEST_P(TerminalSuspend, RestoresTheTerminalAndFgResumes) {
  const bool from_outside = GetParam().from_outside;
  if ((from_outside || GetParam().wrapped) && !Installed("pgrep")) {
    GTEST_SKIP() << "pgrep (procps) is not installed";
  }
  const std::string dir = dir_.path();
  pane_->StartShell();
  const auto started = std::chrono::steady_clock::now();
  const std::string command = Quote(UMBRALUX_BINARY) + " --display=terminal --stats --dump=" + Quote(Frames()) +
                              " 2> " + Quote(dir + "/stats");
  pane_->Type(GetParam().wrapped ? "sh -c " + Quote(command + "; echo wrapper done") : command);
  // Into the frame loop, which --stats times.
  ASSERT_TRUE(WaitFor([&] { return pane_->Drawing() && DumpedFrames(Frames()) > 0; }, 20s))
      << pane_->Capture();
  if (from_outside) {
    const pid_t pid = pane_->ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
  } else {
    pane_->Keys("C-z");
  }
  // Under the wrapper the shell says "Stopped" (and its prompt) at once, while the
  // picture is still on the alternate screen, and takes the terminal back: the
  // program may even be stopped (SIGTTOU) before it has left the alternate screen,
  // which it then does on fg. What shows that it has let go is the program itself
  // stopped (until then it may still drop what is typed); the shell's modes are the
  // shell's.
  ASSERT_TRUE(WaitFor([&] {
    if (!GetParam().wrapped) return pane_->Capture().find("Stopped") != std::string::npos;
    const std::string program = Shell("pgrep -P \"$(pgrep -P " + pane_->Format("#{pane_pid}") + ")\"");
    return !program.empty() && Shell("ps -o stat= -p " + program).rfind('T', 0) == 0;
  }, 10s)) << pane_->Capture();
  const auto stopped = std::chrono::steady_clock::now();
  if (GetParam().wrapped) {
    // The status queries the program sent just before the shell took the terminal
    // are answered into the shell's line ("nstty" was seen): nothing can take those
    // back. Once a mark typed now is echoed, tmux has read all that the stopped
    // program wrote before it, and queued its answers ahead of the keys sent after:
    // Ctrl+U then clears the line of them.
    pane_->Keys("-l ready-for-stty");
    ASSERT_TRUE(WaitFor([&] { return pane_->Capture().find("ready-for-stty") != std::string::npos; }, 10s))
        << pane_->Capture();
    pane_->Keys("C-u");
  }
  pane_->Type("stty -a > " + Quote(dir + "/stty"));
  ASSERT_TRUE(WaitFor([&] { return !pane_->Stty().empty(); }, 10s)) << pane_->Capture();
  if (!GetParam().wrapped) {
    ExpectTerminalRestored();
    EXPECT_FALSE(pane_->Drawing()) << "the picture is still on the screen:\n" << pane_->Capture();
  }
  // Held stopped for a while, so that a clock that counted the stop shows it.
  std::this_thread::sleep_for(2s);

  const auto resumed = std::chrono::steady_clock::now();
  pane_->Type("fg; echo $? > " + Quote(dir + "/rc.tmp") + "; mv " + Quote(dir + "/rc.tmp") + " " +
              Quote(dir + "/rc"));
  ASSERT_TRUE(WaitFor([&] { return pane_->Drawing(); }, 10s)) << "no picture after fg:\n"
                                                             << pane_->Capture();
  EXPECT_EQ(pane_->Format("#{alternate_on}"), "1");
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), "0");
  // Keys reach the demo again: raw mode is back.
  ExpectKeysLeaveItRunning("Up");
  pane_->Keys("Escape");
  WaitForEnd();
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(pane_->ExitCode(), 0);
  ExpectExitScreen(Lines(pane_->Capture()));
  if (GetParam().wrapped) {
    EXPECT_TRUE(WaitFor([&] { return pane_->Capture().find("wrapper done") != std::string::npos; }, 10s))
        << pane_->Capture();
  }
  // The run's time by the demo's clock is at most the program's life less the
  // time it was stopped, which lasted at least from "Stopped" in the pane to fg:
  // less than what the test saw from start to end less that stretch.
  const std::string stats = ReadFile(dir + "/stats");
  const size_t line = stats.find("frames: ");
  double seconds = 0;
  ASSERT_NE(line, std::string::npos) << stats;
  ASSERT_EQ(std::sscanf(stats.c_str() + line, "frames: %*d, %*f frames per second (%lf s)", &seconds), 1)
      << stats;
  const double seen = std::chrono::duration<double>(ended - started).count();
  const double held = std::chrono::duration<double>(resumed - stopped).count();
  EXPECT_LT(seconds, seen - held) << "the demo's clock counted the stop: " << stats;
}

INSTANTIATE_TEST_SUITE_P(Stops, TerminalSuspend,
                         testing::Values(SuspendCase{"CtrlZ", false, false}, SuspendCase{"Sigtstp", true, false},
                                         SuspendCase{"CtrlZUnderAWrapper", false, true}),
                         [](const testing::TestParamInfo<SuspendCase>& info) {
                           return std::string(info.param.name);
                         });

// Each colour mode as tmux keeps the pane: only that mode's colour settings, and
// every row begins with the black bar left of the 4:3 picture (107 of 120 columns).
struct ColourCase {
  const char* option;
  const char* bar;                     // how the black bar's background comes back
  std::vector<const char*> present;    // colour settings that must be there
  std::vector<const char*> absent;     // and those that must not
};

void PrintTo(const ColourCase& c, std::ostream* os) {
  for (const char* at = c.option; *at != '\0'; ++at) *os << (std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_');
}

class TerminalColourModes : public TerminalDisplay, public testing::WithParamInterface<ColourCase> {};

TEST_P(TerminalColourModes, SendOnlyTheirColoursWithBlackBars) {
  StartDrawing("--colors=" + std::string(GetParam().option));
  // Past the fade-in, the picture has all its colour settings.
  std::string screen;
  const auto has_colours = [&] {
    screen = pane_->Tmux("capture-pane -p -e -N -t demo");
    for (const char* code : GetParam().present) {
      if (screen.find(code) == std::string::npos) return false;
    }
    return true;
  };
  WaitFor(has_colours, 20s);
  // tmux sends one setting per sequence and only what changes, across rows too:
  // the background in force where each row begins is the last one set before it.
  std::string background = "49";
  int row = 0;
  size_t row_start = 0;
  bool row_checked = false;
  for (size_t i = 0; i < screen.size();) {
    if (screen.compare(i, 2, "\x1b[") == 0) {
      const size_t end = screen.find('m', i);
      ASSERT_NE(end, std::string::npos);
      const std::string setting = screen.substr(i + 2, end - i - 2);
      if (setting == "0" || setting.empty() || setting == "49") {
        background = "49";
      } else if (setting.rfind("48;", 0) == 0 || (setting.size() == 2 && setting[0] == '4') ||
                 (setting.size() == 3 && setting.rfind("10", 0) == 0)) {
        background = setting;
      }
      i = end + 1;
    } else if (screen[i] == '\n') {
      ++row;
      row_start = ++i;
      row_checked = false;
    } else {
      if (!row_checked && row < 40) {
        EXPECT_EQ(background, GetParam().bar) << "row " << row;
        EXPECT_EQ(screen.compare(i, 6, "      "), 0) << "row " << row << ": "
                                                    << screen.substr(row_start, 40);
        row_checked = true;
      }
      ++i;
    }
  }
  EXPECT_GE(row, 39);
  for (const char* code : GetParam().present) EXPECT_NE(screen.find(code), std::string::npos) << code;
  for (const char* code : GetParam().absent) EXPECT_EQ(screen.find(code), std::string::npos) << code;
  pane_->Keys("Escape");
  WaitForEnd();
  EXPECT_EQ(pane_->ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TerminalColourModes,
    testing::Values(ColourCase{"truecolor", "48;2;0;0;0", {"48;2;", "38;2;"}, {"8;5;"}},
                    ColourCase{"256", "48;5;16", {"48;5;", "38;5;"}, {"8;2;"}},
                    ColourCase{"16", "40", {"\x1b[3", "\x1b[4"}, {"8;2;", "8;5;"}}),
    [](const testing::TestParamInfo<ColourCase>& info) {
      return std::string(std::isdigit(static_cast<unsigned char>(info.param.option[0])) ? "Colours" : "") +
             info.param.option;
    });

// What is wrong with the pane's picture for a 64-column picture from column 8 (at
// 80 x 24, 4:3); empty when nothing is.
std::string NotFittedTo80x24(const std::string& capture) {
  const std::vector<std::string> rows = Lines(capture);
  if (rows.size() > 24) return std::to_string(rows.size()) + " rows";
  int blocks = 0;
  for (const std::string& row : rows) {
    // Columns count characters; each block (upper or lower half, full) is three bytes.
    int column = 0;
    for (size_t i = 0; i < row.size(); ++column) {
      if (row.compare(i, 3, "\xe2\x96\x80") == 0 || row.compare(i, 3, "\xe2\x96\x84") == 0 ||
          row.compare(i, 3, "\xe2\x96\x88") == 0) {
        if (column < 8 || column >= 72) return "a block in column " + std::to_string(column) + ": " + row;
        ++blocks;
        i += 3;
      } else {
        i += 1;
      }
    }
  }
  return blocks > 0 ? "" : "no half blocks";
}

TEST_F(TerminalDisplay, ResizedPaneIsFittedAgain) {
  StartDrawing();
  pane_->Tmux("resize-window -t demo -x 80 -y 24");
  std::string wrong;
  EXPECT_TRUE(WaitFor([&] { return (wrong = NotFittedTo80x24(pane_->Capture())).empty(); }, 20s))
      << wrong << "\n" << pane_->Capture();
  pane_->Keys("Escape");
  WaitForEnd();
  EXPECT_EQ(pane_->ExitCode(), 0);
}

TEST_F(TerminalDisplay, F12SavesScreenshotsUnderFreshNames) {
  std::ofstream(dir_.path() + "/umbralux-0001.png") << "not ours";
  StartDrawing();
  pane_->Keys("F12");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir_.path() + "/umbralux-0002.png"); }, 5s));
  pane_->Keys("F12");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir_.path() + "/umbralux-0003.png"); }, 5s));
  ASSERT_FALSE(pane_->Ended()) << "F12 ended the demo";
  pane_->Keys("Escape");
  WaitForEnd();
  EXPECT_EQ(pane_->ExitCode(), 0);
  EXPECT_EQ(ReadFile(dir_.path() + "/umbralux-0001.png"), "not ours");
  EXPECT_TRUE(IsPng(dir_.path() + "/umbralux-0002.png"));
  EXPECT_TRUE(IsPng(dir_.path() + "/umbralux-0003.png"));
  // Where they went, once the terminal is back (the pane wraps the long line).
  std::string screen = pane_->Capture();
  std::erase(screen, '\n');
  EXPECT_NE(screen.find("umbralux: 2 screenshots saved: " + dir_.path() + "/umbralux-0002.png " +
                        dir_.path() + "/umbralux-0003.png"),
            std::string::npos)
      << pane_->Capture();
}

// F9 in the terminal: a recording from the key to the next F9, under the next free
// name, the title naming it while it runs; one still running at Esc is finished
// then. Where they went is said once the terminal is back.
TEST_F(TerminalDisplay, F9RecordsUntilTheNextF9OrTheEnd) {
  StartDrawing("--record-format=apng --image-scale=0 --dump=" + Quote(Frames()));
  const std::string first = dir_.path() + "/umbralux-0001.apng", second = dir_.path() + "/umbralux-0002.apng";
  pane_->Keys("F9");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(first); }, 10s)) << pane_->Capture();
  EXPECT_TRUE(WaitFor([&] { return pane_->Format("#{pane_title}").ends_with(" - recording umbralux-0001.apng"); },
                      10s))
      << pane_->Format("#{pane_title}");
  ASSERT_TRUE(FramesGoOn(Frames(), 35, 20s)) << pane_->Capture();
  pane_->Keys("F9");
  ASSERT_TRUE(WaitFor([&] { return !pane_->Format("#{pane_title}").ends_with(".apng"); }, 10s))
      << pane_->Format("#{pane_title}");
  pane_->Keys("F9");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(second); }, 10s)) << pane_->Capture();
  ASSERT_TRUE(FramesGoOn(Frames(), 10, 20s)) << pane_->Capture();
  pane_->Keys("Escape");
  WaitForEnd();
  EXPECT_EQ(pane_->ExitCode(), 0);
  std::string screen = pane_->Capture();
  std::erase(screen, '\n');
  for (const std::string& path : {first, second}) {
    EXPECT_NE(screen.find("umbralux: recording saved as " + path), std::string::npos) << pane_->Capture();
  }
  if (!VideoReadable()) GTEST_SKIP() << "built without FFmpeg's libraries: the recordings are not read back";
  for (const auto& [path, least] : {std::pair{first, 35u}, std::pair{second, 10u}}) {
    VideoFile video;
    std::string error;
    ASSERT_TRUE(ReadVideo(path, video, error)) << path << ": " << error;
    EXPECT_GE(video.frames.size(), least) << path;
  }
}

}  // namespace
