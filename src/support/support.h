// The support library: start-up checks and switches, the palette and its fades,
// block and pixel operations, mode switches, and the reports (and, through
// helpers.h, its small text, video and real-number helpers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/helpers.h"

// Start-up checks and command-line switches -------------------------------

struct SystemFont {
  uint8_t width;
  uint8_t height;
  const uint8_t* address;  // null when not looked up
};
// In the order 8x8, 8x14, 8x16.
extern SystemFont SystemFonts[3];
extern bool S3Detected;

// Runs once before the main program: installs ErrorExitHandler, makes failed
// allocations return null, looks up the fonts, checks for VGA and an 80386 and
// probes for an S3 chip, each probe skippable by its switch.
void SupportStartup();

bool IsVgaPresent();
bool IsS3Present();

// Palette buffer and fades --------------------------------------------------

// 256 entries of red, green, blue, each an 8-bit intensity.
struct Palette {
  uint8_t rgb[768];
};

void NewPalette(Palette*& p);
void DisposePalette(Palette*& p);
void SetPaletteEntry(Palette* p, uint16_t index, uint8_t red, uint8_t green, uint8_t blue);
void PaletteGradient(Palette* p, uint8_t first, uint8_t red1, uint8_t green1, uint8_t blue1,
                     uint8_t last, uint8_t red2, uint8_t green2, uint8_t blue2);
void UploadPalette(const Palette* p, uint16_t level);
void FadeIn(const Palette* p, uint16_t steps);
void FadeOut(const Palette* p, uint16_t steps);

// Screen buffer and video-mode helpers ------------------------------------

// Source first, destination second.
void CopyBlock(const void* source, void* destination, uint16_t count);
// Destination byte k holds byte (k mod 4) of the little-endian pattern.
void FillBlock(void* destination, uint16_t count, uint32_t pattern);
void PutPixel(int16_t x, int16_t y, uint8_t colour, uint8_t* buffer);
void ClearScreen();
void SetGraphicsMode();
void SetTextMode();

// Error reports and exit screen ---------------------------------------------

[[noreturn]] void HeapOverflowReport(int32_t size);
void ErrorExitHandler();
void ExitScreen(std::string_view title);

// The handler that was installed before ErrorExitHandler, re-installed when it runs.
extern void (*ErrorExitSave)();
// A byte count in kilobytes, one digit after the point, rounded half away from zero.
std::string KiloBytes(int64_t bytes);
// The exit screen's top row for `title` and `credit`: 80 characters when the two
// together are at most 78 long, longer otherwise.
std::string ExitBanner(std::string_view title, std::string_view credit);

// The build settings of the exit screen.
extern const char* const CreditText;
extern const char* const ContactAddress[3];
extern const char* const ContactEmail;
