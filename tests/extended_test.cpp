// The Extended type: literals rounded once from their decimal, the x87's rounding
// of every operation and conversion at the places where it is decided (ties,
// denormals, the ends of the range), and the faults, which end the program as
// run-time errors 207, 200 and 205. The arithmetic cases run on the build's
// Extended and on the software implementation itself, so a build with the hardware
// type tests both; fuzz_extended sets the two against each other on any operands.
#include <fenv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "extended/extended.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace extended {

// Readable failure messages: the fields as hex, and the nearest double.
void PrintTo(const SoftExtended& x, std::ostream* os) {
  // The longest text is 4 + 1 + 16 hex characters, the space and brackets, and up to 24 characters
  // for the double, 48 in all with the terminator still to come, so 64 bytes hold it.
  char text[64];
  // The hex fields are the exact value. The double after them is only a reading aid, since it
  // keeps 53 of the 64 significand bits and a much smaller exponent range.
  std::snprintf(text, sizeof text, "%04X:%016llX (%.17g)", x.Bits().sign_exponent,
                static_cast<unsigned long long>(x.Bits().significand), SoftExtended::ToDouble(x));
  *os << text;
}
#if defined(UMBRALUX_X87_LONG_DOUBLE)
// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stay in the
// namespace that holds HardExtended, and under the same condition as the type itself.
void PrintTo(const HardExtended& x, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "%04X:%016llX (%.17g)", x.Bits().sign_exponent,
                static_cast<unsigned long long>(x.Bits().significand), HardExtended::ToDouble(x));
  *os << text;
}
#endif

}  // namespace extended

namespace {

// Compares encodings, not values: +0 and -0 differ here, and a NaN equals itself if its payload
// matches. The type's own == would answer both the other way round and could raise faults.
bool SameBits(ExtendedBits a, ExtendedBits b) {
  return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

// Sign and exponent as four digits, a colon, then the significand as sixteen: 21 characters and
// the terminator, within the 32 bytes.
std::string Hex(ExtendedBits b) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", b.sign_exponent,
                static_cast<unsigned long long>(b.significand));
  return text;
}

// ---------------------------------------------------------------------------
// Literals

