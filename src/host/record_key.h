// F9 in the displays that read keys: the run's KeyRecording (capture/key_recording.h),
// made at start-up and held by the machine as a frame observer; the presenters reach
// it here.
#pragma once

#include <string>

class KeyRecording;

// The recording F9 toggles from now on; null: F9 does nothing.
void SetRecordKey(KeyRecording* recording);

// F9: starts a recording from the refresh on the display now, or stops the one
// that runs (its line comes from TakeRecordKeyLines once its file is finished). The
// line that says a start; empty for a stop and when F9 does nothing (no recording
// was set, the display is in text mode, the program has ended).
std::string PressRecordKey();

// The lines of the F9 recordings finished since the last call ("umbralux:
// recording saved as ..."), one a line, for a display that says them as they
// come; empty when none. Lines taken here are not said again at the end.
std::string TakeRecordKeyLines();

// The running recording's file name ("umbralux-0003.mp4") for the titles; empty
// when none runs.
std::string RecordKeyRunning();

// Every line F9 gave so far, one a line, for a display that could not show them at
// once; empty when none.
std::string RecordKeyReport();
