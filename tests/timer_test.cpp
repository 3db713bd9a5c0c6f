/*
 * Checks the timer unit against an emulated machine whose interval timer logs its port writes and
 * whose clock moves when a test advances it. TimerStartup comes first in a test, since it programs
 * channel 0 and puts an exit handler ahead of the one already set. The readings are then compared
 * with the clock advances that produced them, and the exit handler is checked both by a direct
 * call and by ending a child process.
 */
#include "timer/timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachineForTest(); }
};

uint32_t Elapsed(int32_t earlier, int32_t later) {
  // Unsigned subtraction wraps modulo 2^32, where a signed one could overflow. From -10 to 10 it
  // gives 20, although the 32-bit counter passed zero in between.
  return static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier);
}

TEST_F(TimerTest, StartupPutsChannel0IntoTheRateGeneratorMode) {
  // The log is compared from this length on, so writes made before the start-up do not count.
  const size_t logged = PitLog().size();
  TimerStartup();
  const PitState pit = PitChannel0();
  EXPECT_EQ(pit.mode, 2);
  EXPECT_EQ(pit.reload, 65536u);
  EXPECT_FALSE(pit.bcd);
  const std::vector<PitEvent> written(PitLog().begin() + logged, PitLog().end());
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].port, 0x43);
  // Channel 0, low byte then high byte, mode 2, binary. The two zero bytes that follow load a
  // count of 0, which the chip takes as 65536.
  EXPECT_EQ(written[0].value, 0x34);
  EXPECT_EQ(written[1].port, 0x40);
  EXPECT_EQ(written[1].value, 0x00);
  EXPECT_EQ(written[2].port, 0x40);
  EXPECT_EQ(written[2].value, 0x00);
}

void EarlierHandler() {}

TEST_F(TimerTest, ItsExitHandlerRestoresTheSquareWaveAndHandsOnToThePreviousHandler) {
  // Must come before TimerStartup, which keeps the handler it finds here as the one to hand on to.
  SetExitProc(EarlierHandler);
  TimerStartup();
  const ExitProcedure timer_handler = GetExitProc();
  ASSERT_NE(timer_handler, EarlierHandler);
  ASSERT_NE(timer_handler, nullptr);

  // Taken after the start-up, so that its three writes stay out of the comparison below.
  const size_t logged = PitLog().size();
  timer_handler();  // as the run time does at the end
  EXPECT_EQ(GetExitProc(), EarlierHandler);
  const PitState pit = PitChannel0();
  EXPECT_EQ(pit.mode, 3);
  EXPECT_EQ(pit.reload, 65536u);
  EXPECT_FALSE(pit.bcd);
  const std::vector<PitEvent> written(PitLog().begin() + logged, PitLog().end());
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].port, 0x43);
  EXPECT_EQ(written[0].value, 0x36);
  EXPECT_EQ(written[1].port, 0x40);
  EXPECT_EQ(written[1].value, 0x00);
  EXPECT_EQ(written[2].port, 0x40);
  EXPECT_EQ(written[2].value, 0x00);
}

