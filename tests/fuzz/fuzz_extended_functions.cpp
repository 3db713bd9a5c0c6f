// The extended sine, cosine, arc tangent and square root on any 10-byte encoding:
// a finite argument gives MPFR's correctly rounded value (the square root of a
// negative number, NaN, infinity and the unnormal encodings give the default NaN),
// and on x86 the square root equals the FPU's, bit for bit. The first byte of the
// input picks the wider working precisions too (4 or 8 limbs from the start).
#include <cstdint>

#include "extended_reference.h"
#include "fuzz_check.h"

namespace {

using namespace extended_reference;

constexpr ExtendedBits kDefaultNaN{0xC000000000000000ull, 0xFFFF};

bool OutsideEveryDomain(ExtendedBits x) {
  const int biased = x.sign_exponent & 0x7FFF;
  return biased == 0x7FFF || (biased != 0 && (x.significand >> 63) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  constexpr int kLimbs[3] = {2, 4, 8};
  const uint8_t choice = in.Take<uint8_t>();
  const int limbs = kLimbs[(choice & 0x7F) % 3];
  const uint64_t significand = in.Take<uint64_t>();
  uint16_t sign_exponent = in.Take<uint16_t>();
  // With the first byte's top bit set, the exponent is folded into 2^-34 .. 2^34, where
  // the demo's arguments lie.
  if (choice & 0x80)
    sign_exponent = static_cast<uint16_t>((sign_exponent & 0x8000) | (16383 - 34 + (sign_exponent & 0x7FFF) % 68));
  const ExtendedBits x{significand, sign_exponent};
  const bool negative = (sign_exponent & 0x8000) != 0 && significand != 0;
  for (const Function f : {Function::kSine, Function::kCosine, Function::kArcTangent, Function::kSquareRoot}) {
    const ExtendedBits ours = Ours(f, x, limbs);
    const bool outside = OutsideEveryDomain(x) || (f == Function::kSquareRoot && negative);
    const ExtendedBits expected = outside ? kDefaultNaN : Reference(f, x);
    FUZZ_CHECK(ours == expected, "%s(%s) at %d limbs: %s, expected %s", Name(f), Hex(x).c_str(), limbs,
               Hex(ours).c_str(), Hex(expected).c_str());
  }
#if defined(__x86_64__) || defined(__i386__)
  if (!OutsideEveryDomain(x) && !negative) {
    const ExtendedBits ours = SquareRootBits(x), fpu = FpuSquareRoot(x);
    FUZZ_CHECK(ours == fpu, "sqrt(%s): %s, FPU %s", Hex(x).c_str(), Hex(ours).c_str(), Hex(fpu).c_str());
  }
#endif
  return 0;
}
