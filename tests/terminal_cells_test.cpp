// The terminal's picture: the colour table's entries in 256 colours, the 4:3 fit in
// cells, and the half-block renderer, checked through a small terminal emulator.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/terminal/terminal_cells.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/scene_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Colours

TEST(Palette256, ExactCubeAndGreyColoursMapToThemselves) {
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        EXPECT_EQ(Nearest256({uint8_t(levels[r]), uint8_t(levels[g]), uint8_t(levels[b])}), 16 + 36 * r + 6 * g + b)
            << r << "," << g << "," << b;
      }
    }
  }
  for (int k = 0; k < 24; ++k) {
    const uint8_t level = static_cast<uint8_t>(8 + 10 * k);
    EXPECT_EQ(Nearest256({level, level, level}), 232 + k) << int{level};
  }
}

TEST(Palette256, InBetweenColoursGoToTheNearestEntry) {
  struct Case {
    uint8_t r, g, b;
    uint8_t index;
  };
  const Case cases[] = {
      {0, 0, 255, 21},        // the floor's brightest blue
      {0, 0, 120, 18},        // 120 lies between 95 and 135, nearer 135
      {10, 0, 10, 232},       // the shadow: grey 8 is nearer than cube black
      {60, 0, 60, 53},        // the backdrop stays purple (95, 0, 95), not grey 38
      {165, 165, 255, 147},   // 165 is nearer 175
      {250, 250, 250, 231},   // above the ramp's 238: white
      {128, 128, 128, 244},   // grey 128 exactly
      {100, 0, 0, 52},        // pure red 100: cube 95
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Nearest256({c.r, c.g, c.b}), c.index) << int{c.r} << "," << int{c.g} << "," << int{c.b};
  }
}

TEST(DacExpansion, SixBitsToEight) {
  EXPECT_EQ(ExpandDac(0), 0);
  EXPECT_EQ(ExpandDac(63), 255);
  EXPECT_EQ(ExpandDac(32), 130);
  EXPECT_EQ(ExpandDac(1), 4);
}

// ---------------------------------------------------------------------------
// Fitting the picture

TEST(PictureFit, FourByThreeCentred) {
  struct Case {
    int columns, rows;
    double aspect;
    CellFit fit;
  };
  const Case cases[] = {
      // Height-limited: 40 rows are 80 pixel rows, 4:3 of that is 107 columns.
      {120, 40, 2.0, {6, 0, 107, 40}},
      {80, 24, 2.0, {8, 0, 64, 24}},
      // Width-limited: 40 columns need 15 rows (30 pixel rows).
      {40, 40, 2.0, {0, 12, 40, 15}},
      // Square cells: a half-cell pixel is half as tall as wide, so 30 rows are
      // only 30 wide units tall and take 40 columns.
      {200, 30, 1.0, {80, 0, 40, 30}},
      {1, 1, 2.0, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPicture(c.columns, c.rows, c.aspect), c.fit)
        << c.columns << "x" << c.rows << " aspect " << c.aspect;
  }
}

// ---------------------------------------------------------------------------
// The half-block renderer, checked through a small terminal emulator that
// understands exactly what a terminal would do with the bytes.

struct Cell {
  std::string glyph = " ";
  int64_t fg = -1;
  int64_t bg = -1;
  bool written = false;
};

class FakeTerminal {
 public:
  FakeTerminal(int columns, int rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}

