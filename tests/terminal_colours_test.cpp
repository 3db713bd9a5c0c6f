// The terminal's colour modes: the choice from the environment, the dither
// patterns, and how close each way of showing the demo's palette with 256 or 16
// colours comes to the true colours.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/pc.h"
#include "host/terminal/terminal_colours.h"
#include "support/scene_fixture.h"
#include "support/support.h"

namespace {

// Two ways of dithering that the display does not use, to set its patterns against.

// The 4x4 ordered-dither thresholds 0..15: a mix of level k shows its second colour
// where the threshold is below k.
constexpr uint8_t kThresholds[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

double LinearLight(uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Each channel dithered on its own between its two nearest levels of the 256-colour
// cube, in linear light.
DitherPattern CubeDitherPattern(Rgb colour) {
  static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  const uint8_t channel[3] = {colour.r, colour.g, colour.b};
  int low[3], level[3];
  for (int c = 0; c < 3; ++c) {
    int i = 0;
    while (i < 4 && kLevels[i + 1] <= channel[c]) ++i;
    low[c] = i;
    const double lo = LinearLight(kLevels[i]), hi = LinearLight(kLevels[i + 1]);
    level[c] = static_cast<int>(std::lround(16.0 * (LinearLight(channel[c]) - lo) / (hi - lo)));
  }
  DitherPattern pattern;
  for (int p = 0; p < 16; ++p) {
    int index = 16;
    for (int c = 0, weight = 36; c < 3; ++c, weight /= 6) index += weight * (low[c] + (kThresholds[p] < level[c]));
    pattern[p] = static_cast<uint8_t>(index);
  }
  return pattern;
}

struct Light {
  double r, g, b;
};
Light LightOf(Rgb c) { return {LinearLight(c.r), LinearLight(c.g), LinearLight(c.b)}; }

// CIELAB (D65) of a colour in linear light.
std::array<double, 3> LabOf(const Light& c) {
  const double x = (0.4124564 * c.r + 0.3575761 * c.g + 0.1804375 * c.b) / 0.95047;
  const double y = 0.2126729 * c.r + 0.7151522 * c.g + 0.0721750 * c.b;
  const double z = (0.0193339 * c.r + 0.1191920 * c.g + 0.9503041 * c.b) / 1.08883;
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double Apart(const std::array<double, 3>& p, const std::array<double, 3>& q) {
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// Of the mixes of two terminal colours from `first` to `first + count - 1`, in
// sixteenths, the one that looks closest to `colour` (the mean of its colours in
// linear light, compared in CIELAB) however far apart its two colours are; the
// nearest colour alone where no mix is closer. Every share is tried with every
// partner of each of the twelve colours nearest to `colour`.
DitherPattern ClosestPairPattern(Rgb colour, int first, int count, Rgb (*colour_of)(int)) {
  const auto target = LabOf(LightOf(colour));
  std::vector<Light> light;
  std::vector<std::pair<double, int>> nearest;
  for (int i = 0; i < count; ++i) {
    light.push_back(LightOf(colour_of(first + i)));
    nearest.emplace_back(Apart(LabOf(light.back()), target), i);
  }
  std::sort(nearest.begin(), nearest.end());
  int best_a = nearest[0].second, best_b = best_a, best_level = 0;
  double best_error = nearest[0].first;
  for (size_t n = 0; n < std::min<size_t>(12, nearest.size()); ++n) {
    const int a = nearest[n].second;
    for (int b = 0; b < count; ++b) {
      if (b == a) continue;
      for (int level = 1; level < 16; ++level) {
        const double w = level / 16.0;
        const Light mixed{(1 - w) * light[a].r + w * light[b].r, (1 - w) * light[a].g + w * light[b].g,
                          (1 - w) * light[a].b + w * light[b].b};
        const double error = Apart(LabOf(mixed), target);
        if (error < best_error) {
          best_error = error;
          best_a = a;
          best_b = b;
          best_level = level;
        }
      }
    }
  }
  DitherPattern pattern;
  for (int p = 0; p < 16; ++p) pattern[p] = static_cast<uint8_t>(first + (kThresholds[p] < best_level ? best_b : best_a));
  return pattern;
}

DitherPattern PairDither256Pattern(Rgb colour) { return ClosestPairPattern(colour, 16, 240, Palette256Colour); }
DitherPattern PairDither16Pattern(Rgb colour) { return ClosestPairPattern(colour, 0, 16, Basic16Colour); }

TEST(ColourModeChoice, FromColortermAndTerm) {
  struct Case {
    const char* colorterm;
    const char* term;
    ColourMode mode;
  };
  const Case cases[] = {
      {"truecolor", "xterm-256color", ColourMode::TrueColour},
      {"24bit", "screen", ColourMode::TrueColour},
      {"TrueColor", nullptr, ColourMode::TrueColour},
      {"truecolor", "linux", ColourMode::TrueColour},
      {nullptr, "xterm-direct", ColourMode::TrueColour},
      {nullptr, "xterm-256color", ColourMode::Palette256},
      {"", "tmux-256color", ColourMode::Palette256},
      {nullptr, "screen", ColourMode::Palette256},
      {"yes", "xterm", ColourMode::Palette16},
      {nullptr, "linux", ColourMode::Palette16},
      {nullptr, "vt100", ColourMode::Palette16},
      {nullptr, "xterm-kitty", ColourMode::Palette256},
      {nullptr, nullptr, ColourMode::Palette256},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseColourMode(c.colorterm, c.term), c.mode)
        << (c.colorterm ? c.colorterm : "(unset)") << " / " << (c.term ? c.term : "(unset)");
  }
}

TEST(ColourModeChoice, NamesRoundTripAndOthersAreRejected) {
  for (ColourMode mode : {ColourMode::TrueColour, ColourMode::Palette256, ColourMode::Palette16}) {
    EXPECT_EQ(ParseColourMode(ColourModeName(mode)), mode);
  }
  for (const char* bad : {"", "24bit", "truecolour", "8", "256 ", "TRUECOLOR"}) {
    EXPECT_FALSE(ParseColourMode(bad).has_value()) << bad;
  }
}

TEST(PaletteColours, CubeGreysAndBasics) {
  EXPECT_EQ(Palette256Colour(16), (Rgb{0, 0, 0}));
  EXPECT_EQ(Palette256Colour(21), (Rgb{0, 0, 255}));
  EXPECT_EQ(Palette256Colour(16 + 36 * 1 + 6 * 2 + 3), (Rgb{95, 135, 175}));
  EXPECT_EQ(Palette256Colour(231), (Rgb{255, 255, 255}));
  EXPECT_EQ(Palette256Colour(232), (Rgb{8, 8, 8}));
  EXPECT_EQ(Palette256Colour(255), (Rgb{238, 238, 238}));
  EXPECT_EQ(Basic16Colour(6), (Rgb{0, 170, 170}));
  EXPECT_EQ(Basic16Colour(12), (Rgb{85, 85, 255}));
}

TEST(DitherPatterns, ColoursOfThePaletteAreSentSolid) {
  for (int index = 16; index < 256; ++index) {
    for (DitherPattern (*pattern_of)(Rgb) : {Nearest256Pattern, Flat256Pattern}) {
      const DitherPattern pattern = pattern_of(Palette256Colour(index));
      for (uint8_t p : pattern) ASSERT_EQ(p, index) << index;
    }
  }
  for (int index = 0; index < 16; ++index) {
    for (DitherPattern (*pattern_of)(Rgb) : {Flat16Pattern, Nearest16Pattern}) {
      const DitherPattern pattern = pattern_of(Basic16Colour(index));
      for (uint8_t p : pattern) ASSERT_EQ(p, index) << index;
    }
  }
}

// A colour halfway in light between two terminal colours is half of each, spread
// evenly: every 2x2 block of the pattern holds two of each.
TEST(DitherPatterns, AnEvenMixIsSpreadEvenly) {
  struct Case {
    Rgb colour;
    DitherPattern (*pattern_of)(Rgb);
    uint8_t first, second;
  };
  // Linear light halfway between 0 and 95 is about 68, between 0 and 170 about 124.
  const Case cases[] = {
      {{0, 0, 68}, Flat256Pattern, 16, 17},
      {{0, 0, 124}, Flat16Pattern, 0, 4},
  };
  for (const Case& c : cases) {
    const DitherPattern pattern = c.pattern_of(c.colour);
    ASSERT_EQ(std::set<uint8_t>(pattern.begin(), pattern.end()), (std::set<uint8_t>{c.first, c.second}))
        << int{c.colour.b};
    for (int y = 0; y < 4; y += 2) {
      for (int x = 0; x < 4; x += 2) {
        const int seconds = (pattern[4 * y + x] == c.second) + (pattern[4 * y + x + 1] == c.second) +
                            (pattern[4 * (y + 1) + x] == c.second) + (pattern[4 * (y + 1) + x + 1] == c.second);
        EXPECT_EQ(seconds, 2) << int{c.colour.b} << ", block " << x << "," << y;
      }
    }
  }
}

// Flat areas stay flat: a colour that a terminal colour passes for is sent as that
// colour alone; one that none comes close to is a mix of its two neighbours (not
// of a far colour that averages a little closer), spread as finely as its share
// allows; --dither=none sends the nearest alone.
TEST(DitherPatterns, FlatWhereAColourPassesAndFineMixesWhereNone) {
  struct Case {
    const char* what;
    Rgb colour;
    DitherPattern (*pattern_of)(Rgb);
    std::set<uint8_t> colours;  // the terminal colours of the pattern
  };
  const Case cases[] = {
      // 256 colours: the demo's floor, 2.7 from cube blue 18 in CIE94 (6.7 in CIE76).
      {"floor blue", {0, 0, 121}, Flat256Pattern, {18}},
      {"a cube colour", {95, 135, 175}, Flat256Pattern, {16 + 36 + 12 + 3}},
      // The demo's sky: nothing in the cube between black and 95,0,95 (11 away).
      {"dark purple", {60, 0, 60}, Flat256Pattern, {16, 53}},
      {"dark purple, no dither", {60, 0, 60}, [](Rgb c) { return PatternFor(ColourMode::Palette256, c, Dither::None); },
       {53}},
      {"blue between black and 0,0,95", {0, 0, 68}, Flat256Pattern, {16, 17}},
      // 16 colours: the floor between black and the dark blue.
      {"floor blue in 16", {0, 0, 121}, Flat16Pattern, {0, 4}},
      {"floor blue in 16, no dither", {0, 0, 121}, [](Rgb c) { return PatternFor(ColourMode::Palette16, c, Dither::None); },
       {4}},
  };
  for (const Case& c : cases) {
    const DitherPattern pattern = c.pattern_of(c.colour);
    EXPECT_EQ(std::set<uint8_t>(pattern.begin(), pattern.end()), c.colours) << c.what;
    if (c.colours.size() != 2) continue;
    // Mixed as finely as the share allows: the rarer colour never has a neighbour
    // of its own where fewer than half are of it.
    const uint8_t rare = std::count(pattern.begin(), pattern.end(), *c.colours.begin()) <= 8 ? *c.colours.begin()
                                                                                        : *c.colours.rbegin();
    if (std::count(pattern.begin(), pattern.end(), rare) == 8) continue;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        if (pattern[4 * y + x] != rare) continue;
        EXPECT_NE(pattern[4 * y + (x + 1) % 4], rare) << c.what << " at " << x << "," << y;
        EXPECT_NE(pattern[4 * ((y + 1) % 4) + x], rare) << c.what << " at " << x << "," << y;
      }
    }
  }
}

TEST(DitherPatterns, PerceivedColourIsTheMeanInLinearLight) {
  DitherPattern half;
  for (int i = 0; i < 16; ++i) half[i] = i % 2 == 0 ? 16 : 231;  // black and white
  // Half of white's light is 188 in sRGB, not 128.
  EXPECT_EQ(PerceivedColour(half, Palette256Colour), (Rgb{188, 188, 188}));
  EXPECT_LT(DeltaE({10, 20, 30}, {10, 20, 30}), 1e-9);
  EXPECT_NEAR(DeltaE({0, 0, 0}, {255, 255, 255}), 100.0, 1e-3);
}

TEST(ColourMapperTest, FollowsTheColourTableAndThePosition) {
  uint8_t dac[768] = {};
  dac[3 * 5 + 2] = 17;  // entry 5: blue 69, between the cube's blues
  ColourMapper mapper;
  mapper.Update(dac, ColourMode::Palette256);
  DitherPattern seen;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      seen[4 * y + x] = static_cast<uint8_t>(mapper.At(5, x, y));
      EXPECT_EQ(mapper.At(5, x, y), mapper.At(5, x + 4, y + 8)) << "the pattern repeats every 4";
      EXPECT_EQ(mapper.At(0, x, y), 16u);
    }
  }
  EXPECT_EQ(std::set<uint8_t>(seen.begin(), seen.end()).size(), 2u);
  EXPECT_LT(DeltaE({0, 0, 69}, PerceivedColour(seen, Palette256Colour)), 1.0);
  dac[3 * 5 + 2] = 63;
  mapper.Update(dac, ColourMode::Palette256);
  EXPECT_EQ(mapper.At(5, 1, 2), 21u);
  mapper.Update(dac, ColourMode::TrueColour);
  EXPECT_EQ(mapper.At(5, 1, 2), 0x0000FFu);
  mapper.Update(dac, ColourMode::Palette16);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_LT(mapper.At(5, x, y), 16u);
  }
}

