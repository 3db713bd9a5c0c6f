// The extended sine, cosine, arc tangent and square root against MPFR's correctly
// rounded values (and, on x86-64, the square root against the FPU's): random arguments
// over the whole exponent range, the arguments closest to multiples of pi/2, tiny and
// denormal arguments, the largest values, and the angles the demo forms from its frame
// counter.
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "extended_reference.h"

namespace tables {
#include "extended/function_tables.inc"
}  // namespace tables

namespace {

using namespace extended_reference;

constexpr ExtendedBits kDefaultNaN{0xC000000000000000ull, 0xFFFF};

// Counts the arguments where ours differs from MPFR and keeps the first few.
class Agreement {
 public:
  void Check(Function f, ExtendedBits x, int limbs = 2) {
    ++checked_;
    const ExtendedBits ours = Ours(f, x, limbs);
    const ExtendedBits expected = Reference(f, x);
    if (ours == expected) return;
    if (++differing_ <= 5)
      report_ += std::string("\n  ") + Name(f) + "(" + Hex(x) + ") at " + std::to_string(limbs) +
                 " limbs: " + Hex(ours) + ", MPFR " + Hex(expected);
  }
  long checked() const { return checked_; }
  long differing() const { return differing_; }
  const std::string& report() const { return report_; }

