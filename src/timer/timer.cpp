// The frame timer: PIT channel 0 in the rate-generator mode while the program
// runs, read together with the BIOS tick word as one 32-bit timestamp.
#include "timer/timer.h"

#include "pc/pc.h"

namespace {

constexpr uint16_t kPitControl = 0x43;
constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint8_t kChannel0Mode2 = 0x34;  // channel 0, low then high byte, mode 2, binary
constexpr uint8_t kChannel0Mode3 = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr uint8_t kLatchChannel0 = 0x00;

// The exit handler that was installed before the timer's own.
ExitProcedure SavedExitProc = nullptr;

void TimerExitHandler() {
  // The handlers installed before this module run after it.
  SetExitProc(SavedExitProc);
  // The PC's standard setting: square wave, reload 65536.
  OutPort(kPitControl, kChannel0Mode3);
  OutPort(kPitChannel0, 0x00);
  OutPort(kPitChannel0, 0x00);
}

}  // namespace

void TimerStartup() {
  // Chain the shutdown step in front of the installed exit handler.
  SavedExitProc = GetExitProc();
  SetExitProc(TimerExitHandler);
  // Rate generator, reload 0 = 65536.
  OutPort(kPitControl, kChannel0Mode2);
  OutPort(kPitChannel0, 0x00);
  OutPort(kPitChannel0, 0x00);
}

int32_t ReadTimer() {
  uint16_t ticks;
  uint16_t count;
  // The tick word is read on both sides of the count: when it is the same, no tick
  // fell in between, so it belongs to the same instant as the count.
  do {
    ticks = BiosTickWord();
    // Latch channel 0's count and read it, low byte first.
    OutPort(kPitControl, kLatchChannel0);
    const uint8_t low = InPort(kPitChannel0);
    const uint8_t high = InPort(kPitChannel0);
    count = static_cast<uint16_t>(low | (high << 8));
    // The tick word, checked again.
  } while (BiosTickWord() != ticks);
  // Tick word in the upper half, the complement of the count in the lower.
  const uint32_t stamp = (static_cast<uint32_t>(ticks) << 16) | static_cast<uint16_t>(~count);
  return static_cast<int32_t>(stamp);
}
