// The viewer's controls on the running demo, with the virtual clock: the pause
// holds the machine in its retrace wait, a step lets one refresh pass, the rate keys
// halve and double the refresh rate, the keys the viewer takes never reach the
// demo, and the status line the titles show.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "pc/frame_observer.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/machine_fixture.h"
#include "support/scene_fixture.h"

namespace {

// Shows are kept as the hash of the frame shown; each poll runs the test's script.
struct ScriptedPresenter : Presenter {
  std::vector<uint64_t> shown;
  int polls = 0;
  bool paces = false;
  std::function<void()> on_poll;
  void Show(const uint8_t* frame, const uint8_t*) override { shown.push_back(Fnv1a64(frame, kScreenBytes)); }
  void Poll() override {
    ++polls;
    if (on_poll) on_poll();
  }
  bool PacesItself() const override { return paces; }
};

struct RefreshCounter : FrameObserver {
  explicit RefreshCounter(uint64_t* refreshes) : refreshes_(refreshes) {}
  void OnRefresh(const uint8_t*, const uint8_t*, uint64_t refreshes) override { *refreshes_ += refreshes; }
  uint64_t* refreshes_;
};

void Press(char c) { machine::PressKey(CharacterKey(static_cast<uint8_t>(c))); }
void PressRight() { machine::PressKey(ExtendedKey(scan::kRight)); }

uint64_t DisplayHash() { return Fnv1a64(FrameMemory(), kScreenBytes); }

// The machine and the demo after the start-up, with a scripted presenter, the demo's
// frames 1 to kReference drawn beforehand as the reference for what the display
// must show after each.
class ViewerTest : public ::testing::Test {
 protected:
  static constexpr int32_t kReference = 12;

  void SetUp() override {
    ResetMachineForTest();
    PrepareDemoTables(screen_.data());
    reference_.push_back(DisplayHash());  // before frame 1
    for (int32_t n = 1; n <= kReference; ++n) {
      RenderFrame(n);
      reference_.push_back(DisplayHash());
    }
    ResetMachineForTest();
    PrepareDemoTables(screen_.data());
    auto presenter = std::make_unique<ScriptedPresenter>();
    presenter_ = presenter.get();
    machine::SetPresenter(std::move(presenter));
    machine::AddFrameObserver(std::make_unique<RefreshCounter>(&refreshes_));
  }

  void TearDown() override {
    VirtualScreen = nullptr;
    ThePalette = nullptr;
    ResetMachineForTest();
  }

  // Runs frames until FrameCount is n, the presenter's script left as it is.
  void RunUpTo(int32_t n) {
    while (FrameCount < n) RunFrame();
  }

  std::vector<uint8_t> screen_ = std::vector<uint8_t>(kScreenBytes);
  std::vector<uint64_t> reference_;  // [n]: the display after frame n
  ScriptedPresenter* presenter_ = nullptr;
  uint64_t refreshes_ = 0;
};

class PauseHeld : public ViewerTest, public testing::WithParamInterface<int> {};

// Paused during frame 4's wait: whatever the number of refreshes it is held for, the
// display keeps showing frame 3, the machine clock stands, the demo stays in its
// wait with frame 4 drawn and not presented, and the recording's refreshes do not
// count them. Space lets it go on: one refresh later frame 4 is presented.
TEST_P(PauseHeld, HoldsTheFrameAndTheClockForAnyNumberOfRefreshes) {
  const int held_for = GetParam();
  RunUpTo(3);
  Press(' ');
  ASSERT_TRUE(machine::Paused());
  EXPECT_FALSE(KeyPressed()) << "Space reached the demo";
  const uint64_t clock = MachineClock();
  const uint64_t refreshes = refreshes_;
  int held = 0;
  bool frame_stayed = true, clock_stood = true, demo_waited = true;
  presenter_->on_poll = [&] {
    ++held;
    if (!machine::Paused()) return;  // the refresh after the pause
    frame_stayed &= presenter_->shown.back() == reference_[3] && DisplayHash() == reference_[3];
    clock_stood &= MachineClock() == clock && refreshes_ == refreshes;
    demo_waited &= FrameCount == 4;
    if (held == held_for) Press(' ');
  };
  RunFrame();
  EXPECT_TRUE(frame_stayed);
  EXPECT_TRUE(clock_stood);
  EXPECT_TRUE(demo_waited);
  EXPECT_EQ(held, held_for + 1) << "held refreshes, then the refresh that passed";
  EXPECT_FALSE(machine::Paused());
  EXPECT_EQ(FrameCount, 4);
  EXPECT_EQ(DisplayHash(), reference_[4]);
  EXPECT_EQ(refreshes_, refreshes + 1);
  // The refresh clock went on from where it stood: one refresh after the pause.
  EXPECT_NEAR(static_cast<double>(MachineClock() - clock), kPitHz / kVgaRefreshHz, 1.0);
  presenter_->on_poll = nullptr;
  RunUpTo(kReference);
  EXPECT_EQ(DisplayHash(), reference_[kReference]);
}

INSTANTIATE_TEST_SUITE_P(Viewer, PauseHeld, testing::Values(1, 2, 70, 10000),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Refreshes";
                         });

