// F9's recordings: started and stopped while the program runs, each into the next
// free umbralux-NNNN.EXT of a directory (numbered as F12's pictures are), in one
// format. A frame observer: while a recording runs, every refresh reaches it; a
// paused machine shows none, so paused time is left out.
//
// A stopped recording is finished off the frame loop (its encoder emptied, its
// file's end written, which takes a video encoder a good part of a second), and
// kept here until it is done; the program's end waits for every one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/formats.h"
#include "pc/frame_observer.h"

class KeyRecording : public FrameObserver {
 public:
  KeyRecording(const RecordingFormat& format, const RecordSettings& settings, std::string directory = ".");

  // Starts a recording whose first refresh is the picture on the display now
  // (`frame` through `dac`), or stops the one that runs. Returns the line that says
  // a start ("umbralux: recording umbralux-0003.mp4", or why it could not start);
  // a stop says nothing here: the recording is being finished, and TakeLines gives
  // its line once it is done. Empty too once the program has ended.
  std::string Toggle(const uint8_t* frame, const uint8_t* dac);

  // The lines of the recordings finished since the last call ("umbralux: recording
  // saved as /home/me/umbralux-0003.mp4", or "umbralux: recording ... failed: ..."),
  // one a line (no final line end); empty when none. What is taken here is not
  // said again at the end.
  std::string TakeLines();

  // The running recording's file name ("umbralux-0003.mp4"); empty when none runs.
  const std::string& running() const { return running_; }
  // The files finished and complete so far, in order.
  const std::vector<std::string>& saved() const { return saved_; }
  // Every line so far, one a line (no final line end), the finished recordings'
  // included; empty when none. What it holds is not said again at the end.
  const std::string& Report();

  void OnRefresh(const uint8_t* frame, const uint8_t* dac, uint64_t refreshes) override;
  // A recording still running is finished, every one still being finished is
  // waited for, and the lines not yet taken are said on standard error.
  void OnEnd() override;

 private:
  struct Finishing {
    std::unique_ptr<Recording> recording;
    std::string path;
  };
  // Most recordings being finished at once; a stop beyond waits for the oldest.
  static constexpr size_t kMostFinishing = 3;

  // The lines of the finished recordings into report_ and untaken_; `wait`: every
  // one is waited for.
  void Collect(bool wait);
  void Said(const std::string& line);

  const RecordingFormat& format_;
  const RecordSettings settings_;
  const std::string directory_;
  int next_number_ = 1;
  std::unique_ptr<Recording> recording_;
  std::string path_;     // the running recording's, as claimed
  std::string running_;  // and its file name
  std::vector<Finishing> finishing_;  // oldest first
  std::vector<std::string> saved_;
  std::string report_;
  std::string untaken_;  // lines of finished recordings nobody has taken
  bool ended_ = false;
};
