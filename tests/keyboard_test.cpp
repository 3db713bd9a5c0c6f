// The key queue, and the Esc of --frames.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using KeyboardTest = MachineTest;

TEST_F(KeyboardTest, KeysComeOutInOrderWithoutWaiting) {
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
  for (const PcKey key : {CharacterKey('a'), ExtendedKey(72), CharacterKey(27)}) PushKey(key);
  std::vector<int> read;
  while (KeyPressed()) read.push_back(ReadKey());
  EXPECT_EQ(read, (std::vector<int>{'a', 0, 72, 27}));
  EXPECT_EQ(ReadKey(), 0);
}

// The buffer holds 15 keys, an extended key (0, then its scan code) taking one
// place; a key pushed while it is full is dropped whole, and reading the 0 of a key
// frees its place.
TEST_F(KeyboardTest, TheBufferHolds15KeysAndDropsTheRest) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> keys;  // pushed in order
    std::vector<int> read;
  };
  std::vector<std::vector<int>> fourteen_letters;
  std::vector<int> fourteen_codes;
  for (int i = 0; i < 14; ++i) {
    fourteen_letters.push_back({'a' + i});
    fourteen_codes.push_back('a' + i);
  }
  const auto with = [&](std::vector<std::vector<int>> more, std::vector<int> read_more) {
    std::vector<std::vector<int>> keys = fourteen_letters;
    keys.insert(keys.end(), more.begin(), more.end());
    std::vector<int> read = fourteen_codes;
    read.insert(read.end(), read_more.begin(), read_more.end());
    return std::pair{keys, read};
  };
  const auto [letter_last, letter_read] = with({{'y'}, {'z'}, {27}}, {'y'});
  const auto [extended_last, extended_read] = with({{0, 72}, {0, 80}, {'z'}}, {0, 72});
  const auto [dropped_extended, after_drop] = with({{'y'}, {0, 80}, {0, 75}}, {'y'});
  const Case cases[] = {
      {"the 16th and later keys are dropped", letter_last, letter_read},
      {"an extended key is one place", extended_last, extended_read},
      {"a dropped extended key loses both codes", dropped_extended, after_drop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMachineForTest();
    // {c} is a character, {0, s} an extended key.
    for (const std::vector<int>& key : c.keys) {
      PushKey(key.size() == 2 ? ExtendedKey(static_cast<uint8_t>(key[1])) : CharacterKey(static_cast<uint8_t>(key[0])));
    }
    std::vector<int> read;
    while (KeyPressed()) read.push_back(ReadKey());
    EXPECT_EQ(read, c.read);
  }

  // Full with extended keys: reading a key's 0 makes room for one more key, which
  // comes after that key's scan code.
  ResetMachineForTest();
  for (int i = 0; i < 16; ++i) {
    PushKey(ExtendedKey(static_cast<uint8_t>(0x3B + i)));
  }
  EXPECT_EQ(ReadKey(), 0);
  PushKey(CharacterKey('q'));
  PushKey(CharacterKey('r'));
  std::vector<int> read;
  while (KeyPressed()) read.push_back(ReadKey());
  std::vector<int> expected{0x3B};
  for (int i = 1; i < 15; ++i) {
    expected.push_back(0);
    expected.push_back(0x3B + i);
  }
  expected.push_back('q');
  EXPECT_EQ(read, expected);
}

// The host's Esc (the window closed) is read next even when the buffer is full,
// once, and the keys held stay.
TEST_F(KeyboardTest, AnEscAskedForIsReadAheadOfAFullBuffer) {
  for (int i = 0; i < 20; ++i) PushKey(CharacterKey(static_cast<uint8_t>('a' + i)));
  machine::AskForEsc();
  EXPECT_EQ(ReadKey(), 27);
  std::vector<int> read;
  while (KeyPressed()) read.push_back(ReadKey());
  ASSERT_EQ(read.size(), 15u);
  EXPECT_EQ(read.front(), 'a');
  EXPECT_EQ(read.back(), 'a' + 14);
}

