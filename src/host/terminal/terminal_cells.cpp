#include "host/terminal/terminal_cells.h"

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <cstring>

#include "pc/machine.h"

namespace {

constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";
constexpr char kUpperHalfBlock[] = "\xe2\x96\x80";
constexpr char kLowerHalfBlock[] = "\xe2\x96\x84";
constexpr char kFullBlock[] = "\xe2\x96\x88";

void AppendNumber(std::string& out, unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

}  // namespace

CellFit FitPicture(int columns, int rows, double cell_aspect) {
  CellFit fit;
  if (columns <= 0 || rows <= 0) return fit;
  if (!(cell_aspect > 0.0)) cell_aspect = 2.0;
  // A cell holds two pixel rows; the picture is 4 wide for 3 tall on the screen.
  int height = rows;
  int width = static_cast<int>(std::lround(4.0 / 3.0 * height * cell_aspect));
  if (width > columns) {
    width = columns;
    height = static_cast<int>(std::lround(3.0 / 4.0 * width / cell_aspect));
  }
  fit.columns = std::clamp(width, 1, columns);
  fit.rows = std::clamp(height, 1, rows);
  fit.left = (columns - fit.columns) / 2;
  fit.top = (rows - fit.rows) / 2;
  return fit;
}

void HalfBlockRenderer::Resize(int columns, int rows, double cell_aspect, CellLimits limits,
                               bool half_blocks) {
  columns_ = columns;
  rows_ = rows;
  half_blocks_ = half_blocks;
  fit_ = FitPicture(std::min(columns, std::max(1, limits.columns)),
                    std::min(rows, std::max(1, limits.rows)), cell_aspect);
  fit_.left = (columns - fit_.columns) / 2;
  fit_.top = (rows - fit_.rows) / 2;
  // Nearest sampling: each cell column and each half-cell row takes the source
  // pixel under its centre.
  source_x_.resize(fit_.columns);
  for (int i = 0; i < fit_.columns; ++i) source_x_[i] = (2 * i + 1) * 320 / (2 * fit_.columns);
  const int pixel_rows = (half_blocks_ ? 2 : 1) * fit_.rows;
  source_y_.resize(pixel_rows);
  for (int j = 0; j < pixel_rows; ++j) source_y_[j] = (2 * j + 1) * 200 / (2 * pixel_rows);
  cells_.assign(static_cast<size_t>(fit_.columns) * fit_.rows, 0);
  full_redraw_ = true;
  clear_ = true;
}

void HalfBlockRenderer::MoveTo(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  out_ += "\x1b[";
  AppendNumber(out_, row + 1);
  out_ += ';';
  AppendNumber(out_, column + 1);
  out_ += 'H';
  cursor_row_ = row;
  cursor_column_ = column;
}

void HalfBlockRenderer::AppendColour(bool background, uint32_t colour) {
  if (mode_ == ColourMode::Palette16) {
    // 30..37 and 90..97 for the foreground, 40..47 and 100..107 for the background.
    // A console whose bright foregrounds are bold ones keeps the bold for the next
    // dark colour unless told otherwise (22: normal intensity).
    if (!background && colour < 8 && !bright_backgrounds_) out_ += "22;";
    AppendNumber(out_, (background ? 40 : 30) + (colour < 8 ? colour : 60 + colour - 8));
    return;
  }
  out_ += background ? "48;" : "38;";
  if (mode_ == ColourMode::TrueColour) {
    out_ += "2;";
    AppendNumber(out_, colour >> 16);
    out_ += ';';
    AppendNumber(out_, (colour >> 8) & 0xFF);
    out_ += ';';
    AppendNumber(out_, colour & 0xFF);
  } else {
    out_ += "5;";
    AppendNumber(out_, colour);
  }
}

void HalfBlockRenderer::SetColours(uint32_t foreground, uint32_t background,
                                   bool need_foreground) {
  const bool set_foreground = need_foreground && foreground_ != foreground;
  const bool set_background = background_ != background;
  if (!set_foreground && !set_background) return;
  out_ += "\x1b[";
  if (set_foreground) {
    AppendColour(false, foreground);
    foreground_ = foreground;
    if (set_background) out_ += ';';
  }
  if (set_background) {
    AppendColour(true, background);
    background_ = background;
  }
  out_ += 'm';
}

// A cell whose bottom pixel is one of the bright colours, on a terminal that has
// them only as foregrounds (the Linux console): the bright colour goes in the
// foreground of a lower half or full block; with two bright colours the bottom one
// is shown in its dark counterpart.
void HalfBlockRenderer::DrawWithoutBrightBackground(uint32_t top, uint32_t bottom) {
  if (!half_blocks_) {
    SetColours(0, bottom - 8, false);
    out_ += ' ';
  } else if (top == bottom) {
    SetColours(bottom, background_ >= 0 ? static_cast<uint32_t>(background_) : 0, true);
    out_ += kFullBlock;
  } else if (top < 8) {
    SetColours(bottom, top, true);
    out_ += kLowerHalfBlock;
  } else {
    SetColours(top, bottom - 8, true);
    out_ += kUpperHalfBlock;
  }
}

// Black blanks wherever the picture is not: the terminal's own background may be
// any colour (white on a light theme).
void HalfBlockRenderer::PaintBars() {
  SetColours(0, mode_ == ColourMode::Palette256 ? 16 : 0, false);
  auto blanks = [&](int row, int column, int count) {
    if (count <= 0) return;
    MoveTo(row, column);
    out_.append(static_cast<size_t>(count), ' ');
    cursor_column_ = column + count;
  };
  for (int row = 0; row < rows_; ++row) {
    if (row < fit_.top || row >= fit_.top + fit_.rows) {
      blanks(row, 0, columns_);
    } else {
      blanks(row, 0, fit_.left);
      blanks(row, fit_.left + fit_.columns, columns_ - fit_.left - fit_.columns);
    }
  }
}

const std::string& HalfBlockRenderer::Render(const uint8_t* frame, const uint8_t* dac,
                                             ColourMode mode) {
  out_.clear();
  if (fit_.columns == 0) return out_;
  if (mode != mode_) {
    mode_ = mode;
    full_redraw_ = true;
  }
  colours_.Update(dac, mode_, dither_);

  out_ += kSyncBegin;
  const size_t empty_size = out_.size();
  // The terminal's cursor and colours are not trusted from one frame to the next.
  cursor_row_ = cursor_column_ = -1;
  foreground_ = background_ = -1;
  if (clear_) {
    out_ += "\x1b[0m\x1b[2J";
    clear_ = false;
  }
  if (full_redraw_) PaintBars();
  const int rows_per_cell = half_blocks_ ? 2 : 1;
  for (int row = 0; row < fit_.rows; ++row) {
    const int top_y = rows_per_cell * row;
    const int bottom_y = top_y + rows_per_cell - 1;
    const uint8_t* top_line = frame + source_y_[top_y] * 320;
    const uint8_t* bottom_line = frame + source_y_[bottom_y] * 320;
    uint64_t* cells = &cells_[static_cast<size_t>(row) * fit_.columns];
    for (int column = 0; column < fit_.columns; ++column) {
      const uint32_t top = colours_.At(top_line[source_x_[column]], column, top_y);
      const uint32_t bottom = colours_.At(bottom_line[source_x_[column]], column, bottom_y);
      const uint64_t cell = uint64_t{top} << 32 | bottom;
      if (!full_redraw_ && cells[column] == cell) continue;
      cells[column] = cell;
      const int screen_column = fit_.left + column;
      MoveTo(fit_.top + row, screen_column);
      if (mode_ == ColourMode::Palette16 && !bright_backgrounds_ && bottom >= 8) {
        DrawWithoutBrightBackground(top, bottom);
      } else if (top == bottom) {
        SetColours(0, bottom, false);
        out_ += ' ';
      } else {
        SetColours(top, bottom, true);
        out_ += kUpperHalfBlock;
      }
      cursor_column_ = screen_column + 1;
    }
  }
  full_redraw_ = false;
  if (out_.size() == empty_size) {
    out_.clear();
  } else {
    out_ += kSyncEnd;
  }
  return out_;
}
