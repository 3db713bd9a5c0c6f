// What a recording of the display is to its observer, whatever its format: opened
// on a file, fed every refresh, closed. The GIF and the video recorders are such
// recorders; MakeRecorder picks one by the format table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/capture.h"
#include "capture/formats.h"

class Recorder {
 public:
  virtual ~Recorder() = default;  // an open recording is finished; a failure then goes unreported

  // Creates (or truncates) the file and gets ready to encode. False, with a message
  // naming the file, when that fails or this build lacks the format.
  virtual bool Open(const std::string& path, std::string& error) = 0;
  // One display refresh: the 64000-byte frame memory and the 768 six-bit colour
  // table values, shown as (v << 2) | (v >> 4).
  virtual void AddRefresh(const uint8_t* frame, const uint8_t* dac) = 0;
  // Writes what is left and the file's end and closes it. False, with the message,
  // when anything since Open failed.
  virtual bool Close(std::string& error) = 0;
  // Closes the file and removes it: a recording that is not to be kept (its start
  // failed after Open, or it holds no refresh). Nothing is reported.
  virtual void Abandon() = 0;
  // A failed write is remembered, not thrown: from then on AddRefresh does nothing.
  virtual bool failed() const = 0;

  // Makes Open write into `fd` instead of creating a file: a pipe (or a file)
  // already open, standard output's, written in order and never sought, in
  // `format`. Open's path then only names it in messages; nothing is cut back or
  // removed, and the recorder closes `fd` when it is done.
  void WriteToStream(int fd, const RecordingFormat& format) {
    stream_fd_ = fd;
    stream_format_ = &format;
  }

 protected:
  int stream_fd_ = -1;
  const RecordingFormat* stream_format_ = nullptr;
};

// The recorder that writes `format`, with the settings it has a use for.
std::unique_ptr<Recorder> MakeRecorder(const RecordingFormat& format, const RecordSettings& settings);
