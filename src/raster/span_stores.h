// The two ways the rasteriser sets a run of bytes of one row to one colour.
//
// Both set exactly the `count` >= 1 bytes from p and touch no other byte; they
// differ only in the width and order of their stores.
//   PaintSpan         the fast one: a few stores of 1 to 16 bytes that may overlap,
//                     chosen by the width alone, with no branch on the address;
//                     the longest runs go to memset
//   PaintSpanAligned  the plain one: naturally aligned stores in address order (a
//                     byte head to an even address, a 16-bit head to a multiple of
//                     4, 32-bit stores, then 16-bit and byte tails); the reference
//                     that tests and fuzzing set PaintSpan against
#pragma once

#include <cstdint>
#include <cstring>

// 16 bytes stored as one unit: a vector register where the processor has one.
typedef uint8_t SpanBytes16 __attribute__((vector_size(16)));

// The colour repeated for stores of every width, made once per triangle.
struct SpanInk {
  SpanBytes16 sixteen;
  uint64_t eight;
  uint32_t four;
  uint16_t two;
  uint8_t one;
};

inline SpanInk MakeSpanInk(uint8_t colour) {
  SpanInk ink;
  ink.one = colour;
  ink.two = static_cast<uint16_t>(colour * 0x0101u);
  ink.four = colour * 0x01010101u;
  ink.eight = colour * 0x0101010101010101ull;
  for (int i = 0; i < 16; ++i) ink.sixteen[i] = colour;
  return ink;
}

// From this width on, the C library's memset, which picks the widest stores the
// processor has (32 bytes and more), beats 16-byte stores and the cost of its call.
constexpr int32_t kSpanMemsetFrom = 192;

inline void PaintSpan(uint8_t* p, int32_t count, const SpanInk& ink) {
  uint8_t* const end = p + count;
  if (count < 8) {
    if (count < 4) {
      // 1 to 3 bytes: the first, the middle and the last.
      p[0] = ink.one;
      p[count >> 1] = ink.one;
      end[-1] = ink.one;
    } else {
      std::memcpy(p, &ink.four, 4);
      std::memcpy(end - 4, &ink.four, 4);
    }
  } else if (count <= 16) {
    std::memcpy(p, &ink.eight, 8);
    std::memcpy(end - 8, &ink.eight, 8);
  } else if (count <= 32) {
    std::memcpy(p, &ink.sixteen, 16);
    std::memcpy(end - 16, &ink.sixteen, 16);
  } else if (count < kSpanMemsetFrom) {
    // The first 16 bytes, then 32 bytes a step from the next multiple of 16 while
    // more than 32 remain, then the last 32.
    std::memcpy(p, &ink.sixteen, 16);
    uint8_t* q = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 16) &
                                            ~static_cast<uintptr_t>(15));
    uint8_t* const last = end - 32;
    for (; q < last; q += 32) {
      std::memcpy(q, &ink.sixteen, 16);
      std::memcpy(q + 16, &ink.sixteen, 16);
    }
    std::memcpy(last, &ink.sixteen, 16);
    std::memcpy(last + 16, &ink.sixteen, 16);
  } else {
    // The empty asm hides what the compiler knows of the count, which would
    // otherwise make it expand the call into a string instruction that is slow to
    // start.
    size_t n = static_cast<size_t>(count);
    asm("" : "+r"(n));
    std::memset(p, ink.one, n);
  }
}

inline void PaintSpanAligned(uint8_t* p, int32_t count, const SpanInk& ink) {
  if (reinterpret_cast<uintptr_t>(p) & 1) {
    *p++ = ink.one;
    --count;
  }
  if (count >= 2 && (reinterpret_cast<uintptr_t>(p) & 3) == 2) {
    std::memcpy(p, &ink.two, 2);
    p += 2;
    count -= 2;
  }
  const int32_t words = count >> 2;
  for (int32_t i = 0; i < words; ++i) std::memcpy(p + 4 * i, &ink.four, 4);
  p += 4 * words;
  count &= 3;
  if (count >= 2) {
    std::memcpy(p, &ink.two, 2);
    p += 2;
    count -= 2;
  }
  if (count != 0) *p = ink.one;
}
