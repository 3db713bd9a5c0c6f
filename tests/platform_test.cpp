// The emulated PC: display, ports, retrace clock, console, keyboard, program end,
// real-arithmetic faults, heap and start-up.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/startup.h"
#include "pc/frame_observer.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/presenter.h"

// Drives the emulated PC through its public calls and reads the result back from its memory,
// ports, clock and captured console. The machine is one shared global state, so the fixture resets
// it before and after every test, and some tests between cases too. Time is virtual unless a test
// starts the real clock, so timing checks count exact clocks. What ends the program, such as Halt,
// a run-time error or a fault, runs in a death-test child judged by exit code and stderr.
// Presenters and observers are handed to the machine, which drops them at a reset.
extern "C" const char __executable_start[];

namespace {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachineForTest(); }
  // Faults are disarmed first, so that neither the reset nor the next test runs with them armed
  // after a test that stopped early.
  void TearDown() override {
    DisarmRealFaults();
    ResetMachineForTest();
  }
};

// In a death-test child: the console writes to standard output as in a real run,
// and standard output goes to stderr, where the death test looks.
void ConsoleToStderr() {
  SetConsoleCaptureForTest(false);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// A cell is two bytes, the character and then its attribute, so row 1 starts at byte 160. Trailing
// blanks are cut, which makes an empty row come back as an empty string.
std::string Row(int row) {
  std::string text;
  for (int column = 0; column < kTextColumns; ++column) {
    text += static_cast<char>(TextMemory()[2 * (row * kTextColumns + column)]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Stores as a program does that writes the text screen directly: the cursor stays put and the
// console is not told.
void StoreCells(int row, const std::string& text, uint8_t attribute) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    TextMemory()[2 * (row * kTextColumns + k)] = static_cast<uint8_t>(text[k]);
    TextMemory()[2 * (row * kTextColumns + k) + 1] = attribute;
  }
}

// ---------------------------------------------------------------------------
// Display

TEST_F(PlatformTest, ModeSwitchClearsBothScreensAndHomesTheCursor) {
  EXPECT_EQ(BiosVideoMode(), kModeText);
  // Text comes twice in the list, so that a switch to the mode already set has to clear as well.
  for (const uint8_t mode : {kModeGraphics, kModeText, kModeText}) {
    std::memset(FrameMemory(), 0x5A, kScreenBytes);
    ConsoleWrite("some text");
    BiosSetVideoMode(mode);
    EXPECT_EQ(BiosVideoMode(), mode);
    for (int i = 0; i < kScreenBytes; ++i) ASSERT_EQ(FrameMemory()[i], 0) << "byte " << i;
    for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
      ASSERT_EQ(TextMemory()[2 * cell], ' ') << "cell " << cell;
      ASSERT_EQ(TextMemory()[2 * cell + 1], 0x07) << "cell " << cell;
    }
    EXPECT_EQ(CursorRow(), 0);
    EXPECT_EQ(CursorColumn(), 0);
  }
}

TEST_F(PlatformTest, DacTakesRedGreenBlueFromTheWriteIndexUpward) {
  OutPort(0x3C8, 254);
  const uint8_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
  for (const uint8_t v : values) OutPort(0x3C9, v);
  const uint8_t* dac = DacTable();
  EXPECT_EQ(dac[254 * 3 + 0], 1);
  EXPECT_EQ(dac[254 * 3 + 2], 3);
  EXPECT_EQ(dac[255 * 3 + 0], 4);
  EXPECT_EQ(dac[255 * 3 + 2], 6);
  // The index runs on from 255 to 0; values keep their six bits.
  EXPECT_EQ(dac[0], 7);
  EXPECT_EQ(dac[1], 8);
  EXPECT_EQ(dac[2], 0x3F);
}

TEST_F(PlatformTest, DacWriteIndexRestartsAtRed) {
  OutPort(0x3C8, 5);
  OutPort(0x3C9, 10);  // red of entry 5 only
  // Setting the index again forgets that entry 5 got only one value, so 20 becomes the red of
  // entry 7 and not the green of entry 5.
  OutPort(0x3C8, 7);
  OutPort(0x3C9, 20);
  OutPort(0x3C9, 21);
  OutPort(0x3C9, 22);
  const uint8_t* dac = DacTable();
  EXPECT_EQ(dac[5 * 3], 10);
  EXPECT_EQ(dac[5 * 3 + 1], 0);
  EXPECT_EQ(dac[7 * 3], 20);
  EXPECT_EQ(dac[7 * 3 + 1], 21);
  EXPECT_EQ(dac[7 * 3 + 2], 22);
  EXPECT_EQ(dac[8 * 3], 0);
}

TEST_F(PlatformTest, FirmwareAnswers) {
  EXPECT_EQ(BiosDisplayCombination(0x10), 8);
  SetDisplayCombinationForTest(7);
  EXPECT_EQ(BiosDisplayCombination(0x10), 7);
  SetDisplayCombinationForTest(0x10);  // a firmware that does not answer
  EXPECT_EQ(BiosDisplayCombination(0x10), 0x10);
  // With 0x10 set, the call gives back its own argument. The call before cannot show that, since
  // argument and setting were both 0x10; 0x33 can.
  EXPECT_EQ(BiosDisplayCombination(0x33), 0x33);

  const uint8_t* fonts[] = {BiosFontAddress(2), BiosFontAddress(3), BiosFontAddress(6)};
  for (const uint8_t* font : fonts) EXPECT_NE(font, nullptr);
  EXPECT_NE(fonts[0], fonts[1]);
  EXPECT_NE(fonts[1], fonts[2]);
  EXPECT_NE(fonts[0], fonts[2]);
  for (const uint8_t other : {0, 1, 4, 5, 7, 0xFF}) EXPECT_EQ(BiosFontAddress(other), nullptr);

  EXPECT_EQ(ProcessorClass(), 3);
  EXPECT_EQ(InPort(0x3C0), 0xFF);
}

TEST_F(PlatformTest, VideoRomCarriesOurSignatureAndNoS3) {
  const std::string rom(reinterpret_cast<const char*>(VideoRom()), kVideoRomBytes);
  EXPECT_NE(rom.find("UMBRALUX"), std::string::npos);
  EXPECT_EQ(rom.find(" S3"), std::string::npos);
  EXPECT_EQ(rom.find("S3 "), std::string::npos);
  // rfind from position 1 looks only at offsets 1 and 0, so the result 0 would mean that the image
  // begins with S3, which the search for a blank in front cannot see.
  EXPECT_NE(rom.rfind("S3", 1), 0u);

  uint8_t other[kVideoRomBytes] = {'S', '3'};
  SetVideoRomForTest(other);
  EXPECT_EQ(VideoRom()[0], 'S');
  EXPECT_EQ(VideoRom()[2], 0);
}

// ---------------------------------------------------------------------------
// Retrace clock (virtual)

double RefreshClocks() { return kPitHz / RefreshRate(); }

TEST_F(PlatformTest, RetraceWaitReturnsAtTheNextRefreshStart) {
  ASSERT_GT(RefreshRate(), 70.08);
  ASSERT_LT(RefreshRate(), 70.09);
  // About 17,024 clocks, and not a whole number, so a refresh can start between two clocks.
  const double period = RefreshClocks();
  // From the start of refresh 0 (inside its retrace), from within the retrace, and
  // from after it: all wait for refresh 1.
  for (const uint64_t offset : {uint64_t{0}, uint64_t{100}, uint64_t{5000}, uint64_t{17000}}) {
    ResetMachineForTest();
    AdvanceVirtualClock(offset);
    AwaitRetraceStart();
    const double now = static_cast<double>(MachineClock());
    // The wait ends on the first whole clock at or after the start of refresh 1, hence less than
    // one clock late.
    EXPECT_GE(now, period) << "from " << offset;
    EXPECT_LT(now, period + 1) << "from " << offset;
    EXPECT_TRUE(InRetrace());
    // Bit 3 of port 0x3DA is the vertical retrace flag; it has to agree with InRetrace.
    EXPECT_EQ(InPort(0x3DA) & 8, 8);
  }
  // Called right at a retrace's start, it waits for the following one.
  const uint64_t first = MachineClock();
  AwaitRetraceStart();
  EXPECT_NEAR(static_cast<double>(MachineClock() - first), period, 1.0);
}

TEST_F(PlatformTest, RetraceOccupiesTheFirstPartOfEachRefresh) {
  AwaitRetraceStart();
  const uint64_t start = MachineClock();
  const double period = RefreshClocks();
  int in_retrace = 0;
  for (uint64_t t = 0; t < static_cast<uint64_t>(period); ++t) {
    const bool flag = InRetrace();
    EXPECT_EQ((InPort(0x3DA) & 8) != 0, flag);
    if (flag) {
      ++in_retrace;
      // Counts flagged clocks: the nth one must come at t = n - 1, so a gap in the flag fails here
      // at once.
      ASSERT_EQ(in_retrace, static_cast<int>(t + 1)) << "the retrace is one stretch from the start";
    }
    AdvanceVirtualClock(1);
  }
  EXPECT_GT(in_retrace, period * 0.01);
  EXPECT_LT(in_retrace, period * 0.2);
  EXPECT_EQ(MachineClock() - start, static_cast<uint64_t>(period));
}

TEST_F(PlatformTest, SeventyRefreshesTakeAboutOneSecond) {
  // One run of waits without a reset, to see that rounding does not add up. A clock lost per wait
  // would come to 70086 clocks, about 59 ms, while the check allows one.
  for (int k = 0; k < 70086; ++k) AwaitRetraceStart();
  // 70086 refreshes at 70.0863 Hz: 1000 seconds less about 4.5 ms.
  const double seconds = static_cast<double>(MachineClock()) / kPitHz;
  EXPECT_NEAR(seconds, 70086 / RefreshRate(), 1.0 / kPitHz);
  EXPECT_NEAR(seconds, 999.9955, 0.001);
}

// Notes what the machine asks of a presenter. Poll also pushes a key, so a test can see that input
// arriving during a retrace wait reaches the queue.
struct FakePresenter : Presenter {
  std::vector<std::vector<uint8_t>> shown;  // first DAC entry's red and pixel 0
  std::vector<bool> armed_during_show;
  int polls = 0;
  int entered = 0;
  int left = 0;
  bool paces = false;
  void EnterGraphics() override { ++entered; }
  void LeaveGraphics() override { ++left; }
  void Show(const uint8_t* frame, const uint8_t* dac) override {
    shown.push_back({dac[0], frame[0]});
    armed_during_show.push_back(RealFaultsArmed());
  }
  void Poll() override {
    ++polls;
    PushKey('k');
  }
  bool PacesItself() const override { return paces; }
};

TEST_F(PlatformTest, PresenterShowsEachRetraceInGraphicsModeOnly) {
  auto owned = std::make_unique<FakePresenter>();
  // The machine takes ownership; this pointer holds until the presenter is replaced or the machine
  // reset.
  FakePresenter* presenter = owned.get();
  machine::SetPresenter(std::move(owned));

  AwaitRetraceStart();  // text mode: polled, nothing shown
  EXPECT_TRUE(presenter->shown.empty());
  EXPECT_EQ(presenter->polls, 1);

  BiosSetVideoMode(kModeGraphics);
  EXPECT_EQ(presenter->entered, 1);
  OutPort(0x3C8, 0);
  OutPort(0x3C9, 40);
  FrameMemory()[0] = 9;
  // Armed before the wait, to see that faults are off inside Show and back on when the wait
  // returns.
  ArmRealFaults();
  AwaitRetraceStart();
  // Reads the state and disarms before the assertions, so the test framework does not run with
  // faults armed.
  const bool armed_after = RealFaultsArmed();
  DisarmRealFaults();
  ASSERT_EQ(presenter->shown.size(), 1u);
  EXPECT_EQ(presenter->shown[0], (std::vector<uint8_t>{40, 9}));
  EXPECT_FALSE(presenter->armed_during_show[0]);
  EXPECT_TRUE(armed_after);
  EXPECT_EQ(presenter->polls, 2);
  EXPECT_EQ(ReadKey(), 'k');

  BiosSetVideoMode(kModeText);
  EXPECT_EQ(presenter->left, 1);
  AwaitRetraceStart();
  EXPECT_EQ(presenter->shown.size(), 1u);
}

TEST_F(PlatformTest, SelfPacingPresenterDoesTheWaiting) {
  auto owned = std::make_unique<FakePresenter>();
  owned->paces = true;
  FakePresenter* presenter = owned.get();
  machine::SetPresenter(std::move(owned));
  BiosSetVideoMode(kModeGraphics);
  AwaitRetraceStart();
  // The wait left the virtual clock at 0, because this presenter keeps the time itself; it was
  // still given the frame.
  EXPECT_EQ(MachineClock(), 0u);
  EXPECT_EQ(presenter->shown.size(), 1u);
}

// ---------------------------------------------------------------------------
// A fresh machine

struct CountingObserver : FrameObserver {
  // The count lives in the test, because the reset destroys the observer while the test still
  // needs the number.
  explicit CountingObserver(int* frames) : frames(frames) {}
  void OnFrame(int32_t, const uint8_t*, const uint8_t*, uint64_t) override { ++*frames; }
  int* frames;
};

struct CountingPresenter : Presenter {
  explicit CountingPresenter(int* shows) : shows(shows) {}
  void Show(const uint8_t*, const uint8_t*) override { ++*shows; }
  int* shows;
};

void NoExitProcedure() {}

TEST_F(PlatformTest, ResetGivesThePowerOnMachineWhateverWasChanged) {
  int frames = 0;
  int shows = 0;
  // Moves the machine away from its start-up state part by part; what the reset left alone would
  // show in the checks after it.
  machine::SetPresenter(std::make_unique<CountingPresenter>(&shows));
  machine::AddFrameObserver(std::make_unique<CountingObserver>(&frames));
  BiosSetVideoMode(kModeGraphics);
  FrameMemory()[123] = 9;
  OutPort(0x3C8, 7);
  OutPort(0x3C9, 63);
  OutPort(0x43, 0x34);
  // Only the low byte of the reload is sent, which leaves the timer waiting for the high one; the
  // reset comes in the middle of that pair.
  OutPort(0x40, 0x12);
  AdvanceVirtualClock(99999);
  machine::SetRefreshRate(0);
  ConsoleWrite("pending");
  PushKey('a');
  SetFramesLimitForTest(1);
  SetCommandLine({"name", "/VGA"});
  SetExitProc(NoExitProcedure);
  SetHeapReturnsNull(true);
  ASSERT_NE(GetMem(64), nullptr);
  SetDisplayCombinationForTest(0x10);
  SetProcessorClassForTest(2);
  const uint8_t rom[kVideoRomBytes] = {1, 2, 3};
  SetVideoRomForTest(rom);

  ResetMachineForTest(4096);

  EXPECT_EQ(BiosVideoMode(), kModeText);
  EXPECT_EQ(FrameMemory()[123], 0);
  EXPECT_EQ(DacTable()[7 * 3], 0);
  EXPECT_EQ(PitChannel0().mode, 3);
  EXPECT_EQ(PitChannel0().reload, 65536u);
  EXPECT_TRUE(PitLog().empty());
  EXPECT_EQ(MachineClock(), 0u);
  EXPECT_EQ(machine::CurrentClock(), machine::ClockKind::Virtual);
  EXPECT_DOUBLE_EQ(RefreshRate(), kVgaRefreshHz);
  EXPECT_EQ(CursorRow(), 0);
  EXPECT_EQ(CursorColumn(), 0);
  EXPECT_EQ(TextMemory()[0], ' ');
  EXPECT_EQ(TextMemory()[1], 0x07);
  EXPECT_TRUE(ConsoleCapture().empty());
  EXPECT_FALSE(KeyPressed());
  FrameHook(0);  // with the old --frames=1 an Esc would now be due
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(frames, 0) << "the observer went with the old machine";
  BiosSetVideoMode(kModeGraphics);
  AwaitRetraceStart();
  EXPECT_EQ(shows, 0) << "the presenter went with the old machine";
  EXPECT_EQ(machine::CurrentPresenter(), nullptr);
  EXPECT_EQ(ParamCount(), 0);
  EXPECT_EQ(ParamStr(0), "umbralux");
  EXPECT_EQ(GetExitProc(), nullptr);
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_FALSE(RunTimeErrorPending());
  EXPECT_EQ(MemAvail(), 4096u);
  EXPECT_EQ(MaxAvail(), 4096u);
  EXPECT_EQ(HeapAllocationCount(), 0u);
  EXPECT_EQ(BiosDisplayCombination(0), 8);
  EXPECT_EQ(ProcessorClass(), 3);
  // 0x55 0xAA is the mark that opens a PC option ROM, so the built-in image is back in place of
  // the test's 1, 2, 3.
  EXPECT_EQ(VideoRom()[0], 0x55);
  EXPECT_EQ(VideoRom()[1], 0xAA);
}

// ---------------------------------------------------------------------------
// Interval timer

// The timestamp of the frame timer: the tick word above the complement of the count.
uint32_t Timestamp() {
  OutPort(0x43, 0x00);
  const uint8_t low = InPort(0x40);
  const uint8_t high = InPort(0x40);
  const uint16_t count = static_cast<uint16_t>(low | (high << 8));
  // The count falls by one per clock, so its complement rises: 5 clocks after a reset it reads
  // 65530, which gives 5. The tick word supplies the upper half.
  return static_cast<uint32_t>(BiosTickWord()) << 16 | static_cast<uint16_t>(65535 - count);
}

TEST_F(PlatformTest, PitModesAndReloadFromControlWords) {
  EXPECT_EQ(PitChannel0().mode, 3);
  EXPECT_EQ(PitChannel0().reload, 65536u);
  // 0x34 selects channel 0, low byte then high byte, mode 2. A reload of 0 counts as 65536.
  OutPort(0x43, 0x34);
  OutPort(0x40, 0x00);
  OutPort(0x40, 0x00);
  EXPECT_EQ(PitChannel0().mode, 2);
  EXPECT_EQ(PitChannel0().reload, 65536u);
  EXPECT_FALSE(PitChannel0().bcd);
  OutPort(0x43, 0x36);
  OutPort(0x40, 0x34);
  OutPort(0x40, 0x12);
  EXPECT_EQ(PitChannel0().mode, 3);
  EXPECT_EQ(PitChannel0().reload, 0x1234u);
  OutPort(0x43, 0x00);  // a latch changes neither
  EXPECT_EQ(PitChannel0().mode, 3);
  const std::vector<std::pair<int, int>> expected = {{0x43, 0x34}, {0x40, 0}, {0x40, 0}, {0x43, 0x36},
                                                     {0x40, 0x34}, {0x40, 0x12}, {0x43, 0x00}};
  ASSERT_EQ(PitLog().size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(PitLog()[k].port, expected[k].first) << k;
    EXPECT_EQ(PitLog()[k].value, expected[k].second) << k;
  }
}

TEST_F(PlatformTest, PitLogKeepsOnlyTheLatestWrites) {
  // A program that reprograms the timer every frame must not grow the log forever.
  const std::size_t writes = 3 * kPitLogLimit + 7;
  for (std::size_t k = 0; k < writes; ++k) OutPort(0x40, static_cast<uint8_t>(k));
  ASSERT_EQ(PitLog().size(), kPitLogLimit);
  for (std::size_t k = 0; k < kPitLogLimit; ++k) {
    // The oldest writes are dropped, so entry k is write number writes - limit + k, of which the
    // value keeps the low eight bits.
    EXPECT_EQ(PitLog()[k].value, static_cast<uint8_t>(writes - kPitLogLimit + k)) << k;
  }
}

TEST_F(PlatformTest, LatchHoldsTheCountUntilBothBytesAreRead) {
  AdvanceVirtualClock(1000);
  OutPort(0x43, 0x00);
  AdvanceVirtualClock(300);
  const uint8_t low = InPort(0x40);
  AdvanceVirtualClock(300);
  // Still the count from clock 1000, although 600 clocks have passed since; without the latch the
  // two bytes could come from different counts.
  const uint8_t high = InPort(0x40);
  const int latched = low | (high << 8);
  // The counter runs down; the latch took it 600 clocks earlier than now.
  OutPort(0x43, 0x00);
  const int now = InPort(0x40) | (InPort(0x40) << 8);
  EXPECT_EQ(latched - now, 600);
}

TEST_F(PlatformTest, CountAndTickWordMakeOneClockAcrossWraps) {
  // Around the tick boundaries (65536) and the 32-bit wrap of the timestamp.
  const uint64_t starts[] = {0, 65530, 2 * 65536 - 3, (uint64_t{1} << 32) - 4, (uint64_t{1} << 32) + 65533};
  for (const uint64_t start : starts) {
    ResetMachineForTest();
    AdvanceVirtualClock(start);
    uint32_t previous = Timestamp();
    EXPECT_EQ(previous, static_cast<uint32_t>(start)) << start;
    EXPECT_EQ(BiosTickWord(), static_cast<uint16_t>(start >> 16)) << start;
    for (int step = 1; step <= 8; ++step) {
      AdvanceVirtualClock(1);
      const uint32_t reading = Timestamp();
      // Unsigned subtraction carries over the wrap: from 0xFFFFFFFF to 0 is still a step of 1.
      EXPECT_EQ(static_cast<uint32_t>(reading - previous), 1u) << "at " << start + step;
      previous = reading;
    }
  }
  // A whole tick later the lower half is back where it was, the upper one higher.
  ResetMachineForTest();
  AdvanceVirtualClock(12345);
  const uint32_t before = Timestamp();
  AdvanceVirtualClock(65536);
  const uint32_t after = Timestamp();
  EXPECT_EQ(after - before, 65536u);
  EXPECT_EQ(after & 0xFFFF, before & 0xFFFF);
}

// ---------------------------------------------------------------------------
// Console

TEST_F(PlatformTest, ConsoleLinesGoToTheCellsAndOut) {
  ConsoleWriteLine("abc");
  ConsoleWrite("de");
  EXPECT_EQ(Row(0), "abc");
  EXPECT_EQ(Row(1), "de");
  EXPECT_EQ(TextMemory()[2 * 80 + 1], 0x07);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 2);
  // Row 1 is still being written, so it is in the cells but not yet in the output; a row goes out
  // when it is left.
  EXPECT_EQ(ConsoleCapture(), "abc\n");
  ConsoleWriteLine("f");
  EXPECT_EQ(ConsoleCapture(), "abc\ndef\n");
}

