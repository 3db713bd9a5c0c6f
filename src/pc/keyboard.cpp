// The keyboard queue, the frame hook and the stage marks.
//
// --frames=N makes Esc the key read in frame N: the hook remembers the last frame
// count f, and while f + 1 == N an Esc waits ahead of the queue until it is read.
#include <deque>
#include <optional>
#include <vector>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/machine_state.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kEsc = 27;

std::deque<uint8_t> keys;
std::optional<int64_t> frames_limit;
int64_t last_frame = 0;
bool esc_taken = false;  // the Esc of --frames has been read

std::vector<std::unique_ptr<FrameObserver>> observers;
bool stage_clock_wanted = false;

uint64_t MonotonicNanos() { return CurrentHost().MonotonicNanos(); }

bool EscDue() { return frames_limit && !esc_taken && last_frame + 1 == *frames_limit; }

}  // namespace

bool KeyPressed() { return EscDue() || !keys.empty(); }

uint8_t ReadKey() {
  if (EscDue()) {
    esc_taken = true;
    return kEsc;
  }
  if (keys.empty()) return 0;
  const uint8_t code = keys.front();
  keys.pop_front();
  return code;
}

void PushKey(uint8_t code) { keys.push_back(code); }

void SetFramesLimitForTest(int64_t frames) {
  frames_limit = frames;
  esc_taken = false;
}

void FrameHook(int32_t frame_count) {
  last_frame = frame_count;
  if (observers.empty()) return;
  const uint64_t ns = MonotonicNanos();
  RealFaultsMasked masked;
  for (auto& observer : observers) observer->OnFrame(frame_count, FrameMemory(), DacTable(), ns);
}

void StageMark(Stage stage) {
  if (!stage_clock_wanted) return;
  const uint64_t ns = MonotonicNanos();
  RealFaultsMasked masked;
  for (auto& observer : observers) {
    if (observer->WantsStages()) observer->OnStage(stage, ns);
  }
}

namespace machine {

void ResetKeyboard() { keys.clear(); }

void ResetFrames() {
  frames_limit.reset();
  last_frame = 0;
  esc_taken = false;
  observers.clear();
  stage_clock_wanted = false;
}

void SetFramesLimit(std::optional<int64_t> frames) {
  frames_limit = frames;
  esc_taken = false;
}

void AddFrameObserver(std::unique_ptr<FrameObserver> observer) {
  stage_clock_wanted = stage_clock_wanted || observer->WantsStages();
  observers.push_back(std::move(observer));
}

void NoteRetraceWait() {
  if (!stage_clock_wanted) return;
  const uint64_t ns = MonotonicNanos();
  RealFaultsMasked masked;
  for (auto& observer : observers) {
    if (observer->WantsStages()) observer->OnWait(ns);
  }
}

void NoteRefresh(uint64_t refreshes) {
  if (observers.empty()) return;
  RealFaultsMasked masked;
  for (auto& observer : observers) observer->OnRefresh(FrameMemory(), DacTable(), refreshes);
}

void EndFrameObservers() {
  RealFaultsMasked masked;
  for (auto& observer : observers) observer->OnEnd();
}

}  // namespace machine
