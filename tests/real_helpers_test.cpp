// Round, the support library's conversion of reals to integers.
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "support/helpers.h"

namespace {

struct RoundCase {
  long double value;
  int32_t expected;
};

TEST(RoundTest, NearestWithHalvesToEven) {
  const RoundCase cases[] = {
      {0.5L, 0},   {1.5L, 2},     {2.5L, 2},   {-0.5L, 0},  {-1.5L, -2},
      {-2.5L, -2}, {0.49L, 0},    {0.51L, 1},  {-0.51L, -1}, {159.5L, 160},
      {160.5L, 160}, {99.5L, 100}, {-320.5L, -320},
      {2147483647.0L, 2147483647}, {-2147483648.0L, -2147483647 - 1},
      {2147483646.5L, 2147483646},
  };
  for (const RoundCase& c : cases) EXPECT_EQ(Round(c.value), c.expected) << double(c.value);
}

// Values beyond the 32-bit range saturate instead of converting out of range.
TEST(RoundTest, SaturatesOutsideThirtyTwoBits) {
  constexpr int32_t hi = std::numeric_limits<int32_t>::max();
  constexpr int32_t lo = std::numeric_limits<int32_t>::min();
  constexpr long double inf = std::numeric_limits<long double>::infinity();
  const RoundCase cases[] = {
      {2147483647.5L, hi},
      {2147483648.0L, hi},
      {1e30L, hi},
      {inf, hi},
      // The zoom's corners at a frame count far past the zoom.
      {160.0L - 159.0L * (INT32_MIN / 100.0L), hi},
      {-2147483648.4L, lo},
      {-2147483648.5L, lo},
      {-1e30L, lo},
      {-inf, lo},
      {159.0L * (INT32_MIN / 100.0L) + 160.0L, lo},
      {std::numeric_limits<long double>::quiet_NaN(), lo},
  };
  for (const RoundCase& c : cases) EXPECT_EQ(Round(c.value), c.expected) << double(c.value);
}

}  // namespace
