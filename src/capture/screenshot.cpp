/*
 * Saves indexed pictures as numbered PNG files and keeps the lines that tell the user what became
 * of them. Taking one first claims a free name by creating an empty file, then has the PNG writer
 * replace that file. Successes collect in saved_, which the summary reads, while failures go
 * through Remember into the report.
 */
#include "capture/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "capture/capture.h"
#include "capture/posix_calls.h"
#include "capture/shown_text.h"
#include "pc/pc.h"

namespace {

constexpr int kLastNumber = 999999;

std::string NameFor(const std::string& directory, std::string_view extension, int number) {
  char name[32];
  // Four digits are a minimum: 7 gives umbralux-0007 and 12345 gives umbralux-12345.
  std::snprintf(name, sizeof name, "umbralux-%04d", number);
  const std::string file = name + std::string(extension);
  return directory.empty() ? file : directory + "/" + file;
}

}  // namespace

std::string ClaimNumberedName(const std::string& directory, std::string_view extension, int& next,
                              std::string& error) {
  for (int number = next; number <= kLastNumber; ++number) {
    std::string path = NameFor(directory, extension, number);
    // O_EXCL makes the claim atomic: another program (or another copy of this
    // one) writing screenshots in the same directory never gets the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      // Moved on only by a successful claim, so the next search skips names already handed out,
      // even if their picture then fails.
      next = number + 1;
      return path;
    }
    // Only a taken name is worth trying another number; a missing directory, say, would fail for
    // each one.
    if (errno != EEXIST) {
      error = "cannot create " + Shown(path) + ": " + std::strerror(errno);
      return {};
    }
  }
  error = "no free umbralux-NNNN" + std::string(extension) + " name left in " + Shown(directory);
  return {};
}

std::string ScreenshotTaker::ClaimNextName(std::string& error) {
  return ClaimNumberedName(directory_, ".png", next_number_, error);
}

void ScreenshotTaker::Remember(const std::string& line) {
  // Holds the newest failure alone, while report_ gathers them all, separated by newlines.
  last_failure_ = "umbralux: " + line;
  if (!report_.empty()) report_ += '\n';
  report_ += last_failure_;
}

namespace {

// A path as the user can find it again from anywhere: absolute.
std::string Findable(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // Normalised as text, without resolving symbolic links: shots/../a.png under /tmp becomes
  // /tmp/a.png.
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

std::string ScreenshotTaker::SavedLine(const std::string& path) {
  return "umbralux: screenshot saved as " + Shown(Findable(path));
}

std::string ScreenshotTaker::SavedSummary() const {
  if (saved_.empty()) return {};
  if (saved_.size() == 1) return SavedLine(saved_.front());
  std::string line = "umbralux: " + std::to_string(saved_.size()) + " screenshots saved:";
  for (const std::string& path : saved_) line += " " + Shown(Findable(path));
  return line;
}

bool ScreenshotTaker::Take(const uint8_t* frame, const uint8_t* dac) {
  ScaledFrame picture;
  ScaleFrameTo4By3(frame, image_scale_, picture);
  return Take(picture.pixels.data(), picture.width, picture.height, dac, 256);
}

bool ScreenshotTaker::Take(const uint8_t* pixels, int width, int height, const uint8_t* dac,
                           int colours) {
  std::string error;
  const std::string path = ClaimNextName(error);
  if (path.empty()) {
    Remember("screenshot not saved: " + error);
    return false;
  }
  // The writer renames a finished temporary over the claimed file, so after a failure the empty
  // claim is still there and has to be removed.
  if (!WriteIndexedPng(path, pixels, width, height, dac, colours)) {
    ::unlink(path.c_str());
    Remember("screenshot not saved: writing " + Shown(path) + " failed");
    return false;
  }
  saved_.push_back(path);
  return true;
}