TEST_F(PlatformTest, FlushKeepsTrailingBlanksOfAPartialLine) {
  ConsoleWrite("Fatal Error: ");
  ConsoleFlush();
  EXPECT_EQ(ConsoleCapture(), "Fatal Error: ");
  // The blanks were already sent, so a second flush adds nothing, and the rest of the line follows
  // them without a break.
  ConsoleFlush();
  ConsoleWriteLine("Runtime error 200 at 0000:0010.");
  EXPECT_EQ(ConsoleCapture(), "Fatal Error: Runtime error 200 at 0000:0010.\n");
}

TEST_F(PlatformTest, ConsoleWrapsAtColumn80) {
  const std::string long_text(80, 'x');
  ConsoleWrite(long_text + "yyyyy");
  EXPECT_EQ(Row(0), long_text);
  EXPECT_EQ(Row(1), "yyyyy");
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 5);
  // The wrap left row 0 and sent it with a line end; the five y are still pending.
  EXPECT_EQ(ConsoleCapture(), long_text + "\n");
  // A line of exactly 80 characters leaves an empty row after it, as on the screen.
  ResetMachineForTest();
  ConsoleWriteLine(long_text);
  ConsoleWriteLine("next");
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "next");
  EXPECT_EQ(ConsoleCapture(), long_text + "\n\nnext\n");
}

