// The two real-number helpers: the clamped arc cosine and the line interpolation.
#include <cmath>

#include "support/helpers.h"

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;
constexpr long double kHalfPi = kPi / 2.0L;

}  // namespace

long double ArcCos(long double x) {
  // Rounding can push a cosine a little past the ends.
  if (x < -1.0L) return kPi;
  if (x > 1.0L) return 0.0L;
  if (x == 0.0L) return kHalfPi;
  if (x < 0.0L) return atanl(sqrtl(1.0L - x * x) / x) + kPi;
  return atanl(sqrtl(1.0L - x * x) / x);
}

long double InterpolateAt(long double a, long double b, long double c, long double d,
                          long double e) {
  return b + ((e - a) * (d - b)) / (c - a);
}
