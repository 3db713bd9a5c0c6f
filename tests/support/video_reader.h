// Reading a recorded video back through FFmpeg's libraries: the container's frame
// times and every frame as RGB, for checks of what --record writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VideoFrame {
  int64_t pts = 0;           // in the stream's time base
  std::vector<uint8_t> rgb;  // width x height x 3, row by row
};

struct VideoFile {
  std::string format;  // the demuxer's name ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "apng")
  std::string codec;   // "h264", "vp9", "ffv1", "apng"
  std::string pixel_format;
  int width = 0, height = 0;
  int sar_num = 0, sar_den = 1;          // the stream's sample aspect ratio
  int time_base_num = 0, time_base_den = 1;
  std::vector<VideoFrame> frames;        // in presentation order
};

// Whether this build of the tests can read videos.
bool VideoReadable();
// Reads the whole file. With `keep_pixels` false only the times are kept. False,
// with `error` set, when the file cannot be opened or a packet fails to decode. A
// file cut off in a packet ends at the last key frame before the cut.
bool ReadVideo(const std::string& path, VideoFile& video, std::string& error, bool keep_pixels = true);
