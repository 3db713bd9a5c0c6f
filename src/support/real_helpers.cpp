// The real-number helpers: rounding to an integer, the clamped arc cosine and the
// line interpolation.
#include <cstdint>

#include "support/helpers.h"

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288_x;
constexpr Extended kHalfPi = 1.57079632679489661923132169163975144_x;

}  // namespace

// Saturated instead of converting a value the integer cannot hold.
int32_t Round(Extended value) { return RoundToInt32(value); }

Extended ArcCos(Extended x) {
  // Rounding can push a cosine a little past the ends.
  if (x < -1) return kPi;
  if (x > 1) return 0;
  if (x == 0) return kHalfPi;
  if (x < 0) return ArcTan(Sqrt(1 - x * x) / x) + kPi;
  return ArcTan(Sqrt(1 - x * x) / x);
}

float ArcCosAsFloat(Extended x) {
  if (x < -1 || x > 1 || x == 0) return static_cast<float>(ArcCos(x));
  // ArcCos(x) is ArcTan(q), plus kPi for a negative x: an addition of a constant.
  const Extended q = Sqrt(1 - x * x) / x;
  if (x < 0) return ThenAsFloat<ArcTanBounds, ArcTan>(q, [](Extended a) { return a + kPi; });
  return ThenAsFloat<ArcTanBounds, ArcTan>(q, [](Extended a) { return a; });
}

float SinAsFloat(Extended x) {
  return SinThenAsFloat(x, [](Extended s) { return s; });
}

float CosAsFloat(Extended x) {
  return CosThenAsFloat(x, [](Extended c) { return c; });
}

Extended InterpolateAt(Extended a, Extended b, Extended c, Extended d, Extended e) {
  return b + ((e - a) * (d - b)) / (c - a);
}
