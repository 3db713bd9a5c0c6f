/*
 * Turns character and attribute pairs into a picture of colour numbers, one byte per pixel.
 * RenderTextScreen paints all the cells first and then lays the cursor over them, because drawing
 * a cell overwrites its whole area. Nothing is kept between calls, so each call redraws the full
 * picture.
 */
#include "textmode/text_screen.h"

#include <cstring>

#include "textmode/text_font.h"

const uint8_t kTextColours[kTextColourCount * 3] = {
    0x00, 0x00, 0x00,  0x00, 0x00, 0x2A,  0x00, 0x2A, 0x00,  0x00, 0x2A, 0x2A,
    0x2A, 0x00, 0x00,  0x2A, 0x00, 0x2A,  0x2A, 0x15, 0x00,  0x2A, 0x2A, 0x2A,
    0x15, 0x15, 0x15,  0x15, 0x15, 0x3F,  0x15, 0x3F, 0x15,  0x15, 0x3F, 0x3F,
    0x3F, 0x15, 0x15,  0x3F, 0x15, 0x3F,  0x3F, 0x3F, 0x15,  0x3F, 0x3F, 0x3F,
};

namespace {

constexpr uint8_t kLineDrawingFirst = 0xC0;
constexpr uint8_t kLineDrawingLast = 0xDF;

void DrawCell(uint8_t character, uint8_t attribute, uint8_t* origin) {
  const uint8_t foreground = attribute & 0x0F;
  // The mask drops the blink bit: attributes 0x1E and 0x9E both give foreground 14 on background
  // 1.
  const uint8_t background = (attribute >> 4) & 0x07;
  const bool extends = character >= kLineDrawingFirst && character <= kLineDrawingLast;
  const uint8_t* glyph = kTextFont[character];
  for (int line = 0; line < kTextCellHeight; ++line) {
    uint8_t* pixel = origin + line * kTextPictureWidth;
    const unsigned bits = glyph[line];
    for (int x = 0; x < 8; ++x) pixel[x] = (bits & (0x80u >> x)) != 0 ? foreground : background;
    pixel[8] = extends && (bits & 1u) != 0 ? foreground : background;
  }
}

}  // namespace

void RenderTextScreen(const uint8_t* cells, const TextCursor& cursor, uint8_t* picture) {
  for (int row = 0; row < kTextScreenRows; ++row) {
    for (int column = 0; column < kTextScreenColumns; ++column) {
      // Row 1, column 2 is read from byte 164 and drawn from pixel 16 * 720 + 18 = 11538.
      const uint8_t* cell = cells + 2 * (row * kTextScreenColumns + column);
      DrawCell(cell[0], cell[1],
               picture + row * kTextCellHeight * kTextPictureWidth + column * kTextCellWidth);
    }
  }
  // The position is checked before the attribute is read, as one outside the screen would index
  // the wrong cell or leave the buffer.
  if (!cursor.visible || cursor.row < 0 || cursor.row >= kTextScreenRows || cursor.column < 0 ||
      cursor.column >= kTextScreenColumns) {
    return;
  }
  const uint8_t attribute = cells[2 * (cursor.row * kTextScreenColumns + cursor.column) + 1];
  for (int line = kCursorFirstLine; line <= kCursorLastLine; ++line) {
    uint8_t* pixel = picture + (cursor.row * kTextCellHeight + line) * kTextPictureWidth +
                     cursor.column * kTextCellWidth;
    std::memset(pixel, attribute & 0x0F, kTextCellWidth);
  }
}
