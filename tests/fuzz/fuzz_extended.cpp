// The software extended type against the x87's long double, bit for bit: every
// operation and conversion on operands picked from edge values (zeros, denormals,
// the largest and smallest normals, infinities, NaNs, halfway cases) or taken as
// raw bits, with the faults each raises (invalid operation, division by zero,
// overflow) compared to the flags the hardware raises.
#include <fenv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extended/extended.h"

#if !defined(UMBRALUX_X87_LONG_DOUBLE)
#error "fuzz_extended needs a host whose long double is the x87 type"
#endif

namespace {

using extended::HardExtended;
using extended::SoftExtended;

struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint64_t Word(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
    return v;
  }
};

constexpr uint64_t kTop = uint64_t{1} << 63;

// Values where rounding, range and classification change.
const ExtendedBits kEdges[] = {
    {0, 0x0000},                       // +0
    {0, 0x8000},                       // -0
    {1, 0x0000},                       // smallest denormal
    {kTop - 1, 0x0000},                // largest denormal
    {kTop, 0x0001},                    // smallest normal
    {~uint64_t{0}, 0x7FFE},            // largest finite
    {~uint64_t{0}, 0xFFFE},            // its negation
    {kTop, 0x3FFF},                    // 1
    {kTop, 0xBFFF},                    // -1
    {kTop | 1, 0x3FFF},                // 1 + ulp
    {~uint64_t{0}, 0x3FFE},            // 1 - ulp/2
    {kTop, 0x3FBF},                    // 2^-64: half an ulp of 1
    {kTop | (kTop >> 1), 0x3FBF},      // 3 x 2^-65
    {kTop, 0x3FC0},                    // 2^-63: an ulp of 1
    {kTop, 0x7FFF},                    // +inf
    {kTop, 0xFFFF},                    // -inf
    {0xC000000000000000ull, 0xFFFF},   // the default NaN
    {0xC000000000000001ull, 0x7FFF},   // a quiet NaN
    {0x8000000000000001ull, 0x7FFF},   // a signalling NaN
    {0x8000000000000005ull, 0xFFFF},   // another, negative
    {kTop, 0x401D},                    // 2^30
    {0xFFFFFFFE00000000ull, 0x401D},   // 2^31 - 1
    {kTop, 0x401E},                    // 2^31
    {0xC000000000000000ull, 0x3FFE},   // 0.75
    {kTop, 0x3FFE},                    // 0.5
    {0xC000000000000000ull, 0x4000},   // 3: 2.5 and 3.5 are near
    {0xA000000000000000ull, 0x4000},   // 2.5
    {0xFFFFFF0000000000ull, 0x407E},   // the largest float
    {0xFFFFFF8000000000ull, 0x407E},   // halfway above it: overflows as a float
    {0xFFFFFF7FFFFFFFFFull, 0x407E},   // just below that halfway
    {kTop, 0x3F6A},                    // 2^-149, the smallest float denormal
    {kTop, 0x3F69},                    // half of it
    {0x8000010000000000ull, 0x3F81},   // a float halfway case: 1 + 2^-24, scaled
    {kTop, 0x43FE},                    // 2^1023
    {0xFFFFFFFFFFFFF800ull, 0x43FE},   // the largest double
};
constexpr int kEdgeCount = sizeof kEdges / sizeof kEdges[0];

// An operand: an edge value, an edge value one ulp up or down, or raw bits with the
// integer bit set as a finite value's must be (0 in the exponent keeps it a
// pseudo-denormal only when the picker asks for raw encodings).
ExtendedBits Operand(Input& in) {
  const uint8_t how = in.Byte();
  const ExtendedBits edge = kEdges[in.Byte() % kEdgeCount];
  switch (how % 8) {
    case 0:
    case 1:
      return edge;
    case 2:
      return {edge.significand + 1, edge.sign_exponent};
    case 3:
      return {edge.significand - 1, edge.sign_exponent};
    case 4: {
      // The edge's significand at another exponent: moves halfway cases around.
      const uint16_t e = static_cast<uint16_t>(in.Word(2));
      return {edge.significand | kTop, static_cast<uint16_t>((e & 0x7FFF) == 0 ? e | 1 : e)};
    }
    case 5: {
      // A random significand near the edge's exponent.
      const uint64_t m = in.Word(8) | kTop;
      const int delta = static_cast<int8_t>(in.Byte()) / 4;
      return {m, static_cast<uint16_t>(edge.sign_exponent + delta)};
    }
    case 6: {
      const uint64_t m = in.Word(8);
      const uint16_t e = static_cast<uint16_t>(in.Word(2));
      // Canonical: a nonzero exponent carries the integer bit.
      return {(e & 0x7FFF) != 0 ? (m | kTop) : (m & ~kTop), e};
    }
    default: {
      // Any encoding, unnormals and pseudo-denormals included.
      const uint64_t m = in.Word(8);
      return {m, static_cast<uint16_t>(in.Word(2))};
    }
  }
}