// Keys pressed on a display after a burst that filled the buffer: the other keys
// are dropped, but Esc waits for the first place that frees, so the demo, reading
// one key a frame, reads it within 15 reads, after the keys ahead of it.
TEST_F(KeyboardTest, EscPressedOnAFullBufferIsReadOnceThereIsRoom) {
  struct Case {
    const char* name;
    int burst;                        // letters pressed first, 'a', 'b', ...
    std::vector<PcKey> then;          // pressed after them
    std::vector<int> read_after_burst;  // what follows the burst's first 15 codes
  };
  const PcKey esc = CharacterKey(kKeyEsc);
  const Case cases[] = {
      {"Esc after 20 letters", 20, {esc}, {27}},
      {"Esc after 36 letters", 36, {esc}, {27}},
      {"keys after the waiting Esc are dropped", 20, {esc, CharacterKey('!'), ExtendedKey(72)}, {27}},
      {"a second Esc while one waits is the same Esc", 20, {esc, esc}, {27}},
      {"a letter on a full buffer is still dropped", 15, {CharacterKey('!')}, {}},
      {"an extended key on a full buffer is still dropped", 15, {ExtendedKey(72)}, {}},
      {"Esc with room goes in as any key", 3, {esc, CharacterKey('!')}, {27, '!'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMachineForTest();
    for (int i = 0; i < c.burst; ++i) machine::PressKey(CharacterKey(static_cast<uint8_t>('a' + i % 26)));
    for (const PcKey key : c.then) machine::PressKey(key);
    std::vector<int> read;
    while (KeyPressed()) read.push_back(ReadKey());
    const size_t kept = std::min(c.burst, 15);
    ASSERT_GE(read.size(), kept);
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(read[i], 'a' + static_cast<int>(i) % 26) << i;
    EXPECT_EQ(std::vector<int>(read.begin() + static_cast<std::ptrdiff_t>(kept), read.end()), c.read_after_burst);
  }

  // Full of extended keys: the Esc's place is the one a key's 0 frees, and it comes
  // after that key's scan code.
  ResetMachineForTest();
  for (int i = 0; i < 15; ++i) machine::PressKey(ExtendedKey(static_cast<uint8_t>(0x3B + i)));
  machine::PressKey(esc);
  std::vector<int> read;
  while (KeyPressed()) read.push_back(ReadKey());
  ASSERT_EQ(read.size(), 31u);
  EXPECT_EQ(read[28], 0);
  EXPECT_EQ(read[29], 0x3B + 14);
  EXPECT_EQ(read[30], 27);
}

// --frames counts the frames presented in 64 bits, whatever the frame counts the
// hook is given: past 2^31 frames, and across the counter's wrap.
TEST_F(KeyboardTest, FramesLimitCountsFramesRunNotTheFrameCount) {
  SetFramesLimitForTest(4);
  for (const int32_t count : {INT32_MAX - 1, INT32_MAX, INT32_MIN}) {
    EXPECT_FALSE(KeyPressed()) << count;
    FrameHook(count);
  }
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_EQ(machine::FramesRun(), 3u);
  // The frame's number goes on past the wrap instead of turning negative.
  EXPECT_EQ(machine::FrameNumber(), uint64_t{1} << 31);

  // --frames=2^32 + 1 after 2^32 - 1 frames (the count has wrapped back to -1).
  ResetMachineForTest();
  constexpr int64_t kLimit = (int64_t{1} << 32) + 1;
  SetFramesLimitForTest(kLimit);
  SetFramesRunForTest((uint64_t{1} << 32) - 1, -1);
  EXPECT_FALSE(KeyPressed());
  FrameHook(0);
  EXPECT_EQ(machine::FramesRun(), uint64_t{1} << 32);
  EXPECT_EQ(machine::FrameNumber(), uint64_t{1} << 32);
  EXPECT_EQ(ReadKey(), 27);
}

TEST_F(KeyboardTest, FramesLimitReadsEscInFrameN) {
  SetFramesLimitForTest(3);
  PushKey(CharacterKey('x'));
  // Frames 1 and 2 see only the queue.
  EXPECT_EQ(ReadKey(), 'x');
  FrameHook(1);
  EXPECT_FALSE(KeyPressed());
  FrameHook(2);
  // Frame 3: Esc, ahead of anything queued, once.
  PushKey(CharacterKey('y'));
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_FALSE(KeyPressed());

  ResetMachineForTest();
  SetFramesLimitForTest(1);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
