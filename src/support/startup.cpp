// The support library's start-up: the error report's place in the exit chain, the
// heap policy, the ROM fonts, and the display, processor and S3 probes.
#include <cstring>
#include <string_view>

#include "pc/pc.h"
#include "support/helpers.h"
#include "support/support.h"

SystemFont SystemFonts[3] = {};
bool S3Detected = false;
void (*ErrorExitSave)() = nullptr;

namespace {

constexpr int kFont8x8 = 0;
constexpr int kFont8x14 = 1;
constexpr int kFont8x16 = 2;
constexpr int kClass80386 = 3;  // ProcessorClass of an 80386

// True when some argument, upper-cased, equals `name` as a whole.
bool SwitchGiven(std::string_view name) {
  const int count = ParamCount();
  for (int i = 1; i <= count; ++i) {
    if (UpperString(ParamStr(i)) == name) return true;
  }
  return false;
}

void LookUpFont(SystemFont& font, uint8_t selector, uint8_t width, uint8_t height) {
  GetFontPointer(selector, font.address);
  font.width = width;
  font.height = height;
}

}  // namespace

bool IsVgaPresent() {
  // A firmware that does not know the query leaves the preset 0x10 in place.
  return BiosDisplayCombination(0x10) == 8;
}

bool IsS3Present() {
  const uint8_t* rom = VideoRom();
  char window[3] = {' ', ' ', ' '};
  for (int i = 0; i < kVideoRomBytes; ++i) {
    window[0] = window[1];
    window[1] = window[2];
    window[2] = static_cast<char>(rom[i]);
    if (std::memcmp(window, " S3", 3) == 0 || std::memcmp(window, "S3 ", 3) == 0) return true;
  }
  return false;
}

void SupportStartup() {
  ErrorExitSave = GetExitProc();
  SetExitProc(ErrorExitHandler);
  SetHeapReturnsNull(true);
  if (SwitchGiven("/SYSFONTS")) {
    ConsoleWriteLine("Finding System Font Pointers overrid.");
    for (SystemFont& font : SystemFonts) font = SystemFont{0, 0, nullptr};
  } else {
    LookUpFont(SystemFonts[kFont8x16], 6, 8, 16);
    LookUpFont(SystemFonts[kFont8x14], 2, 8, 14);
    LookUpFont(SystemFonts[kFont8x8], 3, 8, 8);
  }
  if (SwitchGiven("/VGA")) {
    ConsoleWriteLine("VGA detection overrid.");
  } else if (!IsVgaPresent()) {
    ConsoleWriteLine("VGA compatible required.");
    Halt(1);
  }
  if (SwitchGiven("/CPU")) {
    ConsoleWriteLine("CPU detection overrid.");
  } else if (ProcessorClass() < kClass80386) {
    ConsoleWriteLine("80386+ required.");
    Halt(1);
  }
  if (SwitchGiven("/S3")) {
    ConsoleWriteLine("S3 detection overrid.");
    S3Detected = false;
  } else {
    S3Detected = IsS3Present();
  }
}