unsigned HardwareFaults() {
  const int f = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  return ((f & FE_INVALID) ? extended::kFaultInvalid : 0u) |
         ((f & FE_DIVBYZERO) ? extended::kFaultDivisionByZero : 0u) |
         ((f & FE_OVERFLOW) ? extended::kFaultOverflow : 0u);
}

void Start() {
  feclearexcept(FE_ALL_EXCEPT);
  extended::ClearFaults();
}

[[noreturn]] void Fail(const char* what, const char* detail) {
  std::fprintf(stderr, "INVARIANT: %s: %s\n", what, detail);
  std::abort();
}

void Describe(char* out, size_t n, ExtendedBits a, ExtendedBits b) {
  std::snprintf(out, n, "a = %04x:%016llx, b = %04x:%016llx", a.sign_exponent,
                static_cast<unsigned long long>(a.significand), b.sign_exponent,
                static_cast<unsigned long long>(b.significand));
}

void Same(const char* what, ExtendedBits a, ExtendedBits b, ExtendedBits hard, unsigned hard_faults,
          ExtendedBits soft, unsigned soft_faults) {
  if (hard.significand == soft.significand && hard.sign_exponent == soft.sign_exponent &&
      hard_faults == soft_faults) {
    return;
  }
  char operands[96];
  Describe(operands, sizeof operands, a, b);
  char line[256];
  std::snprintf(line, sizeof line, "%s: x87 %04x:%016llx faults %x, software %04x:%016llx faults %x", operands,
                hard.sign_exponent, static_cast<unsigned long long>(hard.significand), hard_faults,
                soft.sign_exponent, static_cast<unsigned long long>(soft.significand), soft_faults);
  Fail(what, line);
}

void SameValue(const char* what, ExtendedBits a, ExtendedBits b, uint64_t hard, unsigned hard_faults,
               uint64_t soft, unsigned soft_faults) {
  if (hard == soft && hard_faults == soft_faults) return;
  char operands[96];
  Describe(operands, sizeof operands, a, b);
  char line[256];
  std::snprintf(line, sizeof line, "%s: x87 %llx faults %x, software %llx faults %x", operands,
                static_cast<unsigned long long>(hard), hard_faults, static_cast<unsigned long long>(soft),
                soft_faults);
  Fail(what, line);
}

template <typename Op>
void Binary(const char* what, ExtendedBits a, ExtendedBits b, Op op) {
  Start();
  const HardExtended h = op(HardExtended::FromBits(a), HardExtended::FromBits(b));
  const unsigned hf = HardwareFaults();
  Start();
  const SoftExtended s = op(SoftExtended::FromBits(a), SoftExtended::FromBits(b));
  const unsigned sf = extended::RaisedFaults();
  Same(what, a, b, h.Bits(), hf, s.Bits(), sf);
}

template <typename Op>
void Unary(const char* what, ExtendedBits a, Op op) {
  Start();
  const HardExtended h = op(HardExtended::FromBits(a));
  const unsigned hf = HardwareFaults();
  Start();
  const SoftExtended s = op(SoftExtended::FromBits(a));
  const unsigned sf = extended::RaisedFaults();
  Same(what, a, a, h.Bits(), hf, s.Bits(), sf);
}

template <typename Op>
void Compare(const char* what, ExtendedBits a, ExtendedBits b, Op op) {
  Start();
  const bool h = op(HardExtended::FromBits(a), HardExtended::FromBits(b));
  const unsigned hf = HardwareFaults();
  Start();
  const bool s = op(SoftExtended::FromBits(a), SoftExtended::FromBits(b));
  const unsigned sf = extended::RaisedFaults();
  SameValue(what, a, b, h, hf, s, sf);
}

