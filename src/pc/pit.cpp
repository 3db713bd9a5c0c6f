// Channel 0 of the interval timer, behind ports 0x40 and 0x43, and the BIOS tick
// word it drives.
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

constexpr uint16_t kPortPitControl = 0x43;

using Access = machine::Pit::Access;
machine::Pit& pit = machine::state.pit;

// The count of channel 0 at `clock`. The counter runs down from 65536 (held as 0);
// the tick word advances as it passes from 0 to 65535, one clock after the reload,
// when the BIOS's timer interrupt has run. So within one tick the counts run
// 65535 down to 0, and the complement of the count joined to the tick word is the
// clock itself.
uint16_t PitCount(uint64_t clock) { return static_cast<uint16_t>(0xFFFF - (clock & 0xFFFF)); }

void PitControl(uint8_t value) {
  if ((value >> 6) != 0) return;  // channels 1 and 2 are not wired to anything here
  const Access access = static_cast<Access>((value >> 4) & 3);
  if (access == Access::Latch) {
    if (!pit.latched) {
      pit.latched = true;
      pit.latch = PitCount(MachineClock());
      pit.read_high = false;
    }
    return;
  }
  uint8_t mode = (value >> 1) & 7;
  if (mode >= 6) mode -= 4;  // 6 and 7 are aliases of 2 and 3
  pit.channel0.mode = mode;
  pit.channel0.bcd = (value & 1) != 0;
  pit.access = access;
  pit.write_high = access == Access::HighByte;
  pit.read_high = access == Access::HighByte;
  pit.latched = false;
}

void PitWrite(uint8_t value) {
  uint16_t reload = 0;
  switch (pit.access) {
    case Access::LowByte:
      reload = value;
      break;
    case Access::HighByte:
      reload = static_cast<uint16_t>(value << 8);
      break;
    case Access::LowThenHigh:
      if (!pit.write_high) {
        pit.reload_low = value;
        pit.write_high = true;
        return;
      }
      pit.write_high = false;
      reload = static_cast<uint16_t>(pit.reload_low | (value << 8));
      break;
    case Access::Latch:
      return;
  }
  pit.channel0.reload = reload == 0 ? 65536 : reload;
}

void LogPitWrite(uint16_t port, uint8_t value) {
  if (pit.log.size() == kPitLogLimit) pit.log.erase(pit.log.begin());
  pit.log.push_back({static_cast<uint8_t>(port), value});
}

uint8_t PitRead() {
  const uint16_t count = pit.latched ? pit.latch : PitCount(MachineClock());
  bool high = pit.read_high;
  if (pit.access == Access::LowByte) high = false;
  if (pit.access == Access::HighByte) high = true;
  if (pit.access == Access::LowThenHigh) {
    pit.read_high = !pit.read_high;
    if (high) pit.latched = false;
  } else {
    pit.latched = false;
  }
  return static_cast<uint8_t>(high ? count >> 8 : count & 0xFF);
}

}  // namespace

uint16_t BiosTickWord() { return static_cast<uint16_t>(MachineClock() >> 16); }

PitState PitChannel0() { return pit.channel0; }

const std::vector<PitEvent>& PitLog() { return pit.log; }

namespace machine {

void PitOut(uint16_t port, uint8_t value) {
  LogPitWrite(port, value);
  if (port == kPortPitControl) {
    PitControl(value);
  } else {
    PitWrite(value);
  }
}

uint8_t PitIn() { return PitRead(); }

}  // namespace machine
