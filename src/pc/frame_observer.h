// Per-frame options (--dump, --stages, --stats, --record) watch the frame loop through this
// interface; FrameHook and StageMark call every observer the machine was started
// with (machine::Start) or that was added since.
#pragma once

#include <cstdint>

#include "pc/pc.h"

class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  // Right after frame `frame_count`'s presentation, at `nanoseconds` of the
  // host's monotonic clock: the frame memory and the colour table as they stand.
  virtual void OnFrame(int32_t /*frame_count*/, const uint8_t* /*frame*/,
                       const uint8_t* /*dac*/, uint64_t /*nanoseconds*/) {}
  // True when the observer wants OnStage and OnWait; without such an observer the
  // marks read no clock.
  virtual bool WantsStages() const { return false; }
  // OnStage and OnWait run with the program's fault traps armed, unlike the other
  // calls: they may read the clock and count, but must not compute with reals.
  // The start of drawing stage `stage` (its place among machine::StageNames()),
  // which draws into the 320x200 `buffer` (null: it draws nothing); what it drew is
  // there at the next mark, or at OnFrame for the frame's last stage.
  virtual void OnStage(int /*stage*/, const uint8_t* /*buffer*/, uint64_t /*nanoseconds*/) {}
  // A wait for the next retrace begins (it ends at the next stage mark).
  virtual void OnWait(uint64_t /*nanoseconds*/) {}
  // A retrace has just begun in graphics mode: the display shows the frame memory
  // through the colour table, for `refreshes` refreshes (more than 1 when the
  // program missed some; 1 when unthrottled).
  virtual void OnRefresh(const uint8_t* /*frame*/, const uint8_t* /*dac*/,
                         uint64_t /*refreshes*/) {}
  // The program is ending: the exit chain has run and the presenter has given the
  // terminal back.
  virtual void OnEnd() {}
};
