// F12 screenshots: the current frame memory (or the text screen) as umbralux-NNNN.png in a directory,
// under the next name that does not exist yet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Claims the first free name umbralux-NNNN`extension` (".png") in `directory`
// from number `next` on, NNNN at least four digits, by creating it empty and
// exclusively; `next` then counts on from the one after it. Empty with `error` set
// when no name could be claimed.
std::string ClaimNumberedName(const std::string& directory, std::string_view extension, int& next,
                              std::string& error);

class ScreenshotTaker {
 public:
  explicit ScreenshotTaker(std::string directory = ".") : directory_(std::move(directory)) {}

  // Frames are written at 4:3 as 320N x 240N (see ScaleFrameTo4By3); 0 (the
  // default) writes the 320x200 frame as it is.
  void set_image_scale(int scale) { image_scale_ = scale; }

  // Claims the next free name (created empty, exclusively) and returns its path;
  // empty with `error` set when no name could be claimed.
  std::string ClaimNextName(std::string& error);

  // Writes the frame under a freshly claimed name. A failure is remembered for
  // Report() and the claimed file removed; returns whether the picture was written.
  bool Take(const uint8_t* frame, const uint8_t* dac);
  // The same for any indexed picture (see WriteIndexedPng), such as the text screen.
  bool Take(const uint8_t* pixels, int width, int height, const uint8_t* dac, int colours);

  // Every failure so far, one line each (no final line end); empty when none.
  const std::string& Report() const { return report_; }
  // The line of the latest failure ("umbralux: cannot create ..."); empty when none.
  const std::string& last_failure() const { return last_failure_; }

  // The paths written so far, in order; and the line saying where each went
  // ("umbralux: screenshot saved as PATH") or, for several, one line listing
  // them: empty when none was saved.
  const std::vector<std::string>& saved() const { return saved_; }
  static std::string SavedLine(const std::string& path);
  std::string SavedSummary() const;

 private:
  void Remember(const std::string& line);

  std::string directory_;
  int next_number_ = 1;
  int image_scale_ = 0;
  std::string report_;
  std::string last_failure_;
  std::vector<std::string> saved_;
};
