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
  // ArcCos(x) is ArcTan(q), plus kPi for a negative x. Each step from the arc tangent
  // to the float (the addition, the rounding to a float) is monotone, so when the two
  // bounds of the arc tangent give the same float, so does every value between them.
  const Extended q = Sqrt(1 - x * x) / x;
  Extended low, high;
  if (ArcTanBounds(q, low, high)) {
    if (x < 0) {
      low = low + kPi;
      high = high + kPi;
    }
    const float result = static_cast<float>(low);
    if (static_cast<float>(high) == result) return result;
  }
  return static_cast<float>(ArcCos(x));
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
