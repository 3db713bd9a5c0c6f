// The VGA: frame memory, mode switches, the DAC, the input status port, the
// display firmware's answers; and the I/O ports, the interval timer's among them.
#include <cstring>
#include <string_view>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

constexpr uint16_t kPortPitData0 = 0x40;
constexpr uint16_t kPortPitControl = 0x43;
constexpr uint16_t kPortDacWriteIndex = 0x3C8;
constexpr uint16_t kPortDacData = 0x3C9;
constexpr uint16_t kPortInputStatus = 0x3DA;
constexpr uint8_t kStatusRetrace = 0x08;
constexpr uint8_t kNoAnswer = 0x10;  // the firmware does not know the query

// Glyph tables of the three ROM fonts (blank glyphs).
const uint8_t font_8x14[256 * 14] = {};
const uint8_t font_8x8[128 * 8] = {};
const uint8_t font_8x16[256 * 16] = {};

machine::Vga& vga = machine::state.vga;

}  // namespace

uint8_t* FrameMemory() { return vga.frame_memory; }

void BiosSetVideoMode(uint8_t mode) {
  if (mode != kModeGraphics && mode != kModeText) return;
  const uint8_t before = vga.video_mode;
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
  std::memset(vga.frame_memory, 0, sizeof vga.frame_memory);
  vga.video_mode = mode;
  if (mode == kModeText) machine::NoteTextChanged();
}

uint8_t BiosVideoMode() { return vga.video_mode; }

uint8_t BiosDisplayCombination(uint8_t preset) {
  return vga.display_code == kNoAnswer ? preset : vga.display_code;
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

const uint8_t* VideoRom() { return vga.video_rom; }

void OutPort(uint16_t port, uint8_t value) {
  switch (port) {
    case kPortDacWriteIndex:
      vga.dac_index = value;
      vga.dac_component = 0;
      break;
    case kPortDacData:
      vga.dac[vga.dac_index * 3 + vga.dac_component] = value & 0x3F;
      if (++vga.dac_component == 3) {
        vga.dac_component = 0;
        ++vga.dac_index;  // wraps from 255 to 0
      }
      break;
    case kPortPitControl:
    case kPortPitData0:
      machine::PitOut(port, value);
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
      return machine::PitIn();
    default:
      return 0xFF;
  }
}

const uint8_t* DacTable() { return vga.dac; }

int ProcessorClass() { return vga.processor_class; }

void SetDisplayCombinationForTest(uint8_t code) { vga.display_code = code; }

void SetProcessorClassForTest(int value) { vga.processor_class = value; }

void SetVideoRomForTest(const uint8_t* bytes512) { std::memcpy(vga.video_rom, bytes512, kVideoRomBytes); }

namespace machine {

Vga::Vga() {
  // Option ROM header: signature 55 AA, 64 blocks of 512 bytes (32 KiB).
  video_rom[0] = 0x55;
  video_rom[1] = 0xAA;
  video_rom[2] = 0x40;
  constexpr std::string_view kSignature =
      "UMBRALUX VIRTUAL VGA BIOS 1.0. 320x200 256 COLOURS, 80x25 TEXT. EMULATED IN SOFTWARE.";
  std::memcpy(video_rom + 8, kSignature.data(), kSignature.size());
}

}  // namespace machine
