// Decimal text to the 80-bit extended format, rounded once to the 64-bit
// significand (nearest, ties to even), at compile time.
//
// The text is a C++ floating or integer literal without suffix: digits with an
// optional point, an optional exponent (e or E, optional sign) and optional digit
// separators ('). The value is worked out exactly with big integers: m x 10^k is
// divided out to 67 bits and rounded once. Literals must lie in the normal range
// with a decimal exponent within +-400 and at most 120 significant digits; others
// do not compile.
#pragma once

#include <cstdint>

#include "extended/functions.h"
#include "extended/wide_integers.h"

namespace extended::decimal {

// An unsigned integer of up to 64 x 32 bits x 2 = 4096 bits, for constant evaluation.
struct Big {
  static constexpr int kLimbs = 128;
  uint32_t limb[kLimbs] = {};
  int size = 0;  // limbs in use; limb[size - 1] != 0 unless size == 0

  constexpr void Trim() {
    while (size > 0 && limb[size - 1] == 0) --size;
  }
  constexpr void MulAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < size; ++i) {
      const uint64_t t = static_cast<uint64_t>(limb[i]) * factor + carry;
      limb[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) {
      if (size == kLimbs) throw "extended literal: too many digits";
      limb[size++] = static_cast<uint32_t>(carry);
    }
  }
  constexpr int BitLength() const {
    if (size == 0) return 0;
    int bits = 32 * (size - 1);
    for (uint32_t top = limb[size - 1]; top != 0; top >>= 1) ++bits;
    return bits;
  }
  constexpr void ShiftLeft(int n) {
    if (n <= 0) return;
    const int words = n / 32;
    const int bits = n % 32;
    if (size + words + 1 > kLimbs) throw "extended literal: out of range";
    for (int i = size + words; i >= 0; --i) {
      uint32_t v = 0;
      const int from = i - words;
      if (from >= 0 && from < size) v = limb[from] << bits;
      if (bits != 0 && from - 1 >= 0 && from - 1 < size) v |= limb[from - 1] >> (32 - bits);
      limb[i] = v;
    }
    size += words + 1;
    Trim();
  }
  constexpr bool Bit(int n) const {
    const int word = n / 32;
    return word < size && ((limb[word] >> (n % 32)) & 1u) != 0;
  }
};

// a >= b << shift
constexpr bool AtLeastShifted(const Big& a, const Big& b, int shift) {
  const int la = a.BitLength();
  const int lb = b.BitLength() + shift;
  if (la != lb) return la > lb;
  for (int n = la - 1; n >= 0; --n) {
    const bool x = a.Bit(n);
    const bool y = n - shift >= 0 && b.Bit(n - shift);
    if (x != y) return x;
  }
  return true;
}

// a -= b << shift, for a >= b << shift
constexpr void SubtractShifted(Big& a, const Big& b, int shift) {
  Big s = b;
  s.ShiftLeft(shift);
  int64_t borrow = 0;
  for (int i = 0; i < a.size; ++i) {
    int64_t t = static_cast<int64_t>(a.limb[i]) - borrow - (i < s.size ? s.limb[i] : 0);
    borrow = t < 0 ? 1 : 0;
    if (t < 0) t += int64_t{1} << 32;
    a.limb[i] = static_cast<uint32_t>(t);
  }
  a.Trim();
}

constexpr ExtendedBits Parse(const char* text) {
  Big m;
  int exponent10 = 0;
  int digits = 0;
  bool point = false;
  const char* p = text;
  for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '\'') continue;
    if (*p == '.') {
      if (point) throw "extended literal: two points";
      point = true;
      continue;
    }
    if (*p < '0' || *p > '9') throw "extended literal: not a decimal number";
    if (m.size != 0 || *p != '0') {
      if (++digits > 120) throw "extended literal: too many digits";
      m.MulAdd(10, static_cast<uint32_t>(*p - '0'));
    }
    if (point) --exponent10;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int e = 0;
    if (*p == '\0') throw "extended literal: empty exponent";
    for (; *p != '\0'; ++p) {
      if (*p < '0' || *p > '9') throw "extended literal: bad exponent";
      e = e * 10 + (*p - '0');
      if (e > 100000) throw "extended literal: out of range";
    }
    exponent10 += negative ? -e : e;
  }
  if (m.size == 0) return ExtendedBits{0, 0};
  if (exponent10 > 400 || exponent10 < -400) throw "extended literal: out of range";

  // value = n / d exactly.
  Big n = m;
  Big d;
  d.limb[0] = 1;
  d.size = 1;
  for (; exponent10 > 0; --exponent10) n.MulAdd(10, 0);
  for (; exponent10 < 0; ++exponent10) d.MulAdd(10, 0);

  // Scale so that q = floor(n * 2^s / d) has 66 or 67 bits.
  const int s = 66 - (n.BitLength() - d.BitLength());
  if (s > 0) n.ShiftLeft(s);
  if (s < 0) d.ShiftLeft(-s);
  Uint128 q = 0;
  for (int bit = 67; bit >= 0; --bit) {
    if (AtLeastShifted(n, d, bit)) {
      SubtractShifted(n, d, bit);
      q |= static_cast<Uint128>(1) << bit;
    }
  }
  const bool inexact = n.size != 0;
  // value = q * 2^-s (plus the remainder); keep 64 bits.
  int drop = 0;
  while ((q >> (64 + drop)) != 0) ++drop;
  const Uint128 half = static_cast<Uint128>(1) << (drop - 1);
  const Uint128 rest = q & ((half << 1) - 1);
  uint64_t significand = static_cast<uint64_t>(q >> drop);
  int32_t exponent = drop - s + 63;  // of the leading bit
  if (rest > half || (rest == half && (inexact || (significand & 1) != 0))) {
    if (++significand == 0) {
      significand = uint64_t{1} << 63;
      ++exponent;
    }
  }
  const int32_t biased = exponent + 16383;
  if (biased <= 0 || biased >= 0x7FFF) throw "extended literal: out of range";
  return ExtendedBits{significand, static_cast<uint16_t>(biased)};
}

}  // namespace extended::decimal
