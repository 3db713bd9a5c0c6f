// The text screen as a 720x400 picture: the glyph table, the cell layout, the
// colours of the attribute byte, the ninth column and the cursor.
#include "textmode/text_screen.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "textmode/text_font.h"

namespace {

constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kLeftHalf = 0xDD;
constexpr uint8_t kRightHalf = 0xDE;
constexpr uint8_t kUpperHalf = 0xDF;
constexpr uint8_t kLowerHalf = 0xDC;
constexpr uint8_t kHorizontal = 0xC4;
constexpr uint8_t kVertical = 0xB3;

// An 80 x 25 screen of blanks in one attribute.
struct Screen {
  std::array<uint8_t, kTextScreenColumns * kTextScreenRows * 2> cells{};
  explicit Screen(uint8_t attribute = 0x07) {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = attribute;
    }
  }
  void Put(int row, int column, uint8_t character, uint8_t attribute) {
    cells[2 * (row * kTextScreenColumns + column)] = character;
    cells[2 * (row * kTextScreenColumns + column) + 1] = attribute;
  }
  std::vector<uint8_t> Render(TextCursor cursor = {}) const {
    std::vector<uint8_t> picture(kTextPictureBytes, 0xEE);
    RenderTextScreen(cells.data(), cursor, picture.data());
    return picture;
  }
};

uint8_t Pixel(const std::vector<uint8_t>& picture, int row, int column, int line, int x) {
  return picture[(row * kTextCellHeight + line) * kTextPictureWidth + column * kTextCellWidth + x];
}

// --- The glyph table ---------------------------------------------------------

struct GlyphShape {
  const char* name;
  uint8_t character;
  uint8_t first_row;  // the glyph's rows 0 and 15
  uint8_t last_row;
  bool every_row_alike;
};

void PrintTo(const GlyphShape& c, std::ostream* os) { *os << c.name; }

class GlyphTable : public testing::TestWithParam<GlyphShape> {};

// Characters whose shape code page 437 fixes: a table taken from the wrong code
// page, in the wrong order or at the wrong offset in the font file draws others.
TEST_P(GlyphTable, HasTheCodePageShape) {
  const GlyphShape& shape = GetParam();
  const uint8_t* glyph = kTextFont[shape.character];
  EXPECT_EQ(glyph[0], shape.first_row);
  EXPECT_EQ(glyph[15], shape.last_row);
  if (shape.every_row_alike) {
    for (int row = 1; row < 15; ++row) EXPECT_EQ(glyph[row], glyph[0]) << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CodePage437, GlyphTable,
    testing::Values(GlyphShape{"FullBlock", kFullBlock, 0xFF, 0xFF, true},
                    GlyphShape{"LeftHalf", kLeftHalf, 0xF0, 0xF0, true},
                    GlyphShape{"RightHalf", kRightHalf, 0x0F, 0x0F, true},
                    GlyphShape{"UpperHalf", kUpperHalf, 0xFF, 0x00, false},
                    GlyphShape{"LowerHalf", kLowerHalf, 0x00, 0xFF, false},
                    GlyphShape{"Vertical", kVertical, 0x18, 0x18, true},
                    GlyphShape{"DoubleVertical", 0xBA, 0x36, 0x36, true},
                    GlyphShape{"Horizontal", kHorizontal, 0x00, 0x00, false},
                    GlyphShape{"Null", 0x00, 0x00, 0x00, true},
                    GlyphShape{"Space", ' ', 0x00, 0x00, true},
                    GlyphShape{"NoBreakSpace", 0xFF, 0x00, 0x00, true}),
    [](const testing::TestParamInfo<GlyphShape>& info) { return std::string(info.param.name); });

TEST(GlyphTable, HorizontalLineRunsTheWholeWidthOnOneRow) {
  int full_rows = 0;
  for (int row = 0; row < 16; ++row) {
    const uint8_t bits = kTextFont[kHorizontal][row];
    EXPECT_TRUE(bits == 0x00 || bits == 0xFF) << "row " << row;
    full_rows += bits == 0xFF;
  }
  EXPECT_EQ(full_rows, 1);
}

// Every character but the three blanks has a glyph of its own: a character the
// fonts lack must not come out as a copy of another one or as a blank.
TEST(GlyphTable, OnlyTheThreeBlanksAreBlankAndNoGlyphRepeats) {
  for (int a = 0; a < 256; ++a) {
    const bool blank = a == 0x00 || a == ' ' || a == 0xFF;
    bool empty = true;
    for (int row = 0; row < 16; ++row) empty = empty && kTextFont[a][row] == 0;
    EXPECT_EQ(empty, blank) << "character " << a;
    if (blank) continue;
    for (int b = a + 1; b < 256; ++b) {
      EXPECT_NE(std::memcmp(kTextFont[a], kTextFont[b], 16), 0)
          << "characters " << a << " and " << b << " look the same";
    }
  }
}

// Letters in their usual places: 'A' and 'a' differ, the digits run in order
// (the glyph of '1' has fewer pixels than that of '8').
TEST(GlyphTable, LettersAndDigitsStandAtTheirAsciiCodes) {
  auto pixels = [](uint8_t c) {
    int count = 0;
    for (int row = 0; row < 16; ++row) count += __builtin_popcount(kTextFont[c][row]);
    return count;
  };
  EXPECT_LT(pixels('1'), pixels('8'));
  EXPECT_LT(pixels('.'), pixels('A'));
  EXPECT_LT(pixels('-'), pixels('='));
  EXPECT_LT(pixels('i'), pixels('m'));
}

// --- The colours -------------------------------------------------------------

TEST(TextColours, AreTheVgaTextPalette) {
  // Expanded to eight bits as the colour table's six-bit values are shown.
  constexpr uint32_t kExpected[kTextColourCount] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int i = 0; i < kTextColourCount; ++i) {
    uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k) {
      const uint8_t v = kTextColours[3 * i + k];
      ASSERT_LE(v, 63);
      rgb = rgb << 8 | static_cast<uint32_t>((v << 2) | (v >> 4));
    }
    EXPECT_EQ(rgb, kExpected[i]) << "colour " << i;
  }
}

