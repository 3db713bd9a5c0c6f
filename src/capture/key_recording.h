// F9's recordings: started and stopped while the program runs, each into the next
// free umbralux-NNNN.EXT of a directory (numbered as F12's pictures are), in one
// format. A frame observer: while a recording runs, every refresh reaches it; a
// paused machine shows none, so paused time is left out.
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
  // (`frame` through `dac`), or finishes the one that runs. Returns the line that
  // says so ("umbralux: recording umbralux-0003.mp4", "umbralux: recording saved as
  // /home/me/umbralux-0003.mp4", or why it could not start); empty once the program
  // has ended.
  std::string Toggle(const uint8_t* frame, const uint8_t* dac);

  // The running recording's file name ("umbralux-0003.mp4"); empty when none runs.
  const std::string& running() const { return running_; }
  // The files finished so far, in order.
  const std::vector<std::string>& saved() const { return saved_; }
  // Every line Toggle returned, one a line (no final line end); empty when none.
  const std::string& Report() const { return report_; }

  void OnRefresh(const uint8_t* frame, const uint8_t* dac, uint64_t refreshes) override;
  // A recording still running is finished and said on standard error.
  void OnEnd() override;

 private:
  std::string Stop();

  const RecordingFormat& format_;
  const RecordSettings settings_;
  const std::string directory_;
  int next_number_ = 1;
  std::unique_ptr<FrameObserver> recording_;
  std::string path_;     // the running recording's, as claimed
  std::string running_;  // and its file name
  std::vector<std::string> saved_;
  std::string report_;
  bool ended_ = false;
};
