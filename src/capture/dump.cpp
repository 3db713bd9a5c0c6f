// --dump=DIR: every presented frame as DIR/frame-NNNNNN.png.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "capture/capture.h"
#include "pc/frame_observer.h"
#include "pc/machine.h"

namespace {

int Digits(uint64_t n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

class DumpObserver : public FrameObserver {
 public:
  DumpObserver(std::string directory, int64_t frames) : directory_(std::move(directory)), frames_(frames) {
    // Made before the demo starts, so that a path that cannot be a folder is said
    // at once; files left by a run that was killed go.
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) {
      Stop("cannot create the directory " + directory_ + ": " + error.message());
      return;
    }
    RemoveStaleTemporaries(directory_);
  }

  void OnFrame(int32_t, const uint8_t* frame, const uint8_t* dac, uint64_t) override {
    if (stopped_) return;
    try {
      // The frame's number never wraps, and the names are as wide as the last
      // frame's of a run with --frames, so that they sort in order.
      const uint64_t number = machine::FrameNumber();
      if (width_ == 0) width_ = frames_ > 0 ? Digits(number + static_cast<uint64_t>(frames_) - 1) : 6;
      if (width_ < 6) width_ = 6;
      char name[48];
      std::snprintf(name, sizeof name, "/frame-%0*" PRIu64 ".png", width_, number);
      const std::string path = directory_ + name;
      std::string reason;
      if (!WriteIndexedPng(path, frame, dac, &reason)) Stop("cannot write " + path + ": " + reason);
    } catch (const std::bad_alloc&) {
      Stop("cannot write the frames in " + directory_ + ": not enough memory");
    }
  }

  void OnEnd() override {
    if (!deferred_.empty()) std::fputs(deferred_.c_str(), stderr);
  }

 private:
  void Stop(const std::string& problem) {
    stopped_ = true;
    machine::NoteCaptureFailure();
    const std::string line = "umbralux: " + problem + "; no further frames are dumped\n";
    // A presenter owns the terminal now; the message waits until it has given it back.
    if (machine::CurrentPresenter() != nullptr) {
      deferred_ = line;
    } else {
      std::fputs(line.c_str(), stderr);
    }
  }

  std::string directory_;
  int64_t frames_;
  int width_ = 0;  // digits of the frame numbers, set at the first frame
  bool stopped_ = false;
  std::string deferred_;
};

}  // namespace

std::unique_ptr<FrameObserver> MakeDumpObserver(const std::string& directory, int64_t frames) {
  return std::make_unique<DumpObserver>(directory, frames);
}
