// --record to a video file, through FFmpeg's libraries (libavformat, libavcodec,
// libswscale). The file's extension picks the format:
//  - .mp4: H.264 (libx264), 4:2:0, the index at the front (plays while it loads);
//  - .webm: VP9 (libvpx), 4:2:0;
//  - .mkv: FFV1 in Matroska, lossless RGB, for keeping.
// Every refresh fed in is one frame of the video, at the refresh clock's exact
// rate: at 70.086 Hz frame k is shown at k x 500/35043 s (the encoder's time base
// is 500/35043; a container with a coarser one, Matroska's milliseconds, rounds
// each time on its own, so nothing adds up). With `output_fps` set, the video has
// that many frames a second instead, and each shows the refresh that was on the
// display at its moment.
// A failed write (a full disk, a file grown past its limit) is remembered: from
// then on AddRefresh does nothing, and Close reports it. What was written stays a
// playable file up to its last complete frame: Matroska and WebM are cut back to
// their last whole cluster, an MP4 to its last whole fragment (it is written in
// fragments of two seconds, and copied with one index at the front when finished).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/recorder.h"

class VideoRecorder : public Recorder {
 public:
  struct Settings {
    double refresh_hz = 0;  // the rate of AddRefresh calls; must be positive
    // 0: the 320x200 frame as it is, the file saying its pixels are 5:6; N: 320N x
    // 240N (see ScaleFrameTo4By3), square pixels.
    int image_scale = 2;
    double output_fps = 0;  // 0: a frame per refresh; else at most refresh_hz
    int quality = -1;       // H.264 and VP9: the constant rate factor; -1: the format's default
  };

  explicit VideoRecorder(const Settings& settings);
  ~VideoRecorder() override;
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Open creates (or truncates) the file, in the format its extension names among
  // the video recorder's in the format table, and starts the encoder; Close drains
  // the encoder and writes the file's end.
  bool Open(const std::string& path, std::string& error) override;
  void AddRefresh(const uint8_t* frame, const uint8_t* dac) override;
  bool Close(std::string& error) override;
  void Abandon() override;
  bool failed() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