TEST_F(PlatformTest, ConsoleScrollsAtRow25) {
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

TEST_F(PlatformTest, CellsStoredDirectlyComeOutWhenTheirRowIsLeft) {
  BiosSetVideoMode(kModeGraphics);
  BiosSetVideoMode(kModeText);
  // The cursor is still at the start of row 0, so these cells go out with the first line end, even
  // though no console call wrote them.
  StoreCells(0, " Umbralux" + std::string(60, ' ') + "credit ", 0x1B);
  EXPECT_EQ(ConsoleCapture(), "");
  ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteLine("Contact Info:");
  // Trailing blanks dropped; no escape sequences when the output is no terminal.
  EXPECT_EQ(ConsoleCapture(), " Umbralux" + std::string(60, ' ') + "credit\n\nContact Info:\n");
  EXPECT_EQ(CursorRow(), 3);
}

TEST_F(PlatformTest, ModeSwitchEndsAPendingLine) {
  ConsoleWrite("abc");
  BiosSetVideoMode(kModeGraphics);
  EXPECT_EQ(ConsoleCapture(), "abc\n");
  BiosSetVideoMode(kModeText);
  EXPECT_EQ(ConsoleCapture(), "abc\n");
}

// Standard output on a pseudo-terminal, for the console's terminal behaviour.
class PtyStdout {
 public:
  // On a failure it returns with saved_ at -1, which ok() reports, and the destructor then leaves
  // standard output alone.
  PtyStdout() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode switches off the output processing that turns a line feed into carriage return and
    // line feed; the test looks for plain line feeds.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // Text buffered so far belongs to the old standard output and has to leave before the
    // descriptor changes.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    // Without this, Read would block once the text is used up instead of getting an error that
    // ends its loop.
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

// Finds the last escape sequence that starts at or before the given position and splits its
// parameters at the semicolons: ESC[0;96;44m gives 0, 96 and 44. The list is empty when there is
// no sequence, or when no m closes it by that position.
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

TEST_F(PlatformTest, TerminalGetsColouredCellsAndIsClearedOnLeavingGraphics) {
  std::string output;
  {
    PtyStdout pty;
    ASSERT_TRUE(pty.ok());
    SetConsoleCaptureForTest(false);
    ConsoleWriteLine("plain");
    BiosSetVideoMode(kModeGraphics);
    BiosSetVideoMode(kModeText);
    StoreCells(0, " BANNER ", 0x1B);
    ConsoleWriteLine();
    ConsoleWriteLine("after");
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
  // In attribute 0x1B the high digit 1 is the background and the low digit B the foreground; the
  // terminal's codes for them are 44 and 96.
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

class ConsoleFailure : public PlatformTest, public ::testing::WithParamInterface<BrokenOutput> {};

// The exit chain runs once and says so on stderr; its own console write fails too.
void NoteChainRun() {
  // Counts the runs within one process; a second pass through the chain would print chain 2 and
  // break the anchored pattern.
  static int runs = 0;
  ++runs;
  std::fprintf(stderr, "chain %d code %d\n", runs, ErrorCode());
  ConsoleWriteLine("I/O Error: ");
}

TEST_P(ConsoleFailure, IsRunTimeError101RaisedOnce) {
  EXPECT_EXIT(
      {
        SetConsoleCaptureForTest(false);
        GetParam().redirect();
        SetExitProc(NoteChainRun);
        ConsoleWriteLine("lost");
      },
      ::testing::ExitedWithCode(101), "^chain 1 code 101\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConsoleFailure,
    ::testing::Values(BrokenOutput{"DevFull",
                                   [] { dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); }},
                      BrokenOutput{"Closed", [] { close(STDOUT_FILENO); }},
                      BrokenOutput{"ClosedPipe",
                                   [] {
                                     int ends[2];
                                     if (pipe(ends) != 0) std::abort();
                                     // With the reading end closed, a write raises SIGPIPE or
                                     // fails with EPIPE. SIGPIPE ends a process by default, so
                                     // exit code 101 requires that it does not take effect here.
                                     close(ends[0]);
                                     dup2(ends[1], STDOUT_FILENO);
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A row without a line end is not sent until the flush, so here the flush is the call that fails.
TEST_F(PlatformTest, ConsoleFailureAtFlushIsAlso101) {
  EXPECT_EXIT(
      {
        SetConsoleCaptureForTest(false);
        dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        ConsoleWrite("partial");
        ConsoleFlush();
      },
      ::testing::ExitedWithCode(101), "");
}

TEST_F(PlatformTest, PartialRowGoesOutAtProgramEnd) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        ConsoleWriteLine("whole");
        ConsoleWrite("partial");
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "^whole\npartial$");
}

// ---------------------------------------------------------------------------
// Keyboard

TEST_F(PlatformTest, KeysComeOutInOrderWithoutWaiting) {
  EXPECT_FALSE(KeyPressed());
  // An empty queue gives 0 at once. A queued 0 looks the same, so only KeyPressed tells the two
  // apart, as the loop further down does.
  EXPECT_EQ(ReadKey(), 0);
  for (const int code : {int{'a'}, 0, 72, 27}) PushKey(static_cast<uint8_t>(code));
  std::vector<int> read;
  while (KeyPressed()) read.push_back(ReadKey());
  EXPECT_EQ(read, (std::vector<int>{'a', 0, 72, 27}));
  EXPECT_EQ(ReadKey(), 0);
}

TEST_F(PlatformTest, FramesLimitReadsEscInFrameN) {
  // The limit counts frames from 1, and FrameHook(n) closes frame n, so Esc becomes due after
  // FrameHook(2).
  SetFramesLimitForTest(3);
  PushKey('x');
  // Frames 1 and 2 see only the queue.
  EXPECT_EQ(ReadKey(), 'x');
  FrameHook(1);
  EXPECT_FALSE(KeyPressed());
  FrameHook(2);
  // Frame 3: Esc, ahead of anything queued, once.
  PushKey('y');
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_FALSE(KeyPressed());

  ResetMachineForTest();
  // With a limit of 1 no FrameHook call is needed: frame 1 is already running.
  SetFramesLimitForTest(1);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_FALSE(KeyPressed());
}

// ---------------------------------------------------------------------------
// Command line

TEST_F(PlatformTest, CommandLineCountsFromOne) {
  EXPECT_EQ(ParamCount(), 0);
  SetCommandLine({"prog", "/VGA", "x"});
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "prog");
  EXPECT_EQ(ParamStr(1), "/VGA");
  EXPECT_EQ(ParamStr(2), "x");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
}

// ---------------------------------------------------------------------------
// Program end

ExitProcedure saved_a = nullptr;
// What each procedure found installed before it; it puts that back when it runs.
ExitProcedure saved_b = nullptr;
ExitProcedure saved_c = nullptr;
// Reinstalls its predecessor first. The machine takes a procedure out of its slot before calling
// it, so one that puts nothing back ends the chain.
void ProcA() {
  SetExitProc(saved_a);
  std::fprintf(stderr, "A%d", ExitCode());
}
void ProcB() {
  SetExitProc(saved_b);
  std::fprintf(stderr, "B%d", RunTimeErrorPending() ? 1 : 0);
}
void ProcC() {
  SetExitProc(saved_c);
  std::fprintf(stderr, "C");
}
// Links C to B, B to A and A to whatever was there, so the last installed runs first.
void InstallABC() {
  saved_a = GetExitProc();
  SetExitProc(ProcA);
  saved_b = GetExitProc();
  SetExitProc(ProcB);
  saved_c = GetExitProc();
  SetExitProc(ProcC);
}

// B0 means no run-time error was pending, and A3 is the exit code given to Halt.
TEST_F(PlatformTest, HaltRunsTheChainNewestFirstOnceEach) {
  EXPECT_EXIT(
      {
        InstallABC();
        Halt(3);
      },
      ::testing::ExitedWithCode(3), "^CB0A3$");
}

void ProcStopsTheChain() { std::fprintf(stderr, "S"); }

TEST_F(PlatformTest, ChainEndsWhereAProcedureInstallsNone) {
  EXPECT_EXIT(
      {
        InstallABC();
        SetExitProc(ProcStopsTheChain);
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "^S$");
}

// Writes the front part of the error line before the machine writes the rest. The flush sends it
// with its trailing blank, which ending the line would cut.
void PrefixOnError() {
  SetExitProc(saved_a);
  if (!RunTimeErrorPending()) return;
  ConsoleWrite("Fatal Error: ");
  ConsoleFlush();
}

// The reported address is the distance from the start of the program image, split into two 16-bit
// halves: 0x0001ABCD is printed as 0001:ABCD. The linker supplies __executable_start.
TEST_F(PlatformTest, RunErrorLineAfterTheChain) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        saved_a = GetExitProc();
        SetExitProc(PrefixOnError);
        RunError(207, reinterpret_cast<uintptr_t>(__executable_start) + 0x0001ABCD);
      },
      ::testing::ExitedWithCode(207), "^Fatal Error: Runtime error 207 at 0001:ABCD\\.\n$");
}

TEST_F(PlatformTest, RunErrorCodeHasThreeDigits) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        RunError(5, reinterpret_cast<uintptr_t>(__executable_start) + 0x10);
      },
      ::testing::ExitedWithCode(5), "^Runtime error 005 at 0000:0010\\.\n$");
}

