// Draws the 320x200 picture into terminal cells with the upper half block
// (U+2580): the foreground colour is the cell's top pixel, the background its
// bottom pixel. Where the terminal cannot take UTF-8, blanks on their background
// colour, one pixel row per cell. Only cells that changed since the last frame are
// written; the bars beside or above and below the picture are black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/terminal_colours.h"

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

// The most cells the picture may take, and how it is drawn.
struct CellLimits {
  int columns = 1 << 16;
  int rows = 1 << 16;
};

class HalfBlockRenderer {
 public:
  // A terminal of the given size: the next frame clears it and draws every cell.
  // The picture takes at most `limits` of it; `half_blocks` false: blanks only.
  void Resize(int columns, int rows, double cell_aspect, CellLimits limits = {},
              bool half_blocks = true);
  // The next frame draws every cell again.
  void Invalidate() { full_redraw_ = true; }
  // Whether the 16-colour mode may use the bright colours as backgrounds (the
  // Linux console shows only the 8 dark ones there).
  // How colours without a terminal colour of their own are shown (256 and 16).
  void SetDither(Dither dither) {
    dither_ = dither;
    full_redraw_ = true;
  }
  void SetBrightBackgrounds(bool bright) {
    bright_backgrounds_ = bright;
    full_redraw_ = true;
  }

  // The bytes that turn the previous frame on the terminal into this one, inside
  // synchronized-output brackets; empty when no cell changed.
  const std::string& Render(const uint8_t* frame, const uint8_t* dac, ColourMode mode);

  const CellFit& fit() const { return fit_; }

 private:
  void MoveTo(int row, int column);
  void SetColours(uint32_t foreground, uint32_t background, bool need_foreground);
  void AppendColour(bool background, uint32_t colour);
  void PaintBars();
  void DrawWithoutBrightBackground(uint32_t top, uint32_t bottom);

  int columns_ = 0;
  int rows_ = 0;
  CellFit fit_;
  std::vector<int> source_x_;   // per cell column
  std::vector<int> source_y_;   // per pixel row, one or two per cell row
  std::vector<uint64_t> cells_;  // top colour << 32 | bottom colour, as last drawn
  bool half_blocks_ = true;
  bool bright_backgrounds_ = true;
  bool full_redraw_ = true;
  bool clear_ = true;
  ColourMode mode_ = ColourMode::TrueColour;
  Dither dither_ = Dither::Auto;
  ColourMapper colours_;

  // What the terminal is set to while the frame's bytes are built.
  int cursor_row_ = -1;
  int cursor_column_ = -1;
  int64_t foreground_ = -1;
  int64_t background_ = -1;
  std::string out_;
};
