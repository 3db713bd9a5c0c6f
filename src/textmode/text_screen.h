// The 80x25 text screen drawn as the VGA's text mode shows it: a 720x400 picture
// of 9x16 cells, each pixel one of the 16 text colours. Portable C++ with no
// dependencies, for every host that shows the text screen.
//
// A cell is a character and an attribute byte: bits 0-3 the foreground colour,
// bits 4-6 the background, bit 7 blinking. Blinking characters are drawn steadily
// (the window and the page show the screen as it stands, not in time).
// A glyph's eight columns fill the first eight pixels of its cell; the ninth is
// the background, except for the line-drawing characters 0xC0..0xDF, whose eighth
// column is repeated so that lines run on into the next cell.
#pragma once

#include <cstdint>

constexpr int kTextScreenColumns = 80;
constexpr int kTextScreenRows = 25;
constexpr int kTextCellWidth = 9;
constexpr int kTextCellHeight = 16;
constexpr int kTextPictureWidth = kTextScreenColumns * kTextCellWidth;   // 720
constexpr int kTextPictureHeight = kTextScreenRows * kTextCellHeight;    // 400
constexpr int kTextPictureBytes = kTextPictureWidth * kTextPictureHeight;
constexpr int kTextColourCount = 16;

// The 16 text colours as the VGA's colour table holds them in text mode: red,
// green, blue, six bits each (0..63), in colour-number order (0 black, 1 blue,
// ..., 6 brown, 7 light grey, 8 dark grey, ..., 15 white).
extern const uint8_t kTextColours[kTextColourCount * 3];

// The underline cursor: the cell's foreground colour over its whole width, on
// pixel rows 13 and 14 of the cell. `visible` is the blink phase.
struct TextCursor {
  int row = 0;
  int column = 0;
  bool visible = false;
};
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

// Draws the 80 x 25 cells (`cells`: 4000 bytes, character then attribute, row by
// row) into `picture` (kTextPictureBytes colour numbers 0..15, row-major). A
// cursor outside the screen is not drawn.
void RenderTextScreen(const uint8_t* cells, const TextCursor& cursor, uint8_t* picture);
