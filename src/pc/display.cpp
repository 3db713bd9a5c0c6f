// The VGA: frame memory, mode switches, the DAC, the input status port, the
// display firmware's answers; and the interval timer behind ports 0x40 and 0x43.
#include <cstring>
#include <string_view>

#include "pc/machine.h"
#include "pc/machine_state.h"
#include "pc/pc.h"

namespace {

constexpr uint16_t kPortPitData0 = 0x40;
constexpr uint16_t kPortPitControl = 0x43;
constexpr uint16_t kPortDacWriteIndex = 0x3C8;
constexpr uint16_t kPortDacData = 0x3C9;
constexpr uint16_t kPortInputStatus = 0x3DA;
constexpr uint8_t kStatusRetrace = 0x08;
constexpr uint8_t kDisplayCodeVga = 8;
constexpr uint8_t kNoAnswer = 0x10;  // the firmware does not know the query

uint8_t frame_memory[kScreenBytes];
uint8_t video_mode = kModeText;
uint8_t dac[768];
uint8_t dac_index = 0;
uint8_t dac_component = 0;  // 0 red, 1 green, 2 blue

uint8_t display_code = kDisplayCodeVga;
int processor_class = 3;

// Glyph tables of the three ROM fonts (blank glyphs).
uint8_t font_8x14[256 * 14];
uint8_t font_8x8[128 * 8];
uint8_t font_8x16[256 * 16];

uint8_t video_rom[kVideoRomBytes];

// PIT channel 0.
enum class Access : uint8_t { Latch = 0, LowByte = 1, HighByte = 2, LowThenHigh = 3 };
PitState pit{3, 65536, false};
Access pit_access = Access::LowThenHigh;
bool pit_write_high = false;  // the next data write is the high byte
uint8_t pit_reload_low = 0;
bool pit_latched = false;
uint16_t pit_latch = 0;
bool pit_read_high = false;  // the next data read is the high byte
std::vector<PitEvent> pit_log;

void FillVideoRom() {
  std::memset(video_rom, 0, sizeof video_rom);
  // Option ROM header: signature 55 AA, 64 blocks of 512 bytes (32 KiB).
  video_rom[0] = 0x55;
  video_rom[1] = 0xAA;
  video_rom[2] = 0x40;
  constexpr std::string_view kSignature =
      "UMBRALUX VIRTUAL VGA BIOS 1.0. 320x200 256 COLOURS, 80x25 TEXT. EMULATED IN SOFTWARE.";
  std::memcpy(video_rom + 8, kSignature.data(), kSignature.size());
}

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
    if (!pit_latched) {
      pit_latched = true;
      pit_latch = PitCount(MachineClock());
      pit_read_high = false;
    }
    return;
  }
  uint8_t mode = (value >> 1) & 7;
  if (mode >= 6) mode -= 4;  // 6 and 7 are aliases of 2 and 3
  pit.mode = mode;
  pit.bcd = (value & 1) != 0;
  pit_access = access;
  pit_write_high = access == Access::HighByte;
  pit_read_high = access == Access::HighByte;
  pit_latched = false;
}

void PitWrite(uint8_t value) {
  uint16_t reload = 0;
  switch (pit_access) {
    case Access::LowByte:
      reload = value;
      break;
    case Access::HighByte:
      reload = static_cast<uint16_t>(value << 8);
      break;
    case Access::LowThenHigh:
      if (!pit_write_high) {
        pit_reload_low = value;
        pit_write_high = true;
        return;
      }
      pit_write_high = false;
      reload = static_cast<uint16_t>(pit_reload_low | (value << 8));
      break;
    case Access::Latch:
      return;
  }
  pit.reload = reload == 0 ? 65536 : reload;
}

