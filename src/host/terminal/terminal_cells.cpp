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

int Digits(unsigned value) {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}


}  // namespace

void AppendNumber(std::string& out, unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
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

// The shortest way from (from_row, from_column) to (row, column) that this
// renderer uses: the absolute move, or from a known place a relative one (forward
// along the row; down with CSI B, or with CR LF to the next row, then along it). A cursor past
// the last column waits to wrap, so only CR or the absolute move start from there.
void HalfBlockRenderer::AppendMove(std::string& out, int row, int column, int from_row,
                                   int from_column) const {
  if (row == from_row && column == from_column) return;
  auto horizontal = [](std::string& to, int by) {
    if (by == 0) return;
    to += "\x1b[";
    if (by > 1 || by < -1) AppendNumber(to, static_cast<unsigned>(by > 0 ? by : -by));
    to += by > 0 ? 'C' : 'D';
  };
  std::string& best = candidate_;
  best = "\x1b[";
  AppendNumber(best, row + 1);
  if (column > 0) {
    best += ';';
    AppendNumber(best, column + 1);
  }
  best += 'H';
  const bool known = from_row >= 0 && from_column >= 0;
  const bool in_row = known && from_column < columns_;
  std::string& other = other_;
  if (in_row && row == from_row && column > from_column) {
    other.clear();
    horizontal(other, column - from_column);
    if (other.size() < best.size()) best.swap(other);
  }
  if (known && row > from_row) {
    auto down = [&](std::string& to) {
      to += "\x1b[";
      if (row - from_row > 1) AppendNumber(to, static_cast<unsigned>(row - from_row));
      to += 'B';
    };
    if (row == from_row + 1) {
      other = "\r\n";
    } else {
      other = "\r";
      down(other);
    }
    horizontal(other, column);
    if (other.size() < best.size()) best.swap(other);
    if (in_row) {
      other.clear();
      down(other);
      horizontal(other, column - from_column);
      if (other.size() < best.size()) best.swap(other);
    }
  }
  out += best;
}

void HalfBlockRenderer::MoveTo(int row, int column) {
  AppendMove(out_, row, column, cursor_row_, cursor_column_);
  cursor_row_ = row;
  cursor_column_ = column;
}

void HalfBlockRenderer::AppendColour(std::string& out, bool background, uint32_t colour) const {
  if (mode_ == ColourMode::Palette16) {
    // 30..37 and 90..97 for the foreground, 40..47 and 100..107 for the background.
    // A console whose bright foregrounds are bold ones keeps the bold for the next
    // dark colour unless told otherwise (22: normal intensity).
    if (!background && colour < 8 && !bright_backgrounds_) out += "22;";
    AppendNumber(out, (background ? 40 : 30) + (colour < 8 ? colour : 60 + colour - 8));
    return;
  }
  out += background ? "48;" : "38;";
  if (mode_ == ColourMode::TrueColour) {
    out += "2;";
    AppendNumber(out, colour >> 16);
    out += ';';
    AppendNumber(out, (colour >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, colour & 0xFF);
  } else {
    out += "5;";
    AppendNumber(out, colour);
  }
}

void HalfBlockRenderer::SetColours(uint32_t foreground, uint32_t background,
                                   bool need_foreground, bool need_background) {
  const bool set_foreground = need_foreground && foreground_ != foreground;
  const bool set_background = need_background && background_ != background;
  if (!set_foreground && !set_background) return;
  out_ += "\x1b[";
  if (set_foreground) {
    AppendColour(out_, false, foreground);
    foreground_ = foreground;
    if (set_background) out_ += ';';
  }
  if (set_background) {
    AppendColour(out_, true, background);
    background_ = background;
  }
  out_ += 'm';
}

// Black blanks wherever the picture is not: the terminal's own background may be
// any colour (white on a light theme).
void HalfBlockRenderer::PaintBars() {
  SetColours(0, mode_ == ColourMode::Palette256 ? 16 : 0, false, true);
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

int HalfBlockRenderer::ColourLength(bool background, uint32_t colour) const {
  switch (mode_) {
    case ColourMode::TrueColour:
      return 9 + Digits(colour >> 16) + Digits((colour >> 8) & 0xFF) + Digits(colour & 0xFF);
    case ColourMode::Palette256:
      return 5 + Digits(colour);
    case ColourMode::Palette16:
      break;
  }
  const int normal = !background && colour < 8 && !bright_backgrounds_ ? 3 : 0;
  return normal + (background && colour >= 8 ? 3 : 2);
}

// The ways a cell, top pixel over bottom pixel, can be drawn; they all look the
// same: the upper half block on the bottom colour or the lower half block on the
// top colour, and for a cell of one colour a blank on it or a full block in it.
// A terminal that has the bright colours only as foregrounds (the Linux console)
// gets them there, and of two different bright colours the bottom one dark.
int HalfBlockRenderer::WaysToDraw(uint32_t top, uint32_t bottom, Way ways[2]) const {
  const int64_t kAny = -1;
  if (mode_ == ColourMode::Palette16 && !bright_backgrounds_ && (top >= 8 || bottom >= 8)) {
    if (!half_blocks_) {
      ways[0] = {" ", kAny, bottom - 8};
    } else if (top == bottom) {
      ways[0] = {kFullBlock, bottom, kAny};
    } else if (bottom < 8) {
      ways[0] = {kUpperHalfBlock, top, bottom};
    } else if (top < 8) {
      ways[0] = {kLowerHalfBlock, bottom, top};
    } else {
      ways[0] = {kUpperHalfBlock, top, bottom - 8};
    }
    return 1;
  }
  if (top == bottom) {
    ways[0] = {" ", kAny, bottom};
    ways[1] = {kFullBlock, top, kAny};
    return half_blocks_ ? 2 : 1;
  }
  ways[0] = {kUpperHalfBlock, top, bottom};
  ways[1] = {kLowerHalfBlock, bottom, top};
  return 2;
}

// The changed cells of one row of the picture, and each unchanged cell a short gap
// away from the next changed one, are drawn in whichever of their ways, and with
// the gaps written again or moved over, that together cost the fewest bytes. Each
// choice leaves the terminal's colours set one way or another, so the choices are
// weighed along the row: the cheapest way to reach each setting of the colours
// after each cell is kept (a handful of them), and the cheapest at the row's end
// is drawn.
void HalfBlockRenderer::WeighRow(int row, const std::vector<int>& changed) {
  const uint64_t* cells = &cells_[static_cast<size_t>(row) * fit_.columns];
  const int screen_row = fit_.top + row;
  if (nodes_.empty()) {
    nodes_.push_back({foreground_, background_, 0, -1, -1, -1, 0, false});
    frontier_.assign(1, 0);
    from_row_ = cursor_row_;
    from_column_ = cursor_column_;
  }
  auto cell_colours = [&](int column, uint32_t& top, uint32_t& bottom) {
    top = static_cast<uint32_t>(cells[column] >> 32);
    bottom = static_cast<uint32_t>(cells[column]);
  };
  // Every node of the frontier goes on by each way of drawing the cell at `column`.
  auto draw_step = [&](int column, const std::vector<int>& from, std::vector<int>& to) {
    uint32_t top, bottom;
    cell_colours(column, top, bottom);
    Way ways[2];
    const int count = WaysToDraw(top, bottom, ways);
    for (int index : from) {
      for (int w = 0; w < count; ++w) {
        const Node& node = nodes_[index];
        const bool set_fg = ways[w].foreground >= 0 && ways[w].foreground != node.foreground;
        const bool set_bg = ways[w].background >= 0 && ways[w].background != node.background;
        size_t cost = node.cost + std::strlen(ways[w].glyph);
        if (set_fg || set_bg) cost += 3;
        if (set_fg) cost += ColourLength(false, static_cast<uint32_t>(ways[w].foreground));
        if (set_bg) cost += ColourLength(true, static_cast<uint32_t>(ways[w].background));
        if (set_fg && set_bg) cost += 1;
        Node next{set_fg ? ways[w].foreground : node.foreground,
                  set_bg ? ways[w].background : node.background, cost, index, row, column,
                  static_cast<int8_t>(w), false};
        Keep(next, to);
      }
    }
  };
  int last = -1;
  for (int column : changed) {
    const int gap = column - last - 1;
    next_.clear();
    if (last < 0 || gap > 0) {
      // Moved over (or, at the row's start, moved to).
      size_t move;
      if (last < 0) {
        move = MoveLength(screen_row, fit_.left + column, from_row_, from_column_);
      } else {
        move = MoveLength(screen_row, fit_.left + column, screen_row, fit_.left + last + 1);
      }
      for (int index : frontier_) {
        Node moved = nodes_[index];
        moved.cost += move;
        moved.previous = index;
        moved.row = row;
        moved.column = column;
        moved.way = -1;
        moved.moved = true;
        Keep(moved, next_);
      }
    }
    if (last >= 0 && gap > 0 && gap <= kMostResent) {
      // Written again.
      gap_ = frontier_;
      for (int k = last + 1; k < column; ++k) {
        gap_next_.clear();
        draw_step(k, gap_, gap_next_);
        gap_.swap(gap_next_);
      }
      for (int index : gap_) Keep(nodes_[index], next_, index);
    }
    if (last >= 0 && gap == 0) next_ = frontier_;
    frontier_.clear();
    draw_step(column, next_, frontier_);
    last = column;
  }
  from_row_ = screen_row;
  from_column_ = fit_.left + last + 1;
}

// Draws the cheapest of the choices weighed since the last call.
void HalfBlockRenderer::DrawWeighed() {
  if (nodes_.empty()) return;
  int best = frontier_[0];
  for (int index : frontier_) {
    if (nodes_[index].cost < nodes_[best].cost) best = index;
  }
  path_.clear();
  for (int index = best; nodes_[index].previous >= 0; index = nodes_[index].previous) {
    path_.push_back(index);
  }
  for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
    const Node& node = nodes_[*it];
    const int screen_row = fit_.top + node.row;
    if (node.moved) {
      MoveTo(screen_row, fit_.left + node.column);
      continue;
    }
    const uint64_t cell = cells_[static_cast<size_t>(node.row) * fit_.columns + node.column];
    Way ways[2];
    WaysToDraw(static_cast<uint32_t>(cell >> 32), static_cast<uint32_t>(cell), ways);
    const Way& way = ways[node.way];
    SetColours(static_cast<uint32_t>(std::max<int64_t>(way.foreground, 0)),
               static_cast<uint32_t>(std::max<int64_t>(way.background, 0)), way.foreground >= 0,
               way.background >= 0);
    out_ += way.glyph;
    cursor_row_ = screen_row;
    cursor_column_ = fit_.left + node.column + 1;
  }
  nodes_.clear();
}

// Adds `node` to `to` unless a node there with the same colours costs no more;
// `existing` is the node's index where it is in the store already.
void HalfBlockRenderer::Keep(const Node& node, std::vector<int>& to, int existing) {
  for (int& index : to) {
    Node& kept = nodes_[index];
    if (kept.foreground != node.foreground || kept.background != node.background) continue;
    if (node.cost < kept.cost) {
      if (existing >= 0) {
        index = existing;
      } else {
        kept = node;
      }
    }
    return;
  }
  if (to.size() >= kMostSettings) {
    // The dearest goes if this one is cheaper.
    auto dearest = std::max_element(to.begin(), to.end(), [&](int a, int b) {
      return nodes_[a].cost < nodes_[b].cost;
    });
    if (nodes_[*dearest].cost <= node.cost) return;
    to.erase(dearest);
  }
  if (existing >= 0) {
    to.push_back(existing);
  } else {
    nodes_.push_back(node);
    to.push_back(static_cast<int>(nodes_.size() - 1));
  }
}

size_t HalfBlockRenderer::MoveLength(int row, int column, int from_row, int from_column) const {
  std::string& move = move_;
  move.clear();
  AppendMove(move, row, column, from_row, from_column);
  return move.size();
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
    changed_.clear();
    for (int column = 0; column < fit_.columns; ++column) {
      const uint32_t top = colours_.At(top_line[source_x_[column]], column, top_y);
      const uint32_t bottom = colours_.At(bottom_line[source_x_[column]], column, bottom_y);
      const uint64_t cell = uint64_t{top} << 32 | bottom;
      if (!full_redraw_ && cells[column] == cell) continue;
      cells[column] = cell;
      changed_.push_back(column);
    }
    if (!changed_.empty()) WeighRow(row, changed_);
  }
  DrawWeighed();
  full_redraw_ = false;
  if (out_.size() == empty_size) {
    out_.clear();
  } else {
    out_ += kSyncEnd;
  }
  return out_;
}
