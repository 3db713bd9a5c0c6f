#include "host/record_key.h"

#include "capture/key_recording.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Outside the PC's record: the machine owns the recording, which lives until the
// program's end.
KeyRecording* record_key = nullptr;

}  // namespace

void SetRecordKey(KeyRecording* recording) { record_key = recording; }

std::string PressRecordKey() {
  if (record_key == nullptr) return {};
  // In text mode a running recording can still be finished, but none is started.
  if (BiosVideoMode() != kModeGraphics && record_key->running().empty()) return {};
  return record_key->Toggle(FrameMemory(), DacTable());
}

std::string TakeRecordKeyLines() { return record_key != nullptr ? record_key->TakeLines() : std::string(); }

std::string RecordKeyRunning() { return record_key != nullptr ? record_key->running() : std::string(); }

std::string RecordKeyReport() { return record_key != nullptr ? record_key->Report() : std::string(); }