// Every foreground on every background, with and without the blink bit: a full
// block is all foreground (its ninth column too), a blank all background, a left
// half block foreground in columns 0-3 and background in 4-8.
TEST(RenderTextScreen, AttributeGivesForegroundAndBackground) {
  for (int blink = 0; blink < 2; ++blink) {
    for (int background = 0; background < 8; ++background) {
      Screen screen;
      for (int foreground = 0; foreground < 16; ++foreground) {
        const auto attribute = static_cast<uint8_t>(blink << 7 | background << 4 | foreground);
        screen.Put(0, foreground, kFullBlock, attribute);
        screen.Put(1, foreground, ' ', attribute);
        screen.Put(2, foreground, kLeftHalf, attribute);
      }
      const std::vector<uint8_t> picture = screen.Render();
      for (int foreground = 0; foreground < 16; ++foreground) {
        for (int line = 0; line < kTextCellHeight; ++line) {
          for (int x = 0; x < kTextCellWidth; ++x) {
            SCOPED_TRACE(testing::Message() << "blink " << blink << " fg " << foreground << " bg "
                                            << background << " line " << line << " x " << x);
            ASSERT_EQ(Pixel(picture, 0, foreground, line, x), foreground);
            ASSERT_EQ(Pixel(picture, 1, foreground, line, x), background);
            ASSERT_EQ(Pixel(picture, 2, foreground, line, x), x < 4 ? foreground : background);
          }
        }
      }
    }
  }
}

// The exit screen's banner colour: light cyan (11) on blue (1).
TEST(RenderTextScreen, Attribute1BIsLightCyanOnBlue) {
  Screen screen;
  screen.Put(0, 0, kFullBlock, 0x1B);
  screen.Put(0, 1, ' ', 0x1B);
  const std::vector<uint8_t> picture = screen.Render();
  EXPECT_EQ(Pixel(picture, 0, 0, 5, 5), 11);
  EXPECT_EQ(Pixel(picture, 0, 1, 5, 5), 1);
}

// --- The cells ---------------------------------------------------------------

// A cell at (row, column) covers pixels 9 * column .. 9 * column + 8 across and
// 16 * row .. 16 * row + 15 down, and nothing else.
TEST(RenderTextScreen, CellsLieOnTheNineBySixteenGrid) {
  struct Place {
    int row, column;
  };
  const Place places[] = {{0, 0}, {0, 79}, {24, 0}, {24, 79}, {12, 40}};
  Screen screen(0x00);
  for (const Place& p : places) screen.Put(p.row, p.column, kFullBlock, 0x0F);
  const std::vector<uint8_t> picture = screen.Render();
  for (int y = 0; y < kTextPictureHeight; ++y) {
    for (int x = 0; x < kTextPictureWidth; ++x) {
      bool inside = false;
      for (const Place& p : places) {
        inside = inside || (x / 9 == p.column && y / 16 == p.row);
      }
      ASSERT_EQ(picture[y * kTextPictureWidth + x], inside ? 15 : 0) << "x " << x << " y " << y;
    }
  }
}