// The same bits on every processor, worked out once from the decimals: short
// decimals, pi to 36 digits, the ends of the literal range, and integers halfway
// between two neighbours of 64 bits (ties to even, down and up).
TEST(ExtendedLiteralTest, DecimalsRoundedOnceToSixtyFourBits) {
  struct Case {
    const char* text;
    Extended value;
    ExtendedBits bits;
  };
  // Worked example: 16.32 is 1.02 * 2^4, so the exponent field is 16383 + 4 = 0x4003, and the bits
  // cut off after ...5C begin with 28, below a half, so it rounds down. From 2^64 on, neighbours
  // are 2 apart: 2^64 + 1 is a tie between significands ending in 0 and 1 and goes to 0, while
  // 2^64 + 3 lies between 1 and 2 and goes to 2.
  const Case cases[] = {
      {"16.32", 16.32_x, {0x828F5C28F5C28F5Cull, 0x4003}},
      {"0.0254", 0.0254_x, {0xD013A92A30553261ull, 0x3FF9}},
      {"0.1", 0.1_x, {0xCCCCCCCCCCCCCCCDull, 0x3FFB}},
      {"159.5", 159.5_x, {0x9F80000000000000ull, 0x4006}},
      {"1.3", 1.3_x, {0xA666666666666666ull, 0x3FFF}},
      {"pi", 3.14159265358979323846264338327950288_x, {0xC90FDAA22168C235ull, 0x4000}},
      {"1e-300", 1e-300_x, {0xAB70FE17C79AC6CAull, 0x3C1A}},
      {"1e400", 1e400_x, {0xDA763FC8CB9FF9E6ull, 0x452F}},
      {"1e-400", 1e-400_x, {0x95FE7E07C91EFAFAull, 0x3ACE}},
      {"2^64 + 1", 18446744073709551617_x, {0x8000000000000000ull, 0x403F}},
      {"2^64 + 3", 18446744073709551619_x, {0x8000000000000002ull, 0x403F}},
      {"0", 0.0_x, {0, 0}},
      {"separators", 1'000.5_x, {0xFA20000000000000ull, 0x4008}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameBits(c.value.Bits(), c.bits)) << c.text << ": " << Hex(c.value.Bits());
  }
}

// The conversion is done by the compiler.
static_assert(extended::decimal::Parse("16.32").significand == 0x828F5C28F5C28F5Cull);
// 0.25 is 2^-2, hence the exponent field 16383 - 2 = 0x3FFD.
static_assert(extended::decimal::Parse("2.5e-1").sign_exponent == 0x3FFD);

#if defined(UMBRALUX_X87_LONG_DOUBLE)
// On the x87 every constant the demo and its tests use equals the compiler's
// long double literal of the same decimal, bit for bit.
TEST(ExtendedLiteralTest, EqualToTheLongDoubleLiteralOnTheX87) {
  struct Case {
    const char* text;
    Extended value;
    long double expected;
  };
// One spelling of the decimal yields the label, the _x literal and the long double literal, so the
// two conversions cannot be given different digits by mistake. With -3.3 the suffix is pasted onto
// 3.3 alone and the minus is applied to the finished literal.
#define LITERAL(d) {#d, d##_x, d##L}
  const Case cases[] = {
      LITERAL(16.32),  LITERAL(35.2),   LITERAL(31.4),   LITERAL(32.4),  LITERAL(1.3),
      LITERAL(2.0),    LITERAL(0.4),    LITERAL(0.5),    LITERAL(3.0),   LITERAL(0.0254),
      LITERAL(0.0221), LITERAL(0.0272), LITERAL(159.5),  LITERAL(99.5),  LITERAL(0.1),
      LITERAL(-3.3),   LITERAL(0.2),    LITERAL(1.5),    LITERAL(2.5),   LITERAL(0.49),
      LITERAL(0.51),   LITERAL(160.5),  LITERAL(320.5),  LITERAL(1e30),  LITERAL(1e300),
      LITERAL(1e-10),  LITERAL(1.0000001), LITERAL(253.6), LITERAL(253.4), LITERAL(0.6),
      LITERAL(2147483646.5), LITERAL(2147483647.5), LITERAL(2147483648.4),
      LITERAL(3.14159265358979323846264338327950288),
      LITERAL(1.57079632679489661923132169163975144),
      LITERAL(0.1000000000000000000000000000000000000001),
      LITERAL(123456789012345678901234567890.0), LITERAL(4.9406564584124654e-300),
  };
#undef LITERAL
  for (const Case& c : cases) {
    long double got;
    const ExtendedBits b = c.value.Bits();
    // A long double occupies more than the ten bytes that carry its value; clearing it first
    // leaves no indeterminate padding behind the two copies.
    std::memset(&got, 0, sizeof got);
    std::memcpy(&got, &b.significand, 8);
    std::memcpy(reinterpret_cast<char*>(&got) + 8, &b.sign_exponent, 2);
    // Ten bytes only: the padding beyond them is not part of the value and may differ between
    // equal numbers.
    EXPECT_EQ(std::memcmp(&got, &c.expected, 10), 0) << c.text;
  }
}
#endif

// ---------------------------------------------------------------------------
// Rounding of each operation, for both implementations

template <typename T>
class ExtendedArithmeticTest : public ::testing::Test {
 protected:
  // Builds a value straight from its encoding, without arithmetic or rounding, so that operands
  // such as denormals and last-place neighbours are exactly what the case names.
  static T Of(uint64_t significand, uint16_t sign_exponent) {
    return T::FromBits({significand, sign_exponent});
  }
  static void ExpectBits(T value, ExtendedBits expected, const char* what) {
    EXPECT_TRUE(SameBits(value.Bits(), expected))
        << what << ": " << Hex(value.Bits()) << ", expected " << Hex(expected);
  }
  // The tests end by asking which faults were raised. Starting from a clean state keeps faults of
  // an earlier test in the same process out of that answer.
  void SetUp() override { extended::ClearFaults(); }
};

#if defined(UMBRALUX_X87_LONG_DOUBLE)
using Implementations = ::testing::Types<extended::SoftExtended, extended::HardExtended>;
#else
using Implementations = ::testing::Types<extended::SoftExtended>;
#endif
// Every TYPED_TEST of this suite is instantiated once per listed type, so a build with the
// hardware type holds both implementations to the same expected bits.
TYPED_TEST_SUITE(ExtendedArithmeticTest, Implementations);

// The format stores its integer bit explicitly, so a normal significand must have this bit set:
// {kTop, 0x3FFF} is 1.0.
constexpr uint64_t kTop = uint64_t{1} << 63;

// A decimal as implementation T, converted as a literal is.
template <typename T>
T Dec(const char* text) {
  // The _x literals have the build's Extended type. Going through Parse and FromBits gives the
  // software and the hardware type the same bits in one build.
  return T::FromBits(extended::decimal::Parse(text));
}

// Where nearest-even decides: exact halves round to the even neighbour, anything
// beyond a half rounds away, in the sum, the difference, the product and the
// quotient; denormal results round at their own last place.
TYPED_TEST(ExtendedArithmeticTest, RoundsToNearestWithTiesToEven) {
  using T = TypeParam;
  const T one = T(1);
  // The exponent field 0x3FBF is 16383 - 64. The last place of 1 is 2^-63, so adding this to 1
  // lands exactly between two neighbours. Below 1 the spacing halves, which is why 1 - 2^-64 is
  // exact and the tie there needs 2^-65.
  const T half_ulp = this->Of(kTop, 0x3FBF);           // 2^-64
  const T one_up = this->Of(kTop | 1, 0x3FFF);         // 1 + 2^-63
  const T quarter_ulp = this->Of(kTop, 0x3FBE);        // 2^-65
  const T min_normal = this->Of(kTop, 0x0001);
  const T min_denormal = this->Of(1, 0x0000);
  struct Case {
    const char* what;
    T value;
    ExtendedBits expected;
  };
  // The operations run while this table is being built. Example for 1 / 3: the significand is 2^65
  // / 3 = 0xAAAAAAAAAAAAAAAA and two thirds, which rounds up to ...AB with the exponent field
  // 16383 - 2. For (1 + 2^-32)^2 the exact product is 1 + 2^-31 + 2^-64; the last term is half a
  // unit, and the significand below it is even, so it is dropped.
  const Case cases[] = {
      {"1 + 2^-64: a tie, down to even", one + half_ulp, {kTop, 0x3FFF}},
      {"(1 + 2^-63) + 2^-64: a tie, up to even", one_up + half_ulp, {kTop | 2, 0x3FFF}},
      {"1 + 2^-64 + 2^-65: beyond the half", (one + (half_ulp + quarter_ulp)), {kTop | 1, 0x3FFF}},
      {"1 - 2^-65: a tie below 1, up to 1", one - quarter_ulp, {kTop, 0x3FFF}},
      {"1 - 2^-64 is exact", one - half_ulp, {~uint64_t{0}, 0x3FFE}},
      {"(1 + 2^-32)^2: a tie, down", this->Of(kTop | (1ull << 31), 0x3FFF) * this->Of(kTop | (1ull << 31), 0x3FFF),
       {kTop | (1ull << 32), 0x3FFF}},
      {"(1 + 2^-32 + 2^-63)(1 + 2^-32): beyond the half",
       this->Of(kTop | (1ull << 31) | 1, 0x3FFF) * this->Of(kTop | (1ull << 31), 0x3FFF),
       {kTop | (1ull << 32) | 2, 0x3FFF}},
      {"1 / 3", one / T(3), {0xAAAAAAAAAAAAAAABull, 0x3FFD}},
      {"2 / 3", T(2) / T(3), {0xAAAAAAAAAAAAAAABull, 0x3FFE}},
      {"-1 / 3", T(-1) / T(3), {0xAAAAAAAAAAAAAAABull, 0xBFFD}},
      {"1 / 10", one / T(10), {0xCCCCCCCCCCCCCCCDull, 0x3FFB}},
      {"smallest normal / 2: an exact denormal", min_normal / T(2), {kTop >> 1, 0x0000}},
      {"smallest denormal / 2: a tie, down to 0", min_denormal / T(2), {0, 0x0000}},
      {"3 x smallest denormal / 2: a tie, up to 2", (min_denormal * T(3)) / T(2), {2, 0x0000}},
      {"largest denormal + smallest denormal: the smallest normal",
       this->Of(kTop - 1, 0x0000) + min_denormal, {kTop, 0x0001}},
      {"denormal x 2^64: normal again", min_denormal * this->Of(kTop, 0x403F), {kTop, 0x3FFF - 16445 + 64}},
      {"x - x is +0", one_up - one_up, {0, 0x0000}},
      {"-0 + -0 is -0", -T(0) + -T(0), {0, 0x8000}},
      {"-0 - 0 is -0", -T(0) - T(0), {0, 0x8000}},
      {"0 x -1 is -0", T(0) * T(-1), {0, 0x8000}},
  };
  for (const Case& c : cases) this->ExpectBits(c.value, c.expected, c.what);
  // One check covers the whole table: inexact results, denormal results and the quotient that
  // rounds to zero must all leave the reported faults empty.
  EXPECT_EQ(extended::RaisedFaults(), 0u);
}

TYPED_TEST(ExtendedArithmeticTest, ConversionsFromIntegersAndFloatsAreExact) {
  using T = TypeParam;
  // The magnitude 2^31 does not fit a positive int32, so a conversion that negated in 32 bits
  // would fail here. The field is 16383 + 31 = 0x401E, with the sign bit 0xC01E.
  this->ExpectBits(T(INT32_MIN), {kTop, 0xC01E}, "INT32_MIN");
  // 2^31 - 1 is 31 one bits, shifted up until the first is the integer bit; its exponent is 30,
  // giving 0x401D.
  this->ExpectBits(T(INT32_MAX), {0xFFFFFFFE00000000ull, 0x401D}, "INT32_MAX");
  this->ExpectBits(T(-1), {kTop, 0xBFFF}, "-1");
  this->ExpectBits(T(0), {0, 0}, "0");
  // The float's 24 bits are kept and zeros follow. The result must not be the 64-bit rounding of
  // 0.1, which ends in CCCD.
  this->ExpectBits(T(0.1f), {0xCCCCCD0000000000ull, 0x3FFB}, "0.1f");
  this->ExpectBits(T(-0.0f), {0, 0x8000}, "-0.0f");
  // 2^-149 is a denormal only in the float format. The wider exponent range makes it normal here,
  // so the conversion has to move its leading bit up to the integer bit.
  this->ExpectBits(T(std::numeric_limits<float>::denorm_min()), {kTop, 0x3FFF - 149}, "float denormal");
  this->ExpectBits(T(std::numeric_limits<float>::max()), {0xFFFFFF0000000000ull, 0x407E}, "FLT_MAX");
  this->ExpectBits(T(std::numeric_limits<float>::infinity()), {kTop, 0x7FFF}, "inf");
}

// A store into a float rounds once, nearest-even, into the float's denormals too.
TYPED_TEST(ExtendedArithmeticTest, StoreIntoAFloatRoundsOnce) {
  using T = TypeParam;
  struct Case {
    const char* what;
    T value;
    float expected;
  };
  // 2^24 + 1 + 2^-30 exposes a store that goes through a double: it needs 55 bits, so 53 bits
  // would drop the 2^-30, leaving a tie that then rounds down to 2^24. The overflow case sits one
  // extended unit below the midpoint between the largest float and 2^128, so it must still round
  // down.
  const Case cases[] = {
      {"2^24 + 1: a tie, down", T(16777217), 16777216.0f},
      {"2^24 + 3: a tie, up", T(16777219), 16777220.0f},
      {"2^24 + 1 + 2^-30: beyond the half", T(16777217) + this->Of(kTop, 0x3FFF - 30), 16777218.0f},
      {"0.1 to 64 bits, then to 24", Dec<T>("0.1"), 0.1f},
      {"half the smallest float denormal: a tie, to 0", this->Of(kTop, 0x3FFF - 150), 0.0f},
      {"three halves of the smallest: a tie, up to 2 of them", this->Of(0xC000000000000000ull, 0x3FFF - 149),
       2 * std::numeric_limits<float>::denorm_min()},
      {"just below the float overflow threshold", this->Of(0xFFFFFF7FFFFFFFFFull, 0x407E),
       std::numeric_limits<float>::max()},
      {"a tiny negative value: -0", this->Of(kTop, 0xBFFF - 200), -0.0f},
  };
  for (const Case& c : cases) {
    const float got = static_cast<float>(c.value);
    // Bytes are compared because a float comparison would accept +0 where the tiny negative value
    // has to give -0.
    EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0) << c.what << ": " << got;
  }
  EXPECT_EQ(extended::RaisedFaults(), 0u);
}

