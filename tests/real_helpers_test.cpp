// Round, the support library's conversion of reals to integers, and the sine and
// cosine rounded to floats.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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

// SinAsFloat and CosAsFloat take a short way to the float where they can; they must give
// the float of Sin and Cos everywhere: on random angles of every size, on the demo's
// rotation angles, and on angles whose sine or cosine lies so near the midpoint of two
// floats that the short way cannot settle the float and has to give way.
TEST(AsFloatTest, SineAndCosineAreTheFloatsOfSinAndCos) {
  std::vector<Extended> sine_arguments, cosine_arguments;
  std::mt19937_64 random(0xF10A7);
  for (int i = 0; i < 50000; ++i) {
    const uint64_t significand = random() | uint64_t{1} << 63;
    const int scale = static_cast<int>(random() % 80) - 40;
    const uint16_t sign = (random() & 1) ? 0x8000 : 0;
    const Extended x = Extended::FromBits({significand, static_cast<uint16_t>(sign | (16383 + scale))});
    sine_arguments.push_back(x);
    cosine_arguments.push_back(x);
  }
  for (int32_t frame = -100000; frame <= 100000; frame += 13) {
    for (const Extended rate : {0.0254_x, 0.0221_x, 0.0272_x}) {
      const Extended angle = static_cast<float>(Extended(frame) * rate);
      sine_arguments.push_back(angle);
      cosine_arguments.push_back(angle);
    }
  }
  // sin(x) = m for x = atan(m / sqrt(1 - m^2)), cos(x) = m for x = atan(sqrt(1 - m^2) / m).
  for (int i = 0; i < 3000; ++i) {
    const float f = std::uniform_real_distribution<float>(1e-3f, 0.999f)(random);
    const Extended m = (Extended(f) + Extended(std::nextafter(f, 2.0f))) / 2;
    const Extended root = Sqrt(1 - m * m);
    sine_arguments.push_back(ArcTan(m / root));
    cosine_arguments.push_back(ArcTan(root / m));
  }
  const Extended inf = std::numeric_limits<float>::infinity();
  for (const Extended x : {Extended(0), -Extended(0), Extended::FromBits({1, 0}), inf, -inf,
                           Extended::FromBits({uint64_t{1} << 63, 16383 - 901})}) {
    sine_arguments.push_back(x);
    cosine_arguments.push_back(x);
  }
  const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  int differing = 0;
  for (const Extended x : sine_arguments) {
    if (!same(SinAsFloat(x), static_cast<float>(Sin(x))) && ++differing <= 5)
      ADD_FAILURE() << "SinAsFloat(" << ToDouble(x) << ") = " << SinAsFloat(x);
  }
  for (const Extended x : cosine_arguments) {
    if (!same(CosAsFloat(x), static_cast<float>(Cos(x))) && ++differing <= 5)
      ADD_FAILURE() << "CosAsFloat(" << ToDouble(x) << ") = " << CosAsFloat(x);
  }
  EXPECT_EQ(differing, 0);
}

// The same through a further step that reverses the order, -(1.3 c + 2), on the frames'
// angles and on angles where that value lies very near the midpoint of two floats.
TEST(AsFloatTest, CosineThenAFallingStepIsTheFloatOfItsValue) {
  constexpr Extended kPi = 3.14159265358979323846264338327950288_x;
  const auto then = [](Extended c) { return -(1.3_x * c + 2.0_x); };
  std::vector<Extended> arguments;
  for (int32_t frame = -100000; frame <= 100000; frame += 7) arguments.push_back(Extended(frame) / 16.32_x);
  std::mt19937_64 random(0xF100);
  for (int i = 0; i < 3000; ++i) {
    const float f = std::uniform_real_distribution<float>(-3.29f, -0.71f)(random);
    const Extended m = (Extended(f) + Extended(std::nextafter(f, 0.0f))) / 2;
    const Extended c = (-m - 2.0_x) / 1.3_x;  // then(c) is about m
    const Extended angle = ArcTan(Sqrt(1 - c * c) / c);
    arguments.push_back(c < 0 ? angle + kPi : angle);
  }
  int differing = 0;
  for (const Extended x : arguments) {
    const float expected = static_cast<float>(then(Cos(x)));
    const float got = CosThenAsFloat(x, then);
    if (std::memcmp(&got, &expected, sizeof got) != 0 && ++differing <= 5)
      ADD_FAILURE() << "at " << ToDouble(x) << ": " << got << ", not " << expected;
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
