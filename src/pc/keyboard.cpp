// The keyboard queue: the PC's keyboard buffer, which holds 15 keys. A key typed
// while it is full is lost, as on the PC, except Esc: pressed while the buffer is
// full, it takes the first place that frees, so that whatever was typed ahead, the
// demo reads an Esc within 15 frames.
//
// --frames=N makes Esc the key read in frame N: while N - 1 frames have been
// presented, an Esc waits ahead of the queue until it is read.
//
// Presenters press keys; the viewer's keys are taken out before the queue.
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

constexpr int kBufferKeys = 15;

machine::Keyboard& keyboard = machine::state.keyboard;

bool EscDue() {
  return keyboard.frames_limit && !keyboard.esc_taken &&
         static_cast<int64_t>(machine::FramesRun()) + 1 == *keyboard.frames_limit;
}

}  // namespace

bool KeyPressed() { return EscDue() || keyboard.esc_asked || !keyboard.keys.empty(); }

uint8_t ReadKey() {
  if (EscDue()) {
    keyboard.esc_taken = true;
    return kKeyEsc;
  }
  if (keyboard.esc_asked) {
    keyboard.esc_asked = false;
    return kKeyEsc;
  }
  if (keyboard.keys.empty()) return 0;
  const uint8_t code = keyboard.keys.front();
  keyboard.keys.pop_front();
  if (keyboard.scan_next) {
    keyboard.scan_next = false;
  } else {
    // Reading the 0 of a key frees its place; the scan code waits for the next read.
    --keyboard.held;
    keyboard.scan_next = code == 0;
    if (keyboard.esc_waiting) {
      keyboard.esc_waiting = false;
      PushKey(CharacterKey(kKeyEsc));
    }
  }
  return code;
}

void PushKey(PcKey key) {
  if (keyboard.held >= kBufferKeys) return;
  if (key.extended) keyboard.keys.push_back(0);
  keyboard.keys.push_back(key.code);
  ++keyboard.held;
}

void SetFramesLimitForTest(int64_t frames) { machine::SetFramesLimit(frames); }

namespace machine {

void PressKey(PcKey key) {
  if (ViewerTakesKey(key)) return;
  if (key == CharacterKey(kKeyEsc) && keyboard.held >= kBufferKeys) {
    keyboard.esc_waiting = true;
    return;
  }
  PushKey(key);
}

void SetFramesLimit(std::optional<int64_t> frames) {
  keyboard.frames_limit = frames;
  keyboard.esc_taken = false;
}

void AskForEsc() {
  keyboard.esc_asked = true;
  EndSlowMotion();
  // A paused machine goes on to read it.
  if (Paused()) Control(ViewerControl::Pause);
}

}  // namespace machine
