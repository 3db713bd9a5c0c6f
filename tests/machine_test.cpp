// A fresh machine for every test: the whole state back to power-on.
#include <memory>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using MachineResetTest = MachineTest;

// The count lives in the test, reached through a pointer, because the machine takes ownership of
// the observer and the test must still read the count after a reset has dropped it.
struct CountingObserver : FrameObserver {
  explicit CountingObserver(int* frames) : frames(frames) {}
  void OnFrame(int32_t, const uint8_t*, const uint8_t*, uint64_t) override { ++*frames; }
  int* frames;
};

// Counts through a pointer for the same reason as the observer above.
struct CountingPresenter : Presenter {
  explicit CountingPresenter(int* shows) : shows(shows) {}
  void Show(const uint8_t*, const uint8_t*) override { ++*shows; }
  int* shows;
};

// Does nothing when run; it serves as a non-null exit procedure that the reset has to clear.
void NoExitProcedure() {}

// Start sets a fresh machine up from its settings: the heap, the demo's command
// line, --frames, the observers and the presenter, the clock and its rate, and the
// faults armed; a capture failure of the machine before it is gone.
TEST_F(MachineResetTest, StartSetsAFreshMachineUpFromItsSettings) {
  int frames = 0;
  int shows = 0;
  // Noted before Start, so that CaptureFailed() being false afterwards shows that Start cleared
  // it.
  machine::NoteCaptureFailure();
  machine::Settings settings;
  settings.heap_bytes = 8192;
  // The first string is the program's name, parameter 0, so these three strings give a
  // ParamCount() of 2.
  settings.command_line = {"name", "/VGA", "x"};
  settings.frames = 2;
  settings.observers.push_back(std::make_unique<CountingObserver>(&frames));
  settings.presenter = std::make_unique<CountingPresenter>(&shows);
  settings.clock = machine::ClockKind::Virtual;
  settings.refresh_hz = 35;
  // The settings hold unique_ptrs and so can only be moved; the observer and presenter belong to
  // the machine from here on.
  ASSERT_TRUE(machine::Start(std::move(settings)));
  EXPECT_TRUE(RealFaultsArmed());
  // Start ran in the test process itself, not in a child, so the faults are disarmed before the
  // test goes on.
  DisarmRealFaults();
  EXPECT_FALSE(machine::CaptureFailed());
  EXPECT_EQ(MemAvail(), 8192u);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(1), "/VGA");
  EXPECT_EQ(machine::CurrentClock(), machine::ClockKind::Virtual);
  EXPECT_DOUBLE_EQ(RefreshRate(), 35.0);
  BiosSetVideoMode(kModeGraphics);
  AwaitRetraceStart();
  EXPECT_EQ(shows, 1);
  // 1193182 clocks a second / 35 refreshes = 34090.9, rounded to 34091.
  EXPECT_EQ(MachineClock(), 34091u) << "the first refresh at 35 Hz on the virtual clock";
  EXPECT_FALSE(KeyPressed());
  // Ends frame 1: the observer is called once, and frame 2, the limit, begins with its Esc due.
  FrameHook(1);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(ReadKey(), kKeyEsc) << "--frames=2: Esc is read in frame 2";
}

// The first half moves the state away from its power-on values, so a part that the reset left out
// would show up in the checks of the second half.
TEST_F(MachineResetTest, ResetGivesThePowerOnMachineWhateverWasChanged) {
  int frames = 0;
  int shows = 0;
  machine::SetPresenter(std::make_unique<CountingPresenter>(&shows));
  machine::AddFrameObserver(std::make_unique<CountingObserver>(&frames));
  BiosSetVideoMode(kModeGraphics);
  FrameMemory()[123] = 9;
  // Port 0x3C8 selects colour 7 of the DAC and 0x3C9 writes its red, the byte read back below as
  // DacTable()[7 * 3].
  OutPort(0x3C8, 7);
  OutPort(0x3C9, 63);
  // 0x34 sets timer channel 0 to mode 2 with a low byte, then a high byte to follow. Just the low
  // byte is sent, so the reset also meets a half-finished load.
  OutPort(0x43, 0x34);
  OutPort(0x40, 0x12);
  AdvanceVirtualClock(99999);
  machine::SetRefreshRate(0);
  ConsoleWrite("pending");
  PushKey(CharacterKey('a'));
  SetFramesLimitForTest(1);
  machine::SetFrameCountAtStart(41);
  machine::Control(machine::ViewerControl::Pause);
  SetCommandLine({"name", "/VGA"});
  SetExitProc(NoExitProcedure);
  SetHeapReturnsNull(true);
  // Must succeed, or the allocation count of 0 checked after the reset would prove nothing.
  ASSERT_NE(GetMem(64), nullptr);
  SetDisplayCombinationForTest(0x10);
  SetProcessorClassForTest(2);
  // The first two bytes differ from 0x55, 0xAA, the signature that starts a PC's expansion ROM and
  // that the reset has to bring back.
  const uint8_t rom[kVideoRomBytes] = {1, 2, 3};
  SetVideoRomForTest(rom);

  // 4096 is the size of the new heap, which MemAvail() and MaxAvail() must report whole below.
  ResetMachineForTest(4096);

  EXPECT_EQ(BiosVideoMode(), kModeText);
  EXPECT_EQ(FrameMemory()[123], 0);
  EXPECT_EQ(DacTable()[7 * 3], 0);
  EXPECT_EQ(PitChannel0().mode, 3);
  // The counter has 16 bits, and a reload of 0 stands for the full 65536.
  EXPECT_EQ(PitChannel0().reload, 65536u);
  EXPECT_TRUE(PitLog().empty());
  EXPECT_EQ(MachineClock(), 0u);
  EXPECT_FALSE(machine::Paused());
  EXPECT_EQ(FrameCountAtStart(), 0);
  // Shows neither the pause nor the start count of 41 set above.
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 0");
  EXPECT_EQ(machine::CurrentClock(), machine::ClockKind::Virtual);
  EXPECT_DOUBLE_EQ(RefreshRate(), kVgaRefreshHz);
  EXPECT_EQ(CursorRow(), 0);
  EXPECT_EQ(CursorColumn(), 0);
  // A text cell is two bytes, the character and then its attribute; 0x07 is light grey on black.
  EXPECT_EQ(TextMemory()[0], ' ');
  EXPECT_EQ(TextMemory()[1], 0x07);
  EXPECT_TRUE(ConsoleCapture().empty());
  EXPECT_FALSE(KeyPressed());
  FrameHook(0);  // with the old --frames=1 an Esc would now be due
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(frames, 0) << "the observer went with the old machine";
  // The same two calls gave one Show in the test above, so a count of 0 here means that the
  // presenter is gone, not that no refresh took place.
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
  EXPECT_EQ(VideoRom()[0], 0x55);
  EXPECT_EQ(VideoRom()[1], 0xAA);
}

}  // namespace
