// The real-number helpers: rounding to an integer, the clamped arc cosine and the
// line interpolation.
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/helpers.h"

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;
constexpr long double kHalfPi = kPi / 2.0L;

}  // namespace

int32_t Round(long double value) {
  const long double r = rintl(value);  // the default mode: nearest, ties to even
  // Saturate instead of converting a value the integer cannot hold.
  if (r >= 2147483647.0L) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
  if (std::isnan(r)) return std::numeric_limits<int32_t>::min();  // the FPU's integer indefinite
  // r is a whole number in range, so it converts to double exactly; that conversion
  // needs no switch of the x87 rounding mode, which a truncating long double
  // conversion does.
  return static_cast<int32_t>(static_cast<double>(r));
}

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
