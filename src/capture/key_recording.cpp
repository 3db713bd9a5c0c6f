/*
 * One key press starts a recording and the next stops it, with each refresh in between passed to
 * the running one. A stopped recording moves from recording_ to finishing_, where Collect polls it
 * without blocking until it is done, then turns it into a line and drops it. Lines gather in
 * report_ for the whole run and in untaken_ until somebody takes them; OnEnd waits for what is
 * left and prints the rest.
 */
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
  // With the directory "." and /home/me as working directory, "./umbralux-0003.mp4" becomes
  // "/home/me/umbralux-0003.mp4". If that fails, the path is given as it came.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

// The format is held by reference and must outlive this object; the settings are copied.
KeyRecording::KeyRecording(const RecordingFormat& format, const RecordSettings& settings, std::string directory)
    : format_(format), settings_(settings), directory_(std::move(directory)) {}

std::string KeyRecording::Toggle(const uint8_t* frame, const uint8_t* dac) {
  if (ended_) return {};
  Collect(false);  // lines in the order things happened
  if (recording_ != nullptr) {
    // Finished aside; its line comes when it is done.
    if (finishing_.size() >= kMostFinishing) {
      // This blocks the caller until the oldest is done, and the Collect after it frees its place.
      finishing_.front().recording->OnEnd();
      Collect(false);
    }
    recording_->FinishAside();
    finishing_.push_back({std::move(recording_), std::move(path_)});
    running_.clear();
    Collect(false);
    return {};
  }
  std::string line;
  std::string error;
  std::string path = ClaimNumberedName(directory_, format_.extension, next_number_, error);
  if (!path.empty()) {
    recording_ = MakeRecordObserver(path, settings_, error);
    // The claimed name is given up again, so a failed start leaves no file behind.
    if (recording_ == nullptr) ::unlink(path.c_str());
  }
  if (recording_ == nullptr) {
    machine::NoteCaptureFailure();
    line = kPrefix + error + "; nothing is recorded";
  } else {
    recording_->LeaveFailureToOwner();
    path_ = std::move(path);
    running_ = std::filesystem::path(path_).filename().string();
    // The refresh the key came in is the recording's first.
    recording_->OnRefresh(frame, dac, 1);
    line = kPrefix + ("recording " + Shown(running_));
  }
  if (!report_.empty()) report_ += '\n';
  // Not added to untaken_: the caller already gets this line as the result.
  report_ += line;
  return line;
}

// A recording's own result decides what is said of it: another capture's failure
// earlier in the run has no part in it.
void KeyRecording::Collect(bool wait) {
  // A newer recording that is done first is reported first, so saved_ follows the order of
  // completion.
  for (auto finishing = finishing_.begin(); finishing != finishing_.end();) {
    Recording& recording = *finishing->recording;
    if (wait) recording.OnEnd();
    if (!recording.Finished()) {
      ++finishing;
      continue;
    }
    // Toggle or the wait above may have called OnEnd already, so it must bear repeated calls.
    recording.OnEnd();  // joins the thread that finished it
    const std::string shown = Shown(Findable(finishing->path));
    if (recording.failure().empty()) {
      saved_.push_back(finishing->path);
      Said(kPrefix + ("recording saved as " + shown));
    } else {
      machine::NoteCaptureFailure();
      Said(kPrefix + ("recording " + shown + " failed: " + recording.failure()));
    }
    finishing = finishing_.erase(finishing);
  }
}

void KeyRecording::Said(const std::string& line) {
  if (!report_.empty()) report_ += '\n';
  report_ += line;
  if (!untaken_.empty()) untaken_ += '\n';
  untaken_ += line;
}

std::string KeyRecording::TakeLines() {
  Collect(false);
  return std::exchange(untaken_, std::string());
}

const std::string& KeyRecording::Report() {
  Collect(false);
  untaken_.clear();
  return report_;
}

void KeyRecording::OnRefresh(const uint8_t* frame, const uint8_t* dac, uint64_t refreshes) {
  if (recording_ != nullptr) recording_->OnRefresh(frame, dac, refreshes);
}

void KeyRecording::OnEnd() {
  if (ended_) return;
  ended_ = true;
  if (recording_ != nullptr) {
    recording_->OnEnd();
    // Queued like a stopped one, so that Collect reports it the same way.
    finishing_.push_back({std::move(recording_), std::move(path_)});
    running_.clear();
  }
  Collect(true);
  if (!untaken_.empty()) std::fprintf(stderr, "%s\n", std::exchange(untaken_, std::string()).c_str());
}