  // Applies `bytes`; fails the test on anything a renderer should not send.
  void Apply(const std::string& bytes) {
    for (Cell& cell : cells_) cell.written = false;
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "at " << i;
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        ASSERT_LT(end, bytes.size()) << "unterminated sequence at " << i;
        Csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (bytes.compare(i, 3, "\xe2\x96\x80") == 0 ||
                 bytes.compare(i, 3, "\xe2\x96\x84") == 0 ||
                 bytes.compare(i, 3, "\xe2\x96\x88") == 0) {
        Put(bytes.substr(i, 3).c_str());
        i += 3;
      } else if (c == '\r') {
        column_ = 0;
        i += 1;
      } else if (c == '\n') {
        ASSERT_LT(row_ + 1, rows_) << "a line feed that would scroll";
        ++row_;
        i += 1;
      } else {
        ASSERT_EQ(c, ' ') << "unexpected byte " << int{c} << " at " << i;
        Put(" ");
        i += 1;
      }
    }
  }

  const Cell& At(int column, int row) const { return cells_[row * columns_ + column]; }
  // What the eye sees in the upper and lower half of a cell.
  int64_t Top(int column, int row) const {
    const Cell& cell = At(column, row);
    return cell.glyph == " " || cell.glyph == kLower ? cell.bg : cell.fg;
  }
  int64_t Bottom(int column, int row) const {
    const Cell& cell = At(column, row);
    return cell.glyph == kLower || cell.glyph == kFull ? cell.fg : cell.bg;
  }
  static constexpr const char* kLower = "\xe2\x96\x84";
  static constexpr const char* kFull = "\xe2\x96\x88";
  int Written() const {
    int n = 0;
    for (const Cell& cell : cells_) n += cell.written ? 1 : 0;
    return n;
  }
  int sync_depth = 0;
  int sync_frames = 0;
  int clears = 0;

 private:
  void Put(const char* glyph) {
    ASSERT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_)
        << "write outside the screen at " << column_ << "," << row_;
    Cell& cell = cells_[row_ * columns_ + column_];
    cell.glyph = glyph;
    cell.fg = fg_;
    cell.bg = bg_;
    cell.written = true;
    // No automatic wrap: a renderer must place the cursor after the last column.
    column_ = column_ + 1 < columns_ ? column_ + 1 : -1000;
  }

  std::vector<int> Numbers(const std::string& parameters) {
    std::vector<int> numbers;
    int value = 0;
    bool any = false;
    for (char ch : parameters) {
      if (ch == ';') {
        numbers.push_back(any ? value : 0);
        value = 0;
        any = false;
      } else {
        value = value * 10 + (ch - '0');
        any = true;
      }
    }
    numbers.push_back(any ? value : 0);
    return numbers;
  }

  void Csi(const std::string& parameters, char final_byte) {
    if (parameters == "?2026" && final_byte == 'h') {
      ++sync_depth;
      ++sync_frames;
      return;
    }
    if (parameters == "?2026" && final_byte == 'l') {
      --sync_depth;
      return;
    }
    EXPECT_EQ(sync_depth, 1) << "drawing outside synchronized output";
    if (final_byte == 'J') {
      ASSERT_EQ(parameters, "2");
      for (Cell& cell : cells_) cell = Cell{" ", -1, bg_, false};
      ++clears;
    } else if (final_byte == 'H') {
      // Missing or zero numbers are 1.
      std::vector<int> n = Numbers(parameters);
      ASSERT_LE(n.size(), 2u);
      n.resize(2, 0);
      row_ = std::max(n[0], 1) - 1;
      column_ = std::max(n[1], 1) - 1;
    } else if (final_byte == 'C' || final_byte == 'D') {
      const std::vector<int> n = Numbers(parameters);
      ASSERT_EQ(n.size(), 1u);
      ASSERT_GE(column_, 0) << "a relative move from an unknown place or after the last column";
      const int by = (final_byte == 'C' ? 1 : -1) * std::max(n[0], 1);
      ASSERT_TRUE(column_ + by >= 0 && column_ + by < columns_) << "a move that a margin stops";
      column_ += by;
    } else if (final_byte == 'B') {
      const std::vector<int> n = Numbers(parameters);
      ASSERT_EQ(n.size(), 1u);
      ASSERT_GE(column_, 0) << "a move down after the last column";
      const int by = std::max(n[0], 1);
      ASSERT_TRUE(row_ >= 0 && row_ + by < rows_) << "a move down that the bottom margin stops";
      row_ += by;
    } else if (final_byte == 'm') {
      const std::vector<int> n = Numbers(parameters);
      for (size_t k = 0; k < n.size();) {
        if (n[k] == 0) {
          fg_ = bg_ = -1;
          bold_ = false;
          k += 1;
          continue;
        }
        if (n[k] == 22) {
          bold_ = false;
          if (linux_console && fg_ >= 8) fg_ -= 8;
          k += 1;
          continue;
        }
        if ((n[k] >= 30 && n[k] <= 37) || (n[k] >= 90 && n[k] <= 97) ||
            (n[k] >= 40 && n[k] <= 47) || (n[k] >= 100 && n[k] <= 107)) {
          EXPECT_FALSE(truecolour) << "basic colour in 24-bit mode";
          int code = n[k] % 10 + (n[k] >= 90 ? 8 : 0);
          const bool background = (n[k] >= 40 && n[k] <= 47) || n[k] >= 100;
          if (linux_console) {
            // The Linux console: a bright foreground is a bold one, and the bold
            // stays; a bright background is shown dark.
            if (background) {
              code &= 7;
            } else {
              if (code >= 8) bold_ = true;
              if (bold_) code |= 8;
            }
          }
          (background ? bg_ : fg_) = code;
          k += 1;
          continue;
        }
        ASSERT_TRUE((n[k] == 38 || n[k] == 48) && k + 1 < n.size()) << "SGR " << parameters;
        int64_t& target = n[k] == 38 ? fg_ : bg_;
        if (n[k + 1] == 2) {
          ASSERT_LT(k + 4, n.size());
          EXPECT_TRUE(truecolour) << "24-bit colour in 256-colour mode";
          target = (int64_t{n[k + 2]} << 16) | (n[k + 3] << 8) | n[k + 4];
          k += 5;
        } else {
          ASSERT_EQ(n[k + 1], 5);
          ASSERT_LT(k + 2, n.size());
          EXPECT_FALSE(truecolour) << "palette colour in 24-bit mode";
          target = n[k + 2];
          k += 3;
        }
      }
    } else {
      FAIL() << "unexpected sequence " << parameters << final_byte;
    }
  }

 public:
  bool truecolour = true;
  bool linux_console = false;

 private:
  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  int row_ = -1;
  int column_ = -1;
  int64_t fg_ = -1;
  int64_t bg_ = -1;
  bool bold_ = false;
};

