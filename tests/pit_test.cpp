// The interval timer behind ports 0x40 and 0x43, and the BIOS tick word.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using PitTest = MachineTest;

// The timestamp of the frame timer: the tick word above the complement of the count.
uint32_t Timestamp() {
  OutPort(0x43, 0x00);
  const uint8_t low = InPort(0x40);
  const uint8_t high = InPort(0x40);
  const uint16_t count = static_cast<uint16_t>(low | (high << 8));
  return static_cast<uint32_t>(BiosTickWord()) << 16 | static_cast<uint16_t>(65535 - count);
}

TEST_F(PitTest, PitModesAndReloadFromControlWords) {
  EXPECT_EQ(PitChannel0().mode, 3);
  EXPECT_EQ(PitChannel0().reload, 65536u);
  OutPort(0x43, 0x34);
  OutPort(0x40, 0x00);
  OutPort(0x40, 0x00);
  EXPECT_EQ(PitChannel0().mode, 2);
  EXPECT_EQ(PitChannel0().reload, 65536u);
  EXPECT_FALSE(PitChannel0().bcd);
  OutPort(0x43, 0x36);
  OutPort(0x40, 0x34);
  OutPort(0x40, 0x12);
  EXPECT_EQ(PitChannel0().mode, 3);
  EXPECT_EQ(PitChannel0().reload, 0x1234u);
  OutPort(0x43, 0x00);  // a latch changes neither
  EXPECT_EQ(PitChannel0().mode, 3);
  const std::vector<std::pair<int, int>> expected = {{0x43, 0x34}, {0x40, 0}, {0x40, 0}, {0x43, 0x36},
                                                     {0x40, 0x34}, {0x40, 0x12}, {0x43, 0x00}};
  ASSERT_EQ(PitLog().size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(PitLog()[k].port, expected[k].first) << k;
    EXPECT_EQ(PitLog()[k].value, expected[k].second) << k;
  }
}

TEST_F(PitTest, PitLogKeepsOnlyTheLatestWrites) {
  // A program that reprograms the timer every frame must not grow the log forever.
  const std::size_t writes = 3 * kPitLogLimit + 7;
  for (std::size_t k = 0; k < writes; ++k) OutPort(0x40, static_cast<uint8_t>(k));
  ASSERT_EQ(PitLog().size(), kPitLogLimit);
  for (std::size_t k = 0; k < kPitLogLimit; ++k) {
    EXPECT_EQ(PitLog()[k].value, static_cast<uint8_t>(writes - kPitLogLimit + k)) << k;
  }
}

TEST_F(PitTest, LatchHoldsTheCountUntilBothBytesAreRead) {
  AdvanceVirtualClock(1000);
  OutPort(0x43, 0x00);
  AdvanceVirtualClock(300);
  const uint8_t low = InPort(0x40);
  AdvanceVirtualClock(300);
  const uint8_t high = InPort(0x40);
  const int latched = low | (high << 8);
  // The counter runs down; the latch took it 600 clocks earlier than now.
  OutPort(0x43, 0x00);
  const int now = InPort(0x40) | (InPort(0x40) << 8);
  EXPECT_EQ(latched - now, 600);
}

TEST_F(PitTest, CountAndTickWordMakeOneClockAcrossWraps) {
  // Around the tick boundaries (65536) and the 32-bit wrap of the timestamp.
  const uint64_t starts[] = {0, 65530, 2 * 65536 - 3, (uint64_t{1} << 32) - 4, (uint64_t{1} << 32) + 65533};
  for (const uint64_t start : starts) {
    ResetMachineForTest();
    AdvanceVirtualClock(start);
    uint32_t previous = Timestamp();
    EXPECT_EQ(previous, static_cast<uint32_t>(start)) << start;
    EXPECT_EQ(BiosTickWord(), static_cast<uint16_t>(start >> 16)) << start;
    for (int step = 1; step <= 8; ++step) {
      AdvanceVirtualClock(1);
      const uint32_t reading = Timestamp();
      EXPECT_EQ(static_cast<uint32_t>(reading - previous), 1u) << "at " << start + step;
      previous = reading;
    }
  }
  // A whole tick later the lower half is back where it was, the upper one higher.
  ResetMachineForTest();
  AdvanceVirtualClock(12345);
  const uint32_t before = Timestamp();
  AdvanceVirtualClock(65536);
  const uint32_t after = Timestamp();
  EXPECT_EQ(after - before, 65536u);
  EXPECT_EQ(after & 0xFFFF, before & 0xFFFF);
}

}  // namespace
