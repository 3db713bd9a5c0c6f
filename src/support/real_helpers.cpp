// The real-number helpers: rounding to an integer, the clamped arc cosine and the
// line interpolation.
#include <cstdint>

#include "support/helpers.h"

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

Extended InterpolateAt(Extended a, Extended b, Extended c, Extended d, Extended e) {
  return b + ((e - a) * (d - b)) / (c - a);
}