// How close each way of showing the demo's palette comes to the true colours: the
// CIELAB difference between an entry's colour and what its pattern looks like from
// a distance, averaged over the pixels of 400 frames of the run (each entry counts
// as often as it is seen), and how many of the sphere's and floor's shading steps
// stay apart (entries whose patterns look different), and how much visible
// structure each way gives flat areas: the share of the pixels of an area of one
// entry whose colour differs from one of their four neighbours, over the same
// pixels. The mode's patterns must give flat areas much less structure than the
// closest mix does, and still come far closer than the nearest colour alone.
class DemoPaletteMeasure : public SceneTest {
 protected:
  struct Figures {
    double mean = 0, worst = 0;
    int steps = 0;
    double structure = 0;
  };

  void SetUp() override {
    SceneTest::SetUp();
    UploadPalette(ThePalette, 256);
    const uint8_t* dac = DacTable();
    for (int i = 0; i < 256; ++i) {
      auto expand = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
      colours_[i] = {expand(dac[3 * i]), expand(dac[3 * i + 1]), expand(dac[3 * i + 2])};
    }
    for (int n = 101; n < 101 + 400 * 37; n += 37) {
      RenderFrame(n);
      const uint8_t* frame = FrameMemory();
      for (int k = 0; k < 64000; ++k) ++seen_[frame[k]];
    }
  }

