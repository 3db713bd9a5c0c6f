/*
 * Replaces the global operator new and delete with malloc and free, plus a countdown that makes
 * one chosen allocation throw.
 */
#include "support/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> countdown{0};
std::atomic<bool> failed{false};

}  // namespace

void FailAllocation(int64_t n) {
  failed = false;
  countdown = n;
}

bool AllocationFailed() { return failed; }

void* operator new(std::size_t size) {
  // fetch_sub returns the old value, so just one caller sees 1: after FailAllocation(3) two
  // allocations pass and the third throws.
  if (countdown.load(std::memory_order_relaxed) > 0 && countdown.fetch_sub(1) == 1) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
