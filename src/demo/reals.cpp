// Conversions of reals to integers, and coordinate access by number.
#include <cmath>
#include <cstdint>
#include <limits>

#include "demo/demo.h"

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

float& Coord(Point3& p, int n) {
  switch (n) {
    case 1: return p.x;
    case 2: return p.y;
    default: return p.z;
  }
}
