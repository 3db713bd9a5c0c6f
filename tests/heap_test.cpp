// The heap: first fit, merging neighbours, the figures, and the run-time errors of
// a failed allocation and a bad free.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using HeapTest = MachineTest;

TEST_F(HeapTest, HeapFiguresFollowAllocationsAndFrees) {
  HeapInit(320);
  EXPECT_EQ(MemAvail(), 320u);
  EXPECT_EQ(MaxAvail(), 320u);
  auto* a = static_cast<uint8_t*>(GetMem(100));  // 104 with rounding
  auto* b = static_cast<uint8_t*>(GetMem(200));
  auto* c = static_cast<uint8_t*>(GetMem(1));  // 8
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(b - a, 104);
  EXPECT_EQ(c - b, 200);
  EXPECT_EQ(MemAvail(), 8u);
  EXPECT_EQ(MaxAvail(), 8u);
  EXPECT_EQ(HeapAllocationCount(), 3u);
  std::memset(a, 0xEE, 100);
  std::memset(b, 0xEE, 200);
  std::memset(c, 0xEE, 1);

  FreeMem(a, 100);
  EXPECT_EQ(MemAvail(), 112u);
  EXPECT_EQ(MaxAvail(), 104u);
  // First fit: the hole at the front, split; its rest is used when a request fits.
  auto* d = static_cast<uint8_t*>(GetMem(50));
  EXPECT_EQ(d, a);
  auto* e = static_cast<uint8_t*>(GetMem(48));
  EXPECT_EQ(e, a + 56);
  EXPECT_EQ(MemAvail(), 8u);

  // Freed neighbours merge, on either side.
  FreeMem(b, 200);
  EXPECT_EQ(MaxAvail(), 200u);
  FreeMem(d, 50);
  EXPECT_EQ(MaxAvail(), 200u);
  EXPECT_EQ(MemAvail(), 264u);
  FreeMem(e, 48);  // joins d's block before it and b's after it
  EXPECT_EQ(MaxAvail(), 304u);
  FreeMem(c, 1);
  EXPECT_EQ(MemAvail(), 320u);
  EXPECT_EQ(MaxAvail(), 320u);
  EXPECT_EQ(GetMem(320), a);
  EXPECT_EQ(MemAvail(), 0u);
  EXPECT_EQ(HeapAllocationCount(), 6u);
}

TEST_F(HeapTest, FailedAllocationReturnsNullWhenAsked) {
  HeapInit(60000);
  SetHeapReturnsNull(true);
  EXPECT_EQ(GetMem(64000), nullptr);
  EXPECT_EQ(HeapAllocationCount(), 0u);
  EXPECT_EQ(MemAvail(), 60000u);
  EXPECT_EQ(GetMem(60000) != nullptr, true);
  EXPECT_EQ(GetMem(1), nullptr);
}

TEST_F(HeapTest, FailedAllocationIsRunTimeError203ByDefault) {
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        HeapInit(60000);
        GetMem(64000);
      },
      ::testing::ExitedWithCode(203), "^Runtime error 203 at ");
}

TEST_F(HeapTest, FreeingWhatWasNotAllocatedIsRunTimeError204) {
  static uint8_t outside[16];
  for (const auto bad_free : std::vector<void (*)()>{
           [] { FreeMem(outside, 8); },
           [] {
             void* block = GetMem(16);
             FreeMem(block, 16);
             FreeMem(block, 16);  // twice
           },
           [] { FreeMem(static_cast<uint8_t*>(GetMem(16)) + 4, 8); },
           [] { FreeMem(nullptr, 8); },
       }) {
    EXPECT_EXIT(
        {
          ConsoleToStderr();
          bad_free();
        },
        ::testing::ExitedWithCode(204), "^Runtime error 204 at ");
  }
}

}  // namespace