TEST_F(TimerTest, ReadingsCountPitClocksModulo2To32) {
  TimerStartup();
  struct Case {
    const char* name;
    uint64_t start;    // clock of the first reading
    uint64_t elapsed;  // clocks until the second
  };
  // Each interval is below 2^31 clocks, so the signed check in the loop holds too. Across the
  // lower half's wrap, the low 16 bits go from 65534 to 2.
  const Case cases[] = {
      {"one clock", 1000, 1},
      {"one second", 5000, kPitHz},
      {"one tick, equal lower halves", 12345, 65536},
      {"one tick from a tick's start", 65536 * 7, 65536},
      {"across the lower half's wrap", 65536 * 3 - 2, 4},
      {"from the last clock of a tick to the first of the next", 65536 * 9 - 1, 1},
      {"many ticks", 777, 65536ull * 1000 + 3},
      {"across the 32-bit wrap", (1ull << 32) - 10, 20},
      {"from the last 32-bit value to 0", (1ull << 32) - 1, 1},
      {"across the 32-bit wrap by one tick", (1ull << 32) - 65536 + 100, 65536},
      {"just under 2^31 clocks", 3, (1ull << 31) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case. Without this reset the clock would carry over, and
    // the readings could not equal c.start.
    ResetMachineForTest();
    TimerStartup();
    AdvanceVirtualClock(c.start);
    const int32_t first = ReadTimer();
    AdvanceVirtualClock(c.elapsed);
    const int32_t second = ReadTimer();
    EXPECT_EQ(Elapsed(first, second), c.elapsed);
    // Read as a signed difference it is right for intervals below 2^31 clocks.
    EXPECT_EQ(static_cast<int64_t>(static_cast<int32_t>(Elapsed(first, second))),
              static_cast<int64_t>(c.elapsed));
    // The timestamp is the clock itself, modulo 2^32.
    EXPECT_EQ(static_cast<uint32_t>(first), static_cast<uint32_t>(c.start));
    // The sum is formed in 64 bits and then cut down: 2^32 - 10 + 20 becomes 10.
    EXPECT_EQ(static_cast<uint32_t>(second), static_cast<uint32_t>(c.start + c.elapsed));
  }
}

TEST_F(TimerTest, ReadingsOneTickApartHaveEqualLowerHalvesAndUpperHalvesOneApart) {
  TimerStartup();
  // 40000 + 65536 is 105536, or 1 x 65536 + 40000: the upper half goes from 0 to 1.
  AdvanceVirtualClock(40000);
  const uint32_t first = static_cast<uint32_t>(ReadTimer());
  AdvanceVirtualClock(65536);
  const uint32_t second = static_cast<uint32_t>(ReadTimer());
  EXPECT_EQ(first & 0xFFFF, second & 0xFFFF);
  EXPECT_EQ((second >> 16) - (first >> 16), 1u);
}

TEST_F(TimerTest, AReadingMovesWithEveryClockAcrossATick) {
  TimerStartup();
  // The 50th step lands on the tick boundary, 327680, with as many steps again after it.
  AdvanceVirtualClock(65536 * 5 - 50);
  int32_t previous = ReadTimer();
  for (int i = 0; i < 100; ++i) {
    AdvanceVirtualClock(1);
    const int32_t now = ReadTimer();
    ASSERT_EQ(Elapsed(previous, now), 1u) << "clock " << MachineClock();
    previous = now;
  }
}

// Death tests: how channel 0 is left when the program ends. A handler installed
// before the timer's runs after it and reports what it finds.
ExitProcedure before_reporter = nullptr;

void ReportPitAtExit() {
  SetExitProc(before_reporter);
  const PitState pit = PitChannel0();
  std::fprintf(stderr, "PIT mode %d reload %u bcd %d\n", pit.mode, static_cast<unsigned>(pit.reload),
               pit.bcd ? 1 : 0);
  std::fflush(stderr);
}

void StartWithReporter() {
  ResetMachineForTest();
  // Saved before the reporter is installed, or the reporter would later restore itself.
  before_reporter = GetExitProc();
  SetExitProc(ReportPitAtExit);
  TimerStartup();
  AdvanceVirtualClock(123456);
  (void)ReadTimer();
}

// The three ways the program ends: each leaves channel 0 in mode 3.
struct Ending {
  const char* name;
  void (*end)();
  int code;
};

// GoogleTest finds this overload by argument type and prints the name instead of the struct's raw
// bytes.
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class TimerDeathTest : public TimerTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(TimerDeathTest, ChannelZeroIsBackInModeThree) {
  // The statement runs in a child process, which must exit with this code and also write the
  // reporter's line to stderr.
  EXPECT_EXIT(
      {
        StartWithReporter();
        GetParam().end();
      },
      ::testing::ExitedWithCode(GetParam().code), "PIT mode 3 reload 65536 bcd 0");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TimerDeathTest,
    ::testing::Values(Ending{"NormalEnd", [] { Halt(0); }, 0}, Ending{"ErrorHalt", [] { Halt(1); }, 1},
                      Ending{"RunTimeError", [] { RunError(kErrorDivisionByZero); }, kErrorDivisionByZero}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