TEST_F(PlatformTest, RunErrorWithoutAddressNamesTheCallerInsideTheImage) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        RunError(200);
      },
      ::testing::ExitedWithCode(200), "^Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

// InstallABC left ProcB in saved_c, so the chain goes on with B after the error.
void RaiseInChain() {
  SetExitProc(saved_c);
  std::fprintf(stderr, "R");
  RunError(200, reinterpret_cast<uintptr_t>(__executable_start));
}

// R raises error 200 while Halt(1) is under way. B then sees the error pending (B1), A sees 200
// and no longer 1, and the line comes once, at the end.
TEST_F(PlatformTest, RunErrorInsideTheChainGoesOnWithTheRest) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        InstallABC();
        SetExitProc(RaiseInChain);
        Halt(1);
      },
      ::testing::ExitedWithCode(200), "^RB1A200Runtime error 200 at 0000:0000\\.\n$");
}

// ---------------------------------------------------------------------------
// Real-arithmetic faults

struct FaultCase {
  const char* name;
  void (*compute)();
  int code;
};

volatile long double zero = 0.0L;
// volatile makes the divisions happen at run time; as constants they could be folded by the
// compiler and not trap.
volatile long double one = 1.0L;
volatile long double largest = LDBL_MAX;
volatile long double sink;
// On x86-64 double arithmetic runs in the SSE unit and long double in the x87 unit, and each has
// its own exception mask, so both kinds are tried.
volatile double zero_double = 0.0;
volatile double double_sink;

