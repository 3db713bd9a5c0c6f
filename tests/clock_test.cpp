// The refresh clock and the vertical retrace, on the virtual clock, and the
// presenter that shows each retrace.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using RetraceClockTest = MachineTest;

double RefreshClocks() { return kPitHz / RefreshRate(); }

TEST_F(RetraceClockTest, RetraceWaitReturnsAtTheNextRefreshStart) {
  ASSERT_GT(RefreshRate(), 70.08);
  ASSERT_LT(RefreshRate(), 70.09);
  const double period = RefreshClocks();
  // From the start of refresh 0 (inside its retrace), from within the retrace, and
  // from after it: all wait for refresh 1.
  for (const uint64_t offset : {uint64_t{0}, uint64_t{100}, uint64_t{5000}, uint64_t{17000}}) {
    ResetMachineForTest();
    AdvanceVirtualClock(offset);
    AwaitRetraceStart();
    const double now = static_cast<double>(MachineClock());
    EXPECT_GE(now, period) << "from " << offset;
    EXPECT_LT(now, period + 1) << "from " << offset;
    EXPECT_TRUE(InRetrace());
    EXPECT_EQ(InPort(0x3DA) & 8, 8);
  }
  // Called right at a retrace's start, it waits for the following one.
  const uint64_t first = MachineClock();
  AwaitRetraceStart();
  EXPECT_NEAR(static_cast<double>(MachineClock() - first), period, 1.0);
}

TEST_F(RetraceClockTest, RetraceOccupiesTheFirstPartOfEachRefresh) {
  AwaitRetraceStart();
  const uint64_t start = MachineClock();
  const double period = RefreshClocks();
  int in_retrace = 0;
  for (uint64_t t = 0; t < static_cast<uint64_t>(period); ++t) {
    const bool flag = InRetrace();
    EXPECT_EQ((InPort(0x3DA) & 8) != 0, flag);
    if (flag) {
      ++in_retrace;
      ASSERT_EQ(in_retrace, static_cast<int>(t + 1)) << "the retrace is one stretch from the start";
    }
    AdvanceVirtualClock(1);
  }
  EXPECT_GT(in_retrace, period * 0.01);
  EXPECT_LT(in_retrace, period * 0.2);
  EXPECT_EQ(MachineClock() - start, static_cast<uint64_t>(period));
}

TEST_F(RetraceClockTest, SeventyRefreshesTakeAboutOneSecond) {
  for (int k = 0; k < 70086; ++k) AwaitRetraceStart();
  // 70086 refreshes at 70.0863 Hz: 1000 seconds less about 4.5 ms.
  const double seconds = static_cast<double>(MachineClock()) / kPitHz;
  EXPECT_NEAR(seconds, 70086 / RefreshRate(), 1.0 / kPitHz);
  EXPECT_NEAR(seconds, 999.9955, 0.001);
}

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

TEST_F(RetraceClockTest, PresenterShowsEachRetraceInGraphicsModeOnly) {
  auto owned = std::make_unique<FakePresenter>();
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
  ArmRealFaults();
  AwaitRetraceStart();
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

TEST_F(RetraceClockTest, SelfPacingPresenterDoesTheWaiting) {
  auto owned = std::make_unique<FakePresenter>();
  owned->paces = true;
  FakePresenter* presenter = owned.get();
  machine::SetPresenter(std::move(owned));
  BiosSetVideoMode(kModeGraphics);
  AwaitRetraceStart();
  EXPECT_EQ(MachineClock(), 0u);
  EXPECT_EQ(presenter->shown.size(), 1u);
}

}  // namespace
