// The frame hook, the frames it has seen, the stage marks and the frame observers they
// feed.
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

machine::Machine& pc = machine::state;

}  // namespace

void FrameHook(int32_t frame_count) {
  machine::Frames& frames = pc.frames;
  // The count steps by one each frame, so its steps modulo 2^32 unwrap it.
  frames.frame_number = frames.frames_run == 0
                            ? static_cast<uint32_t>(frame_count)
                            : frames.frame_number + (static_cast<uint32_t>(frame_count) -
                                                     static_cast<uint32_t>(frames.last_frame));
  frames.last_frame = frame_count;
  ++frames.frames_run;
  pc.viewer.frame_count = frame_count;
  if (pc.observers.empty()) return;
  const uint64_t ns = machine::MonotonicNanos();
  RealFaultsMasked masked;
  for (auto& observer : pc.observers) observer->OnFrame(frame_count, FrameMemory(), DacTable(), ns);
}

void SetFramesRunForTest(uint64_t frames, int32_t last) {
  pc.frames.frames_run = frames;
  pc.frames.last_frame = last;
  pc.frames.frame_number = frames;
}

// The stage marks come several times a frame, in the middle of the program's real
// arithmetic, so they leave its fault traps as they are (masking and arming them again
// costs more than the marks themselves); their observers compute with no reals.
void NameStages(std::span<const char* const> names) { pc.stage_names = names; }

void StageMark(int stage, const uint8_t* buffer) {
  if (!pc.stage_clock_wanted) return;
  const uint64_t ns = machine::MonotonicNanos();
  for (auto& observer : pc.observers) {
    if (observer->WantsStages()) observer->OnStage(stage, buffer, ns);
  }
}

namespace machine {

uint64_t FramesRun() { return pc.frames.frames_run; }
uint64_t FrameNumber() { return pc.frames.frame_number; }

void AddFrameObserver(std::unique_ptr<FrameObserver> observer) {
  pc.stage_clock_wanted = pc.stage_clock_wanted || observer->WantsStages();
  pc.observers.push_back(std::move(observer));
}

std::span<const char* const> StageNames() { return pc.stage_names; }

bool CaptureFailed() { return pc.capture_failed; }
void NoteCaptureFailure() { pc.capture_failed = true; }

void NoteRetraceWait() {
  if (!pc.stage_clock_wanted) return;
  const uint64_t ns = MonotonicNanos();
  for (auto& observer : pc.observers) {
    if (observer->WantsStages()) observer->OnWait(ns);
  }
}

void NoteRefresh(uint64_t refreshes) {
  if (pc.observers.empty()) return;
  RealFaultsMasked masked;
  for (auto& observer : pc.observers) observer->OnRefresh(FrameMemory(), DacTable(), refreshes);
}

void EndFrameObservers() {
  RealFaultsMasked masked;
  for (auto& observer : pc.observers) observer->OnEnd();
}

}  // namespace machine