class RealFault : public PlatformTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RealFault, EndsAsRunTimeError) {
  const std::string line = "Runtime error " + std::to_string(GetParam().code) + " at ";
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        ArmRealFaults();
        GetParam().compute();
        DisarmRealFaults();
        std::fprintf(stderr, "no fault");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(GetParam().code), line);
}

// 0/0 and the root of a negative number are invalid operations, 207; 1/0 is a division by zero,
// 200; an overflow is 205.
INSTANTIATE_TEST_SUITE_P(
    Faults, RealFault,
    ::testing::Values(FaultCase{"ZeroByZero", [] { sink = zero / zero; }, 207},
                      FaultCase{"OneByZero", [] { sink = one / zero; }, 200},
                      FaultCase{"Overflow", [] { sink = largest * 2.0L; }, 205},
                      FaultCase{"SqrtOfNegative", [] { sink = sqrtl(-one); }, 207},
                      FaultCase{"DoubleZeroByZero", [] { double_sink = zero_double / zero_double; }, 207}),
    [](const auto& info) { return std::string(info.param.name); });

// Dividing LDBL_MIN by 1e300 underflows and 1/3 cannot be exact, yet neither may end the program.
TEST_F(PlatformTest, UnderflowAndInexactPassSilently) {
  EXPECT_EXIT(
      {
        ArmRealFaults();
        sink = LDBL_MIN * zero_double;
        sink = LDBL_MIN / 1e300L;
        sink = one / 3.0L;
        DisarmRealFaults();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A masked fault still sets its flag, and on x87 a flag left set when the mask comes off traps at
// the next arithmetic instruction. So the scope has to clear it, which one + one puts to the test.
// Codes 3 and 4 tell which check failed.
TEST_F(PlatformTest, MaskedScopeLeavesNoPendingFault) {
  EXPECT_EXIT(
      {
        ArmRealFaults();
        {
          RealFaultsMasked masked;
          if (RealFaultsArmed()) std::_Exit(3);
          sink = zero / zero;  // NaN, no fault, and the flag is left behind
        }
        if (!RealFaultsArmed()) std::_Exit(4);
        sink = one + one;
        DisarmRealFaults();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Heap

TEST_F(PlatformTest, HeapFiguresFollowAllocationsAndFrees) {
  // Sizes are rounded up to 8: 104 + 200 + 8 = 312 of these 320 bytes, which leaves 8.
  HeapInit(320);
  EXPECT_EQ(MemAvail(), 320u);
  EXPECT_EQ(MaxAvail(), 320u);
  auto* a = static_cast<uint8_t*>(GetMem(100));  // 104 with rounding
  auto* b = static_cast<uint8_t*>(GetMem(200));
  auto* c = static_cast<uint8_t*>(GetMem(1));  // 8
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(b - a, 104);
  EXPECT_EQ(c - b, 200);
  EXPECT_EQ(MemAvail(), 8u);
  EXPECT_EQ(MaxAvail(), 8u);
  EXPECT_EQ(HeapAllocationCount(), 3u);
  std::memset(a, 0xEE, 100);
  std::memset(b, 0xEE, 200);
  std::memset(c, 0xEE, 1);

  FreeMem(a, 100);
  // 104 from a and the 8 at the end; b and c lie between them, so the largest block is 104.
  EXPECT_EQ(MemAvail(), 112u);
  EXPECT_EQ(MaxAvail(), 104u);
  // First fit: the hole at the front, split; its rest is used when a request fits.
  auto* d = static_cast<uint8_t*>(GetMem(50));
  EXPECT_EQ(d, a);
  auto* e = static_cast<uint8_t*>(GetMem(48));
  // d took 56 of the 104 bytes, which leaves exactly 48 at a + 56.
  EXPECT_EQ(e, a + 56);
  EXPECT_EQ(MemAvail(), 8u);

  // Freed neighbours merge, on either side.
  FreeMem(b, 200);
  EXPECT_EQ(MaxAvail(), 200u);
  FreeMem(d, 50);
  EXPECT_EQ(MaxAvail(), 200u);
  // 56 + 200 + 8. The block of e still lies between d and b, so they have not merged.
  EXPECT_EQ(MemAvail(), 264u);
  FreeMem(e, 48);  // joins d's block before it and b's after it
  EXPECT_EQ(MaxAvail(), 304u);
  FreeMem(c, 1);
  EXPECT_EQ(MemAvail(), 320u);
  // 304, the 8 of c and the 8 at the end: the heap is one block again.
  EXPECT_EQ(MaxAvail(), 320u);
  EXPECT_EQ(GetMem(320), a);
  EXPECT_EQ(MemAvail(), 0u);
  // Counts the requests that were met and is not lowered by FreeMem: a to e and the last one.
  EXPECT_EQ(HeapAllocationCount(), 6u);
}

TEST_F(PlatformTest, FailedAllocationReturnsNullWhenAsked) {
  HeapInit(60000);
  SetHeapReturnsNull(true);
  EXPECT_EQ(GetMem(64000), nullptr);
  EXPECT_EQ(HeapAllocationCount(), 0u);
  EXPECT_EQ(MemAvail(), 60000u);
  EXPECT_EQ(GetMem(60000) != nullptr, true);
  EXPECT_EQ(GetMem(1), nullptr);
}

TEST_F(PlatformTest, FailedAllocationIsRunTimeError203ByDefault) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        HeapInit(60000);
        GetMem(64000);
      },
      ::testing::ExitedWithCode(203), "^Runtime error 203 at ");
}

TEST_F(PlatformTest, FreeingWhatWasNotAllocatedIsRunTimeError204) {
  static uint8_t outside[16];
  // Unlike free in C, FreeMem treats null as an error as well.
  for (const auto bad_free : std::vector<void (*)()>{
           [] { FreeMem(outside, 8); },
           [] {
             void* block = GetMem(16);
             FreeMem(block, 16);
             FreeMem(block, 16);  // twice
           },
           [] { FreeMem(static_cast<uint8_t*>(GetMem(16)) + 4, 8); },
           [] { FreeMem(nullptr, 8); },
       }) {
    EXPECT_EXIT(
        {
          ConsoleToStderr();
          bad_free();
        },
        ::testing::ExitedWithCode(204), "^Runtime error 204 at ");
  }
}

// ---------------------------------------------------------------------------
// Start-up

std::vector<char*> Argv(std::vector<std::string>& args) {
  // The pointers lead into the strings of args, so args must outlive the result. The closing null
  // is as in a real argv and is not counted in argc.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

void Start(std::vector<std::string> args) {
  auto argv = Argv(args);
  StartMachine(static_cast<int>(args.size()), argv.data());
}

// Version and help go to standard output, so the child redirects it for the pattern; the complaint
// about an option is written to stderr.
TEST_F(PlatformTest, StartMachineVersionHelpAndBadOptions) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Start({"umbralux", "--version"});
      },
      ::testing::ExitedWithCode(0), "^umbralux [0-9]+\\.[0-9]+\\.[0-9]+\n$");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Start({"umbralux", "--help"});
      },
      ::testing::ExitedWithCode(0), "--display=auto\\|window\\|terminal\\|headless");
  EXPECT_EXIT(Start({"umbralux", "--no-such-option"}), ::testing::ExitedWithCode(2), "^umbralux: .*no-such-option");
}

