// Round, the support library's conversion of reals to integers, the sine and cosine
// rounded to floats, and sums and products of floats rounded to floats.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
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
  // Both at once, on every argument of either list.
  for (const std::vector<Extended>* list : {&sine_arguments, &cosine_arguments}) {
    for (const Extended x : *list) {
      float s, c;
      SinCosAsFloat(x, s, c);
      if ((!same(s, static_cast<float>(Sin(x))) || !same(c, static_cast<float>(Cos(x)))) && ++differing <= 5)
        ADD_FAILURE() << "SinCosAsFloat(" << ToDouble(x) << ") = " << s << ", " << c;
    }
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

// The sums, differences and sums and differences of products of floats, as floats:
// each helper, and SettledFloat on the double it starts from wherever it settles the
// float, against the extended value rounded to a float, bit for bit. The operands: any
// floats (every exponent, subnormals, both zeros, infinities, NaNs), the demo's kind
// of values, and products exactly at a float's midpoint (an odd 24-bit number times 3)
// with a second product that moves the exact value 2^-55 or 2^-70 of it away, to
// either side: the first must round away from the midpoint, the second, which the
// x87 rounds onto the midpoint first, to the even neighbour; a double holding the
// exact value rounded to 53 bits lies on the midpoint in both.
// A float of any bits: every exponent, subnormals, zeros, infinities and NaNs.
float AnyFloat(std::mt19937& random) {
  const uint32_t bits = random();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

struct FloatOperation {
  const char* name;
  float (*helper)(float, float, float, float);
  double (*inDoubles)(float, float, float, float);
  Extended (*exact)(float, float, float, float);
};

const FloatOperation kFloatOperations[] = {
    {"SumAsFloat", [](float a, float b, float, float) { return SumAsFloat(a, b); },
     [](float a, float b, float, float) { return static_cast<double>(a) + b; },
     [](float a, float b, float, float) { return Extended(a) + b; }},
    {"DifferenceAsFloat", [](float a, float b, float, float) { return DifferenceAsFloat(a, b); },
     [](float a, float b, float, float) { return static_cast<double>(a) - b; },
     [](float a, float b, float, float) { return Extended(a) - b; }},
    {"SumOfProductsAsFloat", SumOfProductsAsFloat,
     [](float a, float b, float c, float d) { return static_cast<double>(a) * b + static_cast<double>(c) * d; },
     [](float a, float b, float c, float d) { return Extended(a) * b + Extended(c) * d; }},
    {"DifferenceOfProductsAsFloat", DifferenceOfProductsAsFloat,
     [](float a, float b, float c, float d) { return static_cast<double>(a) * b - static_cast<double>(c) * d; },
     [](float a, float b, float c, float d) { return Extended(a) * b - Extended(c) * d; }},
};

TEST(FloatsFromDoublesTest, SumsAndProductsAreTheFloatsOfTheirExtendedValues) {
  std::mt19937 random(0xD0B1E);
  const auto anyFloat = [&] { return AnyFloat(random); };
  const auto sceneFloat = [&] { return std::uniform_real_distribution<float>(-4.5f, 4.5f)(random); };
  std::vector<std::array<float, 4>> operands;
  for (int i = 0; i < 100000; ++i) operands.push_back({anyFloat(), anyFloat(), anyFloat(), anyFloat()});
  for (int i = 0; i < 100000; ++i) operands.push_back({sceneFloat(), sceneFloat(), sceneFloat(), sceneFloat()});
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, inf, -inf, nan, 1e-45f, -1e-45f,
                            std::numeric_limits<float>::max(), std::numeric_limits<float>::min()};
  for (float a : specials) {
    for (float b : specials) {
      for (float c : specials) operands.push_back({a, b, c, b});
    }
  }
  // a * 3 at a midpoint, and a second product of 2^-55 or 2^-70 of it (c = 2^-k,
  // d = a * 3 rounded to a float).
  size_t midpoints = 0;
  for (int i = 0; i < 20000; ++i) {
    // An odd number from 2^24 / 3 to 2^25 / 3: its triple is odd, of 25 bits.
    const uint32_t odd = (5592406u + static_cast<uint32_t>(random()) % (11184810u - 5592406u)) | 1u;
    const int scale = static_cast<int>(random() % 60) - 30;
    const float a = std::ldexp(static_cast<float>(odd), scale - 24);
    const float d = static_cast<float>(static_cast<double>(a) * 3);
    const float c = std::ldexp(1.0f, (i & 1) ? -55 : -70);
    operands.push_back({a, 3.0f, c, d});
    operands.push_back({a, 3.0f, -c, d});
    operands.push_back({-a, 3.0f, c, d});
    midpoints += 3;
  }
  const auto bits = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
  };
  for (const FloatOperation& op : kFloatOperations) {
    int differing = 0, unsettled = 0;
    for (const auto& [a, b, c, d] : operands) {
      const float expected = static_cast<float>(op.exact(a, b, c, d));
      const float got = op.helper(a, b, c, d);
      float settled;
      const bool settles = SettledFloat(op.inDoubles(a, b, c, d), &settled);
      unsettled += !settles;
      if (std::isnan(expected)) {
        // NaNs are left to the extended arithmetic.
        if ((settles || !std::isnan(got)) && ++differing <= 5)
          ADD_FAILURE() << op.name << "(" << a << ", " << b << ", " << c << ", " << d << ") settles a NaN";
        continue;
      }
      if ((bits(got) != bits(expected) || (settles && bits(settled) != bits(expected))) &&
          ++differing <= 5) {
        ADD_FAILURE() << op.name << "(" << a << ", " << b << ", " << c << ", " << d << ") = " << got
                      << (settles ? " (settled " : " (unsettled ") << settled << "), not " << expected;
      }
    }
    EXPECT_EQ(differing, 0) << op.name;
    // The products at midpoints leave the float to the extended arithmetic.
    if (op.helper == SumOfProductsAsFloat || op.helper == DifferenceOfProductsAsFloat) {
      EXPECT_GE(unsettled, static_cast<int>(midpoints)) << op.name;
    }
  }
}