uint8_t PitRead() {
  const uint16_t count = pit_latched ? pit_latch : PitCount(MachineClock());
  bool high = pit_read_high;
  if (pit_access == Access::LowByte) high = false;
  if (pit_access == Access::HighByte) high = true;
  if (pit_access == Access::LowThenHigh) {
    pit_read_high = !pit_read_high;
    if (high) pit_latched = false;
  } else {
    pit_latched = false;
  }
  return static_cast<uint8_t>(high ? count >> 8 : count & 0xFF);
}

}  // namespace

uint8_t* FrameMemory() { return frame_memory; }

void BiosSetVideoMode(uint8_t mode) {
  if (mode != kModeGraphics && mode != kModeText) return;
  const uint8_t before = video_mode;
  const bool leaves_graphics = before == kModeGraphics && mode == kModeText;
  Presenter* const presenter = machine::CurrentPresenter();
  // The console's pending text goes out on the screen it was written to: before
  // the presenter takes the terminal over, after it has handed it back.
  if (mode == kModeGraphics) machine::ConsoleModeSwitch(false);
  if (presenter != nullptr) {
    RealFaultsMasked masked;
    if (mode == kModeGraphics) presenter->EnterGraphics();
    if (leaves_graphics) presenter->LeaveGraphics();
  }
  if (mode == kModeText) machine::ConsoleModeSwitch(leaves_graphics && machine::ConsoleIsTerminal());
  std::memset(frame_memory, 0, sizeof frame_memory);
  video_mode = mode;
}

uint8_t BiosVideoMode() { return video_mode; }

uint8_t BiosDisplayCombination(uint8_t preset) {
  return display_code == kNoAnswer ? preset : display_code;
}

const uint8_t* BiosFontAddress(uint8_t selector) {
  switch (selector) {
    case 2:
      return font_8x14;
    case 3:
      return font_8x8;
    case 6:
      return font_8x16;
    default:
      return nullptr;
  }
}

const uint8_t* VideoRom() { return video_rom; }

void OutPort(uint16_t port, uint8_t value) {
  switch (port) {
    case kPortDacWriteIndex:
      dac_index = value;
      dac_component = 0;
      break;
    case kPortDacData:
      dac[dac_index * 3 + dac_component] = value & 0x3F;
      if (++dac_component == 3) {
        dac_component = 0;
        ++dac_index;  // wraps from 255 to 0
      }
      break;
    case kPortPitControl:
      pit_log.push_back({static_cast<uint8_t>(port), value});
      PitControl(value);
      break;
    case kPortPitData0:
      pit_log.push_back({static_cast<uint8_t>(port), value});
      PitWrite(value);
      break;
    default:
      break;
  }
}

uint8_t InPort(uint16_t port) {
  switch (port) {
    case kPortInputStatus:
      return InRetrace() ? kStatusRetrace : 0;
    case kPortPitData0:
      return PitRead();
    default:
      return 0xFF;
  }
}

const uint8_t* DacTable() { return dac; }

uint16_t BiosTickWord() { return static_cast<uint16_t>(MachineClock() >> 16); }

PitState PitChannel0() { return pit; }

const std::vector<PitEvent>& PitLog() { return pit_log; }

int ProcessorClass() { return processor_class; }

void SetDisplayCombinationForTest(uint8_t code) { display_code = code; }

void SetProcessorClassForTest(int value) { processor_class = value; }

void SetVideoRomForTest(const uint8_t* bytes512) { std::memcpy(video_rom, bytes512, kVideoRomBytes); }

namespace machine {

void ResetDisplay() {
  std::memset(frame_memory, 0, sizeof frame_memory);
  video_mode = kModeText;
  std::memset(dac, 0, sizeof dac);
  dac_index = 0;
  dac_component = 0;
  display_code = kDisplayCodeVga;
  processor_class = 3;
  FillVideoRom();
  pit = PitState{3, 65536, false};
  pit_access = Access::LowThenHigh;
  pit_write_high = false;
  pit_reload_low = 0;
  pit_latched = false;
  pit_latch = 0;
  pit_read_high = false;
  pit_log.clear();
}

}  // namespace machine
