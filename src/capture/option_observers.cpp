// --record and --stats as frame observers.
#include <fenv.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "capture/apng_recorder.h"
#include "capture/capture.h"
#include "capture/formats.h"
#include "capture/frame_stats.h"
#include "capture/gif_recorder.h"
#include "capture/recorder.h"
#include "capture/recording_queue.h"
#include "capture/shown_text.h"
#include "capture/video_recorder.h"
#include "pc/frame_observer.h"
#include "pc/machine.h"

namespace {

// The line of each video option that `format` has no use for, on standard error.
void SayUnused(const RecordingFormat& format, const RecordSettings& settings) {
  if (settings.video_quality >= 0 && format.default_quality < 0) {
    std::fprintf(stderr, "umbralux: --video-quality applies to %s recordings only; ignored\n",
                 BuiltInExtensions(FormatsWith::Quality, " and ").c_str());
  }
  if (settings.output_fps > 0 && format.recorder == RecorderKind::Gif) {
    std::string name(format.name);  // "a GIF"
    for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    std::fprintf(stderr, "umbralux: --record-fps applies to video recordings only; ignored for a %s\n",
                 name.c_str());
  }
}

// Records what the display shows at every refresh in graphics mode, the fades
// included. The recorder runs on the queue's thread, so that encoding never holds
// up a paced run. A recording whose run never ended (its start failed after the
// file was made) or that holds no refresh leaves no file.
class RecordObserver : public Recording {
 public:
  explicit RecordObserver(std::unique_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}
  ~RecordObserver() override {
    if (finisher_.joinable()) finisher_.join();
    if (ended_) return;
    if (queue_ != nullptr) queue_->Stop();
    queue_.reset();
    recorder_->Abandon();
  }
  RecordObserver(const RecordObserver&) = delete;
  RecordObserver& operator=(const RecordObserver&) = delete;

  // Into standard output's pipe, `fd`, instead of a file (see Recorder::WriteToStream).
  void WriteToStream(int fd, const RecordingFormat& format) {
    recorder_->WriteToStream(fd, format);
    streams_ = true;
  }

  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    // The queue's buffers and thread before the file, so that a start that fails
    // for want of them has made nothing.
    queue_ = std::make_unique<RecordingQueue>(
        [this](const uint8_t* frame, const uint8_t* dac) {
          recorder_->AddRefresh(frame, dac);
          if (recorder_->failed()) queue_->Stop();
        },
        kSlots);
    return recorder_->Open(path, error);
  }

  void OnRefresh(const uint8_t* frame, const uint8_t* dac, uint64_t refreshes) override {
    // A long stall (a suspended process) is not replayed refresh by refresh.
    constexpr uint64_t kMostRefreshes = 1000;
    queue_->Push(frame, dac, refreshes < kMostRefreshes ? refreshes : kMostRefreshes);
    recorded_ = true;
  }

  void OnEnd() override {
    if (!ended_) {
      ended_ = true;
      Conclude();
      finished_.store(true, std::memory_order_release);
    } else if (finisher_.joinable()) {
      finisher_.join();
    }
    if (!failure_.empty() && !owner_says_failure_) machine::NoteCaptureFailure();
  }

  void FinishAside() override {
    if (ended_) return;
    ended_ = true;
    try {
      finisher_ = std::thread([this] {
        // The encoder computes with reals of its own (see RecordingQueue::Run).
#if defined(__GLIBC__)
        fedisableexcept(FE_ALL_EXCEPT);
#endif
        Conclude();
        finished_.store(true, std::memory_order_release);
      });
    } catch (const std::system_error&) {
      // No thread to spare: finished here, as at the end.
      Conclude();
      finished_.store(true, std::memory_order_release);
    }
  }

  bool Finished() const override { return finished_.load(std::memory_order_acquire); }
  const std::string& failure() const override { return failure_; }
  void LeaveFailureToOwner() override { owner_says_failure_ = true; }

