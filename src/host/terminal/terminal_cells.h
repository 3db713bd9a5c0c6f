// Draws the 320x200 picture into terminal cells with the upper half block
// (U+2580): the foreground colour is the cell's top pixel, the background its
// bottom pixel. Only cells that changed since the last frame are written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ColourDepth { TrueColour, Palette256 };

// 24-bit colour when COLORTERM says the terminal has it, otherwise the 256-colour
// palette. Either argument may be null (variable not set).
ColourDepth ChooseColourDepth(const char* colorterm, const char* term);

// The entry of the 256-colour palette (its 6x6x6 cube or its grey ramp, never the
// 16 configurable colours) nearest to an 8-bit colour.
uint8_t Nearest256(uint8_t red, uint8_t green, uint8_t blue);

// Where the picture goes, in cells, counted from 0.
struct CellFit {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  bool operator==(const CellFit&) const = default;
};

// The largest 4:3 picture that fits a terminal of `columns` x `rows` cells whose
// cells are `cell_aspect` times as tall as wide, centred.
CellFit FitPicture(int columns, int rows, double cell_aspect);

class HalfBlockRenderer {
 public:
  // A terminal of the given size: the next frame clears it and draws every cell.
  void Resize(int columns, int rows, double cell_aspect);
  // The next frame draws every cell again.
  void Invalidate() { full_redraw_ = true; }

  // The bytes that turn the previous frame on the terminal into this one, inside
  // synchronized-output brackets; empty when no cell changed.
  const std::string& Render(const uint8_t* frame, const uint8_t* dac, ColourDepth depth);

  const CellFit& fit() const { return fit_; }

 private:
  void MoveTo(int row, int column);
  void SetColours(uint32_t foreground, uint32_t background, bool need_foreground);
  void AppendColour(bool background, uint32_t colour);

  int columns_ = 0;
  int rows_ = 0;
  CellFit fit_;
  std::vector<int> source_x_;   // per cell column
  std::vector<int> source_y_;   // per pixel row, two per cell row
  std::vector<uint64_t> cells_;  // top colour << 32 | bottom colour, as last drawn
  bool full_redraw_ = true;
  bool clear_ = true;
  ColourDepth depth_ = ColourDepth::TrueColour;
  uint32_t colours_[256] = {};

  // What the terminal is set to while the frame's bytes are built.
  int cursor_row_ = -1;
  int cursor_column_ = -1;
  int64_t foreground_ = -1;
  int64_t background_ = -1;
  std::string out_;
};