// Takes away both window systems and a terminal on standard input, so that the automatic choice
// finds nothing to use.
TEST_F(PlatformTest, StartMachineWithoutAnyDisplayNamesTheChoices) {
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        Start({"umbralux"});
      },
      ::testing::ExitedWithCode(2), "^umbralux: .*--display=window\\|terminal\\|headless");
}

// The options with -- are taken out and the rest stay as the program's own parameters, in order. A
// separate exit code names the check that failed, and 207 shows that the start armed the faults.
TEST_F(PlatformTest, StartMachineHeadlessSetsUpTheMachine) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Start({"umbralux", "--display=headless", "/vga", "--heap=60000", "--frames=1", "x"});
        if (ParamCount() != 2 || ParamStr(1) != "/vga" || ParamStr(2) != "x") std::_Exit(10);
        if (MemAvail() != 60000) std::_Exit(11);
        if (!RealFaultsArmed()) std::_Exit(12);
        if (ReadKey() != 27) std::_Exit(13);
        // The virtual clock: a retrace wait takes no real time and moves the clock.
        AwaitRetraceStart();
        if (MachineClock() < 17000 || MachineClock() > 17100) std::_Exit(14);
        sink = zero / zero;
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(207), "^Runtime error 207 at ");
}

// usleep sleeps at least 20 ms, so the lower bound can be close; the upper one, about a second,
// leaves room for a busy host.
TEST_F(PlatformTest, StartMachineWithHzRunsOnTheRealClock) {
  EXPECT_EXIT(
      {
        Start({"umbralux", "--display=headless", "--hz=0"});
        DisarmRealFaults();
        if (RefreshRate() != 0) std::_Exit(10);
        const uint64_t before = MachineClock();
        usleep(20000);
        AwaitRetraceStart();  // unthrottled: at once
        const uint64_t after = MachineClock();
        // 20 ms of real time is about 23864 clocks.
        if (after - before < 23000 || after - before > 23864 * 50) std::_Exit(11);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

class DumpTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // mkdtemp writes the chosen name over the X characters, so it needs an array it can change.
    char pattern[] = "/tmp/platform_dump_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    PlatformTest::TearDown();
  }
  std::string root_;
};

TEST_F(DumpTest, DumpWritesEachPresentedFrameIntoANewDirectory) {
  const std::string dir = root_ + "/frames/deeper";
  Start({"umbralux", "--display=headless", "--dump=" + dir});
  // Start ran in the test process itself and left faults armed; they are switched off and the
  // console is captured before the checks.
  DisarmRealFaults();
  SetConsoleCaptureForTest(true);
  FrameHook(1);
  FrameHook(2);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/frame-000001.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/frame-000002.png"));
  EXPECT_GT(std::filesystem::file_size(dir + "/frame-000001.png"), 0u);
}

TEST_F(DumpTest, DumpFailureIsReportedOnceAndTheRunGoesOn) {
  const std::string file = root_ + "/not-a-directory";
  std::fclose(std::fopen(file.c_str(), "w"));
  // A directory cannot be made below a regular file, so writing the frames fails.
  Start({"umbralux", "--display=headless", "--dump=" + file + "/frames"});
  DisarmRealFaults();
  SetConsoleCaptureForTest(true);
  ::testing::internal::CaptureStderr();
  FrameHook(1);
  FrameHook(2);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("umbralux: "), std::string::npos);
  // The first and last place of the prefix are the same, so two failing frames gave one message.
  EXPECT_EQ(said.find("umbralux: "), said.rfind("umbralux: ")) << said;
}