TYPED_TEST(ExtendedArithmeticTest, RoundAndTruncateToInt32) {
  using T = TypeParam;
  struct Case {
    T value;
    int32_t rounded, truncated;
  };
  // Rounding takes ties to even, truncation goes toward zero, and anything outside the int32 range
  // gives the nearer end of it. 2147483646.5 rounds to the even 2147483646, while 2147483647.5
  // would round to 2^31 and is held at INT32_MAX. The significand kTop | 1 with field 0x3FFE is
  // one unit above a half, so it rounds to 1.
  const Case cases[] = {
      {T(0.5f), 0, 0},          {T(1.5f), 2, 1},        {T(2.5f), 2, 2},
      {T(-0.5f), 0, 0},         {T(-1.5f), -2, -1},     {T(-2.5f), -2, -2},
      {T(0.75f), 1, 0},         {T(-0.75f), -1, 0},     {this->Of(kTop | 1, 0x3FFE), 1, 0},
      {this->Of(1, 0x0000), 0, 0},
      {T(INT32_MAX), INT32_MAX, INT32_MAX},               {T(INT32_MIN), INT32_MIN, INT32_MIN},
      {T(INT32_MAX) + T(0.5f), INT32_MAX, INT32_MAX},      {T(INT32_MAX) - T(0.5f), INT32_MAX - 1, INT32_MAX - 1},
      {T(INT32_MIN) - T(0.5f), INT32_MIN, INT32_MIN},      {Dec<T>("1e30"), INT32_MAX, INT32_MAX},
      {-Dec<T>("1e30"), INT32_MIN, INT32_MIN},
      {T(std::numeric_limits<float>::infinity()), INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T::RoundToInt32(c.value), c.rounded) << T::ToDouble(c.value);
    EXPECT_EQ(T::TruncateToInt32(c.value), c.truncated) << T::ToDouble(c.value);
  }
}