// A 4 x 2 terminal shows the picture as 4 x 4 pixels: cell columns sample
// x = 40, 120, 200, 280 and pixel rows y = 25, 75, 125, 175.
class HalfBlocks : public testing::Test {
 protected:
  static constexpr int kSampleX[4] = {40, 120, 200, 280};
  static constexpr int kSampleY[4] = {25, 75, 125, 175};

  void SetUp() override {
    // Neighbouring pixels differ, so sampling a wrong pixel shows as a wrong colour.
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) frame_[y * 320 + x] = static_cast<uint8_t>(x * 31 + y * 17);
    }
    for (int i = 0; i < 256; ++i) {
      dac_[3 * i] = static_cast<uint8_t>(i % 64);
      dac_[3 * i + 1] = static_cast<uint8_t>((i * 7) % 64);
      dac_[3 * i + 2] = static_cast<uint8_t>((i * 13) % 64);
    }
    renderer_.Resize(4, 2, 2.0);
  }

  int64_t Rgb(uint8_t index) const {
    return (int64_t{ExpandDac(dac_[3 * index])} << 16) | (ExpandDac(dac_[3 * index + 1]) << 8) |
           ExpandDac(dac_[3 * index + 2]);
  }
  uint8_t Sample(int column, int pixel_row) const {
    return frame_[kSampleY[pixel_row] * 320 + kSampleX[column]];
  }

  void ExpectPicture(const FakeTerminal& terminal) {
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(terminal.Top(column, row), Rgb(Sample(column, 2 * row))) << column << "," << row;
        EXPECT_EQ(terminal.Bottom(column, row), Rgb(Sample(column, 2 * row + 1)))
            << column << "," << row;
      }
    }
  }

  uint8_t frame_[64000];
  uint8_t dac_[768];
  HalfBlockRenderer renderer_;
};

// The picture is as wide as the terminal, and the fake terminal does not wrap,
// so this also shows that no row relies on the cursor wrapping.
TEST_F(HalfBlocks, FirstFrameClearsAndDrawsEveryCellInOneBracket) {
  FakeTerminal terminal(4, 2);
  const std::string out = renderer_.Render(frame_, dac_, ColourMode::TrueColour);
  ASSERT_EQ(out.rfind("\x1b[?2026h", 0), 0u);
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
  terminal.Apply(out);
  EXPECT_EQ(terminal.sync_frames, 1);
  EXPECT_EQ(terminal.sync_depth, 0);
  EXPECT_EQ(terminal.clears, 1);
  EXPECT_EQ(terminal.Written(), 8);
  ExpectPicture(terminal);
}

TEST_F(HalfBlocks, UnchangedFrameWritesNothing) {
  renderer_.Render(frame_, dac_, ColourMode::TrueColour);
  EXPECT_EQ(renderer_.Render(frame_, dac_, ColourMode::TrueColour), "");
  // A pixel between the samples is not shown, so nothing changes either.
  frame_[0] ^= 0xFF;
  EXPECT_EQ(renderer_.Render(frame_, dac_, ColourMode::TrueColour), "");
}

