// --record to a video file, through FFmpeg's libraries (libavformat, libavcodec,
// libswscale). The file's extension picks the format:
//  - .mp4: H.264 (libx264), 4:2:0, the index at the front (plays while it loads);
//  - .webm: VP9 (libvpx), 4:2:0;
//  - .mkv: FFV1 in Matroska, lossless RGB, for keeping;
//  - .apng: animated PNG, lossless RGB, looping forever like the GIF.
// Every refresh fed in is one frame of the video, at the refresh clock's exact
// rate: at 70.086 Hz frame k is shown at k x 500/35043 s (the encoder's time base
// is 500/35043; a container with a coarser one, Matroska's milliseconds, rounds
// each time on its own, so nothing adds up). With `output_fps` set, the video has
// that many frames a second instead, and each shows the refresh that was on the
// display at its moment.
// A failed write (a full disk, a file grown past its limit) is remembered: from
// then on AddRefresh does nothing, and Close reports it. What was written stays a
// playable file up to its last complete frame where the format allows it (Matroska
// and WebM are cut back to their last whole cluster, an animated PNG to its last
// whole frame); an MP4, whose index comes last, cannot be finished then and is
// removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class VideoRecorder {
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
  ~VideoRecorder();  // an open recording is finished; a failure then goes unreported
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Whether `path` ends in an extension this recorder writes (.mp4, .webm, .mkv,
  // .apng, any letter case), built in or not.
  static bool TakesPath(const std::string& path);
  // Whether the format of `path` takes a quality (.mp4 and .webm; the others are
  // lossless).
  static bool TakesQuality(const std::string& path);
  // Whether video recording is built in.
  static bool BuiltIn();

  // Creates (or truncates) the file and starts the encoder. False, with a message
  // naming the file, when either fails or video recording is not built in.
  bool Open(const std::string& path, std::string& error);
  // One display refresh: the 64000-byte frame memory and the 768 six-bit colour
  // table values, shown as (v << 2) | (v >> 4).
  void AddRefresh(const uint8_t* frame, const uint8_t* dac);
  // Drains the encoder, writes the file's end and closes it. False, with the
  // message, when anything since Open failed.
  bool Close(std::string& error);

  bool failed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
