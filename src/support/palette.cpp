// The palette buffer: creation and release, entries and ramps, uploads and fades.
#include <cstdint>

#include "pc/pc.h"
#include "support/helpers.h"
#include "support/support.h"

namespace {

constexpr uint16_t kPaletteBytes = 768;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

uint8_t Blend(uint8_t c1, uint8_t c2, float s, float t) {
  const Extended value = Extended(c1) * s + Extended(c2) * t;
  return static_cast<uint8_t>(Round(value));
}

}  // namespace

void NewPalette(Palette*& p) {
  p = static_cast<Palette*>(GetMem(kPaletteBytes));
  if (p == nullptr) HeapOverflowReport(kPaletteBytes);
  FillBlock(p, kPaletteBytes, 0);
}

void DisposePalette(Palette*& p) {
  if (p == nullptr) {
    SetTextMode();
    ConsoleWriteLine("Internal Error: No palette to dispose. Nil Pointer.");
    ConsoleWriteLine("Program terminated.");
    Halt(1);
  }
  FreeMem(p, kPaletteBytes);
  p = nullptr;
}

void SetPaletteEntry(Palette* p, uint16_t index, uint8_t red, uint8_t green, uint8_t blue) {
  p->rgb[3 * index] = red;
  p->rgb[3 * index + 1] = green;
  p->rgb[3 * index + 2] = blue;
}

void PaletteGradient(Palette* p, uint8_t first, uint8_t red1, uint8_t green1, uint8_t blue1,
                     uint8_t last, uint8_t red2, uint8_t green2, uint8_t blue2) {
  if (first > last) return;
  const int span = last - first;
  // A wider counter, so that a ramp ending at entry 255 stops there.
  for (int i = first; i <= last; ++i) {
    // A one-entry ramp would divide 0 by 0; its entry gets colour 1.
    const float t =
        span == 0 ? 0.0f
                  : static_cast<float>(Extended(i - first) / span);
    const float s = static_cast<float>(1 - Extended(t));
    SetPaletteEntry(p, static_cast<uint16_t>(i), Blend(red1, red2, s, t),
                    Blend(green1, green2, s, t), Blend(blue1, blue2, s, t));
  }
}

void UploadPalette(const Palette* p, uint16_t level) {
  OutPort(kDacWriteIndex, 0);
  for (int k = 0; k < kPaletteBytes; ++k) {
    uint32_t v = (static_cast<uint32_t>(p->rgb[k]) * level) >> 10;
    // Levels above 256 brighten the table; the display takes six bits at most.
    if (v > 63) v = 63;
    OutPort(kDacData, static_cast<uint8_t>(v));
  }
}

void FadeIn(const Palette* p, uint16_t steps) {
  for (uint32_t k = 1; k <= steps; ++k) {
    WaitRetrace();
    UploadPalette(p, static_cast<uint16_t>((k * 256) / steps));
  }
}

void FadeOut(const Palette* p, uint16_t steps) {
  for (uint32_t k = steps; k >= 1; --k) {
    WaitRetrace();
    UploadPalette(p, static_cast<uint16_t>((k * 256) / steps));
  }
}