// Keeps the calls as text in order, with their times in a second list.
struct RecordingObserver : FrameObserver {
  explicit RecordingObserver(bool stages) : stages(stages) {}
  bool stages;
  std::vector<std::string> events;
  std::vector<uint64_t> times;
  bool WantsStages() const override { return stages; }
  void OnFrame(int32_t frame_count, const uint8_t* frame, const uint8_t*, uint64_t ns) override {
    events.push_back("frame " + std::to_string(frame_count) + " pixel " + std::to_string(frame[0]));
    times.push_back(ns);
  }
  void OnStage(Stage stage, uint64_t ns) override {
    events.push_back("stage " + std::to_string(static_cast<int>(stage)));
    times.push_back(ns);
  }
  void OnWait(uint64_t ns) override {
    events.push_back("wait");
    times.push_back(ns);
  }
};

TEST_F(PlatformTest, ObserversSeeFramesAndOnlyStageWatchersSeeMarks) {
  auto timing = std::make_unique<RecordingObserver>(true);
  auto frames = std::make_unique<RecordingObserver>(false);
  RecordingObserver* t = timing.get();
  RecordingObserver* f = frames.get();
  machine::AddFrameObserver(std::move(timing));
  machine::AddFrameObserver(std::move(frames));
  FrameMemory()[0] = 7;
  StageMark(Stage::Motion);
  StageMark(Stage::Faces);
  AwaitRetraceStart();
  StageMark(Stage::Present);
  FrameHook(1);
  // The numbers are the values of Stage: Motion is 0, Faces 4 and Present 6. The wait comes from
  // AwaitRetraceStart.
  EXPECT_EQ(t->events, (std::vector<std::string>{"stage 0", "stage 4", "wait", "stage 6", "frame 1 pixel 7"}));
  EXPECT_TRUE(std::is_sorted(t->times.begin(), t->times.end()));
  EXPECT_EQ(f->events, (std::vector<std::string>{"frame 1 pixel 7"}));
}

