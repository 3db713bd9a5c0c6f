// The 128-bit integers of two 64-bit halves, held to the compiler's own 128-bit type
// where there is one (x86-64, aarch64) over edge and random operands, and to the
// identities of division and the shifts on every target (the 32-bit ones use them as
// their Uint128 and Int128).
#include "extended/wide_integers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using extended::DivideWide;
using extended::LeadingZeros128;
using extended::SignedPair;
using extended::UnsignedPair;

constexpr uint64_t kAll = ~uint64_t{0};
constexpr uint64_t kTop = uint64_t{1} << 63;

// Evaluated by the compiler, as the decimal literals need.
static_assert((UnsignedPair(kAll) * kAll).High() == kAll - 1);
// (2^64 - 1)^2 is 2^128 - 2^65 + 1, that is (2^64 - 2) 2^64 + 1: the high half is kAll - 1, the
// low half 1.
static_assert((UnsignedPair(kAll) * kAll).Low() == 1);
// A negative integer is sign-extended through the high half too.
static_assert(UnsignedPair(-1) == ~UnsignedPair());
static_assert((UnsignedPair::FromHalves(5, 7) / 3).High() == 1);
// Signed division truncates toward zero and the remainder takes the dividend's sign; rounding down
// would give -4 and 1.
static_assert(SignedPair(-7) / 2 == SignedPair(-3) && SignedPair(-7) % 2 == SignedPair(-1));

// High half first, 33 characters and the terminator; the tests also compare these strings where a
// mismatch should show both values.
std::string Hex(UnsignedPair v) {
  char text[40];
  std::snprintf(text, sizeof text, "%016llx:%016llx", static_cast<unsigned long long>(v.High()),
                static_cast<unsigned long long>(v.Low()));
  return text;
}

// The halves where rounding, carries and signs change, and their neighbours.
std::vector<UnsignedPair> Operands() {
  const uint64_t halves[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000, 0x100000001,
                             kTop - 1, kTop, kTop + 1, kAll - 1, kAll};
  // 14 x 14 pairs of halves and 400 random values make 596 operands, so a test over all pairs runs
  // its body 355,216 times.
  std::vector<UnsignedPair> v;
  for (uint64_t hi : halves) {
    for (uint64_t lo : halves) v.push_back(UnsignedPair::FromHalves(hi, lo));
  }
  // Random values of every length, so that quotients and products of every size occur.
  std::mt19937_64 random(20270104);
  for (int i = 0; i < 400; ++i) {
    // The fixed seed repeats the same draws on each run, but the order in which the two arguments
    // are evaluated is the compiler's choice, so the halves may be swapped between compilers.
    const UnsignedPair r = UnsignedPair::FromHalves(random(), random());
    // A shift of 0 to 127 leaves up to 128 to 1 significant bits. It is itself one of the
    // operators under test.
    v.push_back(r >> static_cast<int>(random() % 128));
  }
  return v;
}

// The same value as this target's Uint128.
extended::Uint128 Native(UnsignedPair v) { return static_cast<extended::Uint128>(v.High()) << 64 | v.Low(); }

// Counts at and beside multiples of 32, where bits move by whole words. 127 is the largest, since
// shifting a 128-bit built-in type by 128 is undefined.
const int kShifts[] = {0, 1, 2, 31, 32, 33, 63, 64, 65, 95, 96, 126, 127};

#if defined(__SIZEOF_INT128__)
// The __extension__ keeps pedantic builds from warning about a type outside the standard.
__extension__ typedef unsigned __int128 U;
__extension__ typedef __int128 S;

// Widened before the shift: a 64-bit value cannot be shifted by 64.
U Builtin(UnsignedPair v) { return (static_cast<U>(v.High()) << 64) | v.Low(); }
UnsignedPair Pair(U v) { return UnsignedPair::FromHalves(static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)); }
// Both signed types are brought to an UnsignedPair, so that results are compared and printed as
// bit patterns.
UnsignedPair Bits(SignedPair v) { return static_cast<UnsignedPair>(v); }
UnsignedPair Bits(S v) { return Pair(static_cast<U>(v)); }

