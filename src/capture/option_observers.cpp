// --record and --stats as frame observers.
#include <cstdio>
#include <new>
#include <string>

#include "capture/capture.h"
#include "capture/frame_stats.h"
#include "capture/gif_recorder.h"
#include "pc/frame_observer.h"
#include "pc/machine.h"

namespace {

// Records what the display shows at every refresh in graphics mode, the fades
// included.
class RecordObserver : public FrameObserver {
 public:
  RecordObserver(double refresh_hz, int image_scale) : recorder_(refresh_hz, image_scale) {}

  bool Open(const std::string& path, std::string& error) { return recorder_.Open(path, error); }

  void OnRefresh(const uint8_t* frame, const uint8_t* dac, uint64_t refreshes) override {
    // A long stall (a suspended process) is not replayed refresh by refresh.
    constexpr uint64_t kMostRefreshes = 1000;
    for (uint64_t i = 0; i < refreshes && i < kMostRefreshes && !recorder_.failed(); ++i) {
      recorder_.AddRefresh(frame, dac);
    }
  }

  void OnEnd() override {
    std::string error;
    if (!recorder_.Close(error)) {
      machine::NoteCaptureFailure();
      std::fprintf(stderr, "umbralux: the recording failed: %s\n", error.c_str());
    }
  }

 private:
  GifRecorder recorder_;
};

class StatsObserver : public FrameObserver {
 public:
  bool WantsStages() const override { return true; }
  void OnStage(Stage stage, uint64_t nanoseconds) override { stats_.Mark(stage, nanoseconds); }
  void OnWait(uint64_t nanoseconds) override { stats_.Wait(nanoseconds); }
  void OnFrame(int32_t, const uint8_t*, const uint8_t*, uint64_t nanoseconds) override {
    stats_.EndFrame(nanoseconds);
  }
  void OnEnd() override {
    const std::string report = stats_.Report();
    std::fputs(report.c_str(), stderr);
    if (!report.empty() && report.back() != '\n') std::fputc('\n', stderr);
  }

 private:
  FrameStats stats_;
};

}  // namespace

namespace machine {

namespace {
bool capture_failed = false;
}  // namespace

bool CaptureFailed() { return capture_failed; }
void NoteCaptureFailure() { capture_failed = true; }

std::unique_ptr<FrameObserver> MakeRecordObserver(const std::string& path, double refresh_hz,
                                                  std::string& error, int image_scale) {
  try {
    auto observer = std::make_unique<RecordObserver>(refresh_hz, image_scale);
    if (!observer->Open(path, error)) return nullptr;
    return observer;
  } catch (const std::bad_alloc&) {
    error = "cannot record " + path + ": not enough memory";
    return nullptr;
  }
}

std::unique_ptr<FrameObserver> MakeStatsObserver() { return std::make_unique<StatsObserver>(); }

}  // namespace machine
