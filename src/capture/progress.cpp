// The progress line of long headless work (--dump, --record): frames done, of how
// many, frames a second and the time left, on standard error when it is a terminal.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "capture/capture.h"
#include "pc/frame_observer.h"
#include "pc/machine.h"

namespace {

constexpr uint64_t kEveryNanos = 250'000'000;  // four times a second

class ProgressObserver : public FrameObserver {
 public:
  explicit ProgressObserver(int64_t frames) : frames_(frames) {}

  void OnFrame(int32_t, const uint8_t*, const uint8_t*, uint64_t nanoseconds) override {
    // A presenter shows the run itself, and owns the terminal.
    if (machine::CurrentPresenter() != nullptr) return;
    if (done_++ == 0) {
      start_ = nanoseconds;
      last_ = nanoseconds;
      return;
    }
    if (nanoseconds - last_ < kEveryNanos) return;
    last_ = nanoseconds;
    const double seconds = static_cast<double>(nanoseconds - start_) / 1e9;
    const double rate = seconds > 0 ? static_cast<double>(done_ - 1) / seconds : 0;
    char line[160];
    int n = std::snprintf(line, sizeof line, "\rumbralux: frame %" PRIu64, done_);
    if (frames_ > 0) n += std::snprintf(line + n, sizeof line - n, " of %" PRId64, frames_);
    n += std::snprintf(line + n, sizeof line - n, ", %.0f frames a second", rate);
    if (frames_ > 0 && rate > 0) {
      const double left = static_cast<double>(frames_ - static_cast<int64_t>(done_)) / rate;
      const auto whole = static_cast<long long>(left + 0.5);
      if (whole >= 60) {
        n += std::snprintf(line + n, sizeof line - n, ", %lld min %02lld s left", whole / 60, whole % 60);
      } else {
        n += std::snprintf(line + n, sizeof line - n, ", %lld s left", whole);
      }
    }
    std::snprintf(line + n, sizeof line - n, "\x1b[K");
    std::fputs(line, stderr);
    std::fflush(stderr);
    shown_ = true;
  }

  // Cleared before the other observers end (this one is the first), so that what
  // they say stands on a line of its own.
  void OnEnd() override {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  const int64_t frames_;
  uint64_t done_ = 0;
  uint64_t start_ = 0;
  uint64_t last_ = 0;
  bool shown_ = false;
};

}  // namespace

std::unique_ptr<FrameObserver> MakeProgressObserver(int64_t frames) {
  if (isatty(STDERR_FILENO) != 1) return nullptr;
  return std::make_unique<ProgressObserver>(frames);
}