  Figures Measure(DitherPattern (*pattern_of)(Rgb), Rgb (*colour_of)(int)) const {
    Figures figures;
    double total = 0, weight = 0, structure = 0;
    std::set<uint32_t> looks;
    for (int i = 0; i < 256; ++i) {
      const DitherPattern pattern = pattern_of(colours_[i]);
      const Rgb perceived = PerceivedColour(pattern, colour_of);
      const double error = DeltaE(colours_[i], perceived);
      total += error * static_cast<double>(seen_[i]);
      weight += static_cast<double>(seen_[i]);
      int differing = 0;
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          const uint8_t at = pattern[4 * y + x];
          differing += at != pattern[4 * y + (x + 1) % 4] || at != pattern[4 * y + (x + 3) % 4] ||
                       at != pattern[4 * ((y + 1) % 4) + x] || at != pattern[4 * ((y + 3) % 4) + x];
        }
      }
      structure += differing / 16.0 * static_cast<double>(seen_[i]);
      if (seen_[i] > 0) figures.worst = std::max(figures.worst, error);
      looks.insert(uint32_t{perceived.r} << 16 | uint32_t{perceived.g} << 8 | perceived.b);
    }
    figures.mean = total / weight;
    figures.structure = structure / weight;
    figures.steps = static_cast<int>(looks.size());
    return figures;
  }

  static void Print(const char* name, const Figures& f) {
    std::printf("  %-34s mean dE %6.2f  worst dE %6.2f  distinct looks of 256 entries %3d  "
                "pixels unlike a neighbour %5.1f%%\n",
                name, f.mean, f.worst, f.steps, 100 * f.structure);
  }

  Rgb colours_[256];
  uint64_t seen_[256] = {};
};

