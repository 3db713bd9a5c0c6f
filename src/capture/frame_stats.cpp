// Per-stage frame times for --stats.
#include "capture/frame_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

// Histogram -------------------------------------------------------------------

int DurationHistogram::BucketOf(uint64_t value) {
  constexpr uint64_t exact = uint64_t{1} << kExactBits;
  if (value < exact) return static_cast<int>(value);
  // The top seven bits of the value choose the bucket within its power of two.
  const int shift = std::bit_width(value) - kExactBits;
  const uint64_t top = value >> shift;  // 64..127
  // Buckets from 128 up come in groups of 64, one group per power of two. For 1000, bit_width is
  // 10, shift 3 and top 125, so the bucket is 128 + 2 * 64 + 61 = 317.
  return static_cast<int>(exact + (shift - 1) * (exact / 2) + (top - exact / 2));
}

// Inverse of BucketOf for a bucket's smallest value: 317 gives k = 189, shift 3 and top 125, so
// 125 << 3 = 1000.
uint64_t DurationHistogram::LowestOf(int bucket) {
  constexpr int exact = 1 << kExactBits;
  if (bucket < exact) return static_cast<uint64_t>(bucket);
  const int k = bucket - exact;
  const int shift = k / (exact / 2) + 1;
  const uint64_t top = static_cast<uint64_t>(k % (exact / 2) + exact / 2);
  return top << shift;
}

// Width doubles with each group, so a bucket spans at most 1/64 of its lowest value; bucket 317
// holds 1000 to 1007.
uint64_t DurationHistogram::WidthOf(int bucket) {
  constexpr int exact = 1 << kExactBits;
  if (bucket < exact) return 1;
  return uint64_t{1} << ((bucket - exact) / (exact / 2) + 1);
}

void DurationHistogram::Add(uint64_t value) {
  ++counts_[BucketOf(value)];
  ++count_;
  min_ = std::min(min_, value);
  max_ = std::max(max_, value);
}

uint64_t DurationHistogram::Percentile(double percent) const {
  if (count_ == 0) return 0;
  // Nearest rank; percent * count is exact for any count a run can reach.
  const double wanted = std::ceil(percent * static_cast<double>(count_) / 100.0);
  // The clamp keeps the rank within 1..count_ whatever percent is given; the median of 5 values
  // has rank 3.
  const uint64_t rank = std::clamp<uint64_t>(wanted < 1.0 ? 1 : static_cast<uint64_t>(wanted), 1, count_);
  uint64_t seen = 0;
  for (int b = 0; b < kBuckets; ++b) {
    seen += counts_[b];
    if (seen >= rank) {
      const uint64_t middle = LowestOf(b) + (WidthOf(b) - 1) / 2;
      // The middle may lie outside what was recorded: a lone 1007 has middle 1003, and the clamp
      // returns 1007.
      return std::clamp(middle, min_, max_);
    }
  }
  return max_;
}

// Frame stats -------------------------------------------------------------------

void FrameStats::CloseStretch(uint64_t nanoseconds) {
  // A clock never runs backwards; a stretch that seems to is taken as empty.
  const uint64_t length = nanoseconds > open_since_ ? nanoseconds - open_since_ : 0;
  if (open_ == Open::Stage) {
    // Added, not assigned, since a stage may be marked several times in one frame.
    frame_time_[open_stage_] += length;
    frame_marked_[open_stage_] = true;
  } else if (open_ == Open::Waiting) {
    frame_wait_ += length;
    frame_waited_ = true;
  }
  // Closing again before a new stretch opens then adds nothing.
  open_ = Open::Nothing;
}

void FrameStats::CommitFrame() {
  uint64_t busy = 0;
  bool any = false;
  for (int s = 0; s < kStages; ++s) {
    // A stage that did not run gives no sample; a zero would pull its percentiles down.
    if (!frame_marked_[s]) continue;
    stages_[s].Add(frame_time_[s]);
    busy += frame_time_[s];
    any = true;
  }
  if (any) busy_.Add(busy);
  if (frame_waited_) wait_.Add(frame_wait_);
  frame_time_.fill(0);
  frame_marked_.fill(false);
  frame_wait_ = 0;
  frame_waited_ = false;
  frame_done_ = false;
}

void FrameStats::Mark(int stage, uint64_t nanoseconds) {
  if (stage < 0 || stage >= kStages) return;
  // Closed before the commit, because the time up to this mark still belongs to the frame that has
  // ended.
  CloseStretch(nanoseconds);
  if (frame_done_) CommitFrame();  // the first mark of the next frame
  if (!started_) {
    started_ = true;
    first_mark_ = nanoseconds;
  }
  open_ = Open::Stage;
  open_stage_ = stage;
  open_since_ = nanoseconds;
}

void FrameStats::Wait(uint64_t nanoseconds) {
  CloseStretch(nanoseconds);
  open_ = Open::Waiting;
  open_since_ = nanoseconds;
}

void FrameStats::EndFrame(uint64_t nanoseconds) {
  ++frames_;
  last_end_ = nanoseconds;
  // The open stretch runs on and the commit is left to the next Mark or EndRun, so a wait after
  // the frame's end counts towards that frame.
  frame_done_ = true;
  if (!started_) {
    started_ = true;
    first_mark_ = nanoseconds;
  }
}

uint64_t FrameStats::StagePercentile(int stage, double percent) const {
  if (stage < 0 || stage >= kStages) return 0;
  return stages_[stage].Percentile(percent);
}

void FrameStats::EndRun() {
  if (!frame_done_) return;
  // No later mark bounds the last frame, so its open stretch ends at the frame's end; one opened
  // after that counts as empty.
  CloseStretch(last_end_);
  CommitFrame();
}

// Percentiles cover committed frames, while frames_ also counts one still pending, so EndRun comes
// first.
std::string FrameStats::Report(std::span<const char* const> stages) const {
  std::string text;
  char line[160];
  const double seconds = static_cast<double>(last_end_ - first_mark_) / 1e9;
  // Until a frame has ended, last_end_ holds no end time and the difference means nothing; a zero
  // span would divide by zero.
  if (frames_ > 0 && seconds > 0) {
    std::snprintf(line, sizeof line, "frames: %llu, %.1f frames per second (%.2f s)\n",
                  static_cast<unsigned long long>(frames_), static_cast<double>(frames_) / seconds,
                  seconds);
  } else {
    std::snprintf(line, sizeof line, "frames: %llu\n", static_cast<unsigned long long>(frames_));
  }
  text += line;
  std::snprintf(line, sizeof line, "%-10s %12s %12s\n", "stage", "median us", "p99 us");
  text += line;
  auto row = [&](const char* name, const DurationHistogram& h) {
    // Percentile returns 0 for an empty histogram, which would read as a measured time.
    if (h.count() == 0) {
      std::snprintf(line, sizeof line, "%-10s %12s %12s\n", name, "-", "-");
    } else {
      std::snprintf(line, sizeof line, "%-10s %12.1f %12.1f\n", name,
                    static_cast<double>(h.Percentile(50)) / 1e3,
                    static_cast<double>(h.Percentile(99)) / 1e3);
    }
    text += line;
  };
  for (std::size_t s = 0; s < stages.size() && s < kStages; ++s) row(stages[s], stages_[s]);
  row("all", busy_);
  if (wait_.count() > 0) row("wait", wait_);
  return text;
}
