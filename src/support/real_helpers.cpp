// The real-number helpers: rounding to an integer, the clamped arc cosine, the sine and
// cosine as floats, sums and products of floats as floats, and the line interpolation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

void SinCosAsFloat(Extended x, float& sine, float& cosine) {
  Extended sl, sh, cl, ch;
  const bool bounded = SinCosBounds(x, sl, sh, cl, ch);
  const bool sineSettled = bounded && static_cast<float>(sl) == static_cast<float>(sh);
  const bool cosineSettled = bounded && static_cast<float>(cl) == static_cast<float>(ch);
  sine = static_cast<float>(sineSettled ? sl : Sin(x));
  cosine = static_cast<float>(cosineSettled ? cl : Cos(x));
}

// Every value from d - 2 error' to d + 2 error' holds x, error' being error but at least
// 2^-51 |d| (the roundings of those two bounds move them by 2^-53 |d| at most), and
// since the rounding to a float never swaps two values, x gives the float both bounds
// give, where they give the same one (compared bit for bit: -0 and +0 differ). For a
// d of 0 with no error the value is 0, and d has the sign that IEEE arithmetic, which
// the x87 shares, gives it.
bool SettledFloatWithin(double d, double error, float* result) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  if (!(std::fabs(d) <= kLargest) || !(error <= kLargest)) return false;
  const double margin = 2 * std::max(error, std::fabs(d) * 0x1p-51);
  const float low = static_cast<float>(d - margin);
  const float high = static_cast<float>(d + margin);
  if (std::memcmp(&low, &high, sizeof low) != 0) return false;
  *result = low;
  return true;
}

bool SettledFloat(double d, float* result) {
  return SettledFloatWithin(d, std::fabs(d) * 0x1p-51, result);
}

// Below 2^30 a double's fraction has 22 bits or more, so d minus its nearest integer r
// is exact; with no half-integer within twice the error of d, x lies strictly between
// r - 1/2 and r + 1/2.
bool SettledRound(double d, double error, int32_t* result) {
  if (!(std::fabs(d) < 0x1p30) || !(error < 0.25)) return false;
  const double r = std::nearbyint(d);
  if (std::fabs(d - r) + 2 * error >= 0.5) return false;
  *result = static_cast<int32_t>(r);
  return true;
}

Extended InterpolateAt(Extended a, Extended b, Extended c, Extended d, Extended e) {
  return b + ((e - a) * (d - b)) / (c - a);
}

// In doubles the three differences, the product and the quotient come within 5 * 2^-53
// of the quotient q, and the sum adds 2^-53 of the result r; the x87's 64 bits give
// much less. So the error is below 2^-49 (|q| + |r|). A division by zero, or 0/0,
// gives no finite r and is left to the extended arithmetic, which faults there.
float InterpolateAtAsFloat(float a, float b, float c, float d, float e) {
  if (kFloatsFromDoublesFirst) {
    const double q = ((static_cast<double>(e) - a) * (static_cast<double>(d) - b)) /
                     (static_cast<double>(c) - a);
    const double r = b + q;
    float result;
    if (SettledFloatWithin(r, (std::fabs(q) + std::fabs(r)) * 0x1p-49, &result)) return result;
  }
  return static_cast<float>(InterpolateAt(a, b, c, d, e));
}