TYPED_TEST(ExtendedArithmeticTest, ComparisonsOrderZerosDenormalsAndInfinities) {
  using T = TypeParam;
  const T inf = T(std::numeric_limits<float>::infinity());
  const T denormal = this->Of(1, 0x0000);
  // The two zeros have different encodings but equal values, so a comparison that only looks at
  // sign bits would order them wrongly.
  EXPECT_TRUE(T(0) == -T(0));
  EXPECT_FALSE(T(0) < -T(0));
  EXPECT_TRUE(T(0) < denormal);
  EXPECT_TRUE(-denormal < T(0));
  EXPECT_TRUE(denormal < this->Of(kTop, 0x0001));
  // The operand is the largest finite value: all significand bits set, with the highest exponent
  // field below the one for infinities and NaNs.
  EXPECT_TRUE(this->Of(~uint64_t{0}, 0x7FFE) < inf);
  EXPECT_TRUE(-inf < this->Of(~uint64_t{0}, 0xFFFE));
  EXPECT_TRUE(T(-2) < T(-1));
  EXPECT_TRUE(T(-1) <= T(-1));
  EXPECT_TRUE(Dec<T>("1.3") > T(1.3f));  // 1.3 to 64 bits lies above 1.3 to 24
  // The opposite direction to 1.3: 0.1 rounds up to 24 bits, so the float lies above the 64-bit
  // value.
  EXPECT_TRUE(Dec<T>("0.1") < T(0.1f));
  EXPECT_TRUE(T(2) >= T(2));
  EXPECT_TRUE(T(2) != T(3));
  EXPECT_EQ(extended::RaisedFaults(), 0u);
}

