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
constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

void AppendNumber(std::string& out, unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

int CubeIndex(int v) {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return (v - 35) / 40;
}

// The "red mean" weighting of the squared differences (times 256): close to how
// far apart the eye sees two colours, unlike the plain sum, which would turn dark
// purples grey.
int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  const int red_mean = (r1 + r2) / 2;
  return (512 + red_mean) * (r1 - r2) * (r1 - r2) + 1024 * (g1 - g2) * (g1 - g2) +
         (767 - red_mean) * (b1 - b2) * (b1 - b2);
}

}  // namespace

ColourDepth ChooseColourDepth(const char* colorterm, const char* term) {
  if (colorterm != nullptr &&
      (strcasecmp(colorterm, "truecolor") == 0 || strcasecmp(colorterm, "24bit") == 0)) {
    return ColourDepth::TrueColour;
  }
  // terminfo's "-direct" entries are the 24-bit variants (xterm-direct, ...).
  if (term != nullptr && std::strstr(term, "-direct") != nullptr) return ColourDepth::TrueColour;
  return ColourDepth::Palette256;
}

uint8_t Nearest256(uint8_t red, uint8_t green, uint8_t blue) {
  const int ri = CubeIndex(red), gi = CubeIndex(green), bi = CubeIndex(blue);
  const int cube_distance =
      Distance(red, green, blue, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  // The grey ramp 232..255 holds the levels 8, 18, ..., 238.
  const int average = (red + green + blue) / 3;
  const int grey = average > 238 ? 23 : std::max(0, (average - 3) / 10);
  const int grey_level = 8 + 10 * grey;
  const int grey_distance = Distance(red, green, blue, grey_level, grey_level, grey_level);
  if (grey_distance < cube_distance) return static_cast<uint8_t>(232 + grey);
  return static_cast<uint8_t>(16 + 36 * ri + 6 * gi + bi);
}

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

void HalfBlockRenderer::Resize(int columns, int rows, double cell_aspect) {
  columns_ = columns;
  rows_ = rows;
  fit_ = FitPicture(columns, rows, cell_aspect);
  // Nearest sampling: each cell column and each half-cell row takes the source
  // pixel under its centre.
  source_x_.resize(fit_.columns);
  for (int i = 0; i < fit_.columns; ++i) source_x_[i] = (2 * i + 1) * 320 / (2 * fit_.columns);
  const int pixel_rows = 2 * fit_.rows;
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
  out_ += background ? "48;" : "38;";
  if (depth_ == ColourDepth::TrueColour) {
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

const std::string& HalfBlockRenderer::Render(const uint8_t* frame, const uint8_t* dac,
                                             ColourDepth depth) {
  out_.clear();
  if (fit_.columns == 0) return out_;
  if (depth != depth_) {
    depth_ = depth;
    full_redraw_ = true;
  }
  for (int i = 0; i < 256; ++i) {
    const uint8_t r = ExpandDac(dac[3 * i]), g = ExpandDac(dac[3 * i + 1]),
                  b = ExpandDac(dac[3 * i + 2]);
    colours_[i] = depth_ == ColourDepth::TrueColour
                      ? (uint32_t{r} << 16 | uint32_t{g} << 8 | b)
                      : Nearest256(r, g, b);
  }

  out_ += kSyncBegin;
  const size_t empty_size = out_.size();
  // The terminal's cursor and colours are not trusted from one frame to the next.
  cursor_row_ = cursor_column_ = -1;
  foreground_ = background_ = -1;
  if (clear_) {
    out_ += "\x1b[0m\x1b[2J";
    clear_ = false;
  }
  for (int row = 0; row < fit_.rows; ++row) {
    const uint8_t* top_line = frame + source_y_[2 * row] * 320;
    const uint8_t* bottom_line = frame + source_y_[2 * row + 1] * 320;
    uint64_t* cells = &cells_[static_cast<size_t>(row) * fit_.columns];
    for (int column = 0; column < fit_.columns; ++column) {
      const uint32_t top = colours_[top_line[source_x_[column]]];
      const uint32_t bottom = colours_[bottom_line[source_x_[column]]];
      const uint64_t cell = uint64_t{top} << 32 | bottom;
      if (!full_redraw_ && cells[column] == cell) continue;
      cells[column] = cell;
      const int screen_column = fit_.left + column;
      MoveTo(fit_.top + row, screen_column);
      if (top == bottom) {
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