class StepKey : public ViewerTest, public testing::WithParamInterface<bool> {};

// While paused, Right or '.' lets exactly one refresh pass: the next frame is
// presented, the clock moves by one refresh and the machine halts again in the next
// wait, as many times as the key is pressed. Neither key reaches the demo.
TEST_P(StepKey, PresentsExactlyTheNextFrame) {
  const bool right = GetParam();
  RunUpTo(2);
  Press(' ');
  for (int32_t n = 3; n <= 7; ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const uint64_t clock = MachineClock();
    int held = 0;
    presenter_->on_poll = [&] {
      // Held in frame n's wait, showing frame n - 1; then the step's refresh.
      if (++held > 1) return;
      EXPECT_EQ(presenter_->shown.back(), reference_[n - 1]);
      if (right) {
        PressRight();
      } else {
        Press('.');
      }
    };
    RunFrame();
    ASSERT_EQ(FrameCount, n);
    EXPECT_EQ(held, 2);
    EXPECT_EQ(DisplayHash(), reference_[n]);
    EXPECT_TRUE(machine::Paused());
    EXPECT_NEAR(static_cast<double>(MachineClock() - clock), kPitHz / kVgaRefreshHz, 1.0);
    EXPECT_FALSE(KeyPressed()) << "the step key reached the demo";
  }
  presenter_->on_poll = [] {
    if (machine::Paused()) Press(' ');
  };
  RunFrame();
  presenter_->on_poll = nullptr;
  EXPECT_FALSE(machine::Paused());
  RunUpTo(kReference);
  EXPECT_EQ(DisplayHash(), reference_[kReference]);
}

INSTANTIATE_TEST_SUITE_P(Viewer, StepKey, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "Right" : "Dot";
});

// Esc while paused ends the pause and still reaches the demo: the loop ends after
// the next frame, as it would running. So does closing the window, which asks for
// an Esc without a key.
TEST_F(ViewerTest, EscWhilePausedEndsTheDemo) {
  for (const bool key : {true, false}) {
    SCOPED_TRACE(key ? "the Esc key" : "an Esc asked for");
    TearDown();
    SetUp();
    RunUpTo(3);
    Press(' ');
    presenter_->on_poll = [key] {
      if (!machine::Paused()) return;
      if (key) {
        machine::PressKey(CharacterKey(kKeyEsc));
      } else {
        machine::AskForEsc();
      }
    };
    EXPECT_FALSE(RunFrame());
    EXPECT_FALSE(machine::Paused());
    EXPECT_TRUE(RunFrame()) << "Esc is read in the frame after it arrived";
    EXPECT_EQ(LastKey, kKeyEsc);
    EXPECT_EQ(DisplayHash(), reference_[5]);
  }
}

// The PC's Pause key (which has no code) halts the machine until the next key. That
// key ends the pause and, as on the PC, is not kept.
TEST_F(ViewerTest, PauseKeyHaltsUntilTheNextKeyWhichIsNotKept) {
  const struct {
    const char* name;
    bool extended;
    uint8_t code;
  } keys[] = {{"a letter", false, 'a'}, {"Enter", false, 13}, {"Up", true, scan::kUp}, {"F1", true, scan::kF1}};
  RunUpTo(2);
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    machine::Control(machine::ViewerControl::Pause);
    ASSERT_TRUE(machine::Paused());
    const int32_t frame = FrameCount;
    int held = 0;
    presenter_->on_poll = [&] {
      if (++held == 3) machine::PressKey({key.extended, key.code});
    };
    RunFrame();
    EXPECT_FALSE(machine::Paused());
    EXPECT_EQ(held, 4);
    EXPECT_EQ(FrameCount, frame + 1);
    EXPECT_FALSE(KeyPressed());
  }
  // Pause again while paused goes on too.
  machine::Control(machine::ViewerControl::Pause);
  machine::Control(machine::ViewerControl::Pause);
  EXPECT_FALSE(machine::Paused());
}