TEST(WideIntegers, UnsignedPairsComputeWhatTheCompilersTypeComputes) {
  const std::vector<UnsignedPair> operands = Operands();
  int failures = 0;
  auto expect = [&](const char* what, UnsignedPair a, UnsignedPair b, UnsignedPair got, U want) {
    // Compared in the compiler's type, so the verdict does not rest on the pair's own ==. A match
    // returns before the counter moves; the first 10 mismatches are reported and the rest only
    // counted, for the check at the end.
    if (Builtin(got) == want || ++failures > 10) return;
    ADD_FAILURE() << Hex(a) << " " << what << " " << Hex(b) << ": " << Hex(got) << ", not " << Hex(Pair(want));
  };
  for (const UnsignedPair a : operands) {
    const U x = Builtin(a);
    for (const UnsignedPair b : operands) {
      const U y = Builtin(b);
      expect("+", a, b, a + b, x + y);
      expect("-", a, b, a - b, x - y);
      expect("*", a, b, a * b, x * y);
      expect("&", a, b, a & b, x & y);
      expect("|", a, b, a | b, x | y);
      expect("^", a, b, a ^ b, x ^ y);
      // A comparison's result goes through the same check as 0 or 1.
      expect("<", a, b, UnsignedPair(a < b), x < y);
      expect("<=", a, b, UnsignedPair(a <= b), x <= y);
      expect("==", a, b, UnsignedPair(a == b), x == y);
      if (y != 0) {
        expect("/", a, b, a / b, x / y);
        expect("%", a, b, a % b, x % y);
      }
    }
    for (const int s : kShifts) {
      expect("<<", a, UnsignedPair(s), a << s, x << s);
      expect(">>", a, UnsignedPair(s), a >> s, x >> s);
    }
    expect("~", a, a, ~a, ~x);
    expect("-", UnsignedPair(), a, -a, -x);
    // __builtin_clzll is undefined for 0, hence the three cases: 0 gives 128, a value with a high
    // half takes that half's count, and 1 gives 64 + 63 = 127.
    expect("clz", a, a, UnsignedPair(LeadingZeros128(Native(a))),
           static_cast<U>(x == 0 ? 128 : x >> 64 != 0 ? __builtin_clzll(static_cast<uint64_t>(x >> 64))
                                                      : 64 + __builtin_clzll(static_cast<uint64_t>(x))));
    expect("(uint32_t)", a, a, UnsignedPair(static_cast<uint32_t>(a)), static_cast<uint32_t>(x));
  }
  EXPECT_EQ(failures, 0);
}

TEST(WideIntegers, SignedPairsComputeWhatTheCompilersTypeComputes) {
  const std::vector<UnsignedPair> operands = Operands();
  const UnsignedPair most_negative = UnsignedPair::FromHalves(kTop, 0);
  int failures = 0;
  auto expect = [&](const char* what, UnsignedPair a, UnsignedPair b, UnsignedPair got, UnsignedPair want) {
    // This uses the pair's own ==, which the unsigned test holds to the compiler's.
    if (got == want || ++failures > 10) return;
    ADD_FAILURE() << Hex(a) << " " << what << " " << Hex(b) << " (signed): " << Hex(got) << ", not " << Hex(want);
  };
  for (const UnsignedPair a : operands) {
    const SignedPair p(a);
    const S x = static_cast<S>(Builtin(a));
    for (const UnsignedPair b : operands) {
      const SignedPair q(b);
      const S y = static_cast<S>(Builtin(b));
      // The expected sum and product are computed unsigned, because signed overflow is undefined
      // in the compiler's type; the pairs must wrap modulo 2^128 to the same bits.
      expect("+", a, b, Bits(p + q), Bits(static_cast<S>(static_cast<U>(x) + static_cast<U>(y))));
      expect("*", a, b, Bits(p * q), Bits(static_cast<S>(static_cast<U>(x) * static_cast<U>(y))));
      expect("<", a, b, UnsignedPair(p < q), UnsignedPair(x < y));
      expect(">=", a, b, UnsignedPair(p >= q), UnsignedPair(x >= y));
      // The compiler's quotient of the most negative value by -1 overflows.
      if (y != 0 && !(a == most_negative && y == -1)) {
        expect("/", a, b, Bits(p / q), Bits(x / y));
        expect("%", a, b, Bits(p % q), Bits(x % y));
      }
    }
    // A signed right shift fills with the sign bit: -8 >> 1 is -4.
    for (const int s : kShifts) expect(">>", a, UnsignedPair(s), Bits(p >> s), Bits(x >> s));
    expect("(int64_t)", a, a, UnsignedPair(static_cast<int64_t>(p)), UnsignedPair(static_cast<int64_t>(x)));
  }
  // Built-in integers widen as they do into the compiler's types.
  const int64_t narrow[] = {0, 1, -1, INT64_MIN, INT64_MAX, INT32_MIN};
  for (const int64_t v : narrow) {
    EXPECT_EQ(Bits(SignedPair(v)), Bits(static_cast<S>(v))) << v;
    EXPECT_EQ(UnsignedPair(v), Pair(static_cast<U>(v))) << v;
    // Cut to 32 bits first, so the widening starts from an int32_t: INT64_MAX becomes -1 and must
    // fill both halves with ones.
    EXPECT_EQ(UnsignedPair(static_cast<int32_t>(v)), Pair(static_cast<U>(static_cast<int32_t>(v)))) << v;
  }
  EXPECT_EQ(failures, 0);
}

