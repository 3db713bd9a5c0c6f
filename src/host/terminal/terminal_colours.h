// The colours a terminal is sent: 24-bit, the 256-colour palette or the 16 basic
// colours. With fewer colours than the picture has, each palette entry becomes a
// 4x4 ordered-dither pattern: one terminal colour where one passes for the entry's
// colour, so that flat areas stay flat, else two whose mix, seen from a distance,
// comes closest to it (measured in CIELAB, mixed in linear light) with a preference
// for two colours close to each other, whose dots show least.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class ColourMode { TrueColour, Palette256, Palette16 };
// Auto: a pattern where no single terminal colour passes for the picture's; None:
// always the nearest single colour.
enum class Dither { Auto, None };

// "truecolor", "256" or "16".
std::optional<ColourMode> ParseColourMode(std::string_view name);
const char* ColourModeName(ColourMode mode);

// The mode the environment suggests: 24-bit when COLORTERM says so (or TERM is a
// "-direct" entry), 16 colours for the terminal types that have no more (linux,
// xterm, vt100 and the like), otherwise 256. Either argument may be null.
ColourMode ChooseColourMode(const char* colorterm, const char* term);
// Whether a terminal type that ChooseColourMode gives 16 colours leaves more open:
// the xterm family, whose plain entries many terminals with 256 colours or 24-bit
// colour go by, unlike the Linux console and the hardware terminals' types.
bool MayHaveMoreColours(const char* term);
// Whether the terminal shows the bright 8 of the 16 colours as backgrounds too
// (all but the Linux console, which turns them dark).
bool HasBrightBackgrounds(const char* term);

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The colours of the 256-colour palette from entry 16 on (the 6x6x6 cube, then
// the 24 greys), and of the 16 basic colours as the VGA shows them (the terminal's
// own theme may differ a little).
Rgb Palette256Colour(int index);
Rgb Basic16Colour(int index);

// The entry of the cube or the grey ramp nearest to `colour` (never one of the 16
// configurable colours).
uint8_t Nearest256(Rgb colour);

// How far apart the eye sees two colours: the CIE76 difference in CIELAB (D65).
double DeltaE(Rgb a, Rgb b);

// A dither pattern: the terminal colour index for each of the 4x4 positions,
// position (x & 3, y & 3) at [4 * (y & 3) + (x & 3)].
using DitherPattern = std::array<uint8_t, 16>;

// What a pattern looks like from a distance: the mean of its colours in linear
// light, as an sRGB colour. `colour_of` gives the RGB of a terminal index.
Rgb PerceivedColour(const DitherPattern& pattern, Rgb (*colour_of)(int index));

// The nearest cube or grey entry alone; the nearest of the 16 basic colours alone.
DitherPattern Nearest256Pattern(Rgb colour);
DitherPattern Nearest16Pattern(Rgb colour);
// What the display uses: the nearest cube or grey entry (or basic colour) alone
// where it is at most 3 apart in CIE94, else the pair mix that comes closest once
// each pair has paid a tenth of the CIE76 difference between its two colours.
DitherPattern Flat256Pattern(Rgb colour);
DitherPattern Flat16Pattern(Rgb colour);

// The pattern each mode uses: Flat256Pattern and Flat16Pattern, or with
// Dither::None the nearest colour alone. TrueColour has no pattern.
DitherPattern PatternFor(ColourMode mode, Rgb colour, Dither dither = Dither::Auto);

// The terminal colour of every palette entry at every pixel, for one colour table.
class ColourMapper {
 public:
  // `dac`: 256 entries of three six-bit values. Recomputes only entries whose
  // colour changed; patterns are remembered per colour, so fades pay once.
  void Update(const uint8_t* dac, ColourMode mode, Dither dither = Dither::Auto);
  // The colour sent for entry `index` at pixel column x, pixel row y: 0xRRGGBB in
  // TrueColour, else a terminal palette index.
  uint32_t At(uint8_t index, int x, int y) const {
    if (mode_ == ColourMode::TrueColour) return true_[index];
    return patterns_[index][4 * (y & 3) + (x & 3)];
  }

 private:
  ColourMode mode_ = ColourMode::TrueColour;
  Dither dither_ = Dither::Auto;
  bool valid_ = false;
  std::array<Rgb, 256> rgb_{};
  std::array<uint32_t, 256> true_{};
  std::array<DitherPattern, 256> patterns_{};
  std::unordered_map<uint32_t, DitherPattern> cache_;
};
