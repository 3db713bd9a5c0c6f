// For tests: sine, cosine and arc tangent started at a wider working precision (4 or 8
// fraction limbs instead of 2), so that the wider paths, which the usual arguments rarely
// need, are checked on every argument.
#pragma once

#include "extended/functions.h"

ExtendedBits SineBitsFromLimbs(ExtendedBits x, int limbs);
ExtendedBits CosineBitsFromLimbs(ExtendedBits x, int limbs);
ExtendedBits ArcTangentBitsFromLimbs(ExtendedBits x, int limbs);