// With the faults masked (no handler), each delivers the x87's default result and
// leaves its flag. (The hardware's flags are the FPU's: fuzz_extended compares them.)
TEST(SoftExtendedFaultTest, MaskedFaultsGiveTheDefaultResultsAndFlags) {
  using T = extended::SoftExtended;
  const T inf = T(std::numeric_limits<float>::infinity());
  const T largest = T::FromBits({~uint64_t{0}, 0x7FFE});
  const ExtendedBits nan = {0xC000000000000000ull, 0xFFFF};
  struct Case {
    const char* what;
    // A function pointer rather than a finished value, because the operation must run after the
    // faults have been cleared for its own case. Lambdas without captures convert to it, so the
    // two shared operands come in as parameters.
    T (*compute)(T inf, T largest);
    ExtendedBits expected;
    unsigned fault;
  };
  // The largest value has an odd significand, so adding exactly half its last place is a tie that
  // rounds up, carries out of the 64 bits and overflows to infinity. With the exponent one lower
  // the addend is below the half and the sum stays finite without a fault. A signalling NaN
  // becomes quiet by setting the bit below the integer bit: 0x8000000000000001 turns into
  // 0xC000000000000001.
  const Case cases[] = {
      {"0 / 0", [](T, T) { return T(0) / T(0); }, nan, extended::kFaultInvalid},
      {"inf - inf", [](T i, T) { return i - i; }, nan, extended::kFaultInvalid},
      {"0 x inf", [](T i, T) { return T(0) * i; }, nan, extended::kFaultInvalid},
      {"1 / 0", [](T, T) { return T(1) / T(0); }, {kTop, 0x7FFF}, extended::kFaultDivisionByZero},
      {"-1 / -0", [](T, T) { return T(-1) / -T(0); }, {kTop, 0x7FFF}, extended::kFaultDivisionByZero},
      {"largest x 2", [](T, T l) { return l * T(2); }, {kTop, 0x7FFF}, extended::kFaultOverflow},
      {"largest + its half ulp", [](T, T l) { return l + T::FromBits({kTop, 0x7FFE - 64}); }, {kTop, 0x7FFF},
       extended::kFaultOverflow},
      {"largest + less than its half ulp", [](T, T l) { return l + T::FromBits({kTop, 0x7FFE - 65}); },
       {~uint64_t{0}, 0x7FFE}, 0},
      {"sqrt(-1)", [](T, T) { return T::Sqrt(T(-1)); }, nan, extended::kFaultInvalid},
      {"sqrt(-inf)", [](T i, T) { return T::Sqrt(-i); }, nan, extended::kFaultInvalid},
      {"sqrt(-0) is -0", [](T, T) { return T::Sqrt(-T(0)); }, {0, 0x8000}, 0},
      {"sin(inf)", [](T i, T) { return T::Sin(i); }, nan, extended::kFaultInvalid},
      {"cos(-inf)", [](T i, T) { return T::Cos(-i); }, nan, extended::kFaultInvalid},
      {"arctan(-inf) is -pi/2", [](T i, T) { return T::ArcTan(-i); }, {0xC90FDAA22168C235ull, 0xBFFF}, 0},
      {"a quiet NaN passes silently", [](T, T) { return T::FromBits({0xC000000000000001ull, 0x7FFF}) + T(1); },
       {0xC000000000000001ull, 0x7FFF}, 0},
      {"a signalling NaN is made quiet, and invalid",
       [](T, T) { return T::FromBits({0x8000000000000001ull, 0x7FFF}) * T(1); },
       {0xC000000000000001ull, 0x7FFF}, extended::kFaultInvalid},
  };
  for (const Case& c : cases) {
    extended::ClearFaults();
    const T value = c.compute(inf, largest);
    EXPECT_TRUE(SameBits(value.Bits(), c.expected)) << c.what << ": " << Hex(value.Bits());
    // The complete set of faults is compared, so an additional fault fails the case just as a
    // missing one does.
    EXPECT_EQ(extended::RaisedFaults(), c.fault) << c.what;
  }
  extended::ClearFaults();
  // 1e39 is an ordinary extended value but above the largest float, about 3.4e38, so the overflow
  // belongs to the store and not to the literal.
  EXPECT_EQ(static_cast<float>(Dec<T>("1e39")), std::numeric_limits<float>::infinity());
  EXPECT_EQ(extended::RaisedFaults(), unsigned{extended::kFaultOverflow});
  extended::ClearFaults();
  EXPECT_FALSE(T(0) < T(0) / T(0));  // an ordered comparison with a NaN is invalid
  EXPECT_EQ(extended::RaisedFaults(), unsigned{extended::kFaultInvalid});
  extended::ClearFaults();
  EXPECT_FALSE(T(0) == T(0) / T(0));
  extended::ClearFaults();
  // Made from its bits, not by an invalid operation, so the flags are still clear and the check
  // below speaks for the comparison alone.
  const T quiet = T::FromBits({0xC000000000000001ull, 0x7FFF});
  EXPECT_TRUE(quiet != T(0));  // == and != are quiet
  EXPECT_EQ(extended::RaisedFaults(), 0u);
}