// Which keys the viewer takes: Space and the rate keys always, Right and '.' only
// while paused. Every other key goes to the queue as before, an extended one as 0
// and its scan code.
TEST_F(ViewerTest, OnlyTheViewersKeysAreTaken) {
  const struct {
    const char* name;
    bool extended;
    uint8_t code;
    bool taken;
  } keys[] = {
      {"Space", false, ' ', true},      {"[", false, '[', true},        {"]", false, ']', true},
      {"\\", false, '\\', true},         {"Right", true, scan::kRight, false}, {".", false, '.', false},
      {"a", false, 'a', false},         {"Esc", false, kKeyEsc, false},  {"Left", true, scan::kLeft, false},
      {"0x4D as a character", false, scan::kRight, false}, {"0", false, '0', false},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    ResetMachineForTest();
    machine::PressKey({key.extended, key.code});
    std::vector<uint8_t> queued;
    while (KeyPressed()) queued.push_back(ReadKey());
    if (key.taken) {
      EXPECT_TRUE(queued.empty());
    } else if (key.extended) {
      EXPECT_EQ(queued, (std::vector<uint8_t>{0, key.code}));
    } else {
      EXPECT_EQ(queued, (std::vector<uint8_t>{key.code}));
    }
  }
}

// The rate keys: '[' halves, ']' doubles, '\' is 70.086 Hz again. Halving stops at
// 70.086 / 128 Hz; doubling past 16 times 70.086 Hz runs unthrottled (0), and '['
// from there comes back to 16 times.
TEST_F(ViewerTest, RateKeysHalveAndDoubleWithinTheRange) {
  const double vga = kVgaRefreshHz;
  const struct {
    double from;
    const char* keys;
    double rate;
  } cases[] = {
      {vga, "[", vga / 2},           {vga, "]", vga * 2},          {vga, "[[[", vga / 8},
      {vga, "[[[[[[[", vga / 128},   {vga, "[[[[[[[[[[", vga / 128}, {vga, "]]]]", vga * 16},
      {vga, "]]]]]", 0},             {vga, "]]]]]]]]", 0},           {vga, "]]]]][", vga * 16},
      {vga, "[[]]", vga},            {vga, "[[[\\", vga},            {vga, "]]]]]\\", vga},
      {0, "]", 0},                   {0, "[", vga * 16},             {0, "\\", vga},
      {10, "[", 5},                  {10, "]", 20},                  {0.7, "[", vga / 128},
      {0.3, "[", 0.3},               {0.3, "]", 0.6},                {5000, "]", 0},
      {5000, "[", 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " Hz, keys " << c.keys);
    ResetMachineForTest();
    machine::SetRefreshRate(c.from);
    for (const char* k = c.keys; *k != '\0'; ++k) Press(*k);
    EXPECT_DOUBLE_EQ(RefreshRate(), c.rate);
  }
  // 70.086 / 128 is about half a hertz.
  EXPECT_NEAR(vga / 128, 0.5475, 0.0001);
}

// A change of rate lets the refresh under way run on at the new rate from the
// moment of the change; the refreshes after it keep the new period.
TEST_F(ViewerTest, RateChangeTakesTheNextRefreshAtTheNewPeriod) {
  ResetMachineForTest();
  BiosSetVideoMode(kModeGraphics);
  AwaitRetraceStart();
  AdvanceVirtualClock(1000);
  const struct {
    char key;
    double hz;
  } steps[] = {{'[', kVgaRefreshHz / 2}, {'[', kVgaRefreshHz / 4}, {']', kVgaRefreshHz / 2}, {'\\', kVgaRefreshHz}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    const uint64_t changed = MachineClock();
    Press(step.key);
    AwaitRetraceStart();
    EXPECT_NEAR(static_cast<double>(MachineClock() - changed), kPitHz / step.hz, 1.0);
    const uint64_t start = MachineClock();
    AwaitRetraceStart();
    EXPECT_NEAR(static_cast<double>(MachineClock() - start), kPitHz / step.hz, 1.0);
  }
  // Unthrottled, a wait takes no time; back from there, a refresh of the top rate.
  for (int i = 0; i < 5; ++i) Press(']');
  ASSERT_EQ(RefreshRate(), 0);
  const uint64_t unthrottled = MachineClock();
  AwaitRetraceStart();
  EXPECT_EQ(MachineClock(), unthrottled);
  Press('[');
  AwaitRetraceStart();
  EXPECT_NEAR(static_cast<double>(MachineClock() - unthrottled), kPitHz / (16 * kVgaRefreshHz), 1.0);
}