// The ninth column repeats the eighth for 0xC0..0xDF and is background for every
// other character, on every line of the cell.
TEST(RenderTextScreen, NinthColumnRepeatsTheEighthOnlyForLineDrawing) {
  Screen screen(0x00);
  for (int c = 0; c < 256; ++c) screen.Put(c / 80, c % 80, static_cast<uint8_t>(c), 0x1E);
  const std::vector<uint8_t> picture = screen.Render();
  int outside_with_eighth_column = 0;
  for (int c = 0; c < 256; ++c) {
    const bool line_drawing = c >= 0xC0 && c <= 0xDF;
    for (int line = 0; line < kTextCellHeight; ++line) {
      const uint8_t eighth = Pixel(picture, c / 80, c % 80, line, 7);
      const uint8_t ninth = Pixel(picture, c / 80, c % 80, line, 8);
      EXPECT_EQ(ninth, line_drawing ? eighth : 1) << "character " << c << " line " << line;
      if (!line_drawing && eighth == 14) ++outside_with_eighth_column;
    }
  }
  // Characters outside the range do use their eighth column (the shades, for
  // example), so the rule is seen to cut it off there.
  EXPECT_GT(outside_with_eighth_column, 0);
}

TEST(RenderTextScreen, LinesJoinAcrossCellsOnlyForLineDrawing) {
  Screen screen(0x07);
  for (int column = 0; column < 3; ++column) screen.Put(5, column, kHorizontal, 0x07);
  screen.Put(6, 0, kRightHalf, 0x07);
  screen.Put(6, 1, kLeftHalf, 0x07);
  screen.Put(7, 0, 0xB2, 0x07);  // dark shade, just outside the range
  const std::vector<uint8_t> picture = screen.Render();
  int line = 0;
  while (line < 16 && kTextFont[kHorizontal][line] != 0xFF) ++line;
  ASSERT_LT(line, 16);
  // Three horizontal lines make one unbroken line of 27 pixels.
  for (int x = 0; x < 27; ++x) EXPECT_EQ(picture[(5 * 16 + line) * 720 + x], 7) << "x " << x;
  // Right half then left half: columns 4..8 of the first cell and 0..3 of the
  // next, a solid block nine pixels wide.
  for (int x = 4; x < 13; ++x) EXPECT_EQ(picture[(6 * 16 + 8) * 720 + x], 7) << "x " << x;
  for (int l = 0; l < 16; ++l) EXPECT_EQ(Pixel(picture, 7, 0, l, 8), 0) << "line " << l;
}

// --- The cursor --------------------------------------------------------------

TEST(RenderTextScreen, CursorUnderlinesItsCellInTheForeground) {
  Screen screen(0x07);
  screen.Put(10, 0, ' ', 0x1E);
  screen.Put(24, 79, 'A', 0x4F);
  struct Case {
    TextCursor cursor;
    uint8_t colour;  // of the cursor's lines; 0xFF: no cursor
  };
  const Case cases[] = {
      {{10, 0, true}, 14},   // yellow on blue: a yellow underline
      {{24, 79, true}, 15},  // the last cell
      {{10, 0, false}, 0xFF},
  };
  const std::vector<uint8_t> plain = screen.Render();
  for (const Case& c : cases) {
    const std::vector<uint8_t> picture = screen.Render(c.cursor);
    int changed = 0;
    for (int i = 0; i < kTextPictureBytes; ++i) changed += picture[i] != plain[i];
    if (c.colour == 0xFF) {
      EXPECT_EQ(changed, 0);
      continue;
    }
    for (int line = 0; line < 16; ++line) {
      for (int x = 0; x < 9; ++x) {
        const uint8_t pixel = Pixel(picture, c.cursor.row, c.cursor.column, line, x);
        if (line == kCursorFirstLine || line == kCursorLastLine) {
          EXPECT_EQ(pixel, c.colour) << "line " << line << " x " << x;
        } else {
          EXPECT_EQ(pixel, Pixel(plain, c.cursor.row, c.cursor.column, line, x));
        }
      }
    }
    EXPECT_LE(changed, 18);
  }
}

TEST(RenderTextScreen, CursorOutsideTheScreenIsNotDrawn) {
  const Screen screen(0x07);
  const std::vector<uint8_t> plain = screen.Render();
  for (const TextCursor cursor : {TextCursor{25, 0, true}, TextCursor{0, 80, true},
                                  TextCursor{-1, 0, true}, TextCursor{0, -1, true}}) {
    EXPECT_EQ(screen.Render(cursor), plain) << cursor.row << "," << cursor.column;
  }
}

}  // namespace
