// --stats: how long each drawing stage of a frame takes.
//
// The frame loop marks the start of each stage (StageMark, by its number among the
// program's stages) and the end of each frame (FrameHook); the PC passes those
// moments here as nanoseconds of one monotonic clock. A stage lasts from its mark to the next mark, whatever stage
// that is:
//  - a stage marked more than once in a frame (the light marker, before and after
//    the sphere) counts the sum of its stretches;
//  - the presentation lasts from the Present mark to the next frame's first mark, so
//    it includes the frame hook's own work (dumps, recording) and the keyboard poll;
//    the last frame's ends with its frame hook;
//  - the retrace wait counts in no stage when the PC says where it begins
//    (Wait): it lasts until the next mark. Without that, it counts in the stage
//    marked before the wait (in the demo the second light-marker stretch).
// Each stage keeps a histogram of its per-frame times with fixed buckets, so memory
// does not grow with the length of the run; the reported medians and 99th
// percentiles are exact to within 1% (exact below 128 ns).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <span>

// Counts of values in logarithmic buckets: exact up to 127, then 64 buckets per
// power of two.
class DurationHistogram {
 public:
  void Add(uint64_t value);
  uint64_t count() const { return count_; }
  // The value at percentile `percent` (0 < percent <= 100) by nearest rank: the
  // smallest recorded value such that `percent`% of the values are at most it, to
  // within its bucket (and never outside the smallest and largest value added).
  // 0 when empty.
  uint64_t Percentile(double percent) const;

 private:
  static constexpr int kExactBits = 7;
  static constexpr int kBuckets = (1 << kExactBits) + (64 - kExactBits) * (1 << (kExactBits - 1));
  static int BucketOf(uint64_t value);
  static uint64_t LowestOf(int bucket);
  static uint64_t WidthOf(int bucket);

  std::array<uint64_t, kBuckets> counts_{};
  uint64_t count_ = 0;
  uint64_t min_ = UINT64_MAX;
  uint64_t max_ = 0;
};

class FrameStats {
 public:
  // The most stages a program may have; marks of others are left out.
  static constexpr int kStages = 12;

  void Mark(int stage, uint64_t nanoseconds);
  // A wait for the display begins; it ends at the next mark and counts in no stage.
  void Wait(uint64_t nanoseconds);
  // The frame hook: frame complete (its presentation goes on until the next mark).
  void EndFrame(uint64_t nanoseconds);

  uint64_t frames() const { return frames_; }
  // Per-frame time of `stage` at `percent`, in nanoseconds, over the frames in which
  // the stage was marked. The last frame counts once the run is over (EndRun).
  uint64_t StagePercentile(int stage, double percent) const;
  uint64_t WaitPercentile(double percent) const { return wait_.Percentile(percent); }

  // The run is over: the last presentation ends with the last frame hook, and the
  // last frame counts.
  void EndRun();
  // The report: frames, frames per second of wall time (first mark to last frame
  // hook), and the median and 99th percentile in microseconds of each stage named
  // in `stages` (in that order), of "all" (the stages of a frame together) and,
  // when waits were marked, of "wait".
  std::string Report(std::span<const char* const> stages) const;

 private:
  enum class Open { Nothing, Stage, Waiting };
  void CloseStretch(uint64_t nanoseconds);
  void CommitFrame();

  Open open_ = Open::Nothing;
  int open_stage_ = 0;
  uint64_t open_since_ = 0;
  bool frame_done_ = false;  // EndFrame seen, the presentation still running

  std::array<uint64_t, kStages> frame_time_{};
  std::array<bool, kStages> frame_marked_{};
  uint64_t frame_wait_ = 0;
  bool frame_waited_ = false;

  std::array<DurationHistogram, kStages> stages_;
  DurationHistogram busy_;  // all stages of a frame together
  DurationHistogram wait_;

  uint64_t frames_ = 0;
  bool started_ = false;
  uint64_t first_mark_ = 0;
  uint64_t last_end_ = 0;
};