TEST_F(HalfBlocks, OnlyChangedCellsAreRedrawn) {
  FakeTerminal terminal(4, 2);
  terminal.Apply(renderer_.Render(frame_, dac_, ColourMode::TrueColour));
  // The bottom pixel of cell (2, 0) and the top pixel of cell (3, 1).
  frame_[75 * 320 + 200] ^= 0x55;
  frame_[125 * 320 + 280] ^= 0xAA;
  terminal.Apply(renderer_.Render(frame_, dac_, ColourMode::TrueColour));
  EXPECT_EQ(terminal.Written(), 2);
  EXPECT_TRUE(terminal.At(2, 0).written);
  EXPECT_TRUE(terminal.At(3, 1).written);
  EXPECT_EQ(terminal.clears, 1);
  ExpectPicture(terminal);
}

TEST_F(HalfBlocks, ColourTableChangeRedrawsTheCellsOfThatColour) {
  FakeTerminal terminal(4, 2);
  terminal.Apply(renderer_.Render(frame_, dac_, ColourMode::TrueColour));
  // The colour of the bottom pixel of cell (1, 0) turns red.
  const uint8_t index = Sample(1, 1);
  int cells_with_index = 0;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 4; ++column) {
      if (Sample(column, 2 * row) == index || Sample(column, 2 * row + 1) == index) ++cells_with_index;
    }
  }
  dac_[3 * index] = 63;
  dac_[3 * index + 1] = 0;
  dac_[3 * index + 2] = 0;
  terminal.Apply(renderer_.Render(frame_, dac_, ColourMode::TrueColour));
  EXPECT_EQ(terminal.Written(), cells_with_index);
  EXPECT_EQ(terminal.Bottom(1, 0), 0xFF0000);
  ExpectPicture(terminal);
}

TEST_F(HalfBlocks, EvenCellsUseABlankWithTheBackground) {
  std::memset(frame_, 9, sizeof frame_);
  FakeTerminal terminal(4, 2);
  const std::string out = renderer_.Render(frame_, dac_, ColourMode::TrueColour);
  EXPECT_EQ(out.find("\xe2\x96\x80"), std::string::npos);
  terminal.Apply(out);
  ExpectPicture(terminal);
}

TEST_F(HalfBlocks, ResizeRefitsClearsAndRedrawsWithBlackBars) {
  FakeTerminal small(4, 2);
  small.Apply(renderer_.Render(frame_, dac_, ColourMode::TrueColour));
  // A 10 x 2 terminal: the 4 x 2 picture (still height-limited: 2 rows give 5
  // columns at 4:3) is centred.
  renderer_.Resize(10, 2, 2.0);
  const CellFit fit = renderer_.fit();
  EXPECT_EQ(fit, (CellFit{2, 0, 5, 2}));
  FakeTerminal wide(10, 2);
  wide.Apply(renderer_.Render(frame_, dac_, ColourMode::TrueColour));
  EXPECT_EQ(wide.clears, 1);
  EXPECT_EQ(wide.Written(), 20);
  for (int row = 0; row < 2; ++row) {
    for (int column : {0, 1, 7, 8, 9}) {
      EXPECT_EQ(wide.At(column, row).glyph, " ");
      EXPECT_EQ(wide.At(column, row).bg, 0) << "bar at " << column << "," << row << " not black";
    }
  }
  // Unchanged frames leave the bars alone.
  frame_[75 * 320 + 200] ^= 0x55;
  wide.Apply(renderer_.Render(frame_, dac_, ColourMode::TrueColour));
  EXPECT_LE(wide.Written(), 2);
}

TEST_F(HalfBlocks, BarsAreBlackInEveryColourMode) {
  struct Case {
    ColourMode mode;
    int64_t black;
  };
  for (const Case& c : {Case{ColourMode::Palette256, 16}, Case{ColourMode::Palette16, 0}}) {
    HalfBlockRenderer renderer;
    renderer.Resize(4, 6, 2.0);  // width-limited: the picture takes rows 2 and 3
    FakeTerminal terminal(4, 6);
    terminal.truecolour = false;
    terminal.Apply(renderer.Render(frame_, dac_, c.mode));
    for (int row : {0, 1, 4, 5}) {
      for (int column = 0; column < 4; ++column) {
        EXPECT_TRUE(terminal.At(column, row).written);
        EXPECT_EQ(terminal.At(column, row).bg, c.black) << column << "," << row;
      }
    }
  }
}

