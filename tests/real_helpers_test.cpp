// Round, the support library's conversion of reals to integers.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "support/helpers.h"

namespace {

struct RoundCase {
  Extended value;
  int32_t expected;
};

TEST(RoundTest, NearestWithHalvesToEven) {
  const RoundCase cases[] = {
      {0.5_x, 0},   {1.5_x, 2},     {2.5_x, 2},   {-0.5_x, 0},  {-1.5_x, -2},
      {-2.5_x, -2}, {0.49_x, 0},    {0.51_x, 1},  {-0.51_x, -1}, {159.5_x, 160},
      {160.5_x, 160}, {99.5_x, 100}, {-320.5_x, -320},
      {2147483647.0_x, 2147483647}, {-2147483648.0_x, -2147483647 - 1},
      {2147483646.5_x, 2147483646},
  };
  for (const RoundCase& c : cases) EXPECT_EQ(Round(c.value), c.expected) << ToDouble(c.value);
}

// Values beyond the 32-bit range saturate instead of converting out of range.
TEST(RoundTest, SaturatesOutsideThirtyTwoBits) {
  constexpr int32_t hi = std::numeric_limits<int32_t>::max();
  constexpr int32_t lo = std::numeric_limits<int32_t>::min();
  const Extended inf = std::numeric_limits<float>::infinity();
  const Extended nan = std::numeric_limits<float>::quiet_NaN();
  const RoundCase cases[] = {
      {2147483647.5_x, hi},
      {2147483648.0_x, hi},
      {1e30_x, hi},
      {inf, hi},
      // The zoom's corners at a frame count far past the zoom.
      {160 - 159 * (Extended(INT32_MIN) / 100), hi},
      {-2147483648.4_x, lo},
      {-2147483648.5_x, lo},
      {-1e30_x, lo},
      {-inf, lo},
      // Either side of 2^62 and 2^63, where a 64-bit integer could no longer hold them.
      {4611686018427387903.0_x, hi},
      {4611686018427387904.0_x, hi},
      {9223372036854775808.0_x, hi},
      {-4611686018427387903.0_x, lo},
      {-4611686018427387904.0_x, lo},
      {-9223372036854775808.0_x, lo},
      {159 * (Extended(INT32_MIN) / 100) + 160, lo},
      {nan, lo},
  };
  for (const RoundCase& c : cases) EXPECT_EQ(Round(c.value), c.expected) << ToDouble(c.value);
}

}  // namespace
