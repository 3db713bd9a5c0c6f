// The support library's real-number helpers: Round, ArcCos and InterpolateAt.
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/pc.h"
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

TEST(ArcCosTest, KnownAngles) {
  struct Case {
    Extended x, expected;
    double tolerance;
  };
  const Case cases[] = {
      {-1, kPi, 0},           {1, 0, 0},
      {0, kPi / 2, 0},        {0.5_x, kPi / 3, 1e-18},
      {-0.5_x, 2 * kPi / 3, 1e-18},
      {Sqrt(0.5_x), kPi / 4, 1e-18},
      {-Sqrt(0.5_x), 3 * kPi / 4, 1e-18},
      {1e-10_x, kPi / 2 - 1e-10_x, 1e-18},
      {-1e-10_x, kPi / 2 + 1e-10_x, 1e-18},
  };
  for (const Case& c : cases) {
    if (c.tolerance == 0)
      EXPECT_EQ(ArcCos(c.x), c.expected) << ToDouble(c.x);
    else
      EXPECT_NEAR(ToDouble(ArcCos(c.x) - c.expected), 0.0, c.tolerance) << ToDouble(c.x);
  }
}

TEST(ArcCosTest, ClampsOutsideMinusOneToOne) {
  const Extended inf = std::numeric_limits<float>::infinity();
  const Extended below_minus_one = Extended::FromBits({0x8000000000000001ull, 0xBFFF});
  const Extended above_one = Extended::FromBits({0x8000000000000001ull, 0x3FFF});
  for (Extended x : {below_minus_one, -1.0000001_x, -2.0_x, -1e300_x, -inf})
    EXPECT_EQ(ArcCos(x), kPi) << ToDouble(x);
  for (Extended x : {above_one, 1.0000001_x, 2.0_x, 1e300_x, inf})
    EXPECT_EQ(ArcCos(x), 0) << ToDouble(x);
}

TEST(InterpolateAtTest, LineThroughTwoPoints) {
  struct Case {
    Extended a, b, c, d, e, expected;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 0.5_x, 0.5_x},
      {1, 2, 3, 6, 2, 4},        // slope 2
      {1, 2, 3, 6, 1, 2},        // e = a gives b
      {1, 2, 3, 6, 3, 6},        // e = c gives d
      {1, 2, 3, 6, -1, -2},      // beyond the first point
      {2, 5, -2, 5, 100, 5},     // a level line
      {4, 1, 2, 0, -1, -1.5_x},   // slope 1/2, left of both points
  };
  for (const Case& c : cases)
    EXPECT_EQ(InterpolateAt(c.a, c.b, c.c, c.d, c.e), c.expected)
        << ToDouble(c.a) << " " << ToDouble(c.b) << " " << ToDouble(c.c) << " " << ToDouble(c.d)
        << " " << ToDouble(c.e);
}

// The product (e - a)(d - b) is formed before the division: 11 x 195 / 165 is exactly
// 13, while 11 / 165 x 195 and 195 / 165 x 11 miss it by a unit in the last place.
TEST(InterpolateAtTest, MultipliesBeforeDividing) {
  EXPECT_EQ(InterpolateAt(0, 0, 165, 195, 11), 13);
  EXPECT_EQ(InterpolateAt(0, 0, 25, 105, 15), 63);
  EXPECT_EQ(InterpolateAt(0, 0, 21, 175, 15), 125);
}

TEST(InterpolateAtTest, KeepsExtendedPrecision) {
  // 1/3 to 64 bits, not to the 53 of a double.
  EXPECT_EQ(InterpolateAt(0, 0, 3, 1, 1), Extended::FromBits({0xAAAAAAAAAAAAAAABull, 0x3FFD}));
  EXPECT_NE(InterpolateAt(0, 0, 3, 1, 1), Extended::FromBits({0xAAAAAAAAAAAAA800ull, 0x3FFD}));
}

// c = a has no guard: the division by zero ends the program as run-time error 200.
TEST(InterpolateAtDeathTest, EqualFirstCoordinatesDivideByZero) {
  ResetMachineForTest();
  EXPECT_EXIT(
      {
        ArmRealFaults();
        volatile float v = static_cast<float>(InterpolateAt(1.3_x, 0.4_x, 1.3_x, 0.2_x, -3.3_x));
        (void)v;
        DisarmRealFaults();
        std::exit(0);
      },
      ::testing::ExitedWithCode(kErrorDivisionByZero), "");
}

}  // namespace
