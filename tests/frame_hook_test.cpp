// The frame hook and the stage marks: what the frame observers see.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using FrameHookTest = MachineTest;

// Logs each callback as one string in events and its time in times, so the same index in both
// vectors describes the same call.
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
  void OnStage(int stage, const uint8_t* buffer, uint64_t ns) override {
    // Only the address is compared, so a mark with a null buffer logs just its stage number.
    events.push_back("stage " + std::to_string(stage) + (buffer == FrameMemory() ? " frame memory" : ""));
    times.push_back(ns);
  }
  void OnWait(uint64_t ns) override {
    events.push_back("wait");
    times.push_back(ns);
  }
};

TEST_F(FrameHookTest, ObserversSeeFramesAndOnlyStageWatchersSeeMarks) {
  auto timing = std::make_unique<RecordingObserver>(true);
  auto frames = std::make_unique<RecordingObserver>(false);
  // Raw pointers are taken before the moves below empty the unique_ptrs; the observers must
  // outlive the last expectation, which reads through them.
  RecordingObserver* t = timing.get();
  RecordingObserver* f = frames.get();
  machine::AddFrameObserver(std::move(timing));
  machine::AddFrameObserver(std::move(frames));
  // The value comes back in the frame event as "pixel 7", showing that the observer was handed
  // this frame's contents.
  FrameMemory()[0] = 7;
  StageMark(0, nullptr);
  StageMark(4, nullptr);
  AwaitRetraceStart();
  StageMark(6, FrameMemory());
  FrameHook(1);
  EXPECT_EQ(t->events, (std::vector<std::string>{"stage 0", "stage 4", "wait", "stage 6 frame memory", "frame 1 pixel 7"}));
  // Equal neighbouring times pass too; only a time that runs backwards fails.
  EXPECT_TRUE(std::is_sorted(t->times.begin(), t->times.end()));
  // With stages false, the wait is withheld as well as the marks.
  EXPECT_EQ(f->events, (std::vector<std::string>{"frame 1 pixel 7"}));
}

TEST_F(FrameHookTest, WithoutOptionsTheFrameHookDoesNothingNoticeable) {
  // A nonzero fill, so that a cleared first pixel would show below.
  std::memset(FrameMemory(), 3, kScreenBytes);
  for (int32_t f = 1; f <= 5; ++f) FrameHook(f);
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ConsoleCapture(), "");
  EXPECT_EQ(MachineClock(), 0u);
  EXPECT_EQ(FrameMemory()[0], 3);
  for (const int stage : {0, 4, 6}) StageMark(stage, FrameMemory());
}

}  // namespace