struct EndingPresenter : Presenter {
  void Show(const uint8_t*, const uint8_t*) override {}
  void Restore() override { std::fprintf(stderr, "restore;"); }
  std::string Report() const override { return "screenshot failed"; }
};
struct EndingObserver : FrameObserver {
  void OnEnd() override { std::fprintf(stderr, "end"); }
};

// The exit chain runs first (C). Then the presenter is restored, its report comes after that, and
// the observers end last.
TEST_F(PlatformTest, EndingRestoresThePresenterThenReportsThenEndsObservers) {
  EXPECT_EXIT(
      {
        machine::SetPresenter(std::make_unique<EndingPresenter>());
        machine::AddFrameObserver(std::make_unique<EndingObserver>());
        saved_c = GetExitProc();
        SetExitProc(ProcC);
        Halt(4);
      },
      ::testing::ExitedWithCode(4), "^Crestore;screenshot failed\nend$");
}

TEST_F(PlatformTest, WithoutOptionsTheFrameHookDoesNothingNoticeable) {
  std::memset(FrameMemory(), 3, kScreenBytes);
  for (int32_t f = 1; f <= 5; ++f) FrameHook(f);
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ConsoleCapture(), "");
  EXPECT_EQ(MachineClock(), 0u);
  EXPECT_EQ(FrameMemory()[0], 3);
  for (const Stage stage : {Stage::Motion, Stage::Faces, Stage::Present}) StageMark(stage);
}

}  // namespace