// The picture is no larger than the cap, centred in the terminal, whose rest is
// black bars.
TEST_F(HalfBlocks, CapOnThePicturesCells) {
  renderer_.Resize(200, 60, 2.0, CellLimits{120, 40});
  EXPECT_EQ(renderer_.fit(), (CellFit{46, 10, 107, 40}));
  renderer_.Resize(200, 60, 2.0, CellLimits{40, 100});
  EXPECT_EQ(renderer_.fit(), (CellFit{80, 22, 40, 15}));
  // A cap larger than the terminal changes nothing.
  renderer_.Resize(80, 24, 2.0, CellLimits{120, 45});
  EXPECT_EQ(renderer_.fit(), (CellFit{8, 0, 64, 24}));
}

// Without half blocks each cell is one pixel row: a blank on that pixel's colour.
TEST_F(HalfBlocks, BackgroundOnlyDrawsOnePixelRowPerCell) {
  // The picture's shape is the same, 4 x 2 cells in a 4 x 4 terminal, but each
  // cell shows one pixel row: y = 50 and 150.
  renderer_.Resize(4, 4, 2.0, CellLimits{}, false);
  ASSERT_EQ(renderer_.fit(), (CellFit{0, 1, 4, 2}));
  FakeTerminal terminal(4, 4);
  const std::string out = renderer_.Render(frame_, dac_, ColourMode::TrueColour);
  for (char c : out) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "a non-ASCII byte";
  terminal.Apply(out);
  const int sample_y[2] = {50, 150};
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 4; ++column) {
      EXPECT_EQ(terminal.At(column, row + 1).glyph, " ");
      EXPECT_EQ(terminal.Bottom(column, row + 1), Rgb(frame_[sample_y[row] * 320 + kSampleX[column]]))
          << column << "," << row;
    }
  }
  EXPECT_EQ(terminal.At(0, 0).bg, 0) << "the bar above the picture";
  EXPECT_EQ(terminal.At(3, 3).bg, 0) << "the bar below the picture";
}

// With fewer colours each cell's pixels take their entry's dither pattern at the
// pixel's place: cell column x, pixel row y.
TEST_F(HalfBlocks, PaletteModesSendThePatternOfEachPixelsPlace) {
  for (ColourMode mode : {ColourMode::Palette256, ColourMode::Palette16}) {
    HalfBlockRenderer renderer;
    renderer.Resize(4, 2, 2.0);
    FakeTerminal terminal(4, 2);
    terminal.truecolour = false;
    terminal.Apply(renderer.Render(frame_, dac_, mode));
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 4; ++column) {
        auto expected = [&](int pixel_row) {
          const uint8_t index = Sample(column, pixel_row);
          const ::Rgb rgb{ExpandDac(dac_[3 * index]), ExpandDac(dac_[3 * index + 1]),
                        ExpandDac(dac_[3 * index + 2])};
          return int64_t{PatternFor(mode, rgb)[4 * (pixel_row & 3) + (column & 3)]};
        };
        EXPECT_EQ(terminal.Top(column, row), expected(2 * row)) << column << "," << row;
        EXPECT_EQ(terminal.Bottom(column, row), expected(2 * row + 1)) << column << "," << row;
      }
    }
  }
}

