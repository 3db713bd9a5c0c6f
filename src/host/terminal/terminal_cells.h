// Draws the 320x200 picture into terminal cells of two pixels each, top over
// bottom: the upper half block (U+2580) in the top pixel's colour on the bottom
// one's, the lower half block (U+2584) the other way round, and for two pixels of
// one colour a blank on it or a full block (U+2588) in it. Where the terminal cannot take UTF-8, blanks on their background
// colour, one pixel row per cell. Only cells that changed since the last frame are
// written (and an unchanged one between them where that is shorter than a move),
// each in whichever of its looks costs the fewest bytes along its row; the bars
// beside or above and below the picture are black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/terminal_colours.h"

// Appends `value` in decimal (the numbers of control sequences).
void AppendNumber(std::string& out, unsigned value);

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
  // The most unchanged cells written again instead of a move over them, and the
  // most settings of the colours weighed at once along a row.
  static constexpr int kMostResent = 3;
  static constexpr size_t kMostSettings = 8;

  // A cell drawn as `glyph` in these colours; -1: either colour will do.
  struct Way {
    const char* glyph;
    int64_t foreground;
    int64_t background;
  };
  // The colours the terminal is left with after a choice along a row, what the row
  // has cost so far, and the choice: a move to `column` or its cell drawn the
  // `way`th way.
  struct Node {
    int64_t foreground;
    int64_t background;
    size_t cost;
    int previous;
    int row;
    int column;
    int8_t way;
    bool moved;
  };

  void AppendMove(std::string& out, int row, int column, int from_row, int from_column) const;
  void MoveTo(int row, int column);
  size_t MoveLength(int row, int column, int from_row, int from_column) const;
  int WaysToDraw(uint32_t top, uint32_t bottom, Way ways[2]) const;
  int ColourLength(bool background, uint32_t colour) const;
  void WeighRow(int row, const std::vector<int>& changed);
  void DrawWeighed();
  void Keep(const Node& node, std::vector<int>& to, int existing = -1);
  void SetColours(uint32_t foreground, uint32_t background, bool need_foreground,
                  bool need_background);
  void AppendColour(std::string& out, bool background, uint32_t colour) const;
  void PaintBars();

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
  // Moves weighed against each other (scratch space).
  mutable std::string move_, candidate_, other_;
  // The choices weighed over a frame, kept from frame to frame for their storage.
  std::vector<int> changed_;
  std::vector<Node> nodes_;
  std::vector<int> frontier_, next_, gap_, gap_next_, path_;
  int from_row_ = -1, from_column_ = -1;  // where the cursor is after the rows weighed
};
