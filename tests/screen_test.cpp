/*
 * Checks block fill and copy, pixel plotting, video mode switches, screen clearing and the wait
 * for the vertical retrace. The block tests surround their target with guard bytes and compare
 * first with written-out cases, then with a plain reference or the source over many counts and
 * alignments. The machine tests share one global machine and reset it before they start. Retrace
 * tests move a virtual clock by hand, so they can ask for the exact clock at which a wait returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/helpers.h"
#include "support/support.h"

namespace {

constexpr uint8_t kGuard = 0xEE;
// Four different bytes, so a wrong byte order or a tail that starts at the wrong byte shows.
constexpr uint32_t kPattern = 0x44332211;

// A block with `before` and `after` guard bytes around `count` bytes, starting at
// an odd address so that no unit store is aligned.
struct GuardedBlock {
  static constexpr int kBefore = 5;
  static constexpr int kAfter = 8;
  // The parentheses matter: braces would be read as a list of two elements, not as a size and a
  // fill value.
  explicit GuardedBlock(int count) : count(count), bytes(kBefore + count + kAfter, kGuard) {}
  uint8_t* data() { return bytes.data() + kBefore; }
  // Sees a stray store up to five bytes before the block or eight after it.
  bool GuardsIntact() const {
    for (int i = 0; i < kBefore; ++i)
      if (bytes[i] != kGuard) return false;
    for (int i = 0; i < kAfter; ++i)
      if (bytes[kBefore + count + i] != kGuard) return false;
    return true;
  }
  int count;
  std::vector<uint8_t> bytes;
};

// Counts 0 to 7 give each tail with and without a whole unit before it. Count 7 is one unit, then
// 11 22, then 33: the tails go on through the pattern and do not start it again.
TEST(FillBlock, WritesThePatternLowByteFirstWithTheTwoAndOneByteTails) {
  struct Case {
    uint16_t count;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {}},
      {1, {0x11}},
      {2, {0x11, 0x22}},
      {3, {0x11, 0x22, 0x33}},
      {4, {0x11, 0x22, 0x33, 0x44}},
      {5, {0x11, 0x22, 0x33, 0x44, 0x11}},
      {6, {0x11, 0x22, 0x33, 0x44, 0x11, 0x22}},
      {7, {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    GuardedBlock block(c.count);
    FillBlock(block.data(), c.count, kPattern);
    EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + c.count), c.bytes);
    EXPECT_TRUE(block.GuardsIntact());
  }
}

// The largest count, 65535, is 16383 units of four bytes followed by both tails.
TEST(FillBlock, ByteKHoldsPatternByteKMod4UpToTheLargestCount) {
  for (uint16_t count : {uint16_t{13}, uint16_t{32000}, uint16_t{64000}, uint16_t{65534}, uint16_t{65535}}) {
    SCOPED_TRACE(count);
    GuardedBlock block(count);
    FillBlock(block.data(), count, 0xA1B2C3D4);
    const uint8_t little_endian[4] = {0xD4, 0xC3, 0xB2, 0xA1};
    int wrong = 0;
    // Mismatches are summed and checked once, so a broken fill gives one failure and not
    // thousands.
    for (int k = 0; k < count; ++k) wrong += block.data()[k] != little_endian[k % 4];
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(block.GuardsIntact());
  }
}

TEST(FillBlock, FourEqualBytesFillWithOneColour) {
  GuardedBlock block(32000);
  FillBlock(block.data(), 32000, 0x80808080);
  EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + 32000), std::vector<uint8_t>(32000, 0x80));
  EXPECT_TRUE(block.GuardsIntact());
}

// The source is compared with its earlier copy afterwards, so swapped arguments or a store into
// the source would show.
TEST(CopyBlock, CopiesExactlyCountBytesFromTheFirstArgumentToTheSecond) {
  for (uint16_t count : {uint16_t{0}, uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{6}, uint16_t{7},
                         uint16_t{64000}, uint16_t{65535}}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> source(count + 8);
    // As 37 is odd, the values repeat only after 256 bytes, so a copy from a slightly shifted
    // place gives different bytes.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 1);
    const std::vector<uint8_t> original = source;
    GuardedBlock destination(count);
    CopyBlock(source.data() + 1, destination.data(), count);
    EXPECT_EQ(std::vector<uint8_t>(destination.data(), destination.data() + count),
              std::vector<uint8_t>(source.begin() + 1, source.begin() + 1 + count));
    EXPECT_TRUE(destination.GuardsIntact());
    EXPECT_EQ(source, original);
  }
}

// The offset is y * 320 + x, so (160, 100) is 32160. Checking the offset alone would not do: (320,
// 0) would land at the start of row 1, and (-320, 1) at offset 0. Each coordinate has to be
// checked by itself.
TEST(PutPixel, StoresInsideTheScreenAndNothingOutside) {
  struct Case {
    int16_t x, y;
    int offset;  // -1: nothing is written
  };
  const Case cases[] = {
      {0, 0, 0},           {319, 0, 319},       {0, 199, 63680},    {319, 199, 63999},
      {160, 100, 32160},   {320, 0, -1},        {-1, 0, -1},        {0, 200, -1},
      {0, -1, -1},         {320, 199, -1},      {319, 200, -1},     {-1, -1, -1},
      {-32768, 0, -1},     {0, -32768, -1},     {32767, 32767, -1}, {-320, 1, -1},
  };
  std::vector<uint8_t> buffer(64000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    std::fill(buffer.begin(), buffer.end(), 0x11);
    PutPixel(c.x, c.y, 0xC7, buffer.data());
    // The whole buffer is compared, so a store at any other place in it fails as well.
    std::vector<uint8_t> expected(64000, 0x11);
    if (c.offset >= 0) expected[c.offset] = 0xC7;
    EXPECT_EQ(buffer, expected);
  }
}

class ScreenMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachineForTest(); }
};

// A reset machine is in mode 3, the same mode that SetTextMode gives.
TEST_F(ScreenMachineTest, ModeSwitchesAreSeenByGetVideoMode) {
  EXPECT_EQ(GetVideoMode(), 3);
  SetGraphicsMode();
  EXPECT_EQ(GetVideoMode(), 0x13);
  SetTextMode();
  EXPECT_EQ(GetVideoMode(), 3);
  SetGraphicsMode();
  EXPECT_EQ(GetVideoMode(), 0x13);
}

TEST_F(ScreenMachineTest, SwitchingModesLeavesAClearedScreen) {
  SetGraphicsMode();
  std::memset(FrameMemory(), 0x5A, 64000);
  // Setting the mode that is already active must clear the frame too.
  SetGraphicsMode();
  EXPECT_EQ(std::vector<uint8_t>(FrameMemory(), FrameMemory() + 64000), std::vector<uint8_t>(64000, 0));

  SetTextMode();
  ConsoleWriteLine("one");
  ConsoleWrite("two");
  // Makes sure that the cursor has left row 0; otherwise the checks after the switch would prove
  // nothing.
  ASSERT_NE(CursorRow(), 0);
  SetTextMode();
  EXPECT_EQ(CursorRow(), 0);
  EXPECT_EQ(CursorColumn(), 0);
}

TEST_F(ScreenMachineTest, ClearScreenZeroesTheDisplayAndNotTheVirtualScreen) {
  SetGraphicsMode();
  std::memset(FrameMemory(), 0x5A, 64000);
  std::vector<uint8_t> virtual_screen(64000);
  // The values run from 1 to 251 and are never zero, so each byte cleared by mistake shows.
  for (int i = 0; i < 64000; ++i) virtual_screen[i] = static_cast<uint8_t>(i % 251 + 1);
  const std::vector<uint8_t> before = virtual_screen;
  ClearScreen();
  EXPECT_EQ(std::vector<uint8_t>(FrameMemory(), FrameMemory() + 64000), std::vector<uint8_t>(64000, 0));
  EXPECT_EQ(virtual_screen, before);
}

// The clocks at which the first retraces of a fresh machine begin and end, found
// by stepping the virtual clock one PIT clock at a time.
struct RetraceEdges {
  // There is no start0, because a fresh machine is already in a retrace at clock 0. The four
  // clocks rise from left to right.
  uint64_t end0, start1, end1, start2;
};

// Each step_until returns the first clock at which the state has changed, exact because the steps
// are single clocks. The reset at the end gives the caller a machine at its starting clock again.
RetraceEdges FindRetraceEdges() {
  ResetMachineForTest();
  auto step_until = [](bool in_retrace) {
    while (InRetrace() != in_retrace) AdvanceVirtualClock(1);
    return MachineClock();
  };
  EXPECT_TRUE(InRetrace());  // the machine starts at the beginning of a refresh
  RetraceEdges e{};
  e.end0 = step_until(false);
  e.start1 = step_until(true);
  e.end1 = step_until(false);
  e.start2 = step_until(true);
  ResetMachineForTest();
  return e;
}

TEST_F(ScreenMachineTest, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
  const RetraceEdges e = FindRetraceEdges();
  // These two checks make the halfway points used below fall inside the retrace and inside the
  // gap.
  ASSERT_LT(0u, e.end0);
  ASSERT_LT(e.end0, e.start1);

  // Called in the middle of a retrace: not within it, but when the next one begins.
  AdvanceVirtualClock(e.end0 / 2);
  // The wait must first let this retrace end and only then look for a beginning, or it would
  // return at once.
  ASSERT_TRUE(InRetrace());
  WaitRetrace();
  EXPECT_EQ(MachineClock(), e.start1);
  EXPECT_TRUE(InRetrace());

  // Called just as a retrace has begun: the following one.
  WaitRetrace();
  // The clock stands exactly on start1, which no longer counts as a coming start.
  EXPECT_EQ(MachineClock(), e.start2);

  // Called between retraces: the coming one.
  ResetMachineForTest();
  AdvanceVirtualClock((e.end0 + e.start1) / 2);
  ASSERT_FALSE(InRetrace());
  WaitRetrace();
  EXPECT_EQ(MachineClock(), e.start1);

  // Called in the last clock before a retrace.
  ResetMachineForTest();
  AdvanceVirtualClock(e.start1 - 1);
  ASSERT_FALSE(InRetrace());
  WaitRetrace();
  EXPECT_EQ(MachineClock(), e.start1);
}

// FillBlock in its plain form: four-byte units low byte first, then the tails.
void PlainFillBlock(uint8_t* to, uint16_t count, uint32_t pattern) {
  // The low two bits of the count choose the tails: 7 is one unit, a pair and a single byte.
  for (uint16_t n = count / 4; n != 0; --n) {
    for (int b = 0; b < 4; ++b) *to++ = static_cast<uint8_t>(pattern >> (8 * b));
  }
  if ((count & 2) != 0) {
    *to++ = static_cast<uint8_t>(pattern);
    *to++ = static_cast<uint8_t>(pattern >> 8);
    // After a pair, the last byte is the pattern's third: 0x44332211 becomes 0x4433 and 0x33 is
    // stored. Without a pair, as for count 5, it is the first byte, 0x11.
    pattern >>= 16;
  }
  if ((count & 1) != 0) *to = static_cast<uint8_t>(pattern);
}

// Counts over the whole 16-bit range and near the tails, patterns of four equal bytes
// and of others, blocks at every alignment, guard bytes on both sides.
TEST(BlockPathsTest, FillBlockMatchesThePlainForm) {
  // The fixed seed gives the same cases on each run, so a failure can be repeated.
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> anyCount(0, 65535), shortCount(0, 70), byte(0, 255);
  std::vector<uint8_t> got(65535 + 64), want(65535 + 64);
  for (int n = 0; n < 600; ++n) {
    const uint16_t count = static_cast<uint16_t>(n % 3 == 0 ? anyCount(rng) : shortCount(rng));
    const uint32_t b = static_cast<uint32_t>(byte(rng));
    // The multiplication copies one byte into all four places: 0x80 becomes 0x80808080.
    const uint32_t pattern = n % 2 == 0 ? b * 0x01010101u : static_cast<uint32_t>(rng());
    // Starts run from 16 to 23. Even the largest count then ends at 65558 of 65599 bytes, which
    // leaves 41 guard bytes behind it.
    const size_t at = 16 + static_cast<size_t>(n % 8);
    std::fill(got.begin(), got.end(), 0xEE);
    std::fill(want.begin(), want.end(), 0xEE);
    FillBlock(got.data() + at, count, pattern);
    PlainFillBlock(want.data() + at, count, pattern);
    ASSERT_TRUE(got == want) << "count " << count << ", pattern " << std::hex << pattern;
  }
}

TEST(BlockPathsTest, CopyBlockCopiesExactlyCountBytes) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> anyCount(0, 65535), shortCount(0, 70);
  std::vector<uint8_t> source(65535 + 64), got(65535 + 64);
  for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
  for (int n = 0; n < 300; ++n) {
    const uint16_t count = static_cast<uint16_t>(n % 3 == 0 ? anyCount(rng) : shortCount(rng));
    // Source and destination offsets vary separately: 64 rounds go through all pairs of the eight
    // alignments, and 300 rounds cover each pair at least four times.
    const size_t from = 16 + static_cast<size_t>(n % 8), to = 16 + static_cast<size_t>(n / 8 % 8);
    std::fill(got.begin(), got.end(), 0xEE);
    CopyBlock(source.data() + from, got.data() + to, count);
    for (size_t i = 0; i < got.size(); ++i) {
      // With count 0 no byte is inside, so the whole target must still hold the guard value.
      const bool inside = i >= to && i < to + count;
      ASSERT_EQ(got[i], inside ? source[from + (i - to)] : 0xEE)
          << "count " << count << ", byte " << i;
    }
  }
}

}  // namespace
