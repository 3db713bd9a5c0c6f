// --dump=DIR: every presented frame as DIR/frame-NNNNNN.png.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "capture/capture.h"
#include "pc/frame_observer.h"
#include "pc/machine.h"

namespace {

class DumpObserver : public FrameObserver {
 public:
  explicit DumpObserver(std::string directory) : directory_(std::move(directory)) {}

  void OnFrame(int32_t frame_count, const uint8_t* frame, const uint8_t* dac, uint64_t) override {
    if (stopped_) return;
    if (!created_) {
      std::error_code error;
      std::filesystem::create_directories(directory_, error);
      if (error) return Stop("cannot create the directory " + directory_ + ": " + error.message());
      created_ = true;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", static_cast<int>(frame_count));
    const std::string path = directory_ + name;
    if (!WriteIndexedPng(path, frame, dac)) Stop("cannot write " + path);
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
  bool created_ = false;
  bool stopped_ = false;
  std::string deferred_;
};

}  // namespace

namespace machine {

std::unique_ptr<FrameObserver> MakeDumpObserver(const std::string& directory) {
  return std::make_unique<DumpObserver>(directory);
}

}  // namespace machine
