#include "host/terminal/terminal_colours.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pc/machine.h"  // ExpandDac

namespace {

constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The classic 4x4 ordered-dither thresholds 0..15; a pattern of level k shows its
// second colour where the threshold is below k.
constexpr uint8_t kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// The 16 colours as the VGA's text mode shows them.
constexpr Rgb kBasic16[16] = {
    {0, 0, 0},       {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
    {0, 0, 170},     {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
    {85, 85, 85},    {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
    {85, 85, 255},   {255, 85, 255}, {85, 255, 255}, {255, 255, 255},
};

int CubeIndex(int v) {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return (v - 35) / 40;
}

// The "red mean" weighting of the squared differences (times 256): a quick
// stand-in for how far apart the eye sees two colours, unlike the plain sum,
// which would turn dark purples grey.
int RedMeanDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
  const int red_mean = (r1 + r2) / 2;
  return (512 + red_mean) * (r1 - r2) * (r1 - r2) + 1024 * (g1 - g2) * (g1 - g2) +
         (767 - red_mean) * (b1 - b2) * (b1 - b2);
}

struct Linear {
  double r, g, b;
};
struct Lab {
  double l, a, b;
};

double ToLinear(uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

const double* LinearTable() {
  static const auto table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = ToLinear(static_cast<uint8_t>(i));
    return t;
  }();
  return table.data();
}

Linear LinearOf(Rgb c) {
  const double* t = LinearTable();
  return {t[c.r], t[c.g], t[c.b]};
}

uint8_t FromLinear(double v) {
  v = std::clamp(v, 0.0, 1.0);
  const double c = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(c * 255.0));
}

Lab LabOf(Linear c) {
  // sRGB primaries, D65 white.
  const double x = (0.4124564 * c.r + 0.3575761 * c.g + 0.1804375 * c.b) / 0.95047;
  const double y = 0.2126729 * c.r + 0.7151522 * c.g + 0.0721750 * c.b;
  const double z = (0.0193339 * c.r + 0.1191920 * c.g + 0.9503041 * c.b) / 1.08883;
  auto f = [](double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  };
  const double fx = f(x), fy = f(y), fz = f(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double Distance(const Lab& p, const Lab& q) {
  return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

// CIE94 with the graphic-arts weights: like Distance, but differences of chroma and
// hue count for less in strong colours, where the eye tells them apart less (the
// plain difference makes two dark saturated blues look far apart).
double Distance94(const Lab& reference, const Lab& sample) {
  const double c1 = std::hypot(reference.a, reference.b);
  const double c2 = std::hypot(sample.a, sample.b);
  const double dl = reference.l - sample.l;
  const double dc = c1 - c2;
  const double da = reference.a - sample.a, db = reference.b - sample.b;
  const double dh2 = std::max(0.0, da * da + db * db - dc * dc);
  const double sc = 1 + 0.045 * c1, sh = 1 + 0.015 * c1;
  return std::sqrt(dl * dl + dc * dc / (sc * sc) + dh2 / (sh * sh));
}

DitherPattern Solid(uint8_t index) {
  DitherPattern pattern;
  pattern.fill(index);
  return pattern;
}

DitherPattern Mix(uint8_t first, uint8_t second, int level) {
  DitherPattern pattern;
  for (int i = 0; i < 16; ++i) pattern[i] = kBayer[i] < level ? second : first;
  return pattern;
}

struct Candidate {
  uint8_t index;
  Linear linear;
  Lab lab;
};

std::vector<Candidate> MakeCandidates(int first, int count, Rgb (*colour_of)(int)) {
  std::vector<Candidate> candidates;
  for (int i = first; i < first + count; ++i) {
    const Linear linear = LinearOf(colour_of(i));
    candidates.push_back({static_cast<uint8_t>(i), linear, LabOf(linear)});
  }
  return candidates;
}

// The candidates nearest to `target`, closest first: the first `keep` of them are
// in order.
struct NearestCandidates {
  std::vector<std::pair<double, const Candidate*>> near;
  size_t keep;
};

NearestCandidates Nearest(const Lab& target, const std::vector<Candidate>& candidates) {
  constexpr size_t kNearest = 12;
  NearestCandidates n;
  n.near.reserve(candidates.size());
  for (const Candidate& c : candidates) n.near.emplace_back(Distance(c.lab, target), &c);
  n.keep = std::min(kNearest, n.near.size());
  std::partial_sort(n.near.begin(), n.near.begin() + static_cast<long>(n.keep), n.near.end(),
                    [](const auto& p, const auto& q) { return p.first < q.first; });
  return n;
}

// The mix of two candidates, in sixteenths, that comes closest to `colour` once
// each pair has paid `contrast_cost` per unit of the difference between its two
// colours; the nearest candidate alone where no mix does better. One of the two is
// among the candidates nearest to the colour itself; the other may be any (the best
// partner of a dark blue is black, far from it). For each pair the share is where
// the colour projects onto the line between the two in linear light, tried with its
// neighbours.
DitherPattern ClosestMix(const Linear& linear, const Lab& target, const NearestCandidates& n,
                         const std::vector<Candidate>& candidates, double contrast_cost) {
  double best = n.near[0].first;
  DitherPattern pattern = Solid(n.near[0].second->index);
  for (size_t i = 0; i < n.keep; ++i) {
    const Candidate& a = *n.near[i].second;
    for (const Candidate& b : candidates) {
      if (&b == &a) continue;
      const double contrast = contrast_cost * Distance(a.lab, b.lab);
      if (contrast >= best) continue;
      const Linear d{b.linear.r - a.linear.r, b.linear.g - a.linear.g, b.linear.b - a.linear.b};
      const double length = d.r * d.r + d.g * d.g + d.b * d.b;
      if (length <= 0) continue;
      const double share = ((linear.r - a.linear.r) * d.r + (linear.g - a.linear.g) * d.g +
                            (linear.b - a.linear.b) * d.b) / length;
      const int centre = static_cast<int>(std::lround(16.0 * share));
      for (int level = std::max(1, centre - 1); level <= std::min(15, centre + 1); ++level) {
        const double w = level / 16.0;
        const Linear mixed{a.linear.r + w * d.r, a.linear.g + w * d.g, a.linear.b + w * d.b};
        const double cost = Distance(LabOf(mixed), target) + contrast;
        // Strictly better only: a solid colour wins a tie, being cheaper to send.
        if (cost < best - 1e-9) {
          best = cost;
          pattern = Mix(a.index, b.index, level);
        }
      }
    }
  }
  return pattern;
}

// At most this far apart (CIE94) two colours pass for the same one in a picture:
// about where a difference starts to show between areas that do not touch.
constexpr double kSameColour = 3.0;
// What a pair's contrast costs, per unit of the difference between its two colours:
// a mix of two neighbouring colours shows as an even colour, one of far-apart
// colours as dots, even where the second comes a little closer on average.
constexpr double kContrastCost = 0.1;

// The nearest candidate alone where it passes for the same colour; else the mix
// of two that comes closest once each pair has paid for its contrast, or the
// nearest alone where no mix does better.
DitherPattern FlatPattern(Rgb colour, const std::vector<Candidate>& candidates) {
  const Linear linear = LinearOf(colour);
  const Lab target = LabOf(linear);
  const NearestCandidates n = Nearest(target, candidates);
  for (size_t i = 0; i < n.keep; ++i) {
    if (Distance94(target, n.near[i].second->lab) <= kSameColour) return Solid(n.near[i].second->index);
  }
  return ClosestMix(linear, target, n, candidates, kContrastCost);
}

uint32_t Key(ColourMode mode, Dither dither, Rgb c) {
  return static_cast<uint32_t>(mode) << 26 | static_cast<uint32_t>(dither) << 24 | uint32_t{c.r} << 16 |
         uint32_t{c.g} << 8 | c.b;
}

}  // namespace

std::optional<ColourMode> ParseColourMode(std::string_view name) {
  if (name == "truecolor") return ColourMode::TrueColour;
  if (name == "256") return ColourMode::Palette256;
  if (name == "16") return ColourMode::Palette16;
  return std::nullopt;
}

const char* ColourModeName(ColourMode mode) {
  switch (mode) {
    case ColourMode::TrueColour: return "truecolor";
    case ColourMode::Palette256: return "256";
    case ColourMode::Palette16: return "16";
  }
  return "?";
}

ColourMode ChooseColourMode(const char* colorterm, const char* term) {
  if (colorterm != nullptr &&
      (strcasecmp(colorterm, "truecolor") == 0 || strcasecmp(colorterm, "24bit") == 0)) {
    return ColourMode::TrueColour;
  }
  if (term == nullptr) return ColourMode::Palette256;
  // terminfo's "-direct" entries are the 24-bit variants (xterm-direct, ...).
  if (std::strstr(term, "-direct") != nullptr) return ColourMode::TrueColour;
  if (std::strstr(term, "256") != nullptr) return ColourMode::Palette256;
  // Terminal types whose terminfo entries offer 8 or 16 colours.
  static constexpr const char* kSixteen[] = {"linux", "xterm", "xterm-color", "xterm-16color",
                                             "vt100", "vt102", "vt220", "ansi", "cons25"};
  for (const char* name : kSixteen) {
    if (std::strcmp(term, name) == 0) return ColourMode::Palette16;
  }
  return ColourMode::Palette256;
}

bool MayHaveMoreColours(const char* term) {
  if (term == nullptr) return false;
  for (const char* name : {"xterm", "xterm-color", "xterm-16color"}) {
    if (std::strcmp(term, name) == 0) return true;
  }
  return false;
}

bool HasBrightBackgrounds(const char* term) {
  return term == nullptr || std::strcmp(term, "linux") != 0;
}

Rgb Palette256Colour(int index) {
  if (index >= 232) {
    const auto level = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {level, level, level};
  }
  if (index >= 16) {
    const int i = index - 16;
    return {kCubeLevels[i / 36], kCubeLevels[i / 6 % 6], kCubeLevels[i % 6]};
  }
  return Basic16Colour(index);
}

Rgb Basic16Colour(int index) { return kBasic16[index & 15]; }

uint8_t Nearest256(Rgb colour) {
  const int red = colour.r, green = colour.g, blue = colour.b;
  const int ri = CubeIndex(red), gi = CubeIndex(green), bi = CubeIndex(blue);
  const int cube_distance =
      RedMeanDistance(red, green, blue, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  // The grey ramp 232..255 holds the levels 8, 18, ..., 238.
  const int average = (red + green + blue) / 3;
  const int grey = average > 238 ? 23 : std::max(0, (average - 3) / 10);
  const int grey_level = 8 + 10 * grey;
  const int grey_distance = RedMeanDistance(red, green, blue, grey_level, grey_level, grey_level);
  if (grey_distance < cube_distance) return static_cast<uint8_t>(232 + grey);
  return static_cast<uint8_t>(16 + 36 * ri + 6 * gi + bi);
}

double DeltaE(Rgb a, Rgb b) { return Distance(LabOf(LinearOf(a)), LabOf(LinearOf(b))); }

Rgb PerceivedColour(const DitherPattern& pattern, Rgb (*colour_of)(int index)) {
  Linear sum{0, 0, 0};
  for (uint8_t index : pattern) {
    const Linear l = LinearOf(colour_of(index));
    sum.r += l.r;
    sum.g += l.g;
    sum.b += l.b;
  }
  return {FromLinear(sum.r / 16), FromLinear(sum.g / 16), FromLinear(sum.b / 16)};
}

DitherPattern Nearest256Pattern(Rgb colour) { return Solid(Nearest256(colour)); }

DitherPattern Nearest16Pattern(Rgb colour) {
  const Lab target = LabOf(LinearOf(colour));
  int best = 0;
  double best_distance = 1e300;
  for (int i = 0; i < 16; ++i) {
    const double distance = Distance(LabOf(LinearOf(Basic16Colour(i))), target);
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return Solid(static_cast<uint8_t>(best));
}

DitherPattern Flat256Pattern(Rgb colour) {
  static const std::vector<Candidate> candidates = MakeCandidates(16, 240, Palette256Colour);
  return FlatPattern(colour, candidates);
}

DitherPattern Flat16Pattern(Rgb colour) {
  static const std::vector<Candidate> candidates = MakeCandidates(0, 16, Basic16Colour);
  return FlatPattern(colour, candidates);
}

DitherPattern PatternFor(ColourMode mode, Rgb colour, Dither dither) {
  switch (mode) {
    case ColourMode::Palette256:
      return dither == Dither::None ? Nearest256Pattern(colour) : Flat256Pattern(colour);
    case ColourMode::Palette16:
      return dither == Dither::None ? Nearest16Pattern(colour) : Flat16Pattern(colour);
    case ColourMode::TrueColour: break;
  }
  return {};
}

void ColourMapper::Update(const uint8_t* dac, ColourMode mode, Dither dither) {
  if (mode != mode_ || dither != dither_) {
    mode_ = mode;
    dither_ = dither;
    valid_ = false;
  }
  for (int i = 0; i < 256; ++i) {
    const Rgb c{ExpandDac(dac[3 * i]), ExpandDac(dac[3 * i + 1]), ExpandDac(dac[3 * i + 2])};
    if (valid_ && c == rgb_[i]) continue;
    rgb_[i] = c;
    true_[i] = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    if (mode_ == ColourMode::TrueColour) continue;
    // A fade passes each colour once; the cache stays small (a few thousand).
    if (cache_.size() > 65536) cache_.clear();
    const auto [it, inserted] = cache_.try_emplace(Key(mode_, dither_, c));
    if (inserted) it->second = PatternFor(mode_, c, dither_);
    patterns_[i] = it->second;
  }
  valid_ = true;
}
