// Capture: what the running PC shows, kept in files. PNG pictures of the frame
// memory (--dump, F12 screenshots), the run as a GIF or a video (--record) and the drawing
// stages' timings (--stats), each an observer of the PC's frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/frame_observer.h"

struct RecordingFormat;  // capture/formats.h

// Writes the 320x200 frame as an 8-bit indexed PNG whose palette is the colour
// table expanded as (v << 2) | (v >> 4). Returns false on failure, with the reason
// in `reason` when given (the system's message, "No space left on device").
bool WriteIndexedPng(const std::string& path, const uint8_t* frame, const uint8_t* dac,
                     std::string* reason = nullptr);
// Any picture of `width` x `height` colour numbers below `colours` (at most 256),
// with a colour table of that many six-bit entries.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* dac, int colours, std::string* reason = nullptr);
// The 320x200 frame as WriteIndexedPng writes it, zlib at `zlib_level` (0 to 9),
// for a thread of capture's own: such a thread never arms the program's fault
// traps, so they are left as they are (WriteIndexedPng masks them around the work,
// which only the program's own thread may do). `keep`, when given, is asked once
// the picture is complete under its temporary name whether it is to take its own
// name; false removes it (and returns false with an empty reason).
bool WriteFramePngOnOwnThread(const std::string& path, const uint8_t* frame, const uint8_t* dac,
                              int zlib_level, std::string* reason,
                              const std::function<bool()>& keep = {});

// The 320x200 frame at 4:3 for viewers that take every pixel as square: 320N x
// 240N, each pixel repeated N times across and its row 1.2N times down (output row
// y shows frame row y * 200 / 240N, so where 1.2N is not whole, rows repeat
// unevenly). The colours stay the frame's indices. N = 0 leaves the frame as it is.
struct ScaledFrame {
  int width = 320;
  int height = 200;
  std::vector<uint8_t> pixels;
};
void ScaleFrameTo4By3(const uint8_t* frame, int scale, ScaledFrame& out);

// Opens a recording's file for writing, created or truncated, without ever waiting
// (a FIFO without a reader would block the open). Anything but a regular file (a
// FIFO, a device, a socket, a directory) is refused. -1, with a message naming the
// file, when it cannot be opened or is refused.
int OpenRecordingFile(const std::string& path, std::string& error);

// Pictures are written under a temporary name beside their own and renamed when
// complete: "NAME.tmp-PID-N", PID the writing process's. Removes such files in
// `directory` whose process is gone (a run that was killed). The number removed.
int RemoveStaleTemporaries(const std::string& directory);

// The digits of the frame numbers in the names of a run's pictures, the first
// frame's number `first`: at least six, and as many as the last frame's when the
// run's `frames` are known (0: not known), so that the names sort in order.
int FrameNumberDigits(uint64_t first, int64_t frames);

// The observers of the per-frame options. --dump: every presented frame as
// DIR/frame-NNNNNN.png, NNNNNN the frame's number (FrameNumber), at least six
// digits, and as many as the last frame's when
// the run's `frames` are known (0: not known). The folder is made at once.
std::unique_ptr<FrameObserver> MakeDumpObserver(const std::string& directory, int64_t frames = 0);
// --stages: the picture after each drawing stage of every frame, as
// DIR/frame-NNNNNN-SS-NAME.png: NNNNNN the frame's number as --dump names it, SS
// the picture's place in the frame from 01, NAME the stage's (machine::StageNames).
// Each is the 320x200 buffer the stage drew into, taken at the next stage's mark
// (the frame's last at its frame hook, so the last picture is the frame memory as
// --dump writes it), with the frame's colour table; a stage that draws into no
// buffer has none. The folder is made at once.
std::unique_ptr<FrameObserver> MakeStagesObserver(const std::string& directory, int64_t frames = 0);
// A --record or F9 recording as a frame observer. OnEnd finishes the file on the
// caller's thread; FinishAside begins the same off it and returns at once, and OnEnd
// then waits for it to be done.
class Recording : public FrameObserver {
 public:
  // The file is finished on a thread of its own (on the caller's where none can
  // start): the queued refreshes encoded, the encoder emptied, the file's end
  // written. No refresh may come after it.
  virtual void FinishAside() = 0;
  // Whether the file is finished, by OnEnd or by FinishAside.
  virtual bool Finished() const = 0;
  // Once finished: empty when the file is complete, otherwise why it failed.
  virtual const std::string& failure() const = 0;
  // A failure is then neither said on standard error nor noted as the run's failed
  // capture by the recording itself: its owner does both, on the frame loop's thread.
  virtual void LeaveFailureToOwner() = 0;
};

// --record: in the format the file's extension names (capture/formats.h), encoded
// on a thread of its own. Null (with `error` set) when the recording cannot start,
// this build lacking the format included.
struct RecordSettings {
  double refresh_hz = 0;  // the display's refresh rate
  int image_scale = 0;    // 0: 320x200; N: 320N x 240N at 4:3
  double output_fps = 0;  // videos: frames a second; 0: one per refresh
  int video_quality = -1; // H.264 and VP9: the constant rate factor; -1: the default
};
std::unique_ptr<Recording> MakeRecordObserver(const std::string& path, const RecordSettings& settings,
                                              std::string& error);
// --record=-: in `format`, into `fd` (standard output's, moved aside by the host), a
// pipe written in order and never sought, which the recording closes at its end (or
// here, when it cannot start). Null, with `error` set, when it cannot start.
std::unique_ptr<Recording> MakeStreamRecordObserver(const RecordingFormat& format, int fd,
                                                    const RecordSettings& settings, std::string& error);
// --stats
std::unique_ptr<FrameObserver> MakeStatsObserver();
// The progress line of a headless --dump, --stages or --record: frames done (of `frames`
// when known, 0: not), frames a second and the time left, a few times a second on
// standard error, cleared at the end. Null when standard error is not a terminal;
// silent while a presenter shows the run. Put before the other observers.
std::unique_ptr<FrameObserver> MakeProgressObserver(int64_t frames);
