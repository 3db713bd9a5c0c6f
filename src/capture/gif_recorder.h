// --record: the emulated display as an animated GIF.
//
// The recorder is fed what the display shows at every refresh and writes a GIF that
// plays back at the display's timing:
//  - the frame's own 320x200, or 320N x 240N at 4:3 (`image_scale`);
//  - the colour table of the first refresh is the global colour table, and an
//    image shown through a different colour table (a fade) carries its own local
//    colour table;
//  - each image covers only the bounding rectangle of the pixels whose colour
//    changed since the previous image; a refresh that changes nothing lengthens the
//    previous image instead of adding one;
//  - delays follow the refresh clock exactly on average: image k starts at the
//    rounded centisecond of its refresh, so rounding errors never accumulate; no
//    delay is shorter than 2 centiseconds (many players treat shorter ones as slow
//    defaults), so at 70 Hz at most every second refresh starts an image; a picture
//    that comes too soon is dropped, and the next refresh that may start an image
//    shows what the display shows then;
//  - it loops forever.
// A failed write (a full disk, a bad path) is remembered, not thrown: from then on
// AddRefresh does nothing, and Close and error() report it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/recorder.h"
#include "pc/machine.h"

class GifRecorder : public Recorder {
 public:
  // `refresh_hz` is the rate at which AddRefresh is called; it must be positive
  // (Open fails otherwise).
  // `image_scale` 0 records the 320x200 frame as it is; N records it at 4:3 as
  // 320N x 240N (see ScaleFrameTo4By3), with the same colours.
  explicit GifRecorder(double refresh_hz = kVgaRefreshHz, int image_scale = 0);
  ~GifRecorder() override;
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // Open creates (or truncates) the file; Close writes the last image and the
  // trailer.
  bool Open(const std::string& path, std::string& error) override;
  void AddRefresh(const uint8_t* frame, const uint8_t* dac) override;
  bool Close(std::string& error) override;
  void Abandon() override;
  bool failed() const override;
  const std::string& error() const;  // empty while nothing failed

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
