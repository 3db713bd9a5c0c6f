// The text screen and the console: the cells, standard output, a terminal, a
// failed write.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using ConsoleTest = MachineTest;

// Reads one row of the screen back as text. Cell (row, column) has its character at byte 2 * (row
// * 80 + column), so row 1 starts at byte 160. Blanks at the end are cut, so a row of spaces and
// an empty text look the same; check the captured output where trailing blanks matter.
std::string Row(int row) {
  std::string text;
  for (int column = 0; column < kTextColumns; ++column) {
    text += static_cast<char>(TextMemory()[2 * (row * kTextColumns + column)]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Writes characters and attributes straight into text memory, past the console, so the cursor
// stays where it was. Nothing wraps or clips: text longer than the rest of the screen would run
// past the cells.
void StoreCells(int row, const std::string& text, uint8_t attribute) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    TextMemory()[2 * (row * kTextColumns + k)] = static_cast<uint8_t>(text[k]);
    TextMemory()[2 * (row * kTextColumns + k) + 1] = attribute;
  }
}

TEST_F(ConsoleTest, ConsoleLinesGoToTheCellsAndOut) {
  ConsoleWriteLine("abc");
  ConsoleWrite("de");
  EXPECT_EQ(Row(0), "abc");
  EXPECT_EQ(Row(1), "de");
  // Byte 161 is the attribute of the cell holding the "d", the first of row 1.
  EXPECT_EQ(TextMemory()[2 * 80 + 1], 0x07);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 2);
  // "de" is on the screen but not yet in the output: a row goes out when the cursor leaves it.
  EXPECT_EQ(ConsoleCapture(), "abc\n");
  ConsoleWriteLine("f");
  EXPECT_EQ(ConsoleCapture(), "abc\ndef\n");
}

TEST_F(ConsoleTest, FlushKeepsTrailingBlanksOfAPartialLine) {
  ConsoleWrite("Fatal Error: ");
  ConsoleFlush();
  EXPECT_EQ(ConsoleCapture(), "Fatal Error: ");
  // A second flush with nothing new must not send the 13 characters again, and the line that
  // follows must carry on after them.
  ConsoleFlush();
  ConsoleWriteLine("Runtime error 200 at 0000:0010.");
  EXPECT_EQ(ConsoleCapture(), "Fatal Error: Runtime error 200 at 0000:0010.\n");
}

TEST_F(ConsoleTest, ConsoleWrapsAtColumn80) {
  const std::string long_text(80, 'x');
  // 85 characters: the first 80 fill row 0, and wrapping sends that row with a newline. The five
  // y's wait in row 1, so they are missing from the capture below.
  ConsoleWrite(long_text + "yyyyy");
  EXPECT_EQ(Row(0), long_text);
  EXPECT_EQ(Row(1), "yyyyy");
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 5);
  EXPECT_EQ(ConsoleCapture(), long_text + "\n");
  // A line of exactly 80 characters leaves an empty row after it, as on the screen.
  ResetMachineForTest();
  ConsoleWriteLine(long_text);
  ConsoleWriteLine("next");
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "next");
  EXPECT_EQ(ConsoleCapture(), long_text + "\n\nnext\n");
}

TEST_F(ConsoleTest, ConsoleScrollsAtRow25) {
  std::string expected;
  for (int k = 0; k < 30; ++k) {
    ConsoleWriteLine("line " + std::to_string(k));
    expected += "line " + std::to_string(k) + "\n";
  }
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 0);
  EXPECT_EQ(Row(0), "line 6");
  EXPECT_EQ(Row(23), "line 29");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(ConsoleCapture(), expected);
}

TEST_F(ConsoleTest, CellsStoredDirectlyComeOutWhenTheirRowIsLeft) {
  BiosSetVideoMode(kModeGraphics);
  BiosSetVideoMode(kModeText);
  StoreCells(0, " Umbralux" + std::string(60, ' ') + "credit ", 0x1B);
  EXPECT_EQ(ConsoleCapture(), "");
  // The first call leaves row 0 and so sends the stored cells, the second sends the empty row 1,
  // and the third fills and leaves row 2, which puts the cursor in row 3.
  ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteLine("Contact Info:");
  // Trailing blanks dropped; no escape sequences when the output is no terminal.
  EXPECT_EQ(ConsoleCapture(), " Umbralux" + std::string(60, ' ') + "credit\n\nContact Info:\n");
  EXPECT_EQ(CursorRow(), 3);
}

TEST_F(ConsoleTest, ModeSwitchEndsAPendingLine) {
  ConsoleWrite("abc");
  BiosSetVideoMode(kModeGraphics);
  EXPECT_EQ(ConsoleCapture(), "abc\n");
  // Nothing is pending by now, so the switch back must not add a second newline.
  BiosSetVideoMode(kModeText);
  EXPECT_EQ(ConsoleCapture(), "abc\n");
}

// Standard output on a pseudo-terminal, for the console's terminal behaviour.
class PtyStdout {
 public:
  // Each early return leaves saved_ at -1, which is how ok() reports failure and how the
  // destructor knows that standard output was not redirected.
  PtyStdout() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    // Raw mode turns off output processing; otherwise the terminal would send "\n" as "\r\n" and
    // the search for "plain\n" would fail.
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // Text still buffered belongs to the old standard output and has to leave before the
    // descriptor is replaced.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    // Without this, Read() would block once the waiting bytes are used up, as the other end stays
    // open as standard output.
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PtyStdout() {
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return saved_ >= 0; }
  std::string Read() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int master_ = -1;
  int saved_ = -1;
};