// The Linux console has the bright colours only as (bold) foregrounds: a cell
// with a bright bottom pixel is drawn with the lower half block or the full block,
// and a dark foreground after a bright one is not left bold. Only a cell with two
// different bright colours shows its bottom one dark.
TEST_F(HalfBlocks, SixteenColoursOnTheLinuxConsole) {
  HalfBlockRenderer renderer;
  renderer.Resize(4, 2, 2.0);
  renderer.SetBrightBackgrounds(false);
  FakeTerminal terminal(4, 2);
  terminal.truecolour = false;
  terminal.linux_console = true;
  int bright_bottoms = 0;
  // Several colour tables, so that every kind of cell turns up.
  for (int shift = 0; shift < 24; ++shift) {
    for (int i = 0; i < 768; ++i) dac_[i] = static_cast<uint8_t>((dac_[i] + 7 * shift) % 64);
    terminal.Apply(renderer.Render(frame_, dac_, ColourMode::Palette16));
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 4; ++column) {
        auto expected = [&](int pixel_row) {
          const uint8_t index = Sample(column, pixel_row);
          const ::Rgb rgb{ExpandDac(dac_[3 * index]), ExpandDac(dac_[3 * index + 1]),
                          ExpandDac(dac_[3 * index + 2])};
          return int64_t{PatternFor(ColourMode::Palette16, rgb)[4 * (pixel_row & 3) + (column & 3)]};
        };
        const int64_t top = expected(2 * row), bottom = expected(2 * row + 1);
        bright_bottoms += bottom >= 8 ? 1 : 0;
        EXPECT_EQ(terminal.Top(column, row), top) << column << "," << row << " shift " << shift;
        const int64_t shown = top >= 8 && bottom >= 8 && top != bottom ? bottom - 8 : bottom;
        EXPECT_EQ(terminal.Bottom(column, row), shown) << column << "," << row << " shift " << shift;
      }
    }
  }
  EXPECT_GT(bright_bottoms, 20);
}

TEST_F(HalfBlocks, SwitchingDepthRedrawsEverything) {
  renderer_.Render(frame_, dac_, ColourMode::TrueColour);
  FakeTerminal terminal(4, 2);
  terminal.truecolour = false;
  terminal.Apply(renderer_.Render(frame_, dac_, ColourMode::Palette256));
  EXPECT_EQ(terminal.Written(), 8);
}

// ---------------------------------------------------------------------------
// A whole run of the demo through the renderer and through the plain way of
// drawing cells (every changed cell reached by an absolute move and drawn with the
// upper half block, or a blank where both halves match): the screens that result
// must be the same frame after frame, for fewer bytes.

class PlainCells {
 public:
  PlainCells(int columns, int rows, ColourMode mode, bool bright_backgrounds)
      : mode_(mode), bright_backgrounds_(bright_backgrounds) {
    HalfBlockRenderer fitter;
    fitter.Resize(columns, rows, 2.0);
    fit_ = fitter.fit();
    cells_.assign(static_cast<size_t>(fit_.columns) * fit_.rows, ~uint64_t{0});
  }

  std::string Render(const uint8_t* frame, const uint8_t* dac) {
    colours_.Update(dac, mode_);
    std::string out = "\x1b[?2026h";
    // Like the renderer, nothing is taken over from the last frame but the cells.
    cursor_row = cursor_column = -1;
    foreground = background = -1;
    if (first_) {
      // Black everywhere, then the picture over it.
      out += std::string("\x1b[0m\x1b[") + (mode_ == ColourMode::Palette256 ? "48;5;16" : mode_ == ColourMode::Palette16 ? "40" : "48;2;0;0;0") + "m\x1b[2J";
    }
    for (int row = 0; row < fit_.rows; ++row) {
      for (int column = 0; column < fit_.columns; ++column) {
        const int x = (2 * column + 1) * 320 / (2 * fit_.columns);
        const int top_y = 2 * row, bottom_y = 2 * row + 1;
        const uint32_t top = colours_.At(frame[(2 * top_y + 1) * 200 / (4 * fit_.rows) * 320 + x], column, top_y);
        const uint32_t bottom = colours_.At(frame[(2 * bottom_y + 1) * 200 / (4 * fit_.rows) * 320 + x], column, bottom_y);
        const uint64_t cell = uint64_t{top} << 32 | bottom;
        if (cells_[row * fit_.columns + column] == cell) continue;
        cells_[row * fit_.columns + column] = cell;
        const int screen_row = fit_.top + row, screen_column = fit_.left + column;
        if (screen_row != cursor_row || screen_column != cursor_column) {
          out += "\x1b[" + std::to_string(screen_row + 1) + ";" + std::to_string(screen_column + 1) + "H";
        }
        cursor_row = screen_row;
        cursor_column = screen_column + 1;
        if (mode_ == ColourMode::Palette16 && !bright_backgrounds_ && bottom >= 8) {
          if (top == bottom) {
            out += Colours(bottom, background) + "\xe2\x96\x88";
          } else if (top < 8) {
            out += Colours(bottom, top) + "\xe2\x96\x84";
          } else {
            out += Colours(top, bottom - 8) + "\xe2\x96\x80";
          }
        } else if (top == bottom) {
          out += Colours(foreground, bottom) + " ";
        } else {
          out += Colours(top, bottom) + "\xe2\x96\x80";
        }
      }
    }
    first_ = false;
    return out + "\x1b[?2026l";
  }

