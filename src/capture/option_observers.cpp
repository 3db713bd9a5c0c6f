// --record and --stats as frame observers.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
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
class RecordObserver : public FrameObserver {
 public:
  explicit RecordObserver(std::unique_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}
  ~RecordObserver() override {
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
    ended_ = true;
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
      machine::NoteCaptureFailure();
      std::fprintf(stderr, "umbralux: the recording failed: %s\n", error.c_str());
    }
  }

 private:
  // About a third of a second at 70 Hz, 2 MB.
  static constexpr int kSlots = 24;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<RecordingQueue> queue_;
  std::string path_;
  bool recorded_ = false;  // a refresh was handed on
  bool ended_ = false;
  bool streams_ = false;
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

std::unique_ptr<FrameObserver> MakeRecordObserver(const std::string& path, const RecordSettings& settings,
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

std::unique_ptr<FrameObserver> MakeStreamRecordObserver(const RecordingFormat& format, int fd,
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