// SettledRound: an integer only where no half-integer lies within twice the error.
TEST(FloatsFromDoublesTest, RoundIsSettledOnlyAwayFromHalves) {
  struct Case {
    double d, error;
    bool settles;
    int32_t expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {2.4, 0.01, true, 2},          {-2.6, 0.01, true, -3},     {2.5, 0, false, 0},
      {-3.5, 0, false, 0},           {2.49, 0.004, true, 2},     {2.49, 0.006, false, 0},
      {0.0, 0, true, 0},             {-0.2, 0.1, true, 0},       {1e9, 1e-6, true, 1000000000},
      {0x1p30, 0, false, 0},         {-0x1p30, 0, false, 0},     {inf, 0, false, 0},
      {std::nan(""), 0, false, 0},   {1.0, 0.3, false, 0},       {1.0, std::nan(""), false, 0},
  };
  for (const Case& c : cases) {
    int32_t got = -12345;
    EXPECT_EQ(SettledRound(c.d, c.error, &got), c.settles) << c.d << " within " << c.error;
    if (c.settles) {
      EXPECT_EQ(got, c.expected) << c.d;
    }
  }
}

// The projections' and the interpolation's ways in doubles, as ProjectX, ProjectY and
// InterpolateAtAsFloat take them, against the extended values: wherever the doubles
// settle the integer or the float, it is the extended one. Depths and coordinates of
// the scene, any floats, and exact halves (x = 0, and depths that make 240 / z whole),
// which must be left to the extended arithmetic.
TEST(FloatsFromDoublesTest, ProjectionsAndInterpolationSettleOnlyToTheirExtendedValues) {
  std::mt19937 random(0x9A0);
  const auto anyFloat = [&] { return AnyFloat(random); };
  const auto within = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  int differing = 0, settled = 0, tried = 0, ties = 0;
  const auto project = [&](float x, float z, bool scene) {
    const double px = 240.0 / z * x, sx = px + 159.5;
    const double py = 200.0 / z * x, sy = 99.5 - py;
    for (const auto& [p, sum, exact] :
         {std::tuple{px, sx, 240 / Extended(z) * x + 159.5_x}, std::tuple{py, sy, 99.5_x - 200 / Extended(z) * x}}) {
      int32_t got;
      if (!SettledRound(sum, (std::fabs(p) + std::fabs(sum)) * 0x1p-50, &got)) {
        ties += x == 0;
        continue;
      }
      settled += scene;
      if (got != Round(exact) && ++differing <= 5) ADD_FAILURE() << "projection of " << x << " at depth " << z;
    }
    tried += scene ? 2 : 0;
  };
  for (int i = 0; i < 100000; ++i) project(within(-40, 40), within(0.1f, 40), true);
  for (int i = 0; i < 100000; ++i) {
    const float z = anyFloat();
    if (z != 0 && !std::isnan(z)) project(anyFloat(), z, false);
  }
  for (int j = 1; j <= 240; ++j) {
    project(0.0f, static_cast<float>(j), false);
    if (240 % j == 0) project(0.5f, static_cast<float>(j), false);
  }
  EXPECT_EQ(ties, 480);  // x = 0 lies on a half in both projections at every depth
  EXPECT_GT(settled, tried * 99 / 100);

  const auto interpolate = [&](float a, float b, float c, float d, float e) {
    if (!(a != c)) return;  // a division by zero or a NaN: a fault in the extended way
    const float expected = static_cast<float>(InterpolateAt(a, b, c, d, e));
    const float got = InterpolateAtAsFloat(a, b, c, d, e);
    const double q = ((static_cast<double>(e) - a) * (static_cast<double>(d) - b)) / (static_cast<double>(c) - a);
    const double r = b + q;
    float quick;
    const bool settles = SettledFloatWithin(r, (std::fabs(q) + std::fabs(r)) * 0x1p-49, &quick);
    if (std::isnan(expected)) {
      if ((settles || !std::isnan(got)) && ++differing <= 5) ADD_FAILURE() << "a NaN settled";
      return;
    }
    if ((std::memcmp(&got, &expected, sizeof got) != 0 ||
         (settles && std::memcmp(&quick, &expected, sizeof quick) != 0)) && ++differing <= 5) {
      ADD_FAILURE() << "InterpolateAt(" << a << ", " << b << ", " << c << ", " << d << ", " << e << ") as "
                    << got << ", not " << expected;
    }
  };
  for (int i = 0; i < 100000; ++i) {
    // The light above the sphere's points, the floor below them.
    interpolate(within(1.5f, 2.3f), within(-0.6f, 1.4f), within(-1.1f, 1.1f), within(-1.1f, 1.1f), within(-3.3f, -0.7f));
    interpolate(anyFloat(), anyFloat(), anyFloat(), anyFloat(), anyFloat());
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