template <typename Op>
void ToScalar(const char* what, ExtendedBits a, Op op) {
  Start();
  const uint64_t h = op(HardExtended::FromBits(a));
  const unsigned hf = HardwareFaults();
  Start();
  const uint64_t s = op(SoftExtended::FromBits(a));
  const unsigned sf = extended::RaisedFaults();
  SameValue(what, a, a, h, hf, s, sf);
}

template <typename T>
uint64_t FloatBits(T x) {
  float f = static_cast<float>(x);
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

template <typename T>
uint64_t DoubleBits(T x) {
  double d = T::ToDouble(x);
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t op = in.Byte();
  const ExtendedBits a = Operand(in);
  const ExtendedBits b = Operand(in);
  switch (op % 20) {
    case 0: Binary("a + b", a, b, [](auto x, auto y) { return x + y; }); break;
    case 1: Binary("a - b", a, b, [](auto x, auto y) { return x - y; }); break;
    case 2: Binary("a * b", a, b, [](auto x, auto y) { return x * y; }); break;
    case 3: Binary("a / b", a, b, [](auto x, auto y) { return x / y; }); break;
    case 4: Unary("-a", a, [](auto x) { return -x; }); break;
    case 5: Compare("a < b", a, b, [](auto x, auto y) { return x < y; }); break;
    case 6: Compare("a <= b", a, b, [](auto x, auto y) { return x <= y; }); break;
    case 7: Compare("a > b", a, b, [](auto x, auto y) { return x > y; }); break;
    case 8: Compare("a >= b", a, b, [](auto x, auto y) { return x >= y; }); break;
    case 9: Compare("a == b", a, b, [](auto x, auto y) { return x == y; }); break;
    case 10: Compare("a != b", a, b, [](auto x, auto y) { return x != y; }); break;
    case 11: ToScalar("float(a)", a, [](auto x) { return FloatBits(x); }); break;
    case 12: ToScalar("double(a)", a, [](auto x) { return DoubleBits(x); }); break;
    case 13:
      ToScalar("RoundToInt32(a)", a, [](auto x) { return static_cast<uint64_t>(static_cast<uint32_t>(decltype(x)::RoundToInt32(x))); });
      break;
    case 14:
      ToScalar("TruncateToInt32(a)", a,
               [](auto x) { return static_cast<uint64_t>(static_cast<uint32_t>(decltype(x)::TruncateToInt32(x))); });
      break;
    case 15: {
      // From an int32: the edges of the range and any value.
      const int32_t picks[] = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1, 1 << 24, (1 << 24) + 1};
      const uint8_t how = in.Byte();
      const int32_t i = how < 64 ? picks[how % 8] : static_cast<int32_t>(in.Word(4));
      Start();
      const HardExtended h = HardExtended(i);
      const unsigned hf = HardwareFaults();
      Start();
      const SoftExtended s = SoftExtended(i);
      Same("Extended(int32)", a, a, h.Bits(), hf, s.Bits(), extended::RaisedFaults());
      break;
    }
    case 16: {
      // From a float: any bits, signalling NaNs and denormals included.
      const uint32_t u = static_cast<uint32_t>(in.Word(4));
      float f;
      std::memcpy(&f, &u, sizeof f);
      Start();
      const HardExtended h = HardExtended(f);
      const unsigned hf = HardwareFaults();
      Start();
      const SoftExtended s = SoftExtended(f);
      Same("Extended(float)", a, a, h.Bits(), hf, s.Bits(), extended::RaisedFaults());
      break;
    }
    case 17: Unary("Sqrt(a)", a, [](auto x) { return decltype(x)::Sqrt(x); }); break;
    case 18: {
      // The functions' own cases: infinities and NaNs (finite arguments go to the
      // same routine in both).
      ExtendedBits x = a;
      const uint8_t which = in.Byte();
      if ((which & 0x80) != 0) x = kEdges[14 + which % 6];
      switch (which % 3) {
        case 0: Unary("Sin(a)", x, [](auto v) { return decltype(v)::Sin(v); }); break;
        case 1: Unary("Cos(a)", x, [](auto v) { return decltype(v)::Cos(v); }); break;
        default: Unary("ArcTan(a)", x, [](auto v) { return decltype(v)::ArcTan(v); }); break;
      }
      break;
    }
    default: {
      // A chain: (a op b) op a, as expressions in the demo run.
      Binary("(a * b) + a", a, b, [](auto x, auto y) { return x * y + x; });
      Binary("(a / b) - a", a, b, [](auto x, auto y) { return x / y - x; });
      break;
    }
  }
  return 0;
}
