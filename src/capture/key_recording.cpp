#include "capture/key_recording.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "capture/screenshot.h"
#include "capture/shown_text.h"
#include "pc/machine.h"

namespace {

constexpr char kPrefix[] = "umbralux: ";

// A path as the user can find it again from anywhere: absolute.
std::string Findable(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

KeyRecording::KeyRecording(const RecordingFormat& format, const RecordSettings& settings, std::string directory)
    : format_(format), settings_(settings), directory_(std::move(directory)) {}

std::string KeyRecording::Toggle(const uint8_t* frame, const uint8_t* dac) {
  if (ended_) return {};
  std::string line;
  if (recording_ != nullptr) {
    line = Stop();
  } else {
    std::string error;
    std::string path = ClaimNumberedName(directory_, format_.extension, next_number_, error);
    if (!path.empty()) {
      recording_ = MakeRecordObserver(path, settings_, error);
      if (recording_ == nullptr) ::unlink(path.c_str());
    }
    if (recording_ == nullptr) {
      machine::NoteCaptureFailure();
      line = kPrefix + error + "; nothing is recorded";
    } else {
      path_ = std::move(path);
      running_ = std::filesystem::path(path_).filename().string();
      // The refresh the key came in is the recording's first.
      recording_->OnRefresh(frame, dac, 1);
      line = kPrefix + ("recording " + Shown(running_));
    }
  }
  if (!report_.empty()) report_ += '\n';
  report_ += line;
  return line;
}

// Finishes the running recording, as any recording is finished at the program's
// end; a failure is said (and noted) by the recording itself.
std::string KeyRecording::Stop() {
  const bool failed_before = machine::CaptureFailed();
  std::unique_ptr<FrameObserver> recording = std::move(recording_);
  recording->OnEnd();
  recording.reset();
  running_.clear();
  const std::string path = std::move(path_);
  if (machine::CaptureFailed() && !failed_before) return kPrefix + ("recording " + Shown(Findable(path)) + " failed");
  saved_.push_back(path);
  return kPrefix + ("recording saved as " + Shown(Findable(path)));
}

void KeyRecording::OnRefresh(const uint8_t* frame, const uint8_t* dac, uint64_t refreshes) {
  if (recording_ != nullptr) recording_->OnRefresh(frame, dac, refreshes);
}

void KeyRecording::OnEnd() {
  if (ended_) return;
  ended_ = true;
  if (recording_ == nullptr) return;
  const std::string line = Stop();
  std::fprintf(stderr, "%s\n", line.c_str());
}