TEST(WideIntegers, TheHalvesDivisionComputesWhatTheCompilersTypeComputes) {
  const std::vector<UnsignedPair> operands = Operands();
  int failures = 0;
  for (const UnsignedPair n : operands) {
    for (const UnsignedPair divisor : operands) {
      const uint64_t d = divisor.Low() | divisor.High();  // every 64-bit divisor shape
      // The quotient fits in 64 bits only while the high half is below the divisor: 5:0 / 5 would
      // already be 2^64.
      if (d == 0 || n.High() >= d) continue;
      const U x = Builtin(n);
      uint64_t rest = 0;
      const uint64_t q = extended::wide::DivideHalves(n.High(), n.Low(), d, rest);
      // Only a wrong quotient or remainder reaches the counter.
      if ((q != static_cast<uint64_t>(x / d) || rest != static_cast<uint64_t>(x % d)) && ++failures <= 10) {
        ADD_FAILURE() << Hex(n) << " / " << d << ": " << q << " rest " << rest;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}
#endif

// What every target's Uint128 and the pairs must satisfy, whatever type is behind them.
TEST(WideIntegers, DivisionAndShiftsKeepTheirIdentities) {
  const std::vector<UnsignedPair> operands = Operands();
  int failures = 0;
  auto check = [&](bool holds, const char* what, UnsignedPair a, UnsignedPair b) {
    if (!holds && ++failures <= 10) ADD_FAILURE() << what << " fails for " << Hex(a) << ", " << Hex(b);
  };
  for (const UnsignedPair a : operands) {
    for (const UnsignedPair b : operands) {
      if (b != 0) {
        const UnsignedPair q = a / b, r = a % b;
        check(r < b, "a % b < b", a, b);
        check(q * b + r == a, "(a / b) b + a % b == a", a, b);
        // Products wrap, so the two checks above do not suffice: for 6 / 2 a quotient of 3 + 2^127
        // with remainder 0 would pass them, and fails here.
        check(q <= a, "a / b <= a", a, b);
      }
      // Holds for sums that overflow as well, since both steps wrap modulo 2^128.
      check(a + b - b == a, "a + b - b == a", a, b);
      check((a < b) != (a >= b) && (a < b) == (b > a), "order", a, b);
      // DivideWide is asked only for quotients that fit in 64 bits: 1:0 by 3 is tried, 3:0 by 3 is
      // not.
      if (b.High() == 0 && b.Low() != 0 && a.High() < b.Low()) {
        uint64_t rest = 0;
        const uint64_t q = DivideWide(a.High(), a.Low(), b.Low(), rest);
        check(rest < b.Low() && UnsignedPair(q) * b.Low() + rest == a, "DivideWide", a, b);
      }
      const SignedPair p(a), n(b);
      // The most negative value by -1 is not left out here: a quotient wrapped to that same value,
      // times -1, wraps back to it with remainder 0.
      if (b != 0) check(p / n * n + p % n == p, "signed (a / b) b + a % b == a", a, b);
    }
    for (const int s : kShifts) {
      // Going left and back loses the top s bits, so the result is a with those bits masked off.
      check(((a << s) >> s) == (a & (~UnsignedPair() >> s)), "(a << s) >> s", a, UnsignedPair(s));
      check((a >> s) == a / (UnsignedPair(1) << s), "a >> s == a / 2^s", a, UnsignedPair(s));
    }
    const int lz = LeadingZeros128(Native(a));
    // Shifting by 127 - lz brings the highest set bit to bit 0: 5 has 125 leading zeros, and 5 >>
    // 2 is 1. Zero is apart, as its count of 128 would make the shift negative.
    check(lz == 128 ? a == 0 : (a >> (127 - lz)) == 1, "leading zeros", a, UnsignedPair(lz));
  }
  EXPECT_EQ(failures, 0);
}

// Products and quotients worked out by hand.
TEST(WideIntegers, KnownProductsAndQuotients) {
  struct Case {
    UnsignedPair a, b, product, quotient, remainder;
  };
  // Products are modulo 2^128. In the last case 2^127 (2^32 - 1) = 2^159 - 2^127 wraps to 2^127,
  // and the quotient is 2^95 + 2^63 + 2^31 with 2^31 left over. In the second, 3 x
  // 0x5555555555555555 is 2^64 - 1, which leaves 1.
  const Case cases[] = {
      {UnsignedPair(kAll), UnsignedPair(kAll), UnsignedPair::FromHalves(kAll - 1, 1), UnsignedPair(1), UnsignedPair(0)},
      {UnsignedPair::FromHalves(1, 0), UnsignedPair(3), UnsignedPair::FromHalves(3, 0),
       UnsignedPair(0x5555555555555555u), UnsignedPair(1)},
      {~UnsignedPair(), UnsignedPair::FromHalves(1, 0), UnsignedPair::FromHalves(kAll, 0), UnsignedPair(kAll),
       UnsignedPair(kAll)},
      {UnsignedPair::FromHalves(kTop, 0), UnsignedPair(0xFFFFFFFFu),
       UnsignedPair::FromHalves(kTop, 0),
       UnsignedPair::FromHalves(0x80000000u, 0x8000000080000000u), UnsignedPair(0x80000000u)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(c.a * c.b), Hex(c.product)) << Hex(c.a) << " * " << Hex(c.b);
    EXPECT_EQ(Hex(c.a / c.b), Hex(c.quotient)) << Hex(c.a) << " / " << Hex(c.b);
    EXPECT_EQ(Hex(c.a % c.b), Hex(c.remainder)) << Hex(c.a) << " % " << Hex(c.b);
  }
}

}  // namespace
