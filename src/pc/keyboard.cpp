// The keyboard queue.
//
// --frames=N makes Esc the key read in frame N: the frame hook remembers the last
// frame count f, and while f + 1 == N an Esc waits ahead of the queue until it is
// read.
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

machine::Keyboard& keyboard = machine::state.keyboard;

bool EscDue() {
  return keyboard.frames_limit && !keyboard.esc_taken && keyboard.last_frame + 1 == *keyboard.frames_limit;
}

}  // namespace

bool KeyPressed() { return EscDue() || !keyboard.keys.empty(); }

uint8_t ReadKey() {
  if (EscDue()) {
    keyboard.esc_taken = true;
    return kKeyEsc;
  }
  if (keyboard.keys.empty()) return 0;
  const uint8_t code = keyboard.keys.front();
  keyboard.keys.pop_front();
  return code;
}

void PushKey(uint8_t code) { keyboard.keys.push_back(code); }

void SetFramesLimitForTest(int64_t frames) { machine::SetFramesLimit(frames); }

namespace machine {

void SetFramesLimit(std::optional<int64_t> frames) {
  keyboard.frames_limit = frames;
  keyboard.esc_taken = false;
}

}  // namespace machine