  const CellFit& fit() const { return fit_; }

 private:
  // The colours set where they differ from those the terminal has; -1: unknown.
  std::string Colours(int64_t fg, int64_t bg) {
    std::string set;
    if (fg >= 0 && fg != foreground) set += Colour(false, static_cast<uint32_t>(fg));
    if (bg >= 0 && bg != background) set += (set.empty() ? "" : ";") + Colour(true, static_cast<uint32_t>(bg));
    if (fg >= 0) foreground = fg;
    if (bg >= 0) background = bg;
    return set.empty() ? set : "\x1b[" + set + "m";
  }

  std::string Colour(bool background, uint32_t colour) const {
    switch (mode_) {
      case ColourMode::TrueColour:
        return std::string(background ? "48" : "38") + ";2;" + std::to_string(colour >> 16) + ";" +
               std::to_string((colour >> 8) & 0xFF) + ";" + std::to_string(colour & 0xFF);
      case ColourMode::Palette256:
        return std::string(background ? "48" : "38") + ";5;" + std::to_string(colour);
      case ColourMode::Palette16:
        break;
    }
    const std::string normal = !background && colour < 8 && !bright_backgrounds_ ? "22;" : "";
    return normal + std::to_string((background ? 40 : 30) + (colour < 8 ? colour : 60 + colour - 8));
  }

  ColourMode mode_;
  bool bright_backgrounds_;
  CellFit fit_;
  ColourMapper colours_;
  std::vector<uint64_t> cells_;
  bool first_ = true;
  int cursor_row = -1, cursor_column = -1;
  int64_t foreground = -1, background = -1;
};

TEST(HalfBlocksOverARun, TheSameScreensAsThePlainWayInFarFewerBytes) {
  struct Case {
    const char* name;
    ColourMode mode;
    bool bright_backgrounds;
    double most_of_plain;  // the share of the plain way's bytes the renderer may take
  };
  const Case cases[] = {
      {"256 colours", ColourMode::Palette256, true, 0.70},
      {"24-bit colour", ColourMode::TrueColour, true, 0.70},
      {"16 colours", ColourMode::Palette16, true, 0.70},
      {"16 colours, Linux console", ColourMode::Palette16, false, 0.70},
  };
  constexpr int kColumns = 120, kRows = 45, kFrames = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> screen(64000);
    PrepareDemoTables(screen.data());
    HalfBlockRenderer renderer;
    renderer.Resize(kColumns, kRows, 2.0);
    renderer.SetBrightBackgrounds(c.bright_backgrounds);
    PlainCells plain(kColumns, kRows, c.mode, c.bright_backgrounds);
    ASSERT_EQ(renderer.fit(), plain.fit());
    FakeTerminal shown(kColumns, kRows), expected(kColumns, kRows);
    for (FakeTerminal* terminal : {&shown, &expected}) {
      terminal->truecolour = c.mode == ColourMode::TrueColour;
      terminal->linux_console = !c.bright_backgrounds;
    }
    size_t bytes = 0, plain_bytes = 0;
    for (int n = 1; n <= kFrames; ++n) {
      RenderFrame(n);
      const std::string out = renderer.Render(FrameMemory(), DacTable(), c.mode);
      const std::string reference = plain.Render(FrameMemory(), DacTable());
      bytes += out.size();
      plain_bytes += reference.size();
      shown.Apply(out);
      expected.Apply(reference);
      const CellFit& fit = plain.fit();
      int differences = 0;
      for (int row = fit.top; row < fit.top + fit.rows; ++row) {
        for (int column = fit.left; column < fit.left + fit.columns; ++column) {
          if (shown.Top(column, row) != expected.Top(column, row) ||
              shown.Bottom(column, row) != expected.Bottom(column, row)) {
            ++differences;
          }
        }
      }
      ASSERT_EQ(differences, 0) << "frame " << n;
    }
    EXPECT_LE(bytes, c.most_of_plain * plain_bytes) << bytes << " against " << plain_bytes;
    std::printf("%s: %zu bytes, plain %zu (%.1f %%)\n", c.name, bytes, plain_bytes,
                100.0 * bytes / plain_bytes);
  }
}

}  // namespace