// ---------------------------------------------------------------------------
// Faults end the program as run-time errors

template <typename T>
struct FaultCase {
  const char* name;
  // Called only inside the death test's child process, once the faults are armed. Evaluating the
  // operation while the table is built would fault in the wrong place.
  void (*compute)();
  // Expected twice: as the exit status of the process and as the number in its error line.
  int code;
};

// Volatile operands keep the compiler from working out the operations beforehand, and the volatile
// store keeps it from dropping them. The conversion to float is also where the store case
// overflows, and on the x87 a pending exception is delivered by a later floating-point instruction
// such as this store.
volatile float sink;
volatile int32_t zero_int = 0;
volatile int32_t one_int = 1;
volatile float infinity = std::numeric_limits<float>::infinity();

template <typename T>
class ExtendedFaultTest : public ::testing::Test {};
TYPED_TEST_SUITE(ExtendedFaultTest, Implementations);
// GoogleTest runs suites whose names end in DeathTest before the others, so the cases that start
// child processes get a suite of their own, apart from the one that runs in the test process.
template <typename T>
class ExtendedFaultDeathTest : public ::testing::Test {};
TYPED_TEST_SUITE(ExtendedFaultDeathTest, Implementations);

// Each fault, armed as the program arms them, ends with its run-time error's code
// and line; the same operations with the faults disarmed go on.
TYPED_TEST(ExtendedFaultDeathTest, EachFaultIsItsRunTimeError) {
  using T = TypeParam;
  static const FaultCase<T> cases[] = {
      {"zero by zero", [] { sink = static_cast<float>(T(zero_int) / T(zero_int)); }, kErrorInvalidOperation},
      {"one by zero", [] { sink = static_cast<float>(T(one_int) / T(zero_int)); }, kErrorDivisionByZero},
      {"overflow", [] { sink = static_cast<float>(T::FromBits({~uint64_t{0}, 0x7FFE}) * T(2)); }, kErrorOverflow},
      {"store too large for a float", [] { sink = static_cast<float>(Dec<T>("1e39") * T(one_int)); },
       kErrorOverflow},
      {"square root of -1", [] { sink = static_cast<float>(T::Sqrt(T(-one_int))); }, kErrorInvalidOperation},
      {"sine of infinity", [] { sink = static_cast<float>(T::Sin(T(infinity))); }, kErrorInvalidOperation},
      {"cosine of infinity", [] { sink = static_cast<float>(T::Cos(T(std::numeric_limits<float>::infinity()))); },
       kErrorInvalidOperation},
  };
  for (const FaultCase<T>& c : cases) {
#ifdef _WIN32
    // GoogleTest's expressions on Windows are its own simple ones, without classes
    // or counts.
    const std::string line = "Runtime error " + std::to_string(c.code) + " at \\w\\w\\w\\w:\\w\\w\\w\\w\\.";
#else
    // The address is matched by its shape only, four hex digits on each side of the colon; the
    // error code is matched exactly.
    const std::string line = "Runtime error " + std::to_string(c.code) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.";
#endif
    // The block runs in a child process, and GoogleTest matches the pattern against that child's
    // stderr, so stdout is redirected there to catch the error line. The flush comes first, or
    // text already buffered would follow the redirection. If the operation returns, the child
    // prints "no fault" and exits with 0, which fails both the status and the pattern.
    EXPECT_EXIT(
        {
          ResetMachineForTest();
          std::fflush(stdout);
          dup2(STDERR_FILENO, STDOUT_FILENO);
          SetConsoleCaptureForTest(false);
          ArmRealFaults();
          c.compute();
          DisarmRealFaults();
          std::fprintf(stderr, "no fault");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.code), line)
        << c.name;
  }
}

TYPED_TEST(ExtendedFaultTest, DisarmedFaultsPassWithDefaultResults) {
  using T = TypeParam;
  ResetMachineForTest();
  DisarmRealFaults();
  const float nan = static_cast<float>(T(zero_int) / T(zero_int));
  // Only a NaN differs from itself, so this recognises one without depending on its payload.
  EXPECT_TRUE(nan != nan);
  EXPECT_EQ(static_cast<float>(T(one_int) / T(zero_int)), std::numeric_limits<float>::infinity());
  EXPECT_EQ(static_cast<float>(Dec<T>("1e39") * T(one_int)), std::numeric_limits<float>::infinity());
  // The operations above may leave the processor's sticky exception flags set; they are cleared so
  // that later tests do not find them.
  std::feclearexcept(FE_ALL_EXCEPT);
}


// ---------------------------------------------------------------------------
// The software type's inline paths against its general routines