TEST_F(DemoPaletteMeasure, The256ColourPatternsAreFlatAndClose) {
  const Figures nearest = Measure(Nearest256Pattern, Palette256Colour);
  const Figures cube = Measure(CubeDitherPattern, Palette256Colour);
  const Figures pair = Measure(PairDither256Pattern, Palette256Colour);
  const Figures chosen = Measure([](Rgb c) { return PatternFor(ColourMode::Palette256, c); },
                                 Palette256Colour);
  std::printf("256 colours, on the demo's palette:\n");
  Print("nearest of cube and greys", nearest);
  Print("cube dither (two levels a channel)", cube);
  Print("pair dither over cube and greys", pair);
  Print("flat where one passes (used)", chosen);
  // The floor, two fifths of the pixels, is flat; the sky has no colour that
  // passes for it and stays a fine mix.
  EXPECT_LT(chosen.structure, 0.7 * pair.structure);
  EXPECT_LT(chosen.structure, 0.7 * cube.structure);
  EXPECT_LT(chosen.mean, nearest.mean / 3);
  // Dithering must keep shading steps that the nearest colour merges.
  EXPECT_GT(chosen.steps, 2 * nearest.steps);
}

TEST_F(DemoPaletteMeasure, The16ColourPatternsAreFlatterAndClose) {
  const Figures nearest = Measure(Nearest16Pattern, Basic16Colour);
  const Figures pair = Measure(PairDither16Pattern, Basic16Colour);
  const Figures chosen =
      Measure([](Rgb c) { return PatternFor(ColourMode::Palette16, c); }, Basic16Colour);
  std::printf("16 colours, on the demo's palette:\n");
  Print("nearest of the 16", nearest);
  Print("pair dither over the 16", pair);
  Print("flat where one passes (used)", chosen);
  EXPECT_LE(chosen.structure, pair.structure);
  EXPECT_LT(chosen.mean, nearest.mean / 3);
  EXPECT_GT(chosen.steps, 2 * nearest.steps);
}

}  // namespace
