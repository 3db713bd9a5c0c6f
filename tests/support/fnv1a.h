// FNV-1a, 64 bits: the hash of a buffer by which frames, colour tables and text
// screens are compared (golden values, and the native and WebAssembly runs line by
// line).
#pragma once

#include <cstddef>
#include <cstdint>

inline uint64_t Fnv1a64(const uint8_t* bytes, size_t count) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}