namespace inline_paths {

using extended::SoftExtended;
namespace soft = extended::soft;

// The result's bits and the faults it raised.
struct Outcome {
  // Comparisons put their small integer result here too, so one type serves arithmetic,
  // conversions and comparisons.
  ExtendedBits bits;
  unsigned faults;
};

// The operation has to happen inside f: the faults are cleared just before the call and read just
// after it, so work done while building the argument would be lost or miscounted.
template <typename F>
Outcome Observe(F f) {
  extended::ClearFaults();
  const ExtendedBits bits = f();
  return {bits, extended::RaisedFaults()};
}

bool Same(const Outcome& a, const Outcome& b) { return SameBits(a.bits, b.bits) && a.faults == b.faults; }

// Operand pairs where the inline paths decide something: exponents 0..70 apart (the
// aligned sum's carry, the sticky bits, the cut at 64), equal exponents with close
// significands (cancellation), significands of all ones and exact halves (rounding
// ties and carries out of the significand), results at the ends of the normal range,
// and denormals, zeros, infinities, NaNs and unnormals, which the general routines take.
std::vector<std::pair<SoftExtended, SoftExtended>> OperandPairs() {
  // The fixed seed makes each run produce the same pairs, so a reported difference can be
  // reproduced.
  std::mt19937_64 random(0x1A11E);
  std::vector<std::pair<SoftExtended, SoftExtended>> pairs;
  // Takes the sign and exponent as 32 bits so that callers can combine them with | and leave the
  // narrowing to this one place.
  const auto of = [](uint64_t significand, uint32_t sign_exponent) {
    return SoftExtended::FromBits({significand, static_cast<uint16_t>(sign_exponent)});
  };
  const uint64_t significands[] = {kTop, kTop | 1, ~uint64_t{0}, ~uint64_t{0} - 1, kTop | (kTop >> 1),
                                   0xC000000000000001ull, 0xFFFFFFFF00000000ull, 0x8000000000000800ull};
  for (int i = 0; i < 200000; ++i) {
    // Every fourth pair draws both significands from the table above, where random bits would
    // hardly ever hit a tie or a long carry.
    const bool edge = (i & 3) == 0;
    const uint64_t mx = edge ? significands[random() % 8] : random() | kTop;
    uint64_t my = edge ? significands[random() % 8] : random() | kTop;
    // Only the low 16 bits can change, so the upper 48 agree. When the exponents are also equal, a
    // subtraction cancels all of those and must shift the remainder a long way up.
    if ((i & 7) == 1) my = mx ^ (random() & 0xFFFF);  // close to x: cancellation
    // Of each sixteen pairs, one has x among the lowest 80 normal exponents and one among the
    // highest 80, where results leave the normal range; the others lie around 1, with fields 16343
    // to 16422.
    const int32_t base = (i & 15) == 2 ? 1 + static_cast<int32_t>(random() % 80)
                         : (i & 15) == 3 ? 0x7FFE - static_cast<int32_t>(random() % 80)
                                         : 16383 - 40 + static_cast<int32_t>(random() % 80);
    const int32_t apart = static_cast<int32_t>(random() % 71) * ((random() & 1) ? 1 : -1);
    // The distance of up to 70 either way may pass the ends of the range. Clamping to 1..0x7FFE
    // keeps these operands normal: with base 5 and a distance of -30, y gets exponent 1.
    const int32_t ey = std::clamp(base + apart, 1, 0x7FFE);
    const uint32_t sx = (random() & 1) ? 0x8000u : 0;
    const uint32_t sy = (random() & 1) ? 0x8000u : 0;
    pairs.emplace_back(of(mx, sx | static_cast<uint32_t>(base)), of(my | kTop, sy | static_cast<uint32_t>(ey)));
  }
  const SoftExtended specials[] = {of(0, 0), of(0, 0x8000), of(1, 0), of(kTop, 0), of(~uint64_t{0} >> 1, 0x8000),
                                   of(kTop, 0x7FFF), of(kTop, 0xFFFF), of(0xC000000000000000ull, 0x7FFF),
                                   of(0xA000000000000000ull, 0x7FFF), of(0x4000000000000000ull, 16383),
                                   of(kTop, 1), of(~uint64_t{0}, 0x7FFE), of(kTop, 16383), of(kTop, 0x8000 | 16383)};
  // Both orders of each pair are needed, since subtraction, division and the choice between two
  // NaNs can depend on it, and so is each value with itself, as in infinity minus infinity.
  for (const SoftExtended a : specials)
    for (const SoftExtended b : specials) pairs.emplace_back(a, b);
  return pairs;
}

// Both routines get the same operands, and bits and faults must match. The special operands go
// through the inline functions too, so these must reach the general result for what they do not
// handle themselves.
TEST(SoftExtendedInlineTest, ArithmeticIsTheGeneralRoutines) {
  int differing = 0;
  const auto expect = [&](const char* what, SoftExtended a, SoftExtended b, const Outcome& inline_way,
                          const Outcome& general) {
    // Every difference is counted but only the first ten are printed, since one mistake could
    // otherwise flood the log with hundreds of thousands of lines.
    if (!Same(inline_way, general) && ++differing <= 10) {
      ADD_FAILURE() << what << "(" << Hex(a.Bits()) << ", " << Hex(b.Bits()) << "): " << Hex(inline_way.bits)
                    << " faults " << inline_way.faults << ", general " << Hex(general.bits) << " faults "
                    << general.faults;
    }
  };
  for (const auto& [a, b] : OperandPairs()) {
    expect("add", a, b, Observe([&] { return soft::AddNormal(a, b, false).Bits(); }),
           Observe([&] { return soft::Add(a, b).Bits(); }));
    expect("subtract", a, b, Observe([&] { return soft::AddNormal(a, b, true).Bits(); }),
           Observe([&] { return soft::Subtract(a, b).Bits(); }));
    expect("multiply", a, b, Observe([&] { return soft::MultiplyNormal(a, b).Bits(); }),
           Observe([&] { return soft::Multiply(a, b).Bits(); }));
    expect("divide", a, b, Observe([&] { return soft::DivideNormal(a, b).Bits(); }),
           Observe([&] { return soft::Divide(a, b).Bits(); }));
    // Both modes are run because they treat a NaN differently: an ordered comparison counts as
    // invalid, while equality with a quiet NaN raises nothing.
    for (const bool ordered : {true, false}) {
      const auto compared = [&](int (*compare)(SoftExtended, SoftExtended, bool)) {
        // Adding one keeps a result of -1 out of the unsigned field's wraparound: -1, 0 and 1 are
        // carried as 0, 1 and 2.
        return Observe([&] { return ExtendedBits{static_cast<uint64_t>(compare(a, b, ordered) + 1), 0}; });
      };
      expect(ordered ? "ordered compare" : "compare", a, b, compared(soft::CompareNormal), compared(soft::Compare));
    }
  }
  EXPECT_EQ(differing, 0);
}

// The conversions: to an integer near the ends of the int32 range and at halves, to a
// float near its ends and its denormals, from floats of any bits.
TEST(SoftExtendedInlineTest, ConversionsAreTheGeneralRoutines) {
  std::mt19937_64 random(0xC0A7);
  int differing = 0;
  const auto report = [&](const char* what, uint64_t operand, bool same) {
    if (!same && ++differing <= 10) ADD_FAILURE() << what << " of " << std::hex << operand;
  };
  for (int i = 0; i < 200000; ++i) {
    const uint64_t significand = random() | kTop;
    const uint32_t sign = (random() & 1) ? 0x8000u : 0;
    // Fields 16380 to 16419 give magnitudes from 1/8 to just below 2^37, so values under one half,
    // ordinary integers and those past the int32 limit of 2^31 all occur.
    const int32_t to_int_exponent = 16383 - 3 + static_cast<int32_t>(random() % 40);
    // Every fourth significand has up to 63 low bits cleared, which makes whole numbers and exact
    // halves common; with fully random low bits, ties would almost never appear. The top bit
    // survives, so x stays normal.
    const SoftExtended x = SoftExtended::FromBits(
        {(i & 3) == 0 ? significand & ~((uint64_t{1} << (random() % 64)) - 1) : significand,
         static_cast<uint16_t>(sign | static_cast<uint32_t>(to_int_exponent))});
    // Pairs the result with the faults it raised, so two routines that return the same integer but
    // report differently still count as different.
    const auto rounded = [&](auto f) {
      extended::ClearFaults();
      const int32_t r = f();
      return std::pair{r, extended::RaisedFaults()};
    };
    report("RoundToInt32", x.Bits().significand,
           rounded([&] { return soft::RoundToInt32Normal(x); }) == rounded([&] { return soft::RoundToInt32(x); }));
    // Exponents from -160 to 159 reach beyond both ends of the float format, whose smallest
    // denormal is 2^-149 and whose values end below 2^128.
    const int32_t to_float_exponent = 16383 + static_cast<int32_t>(random() % 320) - 160;
    const SoftExtended y = SoftExtended::FromBits({significand, static_cast<uint16_t>(sign | static_cast<uint32_t>(to_float_exponent))});
    const auto to_float = [&](auto f) {
      extended::ClearFaults();
      const float r = f();
      uint32_t b;
      // The bits are compared instead of the floats, so that a result of -0 is not taken for +0.
      std::memcpy(&b, &r, sizeof b);
      return std::pair{b, extended::RaisedFaults()};
    };
    report("ToFloat", y.Bits().significand,
           to_float([&] { return soft::ToFloatNormal(y); }) == to_float([&] { return soft::ToFloat(y); }));
    // Any 32-bit pattern is a float, so this also yields denormals, infinities and NaNs; the NaNs
    // are why the outcome is compared by bits and faults.
    const uint32_t float_bits = static_cast<uint32_t>(random());
    float f;
    std::memcpy(&f, &float_bits, sizeof f);
    report("FromFloat", float_bits, Same(Observe([&] { return soft::FromFloatNormal(f).Bits(); }),
                                         Observe([&] { return soft::FromFloat(f).Bits(); })));
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace inline_paths

}  // namespace