// Returns the parameters of the last escape sequence starting at or before the given position, or
// none if its closing 'm' is missing or lies beyond that position. "\x1b[0;96;44m" gives "0", "96"
// and "44".
std::vector<std::string> SgrParameters(const std::string& text, std::size_t before) {
  const std::size_t start = text.rfind("\x1b[", before);
  std::vector<std::string> parameters;
  if (start == std::string::npos) return parameters;
  const std::size_t end = text.find('m', start);
  if (end == std::string::npos || end > before) return parameters;
  std::string list = text.substr(start + 2, end - start - 2);
  for (std::size_t k; (k = list.find(';')) != std::string::npos; list.erase(0, k + 1)) {
    parameters.push_back(list.substr(0, k));
  }
  parameters.push_back(list);
  return parameters;
}

TEST_F(ConsoleTest, TerminalGetsColouredCellsAndIsClearedOnLeavingGraphics) {
  std::string output;
  {
    PtyStdout pty;
    ASSERT_TRUE(pty.ok());
    // With the capture on, the text would not reach the pseudo-terminal.
    SetConsoleCaptureForTest(false);
    ConsoleWriteLine("plain");
    BiosSetVideoMode(kModeGraphics);
    BiosSetVideoMode(kModeText);
    StoreCells(0, " BANNER ", 0x1B);
    ConsoleWriteLine();
    ConsoleWriteLine("after");
    // Has to be read before the block ends, since the destructor closes the master. The checks on
    // the text come after the block, so their messages go to the restored standard output.
    output = pty.Read();
    SetConsoleCaptureForTest(true);
  }
  const std::size_t plain = output.find("plain\n");
  const std::size_t clear = output.find("\x1b[2J");
  const std::size_t banner = output.find("BANNER");
  ASSERT_NE(plain, std::string::npos) << output;
  ASSERT_NE(clear, std::string::npos) << output;
  ASSERT_NE(banner, std::string::npos) << output;
  EXPECT_LT(plain, clear);
  EXPECT_LT(clear, banner);
  EXPECT_NE(output.find("\x1b[H"), std::string::npos);
  // Light cyan on blue, the coloured blanks kept, then back to plain.
  const auto sgr = SgrParameters(output, banner - 1);
  // Attribute 0x1B has foreground 0xB, light cyan, which is SGR 96, and background 1, blue, which
  // is SGR 44.
  EXPECT_NE(std::find(sgr.begin(), sgr.end(), "96"), sgr.end()) << output;
  EXPECT_NE(std::find(sgr.begin(), sgr.end(), "44"), sgr.end()) << output;
  EXPECT_EQ(output.substr(banner, 7), "BANNER ");
  const std::size_t reset = output.find("\x1b[0m", banner);
  ASSERT_NE(reset, std::string::npos);
  EXPECT_LT(reset, output.find("after"));
  EXPECT_EQ(output.find("\x1b", output.find("after")), std::string::npos);
}

struct BrokenOutput {
  const char* name;
  void (*redirect)();
};

// GoogleTest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const BrokenOutput& c, std::ostream* os) { *os << c.name; }

class ConsoleFailure : public ConsoleTest, public ::testing::WithParamInterface<BrokenOutput> {};

// The exit chain runs once and says so on stderr; its own console write fails too.
// The run time's line, which the console cannot take either, follows on stderr.
void NoteChainRun() {
  // Counts across calls, so a chain entered again would print "chain 2" and break the expected
  // text.
  static int runs = 0;
  ++runs;
  std::fprintf(stderr, "chain %d code %d\n", runs, ErrorCode());
  ConsoleWriteLine("I/O Error: ");
}

// The statement runs in a child process, so the redirected output does not touch the test program.
// The pattern is anchored at both ends: one chain line, then one error line, and no trace of the
// chain's own "I/O Error: ".
TEST_P(ConsoleFailure, IsRunTimeError101RaisedOnce) {
  EXPECT_EXIT(
      {
        SetConsoleCaptureForTest(false);
        GetParam().redirect();
        SetExitProc(NoteChainRun);
        ConsoleWriteLine("lost");
      },
      ::testing::ExitedWithCode(101),
      "^chain 1 code 101\nRuntime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

// The three ways to fail: a device that reports no space, a closed descriptor, and a pipe without
// a reader. The names become part of the test names, so they must be letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ConsoleFailure,
    ::testing::Values(BrokenOutput{"DevFull",
                                   [] { dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); }},
                      BrokenOutput{"Closed", [] { close(STDOUT_FILENO); }},
                      BrokenOutput{"ClosedPipe",
                                   [] {
                                     int ends[2];
                                     if (pipe(ends) != 0) std::abort();
                                     // Writing to a pipe with no reader raises SIGPIPE, which by
                                     // default kills the process; the test demands a normal exit
                                     // with 101 instead.
                                     close(ends[0]);
                                     dup2(ends[1], STDOUT_FILENO);
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, ConsoleFailureAtFlushIsAlso101) {
  EXPECT_EXIT(
      {
        SetConsoleCaptureForTest(false);
        dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        ConsoleWrite("partial");
        ConsoleFlush();
      },
      ::testing::ExitedWithCode(101), "");
}

// Output is sent to stderr because an exit test matches its pattern against that stream. Halt must
// send the unfinished row, and without adding a newline.
TEST_F(ConsoleTest, PartialRowGoesOutAtProgramEnd) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        ConsoleWriteLine("whole");
        ConsoleWrite("partial");
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "^whole\npartial$");
}

}  // namespace
