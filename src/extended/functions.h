// Sine, cosine, arc tangent and square root of 80-bit extended reals, correctly rounded
// (to nearest, ties to even) to the 64-bit significand, in portable integer arithmetic:
// the same bits on every processor. Sine and cosine reduce their argument exactly for
// every finite value. Arguments outside a function's domain (NaN, infinity, the unnormal
// encodings, a negative square root) give the default NaN; the extended type above
// handles those cases itself before calling here.
#pragma once

#include <cstdint>

// The x87 layout: the significand with its explicit integer bit, then the sign in bit 15
// and the biased exponent (bias 16383) in bits 0..14.
struct ExtendedBits {
  uint64_t significand;
  uint16_t sign_exponent;
};

ExtendedBits SineBits(ExtendedBits x);
ExtendedBits CosineBits(ExtendedBits x);
ExtendedBits ArcTangentBits(ExtendedBits x);
ExtendedBits SquareRootBits(ExtendedBits x);

// Two extended values low <= ArcTangentBits(x) <= high, about 2^-43 of the value apart,
// found in double arithmetic at a small part of its cost: for callers that round the
// arc tangent on to fewer bits and can tell from the two ends alone whether that
// rounding is settled. False, with nothing stored, for the arguments it leaves out:
// zero, denormals, NaN, infinity and |x| outside 2^-32 .. 2^32.
bool ArcTangentBounds(ExtendedBits x, ExtendedBits* low, ExtendedBits* high);
// The same for SineBits and CosineBits, about 2^-41 of the value apart, after the same
// exact reduction of the argument: false for zero, denormals, |x| < 2^-900, NaN,
// infinity and the unnormal encodings.
bool SineBounds(ExtendedBits x, ExtendedBits* low, ExtendedBits* high);
bool CosineBounds(ExtendedBits x, ExtendedBits* low, ExtendedBits* high);
// Both at once, from one reduction of the argument.
bool SineAndCosineBounds(ExtendedBits x, ExtendedBits* sine_low, ExtendedBits* sine_high,
                         ExtendedBits* cosine_low, ExtendedBits* cosine_high);