 private:
  // The queue emptied and the file finished, or removed when it holds nothing;
  // what failed is kept in failure_ (and said here unless the owner says it).
  void Conclude() {
    queue_->Finish();
    if (!recorded_) {
      // Ended before the picture came up (a stop at once, a failed start-up check):
      // a file of no frames would only be a broken video.
      recorder_->Abandon();
      std::fprintf(stderr, "umbralux: the run ended before its first refresh in graphics mode, so nothing was recorded%s\n",
                   streams_ ? "" : ("; " + Shown(path_) + " is removed").c_str());
      return;
    }
    std::string error;
    if (!recorder_->Close(error)) {
      failure_ = error.empty() ? "the file could not be finished" : error;
      if (!owner_says_failure_) std::fprintf(stderr, "umbralux: the recording failed: %s\n", failure_.c_str());
    }
  }

  // About a third of a second at 70 Hz, 2 MB.
  static constexpr int kSlots = 24;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<RecordingQueue> queue_;
  std::string path_;
  bool recorded_ = false;  // a refresh was handed on
  bool ended_ = false;     // finishing has begun
  bool streams_ = false;
  bool owner_says_failure_ = false;
  std::string failure_;
  std::atomic<bool> finished_{false};
  std::thread finisher_;  // FinishAside's
};

class StatsObserver : public FrameObserver {
 public:
  bool WantsStages() const override { return true; }
  void OnStage(int stage, const uint8_t*, uint64_t nanoseconds) override { stats_.Mark(stage, nanoseconds); }
  void OnWait(uint64_t nanoseconds) override { stats_.Wait(nanoseconds); }
  void OnFrame(int32_t, const uint8_t*, const uint8_t*, uint64_t nanoseconds) override {
    stats_.EndFrame(nanoseconds);
  }
  void OnEnd() override {
    stats_.EndRun();
    const std::string report = stats_.Report(machine::StageNames());
    std::fputs(report.c_str(), stderr);
    if (!report.empty() && report.back() != '\n') std::fputc('\n', stderr);
  }

 private:
  FrameStats stats_;
};

}  // namespace

std::unique_ptr<Recorder> MakeRecorder(const RecordingFormat& format, const RecordSettings& settings) {
  if (format.recorder == RecorderKind::Apng) {
    ApngRecorder::Settings apng;
    apng.refresh_hz = settings.refresh_hz;
    apng.image_scale = settings.image_scale;
    apng.output_fps = settings.output_fps;
    return std::make_unique<ApngRecorder>(apng);
  }
  if (format.recorder == RecorderKind::Video) {
    VideoRecorder::Settings video;
    video.refresh_hz = settings.refresh_hz;
    video.image_scale = settings.image_scale;
    video.output_fps = settings.output_fps;
    video.quality = settings.video_quality;
    return std::make_unique<VideoRecorder>(video);
  }
  return std::make_unique<GifRecorder>(settings.refresh_hz, settings.image_scale);
}

std::unique_ptr<Recording> MakeRecordObserver(const std::string& path, const RecordSettings& settings,
                                              std::string& error) {
  const RecordingFormat* format = RecordingFormatOf(path);
  if (format == nullptr || !format->built_in) {
    error = "cannot record " + Shown(path) + ": " +
            (format != nullptr ? LackedFormatMessage(*format)
                               : "not a file name ending in " + BuiltInExtensions());
    return nullptr;
  }
  SayUnused(*format, settings);
  try {
    auto observer = std::make_unique<RecordObserver>(MakeRecorder(*format, settings));
    if (!observer->Open(path, error)) return nullptr;
    return observer;
  } catch (const std::bad_alloc&) {
    error = "cannot record " + Shown(path) + ": not enough memory";
    return nullptr;
  }
}

std::unique_ptr<Recording> MakeStreamRecordObserver(const RecordingFormat& format, int fd,
                                                    const RecordSettings& settings, std::string& error) {
  const std::string name = "standard output";
  if (!format.built_in) {
    error = "cannot record to " + name + ": " + LackedFormatMessage(format);
    close(fd);
    return nullptr;
  }
  SayUnused(format, settings);
  try {
    auto observer = std::make_unique<RecordObserver>(MakeRecorder(format, settings));
    observer->WriteToStream(fd, format);
    if (!observer->Open(name, error)) {
      close(fd);  // a recorder that did not open leaves it to its caller
      return nullptr;
    }
    return observer;
  } catch (const std::bad_alloc&) {
    error = "cannot record to " + name + ": not enough memory";
    close(fd);
    return nullptr;
  }
}

std::unique_ptr<FrameObserver> MakeStatsObserver() { return std::make_unique<StatsObserver>(); }
