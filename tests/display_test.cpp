// The emulated VGA: mode switches, the colour table, the firmware's answers.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using DisplayTest = MachineTest;

// The loop covers text to graphics, graphics to text, and text to text, so setting the mode
// already in use must clear as well. Both memories are dirtied before each switch; otherwise a
// switch that clears nothing could pass.
TEST_F(DisplayTest, ModeSwitchClearsBothScreensAndHomesTheCursor) {
  EXPECT_EQ(BiosVideoMode(), kModeText);
  for (const uint8_t mode : {kModeGraphics, kModeText, kModeText}) {
    std::memset(FrameMemory(), 0x5A, kScreenBytes);
    ConsoleWrite("some text");
    BiosSetVideoMode(mode);
    EXPECT_EQ(BiosVideoMode(), mode);
    for (int i = 0; i < kScreenBytes; ++i) ASSERT_EQ(FrameMemory()[i], 0) << "byte " << i;
    for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
      ASSERT_EQ(TextMemory()[2 * cell], ' ') << "cell " << cell;
      ASSERT_EQ(TextMemory()[2 * cell + 1], 0x07) << "cell " << cell;
    }
    EXPECT_EQ(CursorRow(), 0);
    EXPECT_EQ(CursorColumn(), 0);
  }
}

TEST_F(DisplayTest, DacTakesRedGreenBlueFromTheWriteIndexUpward) {
  // Nine values fill three entries: 1 to 3 go to entry 254, 4 to 6 to entry 255, and 7, 8 and 0xFF
  // to entry 0, where 0xFF is cut to 0x3F.
  OutPort(0x3C8, 254);
  const uint8_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
  for (const uint8_t v : values) OutPort(0x3C9, v);
  const uint8_t* dac = DacTable();
  EXPECT_EQ(dac[254 * 3 + 0], 1);
  EXPECT_EQ(dac[254 * 3 + 2], 3);
  EXPECT_EQ(dac[255 * 3 + 0], 4);
  EXPECT_EQ(dac[255 * 3 + 2], 6);
  // The index runs on from 255 to 0; values keep their six bits.
  EXPECT_EQ(dac[0], 7);
  EXPECT_EQ(dac[1], 8);
  EXPECT_EQ(dac[2], 0x3F);
}

TEST_F(DisplayTest, DacWriteIndexRestartsAtRed) {
  OutPort(0x3C8, 5);
  OutPort(0x3C9, 10);  // red of entry 5 only
  // Leaves the entry a third written. Setting the index again must drop that position, or 20 would
  // land as the green of an entry.
  OutPort(0x3C8, 7);
  OutPort(0x3C9, 20);
  OutPort(0x3C9, 21);
  OutPort(0x3C9, 22);
  const uint8_t* dac = DacTable();
  EXPECT_EQ(dac[5 * 3], 10);
  EXPECT_EQ(dac[5 * 3 + 1], 0);
  EXPECT_EQ(dac[7 * 3], 20);
  EXPECT_EQ(dac[7 * 3 + 1], 21);
  EXPECT_EQ(dac[7 * 3 + 2], 22);
  EXPECT_EQ(dac[8 * 3], 0);
}

// Subfunction 0x10 returns the value set for the test; another one, such as 0x33, comes back
// unchanged, which is how a caller sees that there was no answer.
TEST_F(DisplayTest, FirmwareAnswers) {
  EXPECT_EQ(BiosDisplayCombination(0x10), 8);
  SetDisplayCombinationForTest(7);
  EXPECT_EQ(BiosDisplayCombination(0x10), 7);
  SetDisplayCombinationForTest(0x10);  // a firmware that does not answer
  EXPECT_EQ(BiosDisplayCombination(0x10), 0x10);
  EXPECT_EQ(BiosDisplayCombination(0x33), 0x33);

  const uint8_t* fonts[] = {BiosFontAddress(2), BiosFontAddress(3), BiosFontAddress(6)};
  for (const uint8_t* font : fonts) EXPECT_NE(font, nullptr);
  EXPECT_NE(fonts[0], fonts[1]);
  EXPECT_NE(fonts[1], fonts[2]);
  EXPECT_NE(fonts[0], fonts[2]);
  for (const uint8_t other : {0, 1, 4, 5, 7, 0xFF}) EXPECT_EQ(BiosFontAddress(other), nullptr);

  EXPECT_EQ(ProcessorClass(), 3);
  EXPECT_EQ(InPort(0x3C0), 0xFF);
}

TEST_F(DisplayTest, VideoRomCarriesOurSignatureAndNoS3) {
  // The length is given because a zero byte in the ROM would otherwise end the string and cut the
  // searches short.
  const std::string rom(reinterpret_cast<const char*>(VideoRom()), kVideoRomBytes);
  EXPECT_NE(rom.find("UMBRALUX"), std::string::npos);
  EXPECT_EQ(rom.find(" S3"), std::string::npos);
  EXPECT_EQ(rom.find("S3 "), std::string::npos);
  // Looks for a match starting at offset 0 or 1; a result of 0 would be a ROM that opens with
  // "S3", which the search for " S3" cannot see.
  EXPECT_NE(rom.rfind("S3", 1), 0u);

  // The remaining bytes are zero, so byte 2 shows that the replacement is what VideoRom() now
  // returns.
  uint8_t other[kVideoRomBytes] = {'S', '3'};
  SetVideoRomForTest(other);
  EXPECT_EQ(VideoRom()[0], 'S');
  EXPECT_EQ(VideoRom()[2], 0);
}

}  // namespace
