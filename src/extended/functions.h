// Sine, cosine, arc tangent and square root of 80-bit extended reals, correctly rounded
// (to nearest, ties to even) to the 64-bit significand, worked out in integers (the
// square root takes only its first estimate from a double): the same bits on every
// processor. Sine and cosine reduce their argument exactly for every finite value.
// Arguments outside a function's domain (NaN, infinity, the unnormal encodings, a
// negative square root) give the default NaN; the extended type above handles those
// cases itself before calling here.
#pragma once

#include <cstdint>

// The x87 layout: the significand with its explicit integer bit, then the sign in bit 15
// and the biased exponent (bias 16383) in bits 0..14.
struct ExtendedBits {
  uint64_t significand;
  uint16_t sign_exponent;
};

namespace extended {
// The default NaN (the "real indefinite"): what an invalid operation delivers.
inline constexpr ExtendedBits kDefaultNaN = {0xC000000000000000ull, 0xFFFF};
// pi/2 rounded to 64 bits: the arc tangent of an infinity, with its sign.
inline constexpr ExtendedBits kHalfPiBits = {0xC90FDAA22168C235ull, 0x3FFF};
}  // namespace extended

ExtendedBits SineBits(ExtendedBits x);
ExtendedBits CosineBits(ExtendedBits x);
ExtendedBits ArcTangentBits(ExtendedBits x);
ExtendedBits SquareRootBits(ExtendedBits x);
