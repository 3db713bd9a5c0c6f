// Shared pieces of the fuzz targets: reading typed values from the input, buffers
// with guard bytes on both sides, and a failure that stops the run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz {

// The checking loops are the harness's own and cover nothing of the code under
// test; left instrumented, they would cost most of the run time in comparison
// callbacks.
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage"), noinline))

// The index of the first byte where a and b differ, or n when they are equal.
FUZZ_NO_COVERAGE inline size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n == 0 || std::memcmp(a, b, n) == 0) return n;
  size_t i = 0;
  while (a[i] == b[i]) ++i;
  return i;
}

// The index of the first byte that is neither `one` nor `other`, or n when none is.
FUZZ_NO_COVERAGE inline size_t FirstOther(const uint8_t* a, size_t n, uint8_t one, uint8_t other) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != one && a[i] != other) return i;
  }
  return n;
}

// A failed invariant: the message, then abort() so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "INVARIANT FAILED: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition, ...)                                  \
  do {                                                              \
    if (!(condition)) {                                             \
      std::fprintf(stderr, "%s:%d: ", __FILE__, __LINE__);          \
      std::fprintf(stderr, __VA_ARGS__);                            \
      std::fprintf(stderr, "\n");                                   \
      ::fuzz::Fail(#condition);                                     \
    }                                                               \
  } while (0)

// Reads little-endian values from the input; past its end every value is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  T Take() {
    uint8_t bytes[sizeof(T)] = {};
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = pos_ < size_ ? data_[pos_++] : 0;
    uint64_t value = 0;
    for (size_t i = sizeof(T); i-- > 0;) value = (value << 8) | bytes[i];
    return static_cast<T>(value);
  }
  size_t Remaining() const { return size_ - pos_; }
  const uint8_t* Rest() const { return data_ + pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A small deterministic generator for buffer contents (xorshift64*).
class Bytes {
 public:
  explicit Bytes(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  FUZZ_NO_COVERAGE void Fill(uint8_t* to, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = Next();
  }
  uint8_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<uint8_t>((state_ * 0x2545F4914F6CDD1Dull) >> 56);
  }

 private:
  uint64_t state_;
};

// `size` bytes with kGuard guard bytes before and after, the usable part starting
// `misalign` (0..15) bytes past a 16-byte boundary. The guards hold a pattern that
// changes from byte to byte, so a stray store of any one value shows.
class Guarded {
 public:
  static constexpr size_t kGuard = 4096;

  FUZZ_NO_COVERAGE Guarded(size_t size, size_t misalign)
      : size_(size), misalign_(misalign & 15), storage_(2 * kGuard + size_ + 16 + 16) {
    base_ = storage_.data() + ((16 - reinterpret_cast<uintptr_t>(storage_.data()) % 16) % 16);
    for (size_t i = 0; i < kGuard + misalign_; ++i) base_[i] = GuardByte(i);
    for (size_t i = 0; i < kGuard; ++i) data()[size_ + i] = GuardByte(i + 7777);
  }

  uint8_t* data() { return base_ + kGuard + misalign_; }
  size_t size() const { return size_; }

  // True when no guard byte has changed.
  FUZZ_NO_COVERAGE bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard + misalign_; ++i) {
      if (base_[i] != GuardByte(i)) return false;
    }
    const uint8_t* after = base_ + kGuard + misalign_ + size_;
    for (size_t i = 0; i < kGuard; ++i) {
      if (after[i] != GuardByte(i + 7777)) return false;
    }
    return true;
  }

 private:
  static uint8_t GuardByte(size_t i) { return static_cast<uint8_t>(i * 131u + 0x5Bu); }

  size_t size_;
  size_t misalign_;
  std::vector<uint8_t> storage_;
  uint8_t* base_;
};

}  // namespace fuzz
