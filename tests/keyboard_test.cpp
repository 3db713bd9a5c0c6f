// The key queue, and the Esc of --frames.
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using KeyboardTest = MachineTest;

TEST_F(KeyboardTest, KeysComeOutInOrderWithoutWaiting) {
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
  for (const int code : {int{'a'}, 0, 72, 27}) PushKey(static_cast<uint8_t>(code));
  std::vector<int> read;
  while (KeyPressed()) read.push_back(ReadKey());
  EXPECT_EQ(read, (std::vector<int>{'a', 0, 72, 27}));
  EXPECT_EQ(ReadKey(), 0);
}

TEST_F(KeyboardTest, FramesLimitReadsEscInFrameN) {
  SetFramesLimitForTest(3);
  PushKey('x');
  // Frames 1 and 2 see only the queue.
  EXPECT_EQ(ReadKey(), 'x');
  FrameHook(1);
  EXPECT_FALSE(KeyPressed());
  FrameHook(2);
  // Frame 3: Esc, ahead of anything queued, once.
  PushKey('y');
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
