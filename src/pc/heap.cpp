// The heap: one arena, first-fit allocation from the low end of the first free
// block that is large enough, and a free list in address order kept inside the free
// blocks themselves (each starts with the offset of the next and its own size), so
// neighbours merge when a block is freed. Sizes are rounded up to 8 bytes, the size
// of that record; allocated blocks carry no header, the caller passes the size back.
#include <cstdlib>
#include <cstring>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

constexpr uint32_t kGrain = 8;
constexpr uint32_t kNone = 0xFFFFFFFF;

struct FreeBlock {
  uint32_t next;  // offset of the next free block, kNone at the end
  uint32_t size;
};

machine::Heap& heap = machine::state.heap;

// The record is read and written bytewise: the arena's bytes belong to the blocks'
// users in between.
FreeBlock Load(uint32_t offset) {
  FreeBlock block;
  std::memcpy(&block, heap.arena.get() + offset, sizeof block);
  return block;
}
void Store(uint32_t offset, FreeBlock block) { std::memcpy(heap.arena.get() + offset, &block, sizeof block); }

uint64_t Rounded(uint32_t size) { return (uint64_t{size} + kGrain - 1) / kGrain * kGrain; }

}  // namespace

void HeapInit(uint32_t bytes) { heap = machine::Heap(bytes); }

__attribute__((noinline)) void* GetMem(uint32_t size) {
  if (size == 0) return nullptr;
  const uint64_t need = Rounded(size);
  uint32_t previous = kNone;
  for (uint32_t offset = heap.first_free; offset != kNone; previous = offset, offset = Load(offset).next) {
    const FreeBlock block = Load(offset);
    if (block.size < need) continue;
    uint32_t rest = block.next;
    if (block.size > need) {
      // The remainder stays free, right after the new block.
      rest = offset + static_cast<uint32_t>(need);
      Store(rest, FreeBlock{block.next, block.size - static_cast<uint32_t>(need)});
    }
    if (previous == kNone) {
      heap.first_free = rest;
    } else {
      Store(previous, FreeBlock{rest, Load(previous).size});
    }
    ++heap.allocations;
    return heap.arena.get() + offset;
  }
  if (heap.returns_null) return nullptr;
  RunError(kErrorHeapOverflow, UMBRALUX_CALLER_ADDRESS());
}

__attribute__((noinline)) void FreeMem(void* pointer, uint32_t size) {
  const uintptr_t caller = UMBRALUX_CALLER_ADDRESS();
  const uint8_t* bytes = static_cast<const uint8_t*>(pointer);
  const uint64_t length = Rounded(size);
  // A block that does not lie inside the arena on the grain, or that overlaps free
  // memory, would corrupt the free list: the classic run time's invalid pointer
  // operation.
  if (size == 0 || bytes == nullptr || bytes < heap.arena.get() || bytes >= heap.arena.get() + heap.arena_bytes ||
      (bytes - heap.arena.get()) % kGrain != 0 ||
      static_cast<uint64_t>(bytes - heap.arena.get()) + length > heap.arena_bytes) {
    RunError(kErrorInvalidPointer, caller);
  }
  const uint32_t offset = static_cast<uint32_t>(bytes - heap.arena.get());
  const uint32_t end = offset + static_cast<uint32_t>(length);
  uint32_t previous = kNone;
  uint32_t next = heap.first_free;
  while (next != kNone && next < offset) {
    previous = next;
    next = Load(next).next;
  }
  if ((previous != kNone && previous + Load(previous).size > offset) || (next != kNone && next < end)) {
    RunError(kErrorInvalidPointer, caller);
  }
  FreeBlock freed{next, static_cast<uint32_t>(length)};
  if (next != kNone && end == next) {
    const FreeBlock after = Load(next);
    freed = FreeBlock{after.next, freed.size + after.size};
  }
  if (previous == kNone) {
    Store(offset, freed);
    heap.first_free = offset;
    return;
  }
  const FreeBlock before = Load(previous);
  if (previous + before.size == offset) {
    Store(previous, FreeBlock{freed.next, before.size + freed.size});
  } else {
    Store(offset, freed);
    Store(previous, FreeBlock{offset, before.size});
  }
}

void SetHeapReturnsNull(bool on) { heap.returns_null = on; }

uint32_t MemAvail() {
  uint32_t total = 0;
  for (uint32_t offset = heap.first_free; offset != kNone; offset = Load(offset).next) total += Load(offset).size;
  return total;
}

uint32_t MaxAvail() {
  uint32_t largest = 0;
  for (uint32_t offset = heap.first_free; offset != kNone; offset = Load(offset).next) {
    const uint32_t size = Load(offset).size;
    if (size > largest) largest = size;
  }
  return largest;
}

uint64_t HeapAllocationCount() { return heap.allocations; }

namespace machine {

Heap::Heap(uint32_t bytes) : arena_bytes(bytes / kGrain * kGrain) {
  arena.reset(static_cast<uint8_t*>(std::malloc(arena_bytes == 0 ? kGrain : arena_bytes)));
  if (arena == nullptr) arena_bytes = 0;
  first_free = kNone;
  if (arena_bytes > 0) {
    const FreeBlock whole{kNone, arena_bytes};
    std::memcpy(arena.get(), &whole, sizeof whole);
    first_free = 0;
  }
}

}  // namespace machine
