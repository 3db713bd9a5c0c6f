// The refresh clock and the vertical retrace, on the virtual clock, and the
// presenter that shows each retrace.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "pc/host.h"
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
    PushKey(CharacterKey('k'));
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

// A host whose clock moves only when the program sleeps, and whose sleeps can be
// cut short as a signal cuts them.
struct SleepingHost : Host {
  uint64_t now = 1000;
  std::vector<uint64_t> sleeps;        // how long each sleep was asked to last
  std::vector<uint64_t> serve_times;   // the clock at each of the host's turns
  uint64_t cut_short_at = 0;           // a sleep over this moment ends there
  uint64_t MonotonicNanos() override { return now; }
  void SleepUntilNanos(uint64_t nanos) override {
    sleeps.push_back(nanos - now);
    now = cut_short_at > now && cut_short_at < nanos ? cut_short_at : nanos;
  }
  void Serve() override { serve_times.push_back(now); }
};

class SlowRefreshTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    SetHost(&host_);
    machine::UseClock(machine::ClockKind::Real);
  }
  void TearDown() override {
    SetHost(nullptr);
    MachineTest::TearDown();
  }
  SleepingHost host_;
};

TEST_F(SlowRefreshTest, LongWaitServesThePresenterAndHostThroughout) {
  auto owned = std::make_unique<FakePresenter>();
  FakePresenter* presenter = owned.get();
  machine::SetPresenter(std::move(owned));
  BiosSetVideoMode(kModeGraphics);
  int polls = 0;
  // One refresh every 20 seconds; and a wait that ends in the middle of a slice.
  for (const double hz : {0.05, 0.3}) {
    machine::SetRefreshRate(hz);
    machine::UseClock(machine::ClockKind::Real);
    host_.sleeps.clear();
    host_.serve_times.clear();
    presenter->polls = 0;
    const size_t shown_before = presenter->shown.size();
    const uint64_t start = host_.now;
    AwaitRetraceStart();
    const uint64_t waited = host_.now - start;
    // One retrace, reached on time and shown once.
    EXPECT_EQ(presenter->shown.size(), shown_before + 1) << hz;
    EXPECT_TRUE(InRetrace()) << hz;
    EXPECT_NEAR(static_cast<double>(waited) / 1e9, 1.0 / hz, 1e-6) << hz;
    // No sleep is longer than a slice, and the host has its turn after every one
    // (the last one at the retrace itself); the presenter polls as often.
    for (const uint64_t sleep : host_.sleeps) ASSERT_LE(sleep, machine::kServeIntervalNs) << hz;
    ASSERT_EQ(host_.serve_times.size(), host_.sleeps.size()) << hz;
    ASSERT_GT(host_.serve_times.size(), 10u) << hz;
    EXPECT_EQ(presenter->polls, static_cast<int>(host_.sleeps.size())) << hz;
    uint64_t previous = start;
    for (const uint64_t at : host_.serve_times) {
      ASSERT_LE(at - previous, machine::kServeIntervalNs) << hz;
      previous = at;
    }
    EXPECT_EQ(host_.serve_times.back(), host_.now) << hz;
    polls += presenter->polls;
  }
  // The keys the presenter queued meanwhile are there for the demo, as many as the
  // keyboard buffer holds.
  int keys = 0;
  while (KeyPressed()) keys += ReadKey() == 'k';
  EXPECT_EQ(keys, std::min(polls, 15));
}

TEST_F(SlowRefreshTest, SleepCutShortIsServedAtOnceInALongWait) {
  struct Case {
    double hz;
    uint64_t cut_after_ns;  // a signal cuts the sleep short this long into the wait
    bool served_then;       // the host has its turn right then
  };
  const Case cases[] = {
      // A signal early in a 20-second wait is answered at once.
      {0.05, 5000000, true},
      // The wait's last slice runs on to the retrace, which serves it: at the usual
      // rate a stop still ends the run at a retrace, after the frame was shown.
      {kVgaRefreshHz, 5000000, false},
      {0.05, 20 * 1000000000ull - 5000000, false},
  };
  for (const Case& c : cases) {
    machine::SetRefreshRate(c.hz);
    machine::UseClock(machine::ClockKind::Real);
    host_.serve_times.clear();
    const uint64_t start = host_.now;
    host_.cut_short_at = start + c.cut_after_ns;
    AwaitRetraceStart();
    EXPECT_NEAR(static_cast<double>(host_.now - start) / 1e9, 1.0 / c.hz, 1e-6) << c.hz;
    ASSERT_FALSE(host_.serve_times.empty());
    EXPECT_EQ(host_.serve_times.back(), host_.now) << "the retrace's own turn";
    const bool served_then =
        std::find(host_.serve_times.begin(), host_.serve_times.end(), host_.cut_short_at) !=
        host_.serve_times.end();
    EXPECT_EQ(served_then, c.served_then) << c.hz << " " << c.cut_after_ns;
  }
  // At the usual rate a refresh is one sleep and one turn.
  machine::SetRefreshRate(kVgaRefreshHz);
  host_.serve_times.clear();
  host_.sleeps.clear();
  AwaitRetraceStart();
  EXPECT_EQ(host_.sleeps.size(), 1u);
  EXPECT_EQ(host_.serve_times.size(), 1u);
}

// A presenter that presses a key at its n-th poll, as a user would in the middle of
// a long wait.
struct KeyAtPollPresenter : Presenter {
  int polls = 0;
  int press_at = 0;
  PcKey key{};
  uint64_t* clock = nullptr;  // the host's clock, read when the key is pressed
  uint64_t pressed_at = 0;
  void Show(const uint8_t*, const uint8_t*) override {}
  void Poll() override {
    if (++polls == press_at) {
      pressed_at = *clock;
      machine::PressKey(key);
    }
  }
};

// In slow motion, Esc (or a rate key) does not wait for the refresh under way to
// end: the wait starts over at the new rate from the moment of the key, so the demo
// reads Esc a 70.086 Hz refresh later instead of up to 20 seconds later.
TEST_F(SlowRefreshTest, RateChangedDuringALongWaitCutsItShort) {
  const struct {
    PcKey key;
    double rate_after;
  } cases[] = {
      {CharacterKey(kKeyEsc), kVgaRefreshHz},
      {CharacterKey('\\'), kVgaRefreshHz},
      {CharacterKey(']'), 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.code);
    ResetMachineForTest();
    auto owned = std::make_unique<KeyAtPollPresenter>();
    KeyAtPollPresenter* presenter = owned.get();
    presenter->press_at = 5;
    presenter->key = c.key;
    presenter->clock = &host_.now;
    machine::SetPresenter(std::move(owned));
    BiosSetVideoMode(kModeGraphics);
    machine::SetRefreshRate(0.05);
    machine::UseClock(machine::ClockKind::Real);
    AwaitRetraceStart();
    ASSERT_GE(presenter->polls, 5);
    EXPECT_DOUBLE_EQ(RefreshRate(), c.rate_after);
    EXPECT_NEAR(static_cast<double>(host_.now - presenter->pressed_at) / 1e9, 1.0 / c.rate_after, 1e-6);
  }
}
