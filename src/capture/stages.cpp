// --stages=DIR: the buffer after each drawing stage of every frame, as a PNG.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "capture/capture.h"
#include "capture/held_line.h"
#include "capture/shown_text.h"
#include "pc/frame_observer.h"
#include "pc/machine.h"

namespace {

// A stage's picture is taken when the stage is over: at the next stage's mark, or,
// for the frame's last stage, at the frame hook. The pictures of a frame are kept
// until then and written with the frame's colour table.
class StagesObserver : public FrameObserver {
 public:
  StagesObserver(std::string directory, int64_t frames) : directory_(std::move(directory)), frames_(frames) {
    // Made before the demo starts, so that a path that cannot be a folder is said
    // at once; files left by a run that was killed go.
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) {
      Stop("cannot create the directory " + Shown(directory_) + ": " + error.message());
      return;
    }
    RemoveStaleTemporaries(directory_);
  }

  bool WantsStages() const override { return !stopped_; }

  void OnStage(int stage, const uint8_t* buffer, uint64_t) override {
    if (stopped_) return;
    TakePicture();
    stage_ = stage;
    buffer_ = buffer;
  }

  void OnFrame(int32_t, const uint8_t*, const uint8_t* dac, uint64_t) override {
    if (stopped_) return;
    TakePicture();
    buffer_ = nullptr;
    const uint64_t number = machine::FrameNumber();
    if (width_ == 0) width_ = FrameNumberDigits(number, frames_);
    const std::span<const char* const> names = machine::StageNames();
    for (int i = 0; i < taken_ && !stopped_; ++i) {
      const Picture& picture = pictures_[static_cast<size_t>(i)];
      const bool named = picture.stage >= 0 && static_cast<size_t>(picture.stage) < names.size();
      const std::string stage = named ? names[static_cast<size_t>(picture.stage)] : "stage" + std::to_string(picture.stage);
      char name[48];
      std::snprintf(name, sizeof name, "/frame-%0*" PRIu64 "-%02d-", width_, number, i + 1);
      const std::string path = directory_ + name + stage + ".png";
      std::string reason;
      if (!WriteIndexedPng(path, picture.pixels.data(), dac, &reason)) Stop("cannot write " + Shown(path) + ": " + reason);
    }
    taken_ = 0;
  }

  void OnEnd() override {
    stop_line_.SayHeld();
  }

 private:
  struct Picture {
    int stage = 0;
    std::vector<uint8_t> pixels;
  };

  // The picture of the stage that has just ended, when it drew into a buffer.
  void TakePicture() {
    if (buffer_ == nullptr) return;
    try {
      // The pictures' room is kept from frame to frame; only the first frame makes it.
      if (static_cast<size_t>(taken_) == pictures_.size()) pictures_.emplace_back().pixels.resize(kScreenBytes);
    } catch (const std::bad_alloc&) {
      Stop("cannot keep the stages' pictures in " + Shown(directory_) + ": not enough memory");
      return;
    }
    Picture& picture = pictures_[static_cast<size_t>(taken_++)];
    picture.stage = stage_;
    std::memcpy(picture.pixels.data(), buffer_, kScreenBytes);
  }

  void Stop(const std::string& problem) {
    stopped_ = true;
    taken_ = 0;
    machine::NoteCaptureFailure();
    stop_line_.Say("umbralux: " + problem + "; no further stages are written\n");
  }

  std::string directory_;
  int64_t frames_;
  int width_ = 0;  // digits of the frame numbers, set at the first frame
  bool stopped_ = false;
  HeldLine stop_line_;
  int stage_ = 0;                     // the stage under way
  const uint8_t* buffer_ = nullptr;   // and the buffer it draws into
  std::vector<Picture> pictures_;     // the frame's pictures so far: taken_ of them
  int taken_ = 0;
};

}  // namespace

std::unique_ptr<FrameObserver> MakeStagesObserver(const std::string& directory, int64_t frames) {
  return std::make_unique<StagesObserver>(directory, frames);
}
