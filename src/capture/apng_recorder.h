// --record to an animated PNG, written here chunk by chunk (deflated with libdeflate
// where it is built in, else zlib).
//
// The file is an 8-bit RGB PNG whose frames follow the refresh clock exactly: at
// 70.086 Hz every frame's delay is 500/35043 s, so frame k is shown at
// k x 500/35043 s (with `output_fps` set, frames at that rate instead, each showing
// the refresh on the display at its moment). It loops forever.
//  - the first frame is the whole picture (the PNG's own image); each later one
//    covers only the band of rows whose colours changed since the frame before,
//    across the whole width, and replaces those rows (blend source, no disposal);
//    a refresh that changes nothing is a frame of one unchanged pixel;
//  - the bands are deflated on a few threads of their own and written in order;
//  - after every frame the frame count in the file's animation chunk is brought up
//    to date, so that a recording cut short (a killed process) still says how many
//    whole frames it holds; it lacks only the end chunk, which readers do without.
//    A stream (Recorder::WriteToStream), which cannot go back, says the most a PNG
//    number can (2^31 - 1) from the start;
// A failed write (a full disk, a file grown past its limit) is remembered: from then
// on AddRefresh does nothing, and Close cuts the file back to its last whole frame
// and finishes it there (or removes it when no frame is whole).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/recorder.h"

class ApngRecorder : public Recorder {
 public:
  // What deflates the frames: the fastest built in, or zlib (built in everywhere).
  enum class Library { Fastest, Zlib };
  // Whether libdeflate is built in, and so the fastest.
  static bool HasLibdeflate();

  struct Settings {
    double refresh_hz = 0;  // the rate of AddRefresh calls; must be positive
    // 0: the 320x200 frame as it is, the file saying its pixels are 5:6; N: 320N x
    // 240N (see ScaleFrameTo4By3), square pixels.
    int image_scale = 2;
    double output_fps = 0;  // 0: a frame per refresh; else at most refresh_hz
    // Threads that deflate; 0: as many as suit the machine, up to four.
    int threads = 0;
    Library library = Library::Fastest;
  };

  explicit ApngRecorder(const Settings& settings);
  ~ApngRecorder() override;
  ApngRecorder(const ApngRecorder&) = delete;
  ApngRecorder& operator=(const ApngRecorder&) = delete;

  bool Open(const std::string& path, std::string& error) override;
  void AddRefresh(const uint8_t* frame, const uint8_t* dac) override;
  bool Close(std::string& error) override;
  void Abandon() override;
  bool failed() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