 private:
  long checked_ = 0;
  long differing_ = 0;
  std::string report_;
};

#define EXPECT_AGREES(agreement)                                                               \
  EXPECT_EQ((agreement).differing(), 0) << (agreement).differing() << " of " << (agreement).checked() \
                                        << " differ:" << (agreement).report()

ExtendedBits FromParts(bool negative, int biased, uint64_t significand) {
  return {significand, static_cast<uint16_t>((negative ? 0x8000 : 0) | biased)};
}

// q * 2^e for 0 < q < 2^64, normalized.
ExtendedBits Scaled(uint64_t q, long e) {
  const int shift = __builtin_clzll(q);
  return FromParts(false, static_cast<int>(e - shift + 63 + 16383), q << shift);
}

// ---------------------------------------------------------------------------------------
// The constant tables are 2/pi, pi/2, atan(k/64) and the series coefficients, truncated.

// Compares `limbs` (most significant first) with value's limbs, truncated.
void ExpectTruncatedLimbs(const char* what, const mpfr_t value, const uint64_t* limbs, int fraction_limbs,
                          bool integer_limb) {
  mpfr_t v, whole;
  mpfr_init2(v, mpfr_get_prec(value));
  mpfr_init2(whole, mpfr_get_prec(value));
  mpfr_set(v, value, MPFR_RNDN);
  for (int i = integer_limb ? 0 : 1, at = 0; i <= fraction_limbs; ++i, ++at) {
    if (i > 0) mpfr_mul_2ui(v, v, 64, MPFR_RNDN);
    mpfr_floor(whole, v);
    mpfr_sub(v, v, whole, MPFR_RNDN);
    ASSERT_EQ(mpfr_get_uj(whole, MPFR_RNDN), limbs[at]) << what << ", limb " << at;
  }
  mpfr_clear(v);
  mpfr_clear(whole);
}

TEST(ExtendedFunctionTablesTest, EveryConstantIsItsValueTruncatedToWholeLimbs) {
  constexpr int kBits = 64 * (tables::kTwoOverPiLimbs + 8);
  mpfr_t pi, v;
  mpfr_init2(pi, kBits);
  mpfr_init2(v, kBits);
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_ui_div(v, 2, pi, MPFR_RNDN);
  ExpectTruncatedLimbs("2/pi", v, tables::kTwoOverPi, tables::kTwoOverPiLimbs, false);
  mpfr_div_2ui(v, pi, 1, MPFR_RNDN);
  ExpectTruncatedLimbs("pi/2", v, tables::kHalfPi, tables::kMaxFractionLimbs, true);
  for (int k = 0; k <= 64; ++k) {
    mpfr_set_ui(v, k, MPFR_RNDN);
    mpfr_div_2ui(v, v, 6, MPFR_RNDN);
    mpfr_atan(v, v, MPFR_RNDN);
    ExpectTruncatedLimbs("atan(k/64)", v, tables::kArcTangentOfSixtyFourths[k], tables::kMaxFractionLimbs, true);
  }
  for (int k = 0; k < tables::kMaxSineTerms; ++k) {
    mpfr_fac_ui(v, 2 * k + 1, MPFR_RNDN);
    mpfr_ui_div(v, 1, v, MPFR_RNDN);
    ExpectTruncatedLimbs("1/(2k+1)!", v, tables::kSineCoefficients[k], tables::kMaxFractionLimbs, true);
    mpfr_fac_ui(v, 2 * k, MPFR_RNDN);
    mpfr_ui_div(v, 1, v, MPFR_RNDN);
    ExpectTruncatedLimbs("1/(2k)!", v, tables::kCosineCoefficients[k], tables::kMaxFractionLimbs, true);
  }
  for (int k = 0; k < tables::kMaxArcTangentTerms; ++k) {
    mpfr_set_ui(v, 1, MPFR_RNDN);
    mpfr_div_ui(v, v, 2 * k + 1, MPFR_RNDN);
    ExpectTruncatedLimbs("1/(2k+1)", v, tables::kArcTangentCoefficients[k], tables::kMaxFractionLimbs, true);
  }
  mpfr_clear(pi);
  mpfr_clear(v);
}

// The series are cut off after kSineTerms[n] (and so on) terms for n fraction limbs; the
// first omitted term, at the largest reduced argument (|t| = pi/4 for sine and cosine,
// |d| = 1/128 for the arc tangent), must lie below 2^18 units of the last limb, which the
// functions' error bound allows for.
TEST(ExtendedFunctionTablesTest, SeriesStopBelowTheirTruncationBound) {
  mpfr_t y, term, bound;
  mpfr_inits2(256, y, term, bound, static_cast<mpfr_ptr>(nullptr));
  for (const int n : {2, 4, 8}) {
    mpfr_set_ui_2exp(bound, 1, -(64 * n - 18), MPFR_RNDN);
    const struct {
      const char* what;
      int terms;
      bool arc_tangent;
      int factorial_offset;  // the first omitted coefficient is 1/(2K + offset)! or 1/(2K + 1)
    } series[] = {{"sine", tables::kSineTerms[n], false, 1},
                  {"cosine", tables::kCosineTerms[n], false, 0},
                  {"arc tangent", tables::kArcTangentTerms[n], true, 0}};
    for (const auto& s : series) {
      const int k = s.terms;
      if (s.arc_tangent) {
        mpfr_set_ui_2exp(y, 1, -14, MPFR_RNDU);  // (1/128)^2
        mpfr_pow_ui(term, y, k, MPFR_RNDU);
        mpfr_div_ui(term, term, 2 * k + 1, MPFR_RNDU);
      } else {
        mpfr_const_pi(y, MPFR_RNDU);
        mpfr_div_2ui(y, y, 2, MPFR_RNDU);
        mpfr_sqr(y, y, MPFR_RNDU);  // (pi/4)^2
        mpfr_pow_ui(term, y, k, MPFR_RNDU);
        mpfr_t factorial;
        mpfr_init2(factorial, 256);
        mpfr_fac_ui(factorial, 2 * k + s.factorial_offset, MPFR_RNDD);
        mpfr_div(term, term, factorial, MPFR_RNDU);
        mpfr_clear(factorial);
      }
      EXPECT_LT(mpfr_cmp(term, bound), 0) << s.what << " with " << n << " limbs stops after " << k << " terms";
    }
  }
  mpfr_clears(y, term, bound, static_cast<mpfr_ptr>(nullptr));
}

// ---------------------------------------------------------------------------------------
// Random arguments, range by range.

struct Range {
  const char* name;
  int low, high;  // unbiased exponents; below -16382 the arguments are denormals
  int count;
};

constexpr Range kRanges[] = {
    {"Denormal", -16445, -16383, 3000},
    {"Tiny", -16382, -34, 3000},
    {"Small", -34, 0, 30000},       // through the point where sin x stops rounding to x
    {"UpTo2To31", 0, 31, 30000},    // the demo's angles stay below 2^27
    {"UpTo2To64", 31, 64, 10000},
    {"Large", 64, 1024, 3000},
    {"Huge", 1024, 16383, 300},
};

constexpr Function kFunctions[] = {Function::kSine, Function::kCosine, Function::kArcTangent,
                                   Function::kSquareRoot};

void PrintTo(const Range& r, std::ostream* os) { *os << r.name; }

class RandomArgumentsTest : public ::testing::TestWithParam<std::tuple<Function, Range>> {};

TEST_P(RandomArgumentsTest, AgreeWithMpfr) {
  const auto [f, range] = GetParam();
  std::mt19937_64 random(0x5EED0000u + range.low * 7 + static_cast<int>(f));
  Agreement agreement;
  for (int i = 0; i < range.count; ++i)
    agreement.Check(f, RandomArgument(random, range.low, range.high, f == Function::kSquareRoot));
  EXPECT_AGREES(agreement);
}

INSTANTIATE_TEST_SUITE_P(
    ExtendedFunctions, RandomArgumentsTest,
    ::testing::Combine(::testing::ValuesIn(kFunctions), ::testing::ValuesIn(kRanges)),
    [](const auto& info) {
      std::string name = Name(std::get<0>(info.param));
      std::erase(name, ' ');
      return name + "_" + std::get<1>(info.param).name;
    });

// The wider working precisions take over where the first one cannot decide; run them on
// every argument of a sample so that their paths are checked as well.
class WiderPrecisionTest : public ::testing::TestWithParam<int> {};

TEST_P(WiderPrecisionTest, AgreesWithMpfr) {
  const int limbs = GetParam();
  std::mt19937_64 random(0xF00D + limbs);
  Agreement agreement;
  for (const Function f : {Function::kSine, Function::kCosine, Function::kArcTangent})
    for (const Range& range : kRanges)
      for (int i = 0; i < range.count / 10; ++i)
        agreement.Check(f, RandomArgument(random, range.low, range.high, false), limbs);
  EXPECT_AGREES(agreement);
}

INSTANTIATE_TEST_SUITE_P(ExtendedFunctions, WiderPrecisionTest, ::testing::Values(4, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Limbs"; });

// ---------------------------------------------------------------------------------------
// Sine and cosine where the argument reduction cancels most: near multiples of pi/2.

// The extended values nearest to k pi/4 and their neighbours.
TEST(ExtendedFunctionsHardCasesTest, NearMultiplesOfAQuarterPi) {
  mpfr_t pi, v;
  mpfr_init2(pi, 400);
  mpfr_init2(v, 400);
  mpfr_const_pi(pi, MPFR_RNDN);
  std::mt19937_64 random(99);
  std::vector<uint64_t> multiples;
  for (uint64_t k = 1; k <= 2000; ++k) multiples.push_back(k);
  for (int i = 0; i < 300; ++i) multiples.push_back(random() >> (random() % 64) | 1);
  Agreement agreement;
  for (const uint64_t k : multiples) {
    mpfr_set_uj(v, k, MPFR_RNDN);
    mpfr_mul(v, v, pi, MPFR_RNDN);
    mpfr_div_2ui(v, v, 2, MPFR_RNDN);
    const ExtendedBits nearest = Nearest(v);
    for (int step = -2; step <= 2; ++step)
      for (const Function f : {Function::kSine, Function::kCosine})
        for (const int limbs : {2, 8}) agreement.Check(f, Neighbour(nearest, step), limbs);
  }
  EXPECT_AGREES(agreement);
  mpfr_clear(pi);
  mpfr_clear(v);
}

// For each binary exponent e, the continued fraction of 2^e * 2/pi yields the integers
// q < 2^64 for which q * 2^e is closest to a multiple of pi/2 (the best approximations);
// they are the arguments whose reduction cancels the most leading bits.
TEST(ExtendedFunctionsHardCasesTest, BestApproximationsOfMultiplesOfHalfPi) {
  std::vector<long> exponents;
  for (long e = -66; e <= 140; ++e) exponents.push_back(e);
  std::mt19937_64 random(7);
  for (int i = 0; i < 40; ++i) exponents.push_back(140 + static_cast<long>(random() % (16320 - 140)));
  exponents.push_back(16320);  // the largest: q * 2^16320 with q near 2^64
  Agreement agreement;
  for (const long e : exponents) {
    const mpfr_prec_t precision = 400 + (e > 0 ? e : 0);
    mpfr_t c, whole;
    mpfr_inits2(precision, c, whole, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(c, MPFR_RNDN);
    mpfr_ui_div(c, 2, c, MPFR_RNDN);
    mpfr_mul_2si(c, c, e, MPFR_RNDN);
    mpfr_frac(c, c, MPFR_RNDN);
    // Denominators of the convergents: q(-1) = 0, q(0) = 1, q(i) = a(i) q(i-1) + q(i-2).
    unsigned __int128 before = 0, q = 1;
    for (int step = 0; step < 200 && !mpfr_zero_p(c); ++step) {
      mpfr_ui_div(c, 1, c, MPFR_RNDN);
      mpfr_floor(whole, c);
      mpfr_sub(c, c, whole, MPFR_RNDN);
      if (mpfr_cmp_ui(whole, UINT64_MAX >> 1) > 0) break;
      const unsigned __int128 next = mpfr_get_uj(whole, MPFR_RNDN) * q + before;
      if (next >> 64) break;
      before = q;
      q = next;
      if (e + 63 - __builtin_clzll(static_cast<uint64_t>(q)) < -1) continue;  // below 1/2: no reduction
      for (const Function f : {Function::kSine, Function::kCosine})
        for (const int limbs : {2, 8}) agreement.Check(f, Scaled(static_cast<uint64_t>(q), e), limbs);
    }
    mpfr_clears(c, whole, static_cast<mpfr_ptr>(nullptr));
  }
  EXPECT_GT(agreement.checked(), 10000);
  EXPECT_AGREES(agreement);
}

// ---------------------------------------------------------------------------------------
// Particular arguments: zeros, denormals, the ends of the range, powers of two.

TEST(ExtendedFunctionsEdgeTest, ParticularArgumentsAgreeWithMpfr) {
  const ExtendedBits arguments[] = {
      FromParts(false, 0, 0),                          // +0
      FromParts(true, 0, 0),                           // -0
      FromParts(false, 0, 1),                          // the smallest denormal
      FromParts(true, 0, 1),
      FromParts(false, 0, 0x7FFFFFFFFFFFFFFFull),      // the largest denormal
      FromParts(false, 0, 0x8000000000000000ull),      // a pseudo-denormal: 2^-16382
      FromParts(false, 1, 0x8000000000000000ull),      // the smallest normal
      FromParts(true, 1, 0xFFFFFFFFFFFFFFFFull),
      FromParts(false, 16383 - 32, 0x8000000000000000ull),  // 2^-32: sin x just below x
      FromParts(false, 16383 - 33, 0xFFFFFFFFFFFFFFFFull),
      FromParts(false, 16383, 0x8000000000000000ull),  // 1
      FromParts(true, 16383, 0x8000000000000000ull),   // -1
      FromParts(false, 16382, 0xC90FDAA22168C235ull),  // the nearest to pi/4
      FromParts(false, 16382, 0xC90FDAA22168C234ull),
      FromParts(false, 16383, 0xC90FDAA22168C235ull),  // the nearest to pi/2
      FromParts(false, 16384, 0xC90FDAA22168C235ull),  // the nearest to pi
      FromParts(false, 16383 + 6, 0x8000000000000000ull),  // 64, 128: the arc tangent's seams
      FromParts(false, 16383 + 7, 0x8000000000000000ull),
      FromParts(false, 16383 - 7, 0x8000000000000000ull),  // 1/128
      FromParts(false, 16383 - 8, 0xFFFFFFFFFFFFFFFFull),
      FromParts(false, 16383 + 63, 0xFFFFFFFFFFFFFFFFull),  // 2^64 - 1
      FromParts(false, 16383 + 64, 0x8000000000000000ull),  // 2^64
      FromParts(false, 16383 + 31, 0x8000000000000000ull),  // 2^31
      // Square roots whose remainder equals the root: just below a midpoint, round down.
      FromParts(false, 16383, 0x8000000000000001ull),  // 1 + 2^-63
      FromParts(false, 16384, 0xFFFFFFFFFFFFFFFFull),  // 4 - 2^-62
      FromParts(true, 0x7FFE, 0x8000000000000000ull),  // 2^16383
      FromParts(false, 0x7FFE, 0xFFFFFFFFFFFFFFFFull),  // the largest finite value
      FromParts(true, 0x7FFE, 0xFFFFFFFFFFFFFFFFull),
  };
  Agreement agreement;
  for (const ExtendedBits x : arguments)
    for (const Function f : kFunctions) {
      if (f == Function::kSquareRoot && (x.sign_exponent & 0x8000) && x.significand != 0) continue;
      for (const int limbs : {2, 4, 8}) agreement.Check(f, x, limbs);
    }
  EXPECT_AGREES(agreement);
}

TEST(ExtendedFunctionsEdgeTest, ZerosKeepTheirSign) {
  const ExtendedBits zero = FromParts(false, 0, 0);
  const ExtendedBits minus_zero = FromParts(true, 0, 0);
  const ExtendedBits one = FromParts(false, 16383, 0x8000000000000000ull);
  for (const ExtendedBits z : {zero, minus_zero}) {
    EXPECT_EQ(Hex(SineBits(z)), Hex(z));
    EXPECT_EQ(Hex(ArcTangentBits(z)), Hex(z));
    EXPECT_EQ(Hex(SquareRootBits(z)), Hex(z));
    EXPECT_EQ(Hex(CosineBits(z)), Hex(one));
  }
}

// NaN, infinity, the unnormal encodings the x87 rejects, negative square roots.
TEST(ExtendedFunctionsEdgeTest, ArgumentsOutsideTheDomainGiveTheDefaultNaN) {
  const struct {
    const char* what;
    ExtendedBits x;
    bool only_square_root;
  } cases[] = {
      {"quiet NaN", FromParts(false, 0x7FFF, 0xC000000000000001ull), false},
      {"signalling NaN", FromParts(true, 0x7FFF, 0x8000000000000001ull), false},
      {"+infinity", FromParts(false, 0x7FFF, 0x8000000000000000ull), false},
      {"-infinity", FromParts(true, 0x7FFF, 0x8000000000000000ull), false},
      {"pseudo-infinity", FromParts(false, 0x7FFF, 0), false},
      {"unnormal", FromParts(false, 16383, 0x4000000000000000ull), false},
      {"pseudo-zero", FromParts(false, 100, 0), false},
      {"negative", FromParts(true, 16383, 0x8000000000000000ull), true},
      {"negative denormal", FromParts(true, 0, 1), true},
      {"largest negative", FromParts(true, 0x7FFE, 0xFFFFFFFFFFFFFFFFull), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(SquareRootBits(c.x)), Hex(kDefaultNaN)) << c.what;
    if (c.only_square_root) continue;
    EXPECT_EQ(Hex(SineBits(c.x)), Hex(kDefaultNaN)) << c.what;
    EXPECT_EQ(Hex(CosineBits(c.x)), Hex(kDefaultNaN)) << c.what;
    EXPECT_EQ(Hex(ArcTangentBits(c.x)), Hex(kDefaultNaN)) << c.what;
  }
}

// ---------------------------------------------------------------------------------------
// The angles of the demo's motion, over the whole signed 32-bit frame counter: F / c with
// the constant rounded once from its decimal, and F * r rounded to a float.

class DemoAnglesTest : public ::testing::Test {
 protected:
  static std::vector<long> Frames() {
    std::vector<long> frames = {0, 1, 2, 100, 1000000, INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1, -1};
    std::mt19937_64 random(2024);
    for (int i = 0; i < 3000; ++i) frames.push_back(static_cast<int32_t>(random()));
    for (int i = 0; i < 1000; ++i) frames.push_back(static_cast<long>(random() % 2000000));
    return frames;
  }
  // The extended result of `F op c` (rounded once), then rounded to `precision` bits.
  static ExtendedBits Angle(long frame, const char* constant, bool divide, mpfr_prec_t precision) {
    mpfr_t f, c, a, stored;
    mpfr_inits2(64, f, c, a, static_cast<mpfr_ptr>(nullptr));
    mpfr_init2(stored, precision);
    mpfr_set_si(f, frame, MPFR_RNDN);
    mpfr_set_str(c, constant, 10, MPFR_RNDN);
    if (divide) mpfr_div(a, f, c, MPFR_RNDN);
    else mpfr_mul(a, f, c, MPFR_RNDN);
    mpfr_set(stored, a, MPFR_RNDN);
    const ExtendedBits r = Nearest(stored);
    mpfr_clears(f, c, a, stored, static_cast<mpfr_ptr>(nullptr));
    return r;
  }
};

TEST_F(DemoAnglesTest, SceneMotionAnglesAgreeWithMpfr) {
  Agreement agreement;
  for (const long frame : Frames())
    for (const char* c : {"16.32", "35.2", "31.4", "32.4"})
      for (const Function f : {Function::kSine, Function::kCosine}) agreement.Check(f, Angle(frame, c, true, 64));
  EXPECT_AGREES(agreement);
}

TEST_F(DemoAnglesTest, RotationAnglesStoredAsFloatsAgreeWithMpfr) {
  Agreement agreement;
  for (const long frame : Frames())
    for (const char* r : {"0.0254", "0.0221", "0.0272"})
      for (const Function f : {Function::kSine, Function::kCosine}) agreement.Check(f, Angle(frame, r, false, 24));
  EXPECT_AGREES(agreement);
}

// ---------------------------------------------------------------------------------------
// Square root: the rounding decided by the remainder, next to MPFR and the FPU.

// Arguments whose square root lies very near a midpoint between two extended values:
// the significands nearest to (r + 1/2)^2 for random 64-bit r, in both exponent parities.
std::vector<ExtendedBits> NearMidpointSquares(int count) {
  std::vector<ExtendedBits> out;
  std::mt19937_64 random(31337);
  for (int i = 0; i < count; ++i) {
    const uint64_t r = random() | uint64_t{1} << 63;
    const unsigned __int128 square = static_cast<unsigned __int128>(r) * r + r;  // (r + 1/2)^2 - 1/4
    for (int parity = 0; parity < 2; ++parity) {
      const uint64_t m = static_cast<uint64_t>(square >> (63 + parity));
      if (!(m >> 63)) continue;
      const int biased = 16383 + static_cast<int>(random() % 2000) * 2 - 1000 + parity;
      for (int step = -1; step <= 1; ++step) out.push_back(FromParts(false, biased, m + step));
    }
  }
  // Exact squares: significands of at most 32 bits squared.
  for (int i = 0; i < count; ++i) {
    const uint64_t r = (random() | uint64_t{1} << 63) >> 32;
    const uint64_t square = r * r;
    const int shift = __builtin_clzll(square);  // the value is square * 4^k
    out.push_back(FromParts(false, 16383 + 63 - shift + static_cast<int>(random() % 100) * 2, square << shift));
  }
  return out;
}

TEST(ExtendedSquareRootTest, NearMidpointsAndExactSquaresAgreeWithMpfr) {
  Agreement agreement;
  for (const ExtendedBits x : NearMidpointSquares(3000)) agreement.Check(Function::kSquareRoot, x);
  EXPECT_AGREES(agreement);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(ExtendedSquareRootTest, AgreesWithTheFpuOnEveryKindOfArgument) {
  std::mt19937_64 random(4242);
  std::vector<ExtendedBits> arguments = NearMidpointSquares(20000);
  for (int i = 0; i < 1000000; ++i) arguments.push_back(RandomArgument(random, -16445, 16383, true));
  for (int i = 0; i < 100000; ++i) arguments.push_back(RandomArgument(random, -16445, -16383, true));
  // The largest significands in both exponent parities, where the root's first
  // estimate is cut to 64 bits and its division no longer fits 64 bits.
  for (uint64_t step = 0; step < 64; ++step)
    for (const int biased : {16383, 16384, 1, 2, 0x7FFD, 0x7FFE}) arguments.push_back(FromParts(false, biased, ~step));
  long differing = 0;
  std::string report;
  for (const ExtendedBits x : arguments) {
    const ExtendedBits ours = SquareRootBits(x), fpu = FpuSquareRoot(x);
    if (ours == fpu) continue;
    if (++differing <= 5) report += "\n  sqrt(" + Hex(x) + "): " + Hex(ours) + ", FPU " + Hex(fpu);
  }
  EXPECT_EQ(differing, 0) << differing << " of " << arguments.size() << " differ:" << report;
}
#endif

}  // namespace