// Esc, or closing the window, ends slow motion: a rate below 70.086 Hz goes back to
// it, so that the ending comes at its usual pace; faster rates are the user's to
// keep. The Esc itself still goes to the demo.
TEST_F(ViewerTest, EscEndsSlowMotionOnly) {
  const double vga = kVgaRefreshHz;
  // A display that paces itself keeps the rate it was given.
  presenter_->paces = true;
  machine::SetRefreshRate(0.05);
  Press(static_cast<char>(kKeyEsc));
  EXPECT_EQ(RefreshRate(), 0.05);
  EXPECT_EQ(ReadKey(), kKeyEsc);
  presenter_ = nullptr;  // the machine's resets below take it away
  const struct {
    double from;
    bool closed;  // the window closed instead of Esc pressed
    double rate;
  } cases[] = {
      {0.05, false, vga}, {vga / 128, false, vga}, {vga / 2, false, vga}, {vga, false, vga},
      {vga * 2, false, vga * 2}, {0, false, 0}, {0.05, true, vga}, {vga * 4, true, vga * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " Hz" << (c.closed ? ", closed" : ""));
    ResetMachineForTest();
    machine::SetRefreshRate(c.from);
    if (c.closed) {
      machine::AskForEsc();
    } else {
      Press(static_cast<char>(kKeyEsc));
      ASSERT_TRUE(KeyPressed());
      EXPECT_EQ(ReadKey(), kKeyEsc);
    }
    EXPECT_DOUBLE_EQ(RefreshRate(), c.rate);
  }
}

// A display that paces itself (one frame per monitor refresh) has no rate to change.
TEST_F(ViewerTest, RateKeysLeaveASelfPacedDisplayAlone) {
  presenter_->paces = true;
  for (const char key : {'[', ']', '\\'}) {
    Press(key);
    EXPECT_EQ(RefreshRate(), kVgaRefreshHz);
    EXPECT_FALSE(KeyPressed());
  }
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 0");
}

// The line the titles show: the frame presented last, the rate when it is not the
// VGA's, and the pause.
TEST_F(ViewerTest, StatusLineSaysTheFrameTheRateAndThePause) {
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 0");
  RunUpTo(5);
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 5");
  Press('[');
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 5, 35.043 Hz");
  for (int i = 0; i < 6; ++i) Press('[');
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 5, 0.548 Hz");
  Press(' ');
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 5, 0.548 Hz, paused");
  Press('\\');
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 5, paused");
  for (int i = 0; i < 5; ++i) Press(']');
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 5, unthrottled, paused");
  machine::SetRefreshRate(10);
  EXPECT_EQ(machine::ViewerStatusLine(), "frame 5, 10 Hz, paused");
  // --start: the count the loop starts from until a frame is presented.
  ResetMachineForTest();
  machine::SetFrameCountAtStart(-2);
  EXPECT_EQ(machine::ViewerStatusLine(), "frame -2");
}

// On the host's clock, the paused machine's clock reads the same however long the
// pause lasts, and goes on from there: after the pause it is ahead of where it
// stood by no more than the time since it went on.
TEST(ViewerClockTest, ThePausedRealClockStandsStill) {
  ResetMachineForTest();
  machine::UseClock(machine::ClockKind::Real);
  usleep(2000);
  machine::Control(machine::ViewerControl::Pause);
  const uint64_t held = MachineClock();
  EXPECT_GT(held, 0u);
  usleep(30000);
  EXPECT_EQ(MachineClock(), held);
  const uint64_t resumed_ns = CurrentHost().MonotonicNanos();
  machine::Control(machine::ViewerControl::Pause);
  const uint64_t after = MachineClock();
  const uint64_t since_ns = CurrentHost().MonotonicNanos() - resumed_ns;
  EXPECT_GE(after, held);
  EXPECT_LE(after - held, since_ns * kPitHz / 1000000000 + 1);
  ResetMachineForTest();
}

}  // namespace
