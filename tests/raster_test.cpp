// The triangle fillers, the winding test, the filler for 32-bit corners and the test
// of corners that the triangle filler takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "extended/wide_integers.h"
#include "raster/raster.h"
#include "raster/span_stores.h"
#include "support/reference_filler.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kScreenBytes = kWidth * kHeight;
constexpr uint8_t kBackground = 0x11;
constexpr uint8_t kSentinel = 0xA5;
constexpr uint8_t kInk = 0xC3;

// A 64000-byte buffer between guard bytes; `shift` moves its start off a multiple of
// 4 so that the span stores meet every address alignment.
struct alignas(64) GuardedScreen {
  static constexpr int kGuard = 1024;
  uint8_t bytes[kGuard + kScreenBytes + kGuard + 4];
  int shift = 0;

  explicit GuardedScreen(int startShift = 0) { Reset(startShift); }
  void Reset(int startShift = 0) {
    shift = startShift;
    std::memset(bytes, kSentinel, sizeof bytes);
    std::memset(screen(), kBackground, kScreenBytes);
  }
  uint8_t* screen() { return bytes + kGuard + shift; }
  uint8_t at(int x, int y) { return screen()[y * kWidth + x]; }
  bool GuardsIntact() const {
    for (int i = 0; i < static_cast<int>(sizeof bytes); ++i) {
      const bool inside = i >= kGuard + shift && i < kGuard + shift + kScreenBytes;
      if (!inside && bytes[i] != kSentinel) return false;
    }
    return true;
  }
};

using Image = std::vector<uint8_t>;

Image Blank() { return Image(kScreenBytes, kBackground); }

Image Snapshot(GuardedScreen& s) { return Image(s.screen(), s.screen() + kScreenBytes); }

struct Span {
  int row, left, right;  // inclusive, unclipped
};

void PaintClipped(Image& image, const Span& s, uint8_t colour) {
  if (s.row < 0 || s.row >= kHeight || s.right < 0 || s.left >= kWidth) return;
  for (int x = std::max(s.left, 0); x <= std::min(s.right, kWidth - 1); ++x) {
    image[s.row * kWidth + x] = colour;
  }
}

Image FromSpans(const std::vector<Span>& spans, uint8_t colour = kInk) {
  Image image = Blank();
  for (const Span& s : spans) PaintClipped(image, s, colour);
  return image;
}

// First difference between two images, for failure messages.
std::string FirstDifference(const Image& got, const Image& want) {
  for (int i = 0; i < kScreenBytes; ++i) {
    if (got[i] != want[i]) {
      return "pixel (" + std::to_string(i % kWidth) + ", " + std::to_string(i / kWidth) +
             ") is " + std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
    }
  }
  return "none";
}

struct Triangle {
  int32_t x[3], y[3];
};

std::string Describe(const Triangle& t) {
  std::ostringstream s;
  for (int i = 0; i < 3; ++i) s << "(" << t.x[i] << ", " << t.y[i] << ") ";
  return s.str();
}

void Fill(const Triangle& t, uint8_t colour, uint8_t* target) {
  FillTriangle(static_cast<int16_t>(t.x[0]), static_cast<int16_t>(t.y[0]),
               static_cast<int16_t>(t.x[1]), static_cast<int16_t>(t.y[1]),
               static_cast<int16_t>(t.x[2]), static_cast<int16_t>(t.y[2]), colour, target);
}

Image Painted(const Triangle& t) {
  GuardedScreen s;
  Fill(t, kInk, s.screen());
  EXPECT_TRUE(s.GuardsIntact()) << Describe(t);
  return Snapshot(s);
}

// floor(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && (a < 0)); }

// The filler's rows written out from the rules without clipping: edge positions as
// start + rows * slope, not by stepping.
std::vector<Span> ReferenceSpans(Triangle t) {
  std::array<int, 3> order = {0, 1, 2};
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return t.y[a] < t.y[b]; });
  const int64_t xa = t.x[order[0]], ya = t.y[order[0]];
  const int64_t xb = t.x[order[1]], yb = t.y[order[1]];
  const int64_t xc = t.x[order[2]], yc = t.y[order[2]];
  std::vector<Span> spans;
  if (ya == yc) {
    spans.push_back({static_cast<int>(ya), static_cast<int>(std::min({xa, xb, xc})),
                     static_cast<int>(std::max({xa, xb, xc}))});
    return spans;
  }
  auto slope = [](int64_t from, int64_t to, int64_t rows) {
    return rows == 0 ? int64_t{0} : (to - from) * 65536 / rows;  // C++ division truncates
  };
  const int64_t dAB = slope(xa, xb, yb - ya);
  const int64_t dBC = slope(xb, xc, yc - yb);
  const int64_t dAC = slope(xa, xc, yc - ya);
  auto round = [](int64_t v) { return static_cast<int>(FloorDiv(v + 32768, 65536)); };
  for (int64_t y = ya; y <= yc; ++y) {
    const int64_t e = xa * 65536 + (y - ya) * dAC;
    int64_t h;
    if (ya == yb) {
      h = xb * 65536 + (y - ya) * dBC;
    } else if (y <= yb) {
      h = xa * 65536 + (y - ya) * dAB;
    } else {
      h = xa * 65536 + (yb - ya) * dAB + (y - yb) * dBC;
    }
    spans.push_back({static_cast<int>(y), round(std::min(e, h)), round(std::max(e, h))});
  }
  return spans;
}

// Random triangles whose corners lie within `extent` of each other, placed so that
// they cross the buffer or lie near it; coordinates drawn from a coarse grid when
// `ties` is set, so that corners often share a row.
class TriangleSource {
 public:
  explicit TriangleSource(uint32_t seed) : rng_(seed) {}
  Triangle Next(int32_t extent, bool ties) {
    Triangle t;
    const int32_t left = Uniform(-extent - 40, kWidth + 40);
    const int32_t top = Uniform(-extent - 40, kHeight + 40);
    for (int i = 0; i < 3; ++i) {
      if (ties) {
        t.x[i] = left + Uniform(0, 4) * (extent / 4);
        t.y[i] = top + Uniform(0, 4) * (extent / 4);
      } else {
        t.x[i] = left + Uniform(0, extent);
        t.y[i] = top + Uniform(0, extent);
      }
    }
    return t;
  }
  int32_t Uniform(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
  }

 private:
  std::mt19937 rng_;
};

// ---------------------------------------------------------------------------------
// FillTriangle

struct KnownCase {
  const char* name;
  Triangle corners;
  std::vector<Span> spans;
};

std::vector<Span> Rows(int first, int last, int (*left)(int), int (*right)(int)) {
  std::vector<Span> spans;
  for (int y = first; y <= last; ++y) spans.push_back({y, left(y), right(y)});
  return spans;
}

TEST(FillTriangleTest, KnownTriangles) {
  const std::vector<KnownCase> cases = {
      {"right angle at the origin: 11 pixels on row 0, one on row 10",
       {{0, 10, 0}, {0, 0, 10}},
       Rows(0, 10, [](int) { return 0; }, [](int y) { return 10 - y; })},
      {"flat bottom: first and last row painted",
       {{100, 90, 110}, {0, 10, 10}},
       Rows(0, 10, [](int y) { return 100 - y; }, [](int y) { return 100 + y; })},
      {"flat top: first and last row painted",
       {{90, 110, 100}, {20, 20, 30}},
       Rows(20, 30, [](int y) { return 90 + (y - 20); }, [](int y) { return 110 - (y - 20); })},
      {"vertical line: one pixel per row",
       {{50, 50, 50}, {10, 20, 15}},
       Rows(10, 20, [](int) { return 50; }, [](int) { return 50; })},
      {"single row from the smallest to the largest x", {{5, 300, 100}, {7, 7, 7}}, {{7, 5, 300}}},
      {"single row clamped to 0..319", {{-5, 400, 3}, {7, 7, 7}}, {{7, 0, 319}}},
      {"three identical corners: one pixel", {{42, 42, 42}, {42, 42, 42}}, {{42, 42, 42}}},
      {"single row above row 0", {{5, 300, 100}, {-1, -1, -1}}, {}},
      {"single row below row 199", {{5, 300, 100}, {200, 200, 200}}, {}},
      {"single row left of column 0", {{-10, -1, -3}, {5, 5, 5}}, {}},
      {"single row right of column 319", {{320, 330, 325}, {5, 5, 5}}, {}},
      {"span from -5 to 400 paints columns 0..319",
       {{-5, 400, -5}, {10, 10, 12}},
       {{10, 0, 319}, {11, 0, 198}}},
      {"edge at 100.5 rounds up to 101",
       {{100, 101, 100}, {0, 2, 2}},
       {{0, 100, 100}, {1, 100, 101}, {2, 100, 101}}},
      {"edge at 99.5 rounds up to 100",
       {{100, 99, 100}, {0, 2, 2}},
       {{0, 100, 100}, {1, 100, 100}, {2, 99, 100}}},
      // Right edge at -1, -0.75, -0.5, -0.25, 0 on rows 0..4: -0.5 and above reach column 0.
      {"edge at -0.5 rounds to column 0, -0.75 to -1",
       {{-1, 0, -1}, {0, 4, 4}},
       {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}}},
      {"rows above the buffer are walked, not painted",
       {{10, 10, 30}, {-20, 5, 5}},
       Rows(0, 5, [](int) { return 10; }, [](int y) { return 10 + (20 * (y + 20) + 12) / 25; })},
      {"wholly above the buffer", {{0, 300, 100}, {-500, -1, -30}}, {}},
      {"wholly below the buffer", {{0, 300, 100}, {200, 900, 250}}, {}},
      {"wholly left of the buffer", {{-1, -300, -100}, {0, 199, 100}}, {}},
      {"wholly right of the buffer", {{320, 600, 400}, {0, 199, 100}}, {}},
  };
  for (const KnownCase& c : cases) {
    const Image got = Painted(c.corners);
    const Image want = FromSpans(c.spans);
    EXPECT_TRUE(got == want) << c.name << ": " << FirstDifference(got, want);
  }
}

TEST(FillTriangleTest, AnyCornerOrderPaintsTheSamePixels) {
  TriangleSource source(1);
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int n = 0; n < 3000; ++n) {
    const int32_t extent = n % 3 == 0 ? 12 : n % 3 == 1 ? 300 : 20000;
    const Triangle t = source.Next(extent, n % 2 == 0);
    const Image first = Painted(t);
    for (const auto& p : perms) {
      const Triangle u = {{t.x[p[0]], t.x[p[1]], t.x[p[2]]}, {t.y[p[0]], t.y[p[1]], t.y[p[2]]}};
      const Image got = Painted(u);
      ASSERT_TRUE(got == first) << Describe(u) << " vs " << Describe(t) << ": "
                                << FirstDifference(got, first);
    }
  }
}

// The filler against its rules written out independently; many of these triangles
// reach far beyond the buffer, so this also shows that clipping leaves the visible
// spans of the whole triangle unchanged.
TEST(FillTriangleTest, MatchesTheRulesOnRandomTriangles) {
  TriangleSource source(2);
  for (int n = 0; n < 4000; ++n) {
    const int32_t extents[] = {8, 60, 400, 5000, 32000};
    const Triangle t = source.Next(extents[n % 5], n % 7 == 0);
    const Image got = Painted(t);
    const Image want = FromSpans(ReferenceSpans(t));
    ASSERT_TRUE(got == want) << Describe(t) << ": " << FirstDifference(got, want);
  }
}

// The same triangle moved by whole pixels keeps its spans, shifted; moved far up or to
// the left, its rows still on the screen show the same pixels.
TEST(FillTriangleTest, ClippedTriangleShowsTheSamePixelsAsUnclipped) {
  struct Move {
    Triangle t;
    int dx, dy;
  };
  const std::vector<Move> moves = {
      {{{10, 300, 150}, {-30000, 190, 120}}, 7, -30},  // tall, its top far above
      {{{-20000, 310, 40}, {10, 100, 190}}, 23, 11},   // wide, one corner far left
      {{{-1000, 1200, 160}, {-900, -800, 1500}}, -100, 150},
      {{{5, 310, 160}, {3, 15, 195}}, 0, -150},  // moved up until most rows are off
      {{{5, 310, 160}, {3, 15, 195}}, -300, 0},  // moved left until most columns are off
  };
  for (const Move& m : moves) {
    const Triangle shifted = {{m.t.x[0] + m.dx, m.t.x[1] + m.dx, m.t.x[2] + m.dx},
                              {m.t.y[0] + m.dy, m.t.y[1] + m.dy, m.t.y[2] + m.dy}};
    const Image a = Painted(m.t);
    const Image b = Painted(shifted);
    int compared = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int sx = x + m.dx, sy = y + m.dy;
        if (sx < 0 || sx >= kWidth || sy < 0 || sy >= kHeight) continue;
        ASSERT_EQ(a[y * kWidth + x], b[sy * kWidth + sx])
            << Describe(m.t) << " moved by " << m.dx << ", " << m.dy << " at (" << x << ", " << y
            << ")";
        compared += a[y * kWidth + x] == kInk;
      }
    }
    EXPECT_GT(compared, 0) << Describe(m.t);
  }
}

// Two triangles on either side of a shared edge leave no gap between them: on every
// row that both paint, their spans meet or overlap.
TEST(FillTriangleTest, TrianglesSharingAnEdgeLeaveNoGap) {
  TriangleSource source(3);
  int rowsChecked = 0;
  for (int n = 0; n < 3000; ++n) {
    const int32_t extent = n % 2 ? 40 : 600;
    const Triangle t = source.Next(extent, false);
    // The fourth corner: the first mirrored through the middle of the other two.
    const int32_t x4 = t.x[1] + t.x[2] - t.x[0];
    const int32_t y4 = t.y[1] + t.y[2] - t.y[0];
    const Triangle u = {{t.x[1], t.x[2], x4}, {t.y[1], t.y[2], y4}};
    const Image a = Painted(t);
    const Image b = Painted(u);
    for (int y = 0; y < kHeight; ++y) {
      int aLo = kWidth, aHi = -1, bLo = kWidth, bHi = -1;
      for (int x = 0; x < kWidth; ++x) {
        if (a[y * kWidth + x] == kInk) aLo = std::min(aLo, x), aHi = std::max(aHi, x);
        if (b[y * kWidth + x] == kInk) bLo = std::min(bLo, x), bHi = std::max(bHi, x);
      }
      if (aHi < 0 || bHi < 0) continue;
      ++rowsChecked;
      ASSERT_TRUE(aLo <= bHi + 1 && bLo <= aHi + 1)
          << Describe(t) << "and " << Describe(u) << "row " << y << ": " << aLo << ".." << aHi
          << " and " << bLo << ".." << bHi;
    }
  }
  EXPECT_GT(rowsChecked, 10000);
}

// Spans of 1 to 8 bytes at every address alignment, in buffers that start at every
// alignment: exactly their bytes change.
TEST(FillTriangleTest, ShortSpansPaintExactlyTheirBytes) {
  for (int shift = 0; shift < 4; ++shift) {
    for (int start = 100; start < 104; ++start) {
      for (int width = 1; width <= 8; ++width) {
        GuardedScreen s(shift);
        const int16_t y = 37;
        FillTriangle(static_cast<int16_t>(start), y, static_cast<int16_t>(start + width - 1), y,
                     static_cast<int16_t>(start), y, kInk, s.screen());
        Image want = Blank();
        PaintClipped(want, {y, start, start + width - 1}, kInk);
        const Image got = Snapshot(s);
        EXPECT_TRUE(got == want) << "shift " << shift << " start " << start << " width " << width
                                 << ": " << FirstDifference(got, want);
        EXPECT_TRUE(s.GuardsIntact());
      }
    }
  }
}

// Spans at the two ends of the buffer, in buffers that start at every alignment: the
// stores that round a span out to whole words stay within its bytes.
TEST(FillTriangleTest, SpansAtTheEndsOfTheBufferStayInside) {
  for (int shift = 0; shift < 4; ++shift) {
    GuardedScreen s(shift);
    FillTriangle(-3, 0, 2, 0, 1, 0, kInk, s.screen());           // bytes 0..2
    FillTriangle(317, 199, 330, 199, 318, 199, kInk, s.screen());  // bytes 63997..63999
    FillTriangle(-9, -9, 1000, -9, -9, 1000, 0x77, s.screen());     // covers both corners
    EXPECT_TRUE(s.GuardsIntact()) << "shift " << shift;
    EXPECT_EQ(s.at(0, 0), 0x77);
    EXPECT_EQ(s.at(319, 199), 0x77);
  }
}

// Corners anywhere in the 16-bit range, differences too large included: nothing is
// ever written outside the 64000 bytes.
TEST(FillTriangleTest, NeverWritesOutsideTheBuffer) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int32_t> any(-32768, 32767);
  std::uniform_int_distribution<int32_t> near(-400, 600);
  for (int shift = 0; shift < 4; ++shift) {
    GuardedScreen s(shift);
    for (int n = 0; n < 75000; ++n) {
      int16_t c[6];
      for (int i = 0; i < 6; ++i) {
        // Mix extreme corners with corners near the buffer.
        c[i] = static_cast<int16_t>(((n >> i) & 1) ? any(rng) : near(rng));
      }
      FillTriangle(c[0], c[1], c[2], c[3], c[4], c[5], static_cast<uint8_t>(n), s.screen());
    }
    // The extreme corners themselves.
    const int16_t lo = -32768, hi = 32767;
    FillTriangle(lo, lo, hi, lo, lo, hi, kInk, s.screen());
    FillTriangle(hi, lo, lo, hi, hi, hi, kInk, s.screen());
    FillTriangle(lo, lo, hi, hi, lo, hi, kInk, s.screen());
    FillTriangle(lo, 0, hi, 100, lo, 199, kInk, s.screen());
    EXPECT_TRUE(s.GuardsIntact()) << "shift " << shift;
  }
}

// Both fillers against the reference walk of every row (tests/support), corners near
// the buffer and anywhere in the 16-bit range (differences too large included, where
// all three walk the same wrapped edges), within the columns with rows anywhere
// (where FillTriangle skips clipping only for corners close enough), in buffers at
// every start alignment. The fillers jump over the rows above the buffer; the
// reference steps through them.
TEST(FillTriangleTest, BothFillersPaintWhatTheRowByRowWalkPaints) {
  struct Filler {
    const char* name;
    void (*fill)(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, uint8_t, uint8_t*);
  };
  const Filler fillers[] = {{"FillTriangle", FillTriangle},
                            {"FillTriangleAlignedStores", FillTriangleAlignedStores}};
  TriangleSource source(7);
  std::mt19937 rng(8);
  std::uniform_int_distribution<int32_t> any(-32768, 32767);
  for (int n = 0; n < 20000; ++n) {
    Triangle t;
    if (n % 4 == 3) {
      for (int i = 0; i < 3; ++i) t.x[i] = any(rng), t.y[i] = any(rng);
    } else if (n % 4 == 2) {
      // Within the columns, rows anywhere: more than 32767 rows apart in many.
      for (int i = 0; i < 3; ++i) t.x[i] = any(rng) & 255, t.y[i] = any(rng);
    } else {
      const int32_t extents[] = {3, 12, 40, 300, 1000, 32000};
      t = source.Next(extents[n % 6], n % 5 == 0);
    }
    int16_t c[6];
    for (int i = 0; i < 3; ++i) {
      c[2 * i] = static_cast<int16_t>(t.x[i]);
      c[2 * i + 1] = static_cast<int16_t>(t.y[i]);
    }
    const uint8_t colour = static_cast<uint8_t>(n);
    GuardedScreen walked(n % 4);
    reference::FillTriangle(c[0], c[1], c[2], c[3], c[4], c[5], colour, walked.screen());
    const Image want = Snapshot(walked);
    for (const Filler& f : fillers) {
      GuardedScreen s(n % 4);
      f.fill(c[0], c[1], c[2], c[3], c[4], c[5], colour, s.screen());
      const Image got = Snapshot(s);
      ASSERT_TRUE(got == want) << f.name << ", " << Describe(t) << ": " << FirstDifference(got, want);
      ASSERT_TRUE(s.GuardsIntact()) << f.name << ", " << Describe(t);
    }
  }
}

// ---------------------------------------------------------------------------------
// The span writers

// Both writers, every width a row can have, starting at every offset from a 64-byte
// boundary (so the 4-, 8- and 16-byte stores meet every alignment and every way of
// overlapping), between bytes that differ from their neighbours: exactly the span's
// bytes take the colour.
TEST(SpanStoresTest, EveryWidthAtEveryAlignmentSetsExactlyItsBytes) {
  struct Writer {
    const char* name;
    void (*paint)(uint8_t*, int32_t, const SpanInk&);
  };
  const Writer writers[] = {{"PaintSpan", PaintSpan}, {"PaintSpanAligned", PaintSpanAligned}};
  constexpr int kMargin = 64;
  constexpr int kWidest = 320;
  alignas(64) static uint8_t bytes[kMargin + 64 + kWidest + kMargin];
  alignas(64) static uint8_t want[sizeof bytes];
  // Never 0x00, 0x80 or 0xFF, so that a stray store of the colour always shows.
  for (size_t i = 0; i < sizeof bytes; ++i) want[i] = static_cast<uint8_t>(1 + i % 126);
  const uint8_t colours[] = {0x00, 0x80, 0xFF};
  for (const Writer& w : writers) {
    for (const uint8_t colour : colours) {
      const SpanInk ink = MakeSpanInk(colour);
      for (int offset = 0; offset < 64; ++offset) {
        for (int width = 1; width <= kWidest; ++width) {
          const int start = kMargin + offset;
          std::memcpy(bytes, want, sizeof bytes);
          w.paint(bytes + start, width, ink);
          for (int i = 0; i < static_cast<int>(sizeof bytes); ++i) {
            const uint8_t expected = i >= start && i < start + width ? colour : want[i];
            ASSERT_EQ(bytes[i], expected) << w.name << ", colour " << int{colour} << ", offset "
                                          << offset << ", width " << width << ", byte " << i;
          }
        }
      }
    }
  }
}

// Single-row triangles of every width at every column, in buffers that start at
// every address alignment: the span's bytes take the colour and no other byte
// changes (the span stores overlap, and may reach past neither end).
TEST(SpanStoresTest, EveryWidthAtEveryColumnPaintsExactlyItsBytes) {
  constexpr int kGuard = 64;
  constexpr uint8_t kPaper = 0x5A;
  constexpr uint8_t kInk = 0xC3;
  constexpr int16_t kRow = 100;
  std::vector<uint8_t> bytes(kGuard + 64000 + kGuard + 4, kPaper);
  for (int shift = 0; shift < 4; ++shift) {
    uint8_t* screen = bytes.data() + kGuard + shift;
    uint8_t* row = screen + kRow * 320;
    for (int16_t left = 0; left < 320; ++left) {
      for (int16_t right = left; right < 320; ++right) {
        FillTriangle(left, kRow, right, kRow, left, kRow, kInk, screen);
        for (int x = -320; x < 640; ++x) {
          const uint8_t want = x >= left && x <= right ? kInk : kPaper;
          ASSERT_EQ(row[x], want) << "shift " << shift << ", span " << left << ".." << right
                                  << ", column " << x;
        }
        std::memset(row + left, kPaper, static_cast<size_t>(right - left + 1));
      }
    }
  }
}

// ---------------------------------------------------------------------------------
// TriangleOrientation

TEST(TriangleOrientationTest, Cases) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2, x3, y3;
    int32_t result;
  };
  const Case cases[] = {
      {"clockwise on the screen", 0, 0, 10, 0, 0, 10, 100},
      {"corners 2 and 3 exchanged", 0, 0, 0, 10, 10, 0, -100},
      {"corners on a line", 0, 0, 5, 5, 10, 10, 0},
      {"coinciding corners", 7, -3, 7, -3, 7, -3, 0},
      {"moved away from the origin", 1000, -2000, 1010, -2000, 1000, -1990, 100},
      {"product of 2^32 wraps to 0", 0, 0, 65536, 0, 0, 65536, 0},
      {"46341^2 wraps below 0", 0, 0, 46341, 0, 0, 46341, -2147479015},
      {"differences wrap", INT32_MIN, 0, INT32_MAX, 0, 0, 1, -1},
      {"product of 2^31 wraps to the smallest value", 0, 0, 65536, 0, 0, 32768, INT32_MIN},
      {"final subtraction wraps", 0, 0, 46340, -1, 100000, 46340, -2147471696},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TriangleOrientation(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.result) << c.name;
  }
}

TEST(TriangleOrientationTest, IsTheLow32BitsOfTheExactArea) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int n = 0; n < 100000; ++n) {
    int32_t c[6];
    for (int32_t& v : c) v = n % 2 ? any(rng) : any(rng) % 40000;
    const extended::Int128 exact =
        static_cast<extended::Int128>(static_cast<int64_t>(c[2]) - c[0]) * (static_cast<int64_t>(c[5]) - c[1]) -
        static_cast<extended::Int128>(static_cast<int64_t>(c[3]) - c[1]) * (static_cast<int64_t>(c[4]) - c[0]);
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(exact)));
    ASSERT_EQ(TriangleOrientation(c[0], c[1], c[2], c[3], c[4], c[5]), low);
  }
}

// ---------------------------------------------------------------------------------
// FitsFillTriangle

TEST(FitsFillTriangleTest, Cases) {
  struct Case {
    const char* what;
    int32_t x1, y1, x2, y2, x3, y3;
    bool fits;
  };
  const Case cases[] = {
      {"on screen", 10, 10, 300, 20, 160, 190, true},
      {"16-bit extremes close together", 32767, 100, 32700, 200, 32000, 300, true},
      {"exactly 32767 apart", -16384, 100, 16383, 100, 0, 200, true},
      {"32768 apart", -16384, 100, 16384, 100, 0, 200, false},
      {"x above 16 bits", 32768, 100, 32760, 200, 32750, 300, false},
      {"x below 16 bits", -32769, 100, -32760, 200, -32750, 300, false},
      {"y above 16 bits", 0, 32768, 10, 32760, 20, 32750, false},
      {"y 32768 apart", 0, -16384, 10, 16384, 20, 0, false},
      {"third corner far off", 0, 100, 10, 100, -40000, 200, false},
      {"first and third apart", -20000, 100, 0, 100, 20000, 200, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitsFillTriangle(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.fits) << c.what;
}

// ---------------------------------------------------------------------------------
// FillLargeTriangle

bool SuitsFillTriangle(const Triangle& t) {
  for (int i = 0; i < 3; ++i) {
    if (t.x[i] < -32768 || t.x[i] > 32767 || t.y[i] < -32768 || t.y[i] > 32767) return false;
    const int j = (i + 1) % 3;
    if (std::abs(int64_t{t.x[i]} - t.x[j]) > 32767 || std::abs(int64_t{t.y[i]} - t.y[j]) > 32767) {
      return false;
    }
  }
  return true;
}

Image PaintedLarge(const Triangle& t, int shift = 0) {
  GuardedScreen s(shift);
  FillLargeTriangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], kInk, s.screen());
  EXPECT_TRUE(s.GuardsIntact()) << Describe(t);
  return Snapshot(s);
}

// Whether pixel (x, y) belongs to the triangle's coverage, decided from its three
// edge half-planes in exact arithmetic: some point (X, y) of the closed triangle has
// x - 1/2 <= X < x + 1/2. The triangle must have a non-zero area.
class ExactCoverage {
 public:
  explicit ExactCoverage(const Triangle& t) {
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      const Wide px = t.x[i], py = t.y[i], qx = t.x[j], qy = t.y[j];
      // f(X, Y) = (qx - px)(Y - py) - (qy - py)(X - px), positive toward corner k.
      edge_[i] = {qx - px, qy - py, px, py};
      const Wide side = Value(edge_[i], t.x[k] * Wide{2}, t.y[k]);
      sign_[i] = side > 0 ? 1 : -1;
    }
  }
  bool Covers(int x, int y) const {
    // On row y each edge bounds 2X from one side: a * 2X >= c. [lo, hi] in halves.
    bool hasLo = false, hasHi = false;
    Wide loNum = 0, loDen = 1, hiNum = 0, hiDen = 1;
    for (int i = 0; i < 3; ++i) {
      const Edge& e = edge_[i];
      // sign * ((dx)(y - py) - dy (X - px)) >= 0, X = X2 / 2:
      // -sign*dy * X2 >= -sign * (2 dx (y - py) + 2 dy px)
      const Wide a = -sign_[i] * e.dy;
      const Wide c = -sign_[i] * (2 * e.dx * (y - e.py) + 2 * e.dy * e.px);
      if (a == 0) {
        if (c > 0) return false;
      } else if (a > 0) {  // X2 >= c / a
        if (!hasLo || c * loDen > loNum * a) loNum = c, loDen = a, hasLo = true;
      } else {  // X2 <= c / a = (-c) / (-a)
        if (!hasHi || -c * hiDen < hiNum * -a) hiNum = -c, hiDen = -a, hasHi = true;
      }
    }
    if (hasLo && hasHi && loNum * hiDen > hiNum * loDen) return false;
    // Some X2 in [lo, hi] with 2x - 1 <= X2 < 2x + 1.
    if (hasLo && loNum >= (2 * Wide{x} + 1) * loDen) return false;
    if (hasHi && hiNum < (2 * Wide{x} - 1) * hiDen) return false;
    return true;
  }
  Image Render() const {
    Image image = Blank();
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (Covers(x, y)) image[y * kWidth + x] = kInk;
      }
    }
    return image;
  }

 private:
  using Wide = extended::Int128;
  struct Edge {
    Wide dx, dy, px, py;
  };
  static Wide Value(const Edge& e, Wide x2, Wide y) {
    return 2 * e.dx * (y - e.py) - e.dy * (x2 - 2 * e.px);
  }
  Edge edge_[3];
  int sign_[3];
};

TEST(FillLargeTriangleTest, OrdinaryTrianglesGoToFillTriangleUnchanged) {
  TriangleSource source(6);
  for (int n = 0; n < 3000; ++n) {
    const int32_t extents[] = {10, 300, 32000};
    const Triangle t = source.Next(extents[n % 3], n % 5 == 0);
    const Image want = Painted(t);
    const Image got = PaintedLarge(t);
    ASSERT_TRUE(got == want) << Describe(t) << ": " << FirstDifference(got, want);
  }
  // Differences of exactly 32767 in x and in y, corners at the ends of the range.
  const Triangle edges[] = {{{-32768, -1, -20000}, {0, 100, 199}},
                            {{0, 32767, 100}, {-32618, -1, 149}},
                            {{-100, 32667, 320}, {50, 60, 49}}};
  for (const Triangle& t : edges) {
    const Image want = Painted(t);
    const Image got = PaintedLarge(t);
    EXPECT_TRUE(got == want) << Describe(t) << ": " << FirstDifference(got, want);
  }
}

TEST(FillLargeTriangleTest, KnownCoverageOfFarCorners) {
  const int M = 1000000;
  const std::vector<KnownCase> cases = {
      {"the whole buffer", {{-M, M, 0}, {-M, -M, M}},
       Rows(0, 199, [](int) { return 0; }, [](int) { return 319; })},
      {"below a horizontal edge", {{-M, M, 0}, {120, 120, M}},
       Rows(120, 199, [](int) { return 0; }, [](int) { return 319; })},
      {"right of a vertical edge", {{100, 100, M}, {-M, M, 0}},
       Rows(0, 199, [](int) { return 100; }, [](int) { return 319; })},
      {"left of the diagonal x = y + 50", {{-M + 50, M + 50, -3 * M}, {-M, M, M}},
       Rows(0, 199, [](int) { return 0; }, [](int y) { return y + 50; })},
      // Corners (10, 20) and (30, 180) on the screen, the third two million columns
      // to the right: the first and last rows are one pixel, the rows between run
      // from the edge x = 10 + (y - 20) / 8 to the right side.
      {"a shallow edge to a far corner", {{10, 30, 2 * M}, {20, 180, 100}},
       [] {
         std::vector<Span> s = {{20, 10, 10}, {180, 30, 30}};
         for (int y = 21; y < 180; ++y) s.push_back({y, (y + 64) / 8, 319});
         return s;
       }()},
      {"on one row", {{-M, M, 0}, {50, 50, 50}}, {{50, 0, 319}}},
      {"on the line x = y", {{-M, M, 0}, {-M, M, 0}},
       Rows(0, 199, [](int y) { return y; }, [](int y) { return y; })},
      {"wholly left of the buffer", {{-M, -1, -5}, {-M, M, 0}}, {}},
      {"wholly below the buffer", {{-M, M, 0}, {200, 200, M}}, {}},
      {"corners at the ends of the 32-bit range",
       {{INT32_MIN, INT32_MAX, 0}, {INT32_MIN, INT32_MIN, INT32_MAX}},
       Rows(0, 199, [](int) { return 0; }, [](int) { return 319; })},
  };
  for (const KnownCase& c : cases) {
    for (int shift = 0; shift < 4; ++shift) {
      const Image got = PaintedLarge(c.corners, shift);
      const Image want = FromSpans(c.spans);
      EXPECT_TRUE(got == want) << c.name << ": " << FirstDifference(got, want);
    }
  }
}

// Large triangles of every shape, against their coverage computed independently from
// their edge half-planes.
TEST(FillLargeTriangleTest, VisiblePartIsWhatTheWholeTriangleCovers) {
  std::mt19937 rng(7);
  auto pick = [&](int kind) -> int32_t {
    switch (kind) {
      case 0:
        return std::uniform_int_distribution<int32_t>(-50, 370)(rng);  // near the buffer
      case 1:
        return std::uniform_int_distribution<int32_t>(-100000, 100000)(rng);
      default:
        return std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(rng);
    }
  };
  // One column more than FillTriangle takes.
  const Triangle boundary[] = {{{-100, 32668, 320}, {50, 60, 199}}, {{10, 300, 200}, {-32700, 68, 150}}};
  for (const Triangle& t : boundary) {
    const Image want = ExactCoverage(t).Render();
    const Image got = PaintedLarge(t);
    EXPECT_TRUE(got == want) << Describe(t) << ": " << FirstDifference(got, want);
  }
  int compared = 0;
  while (compared < 600) {
    Triangle t;
    for (int i = 0; i < 3; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
      t.x[i] = pick(kind);
      t.y[i] = kind == 2 ? pick(2) : pick(std::uniform_int_distribution<int>(0, 1)(rng));
    }
    if (SuitsFillTriangle(t)) continue;
    const extended::Int128 area =
        static_cast<extended::Int128>(static_cast<int64_t>(t.x[1]) - t.x[0]) * (static_cast<int64_t>(t.y[2]) - t.y[0]) -
        static_cast<extended::Int128>(static_cast<int64_t>(t.y[1]) - t.y[0]) * (static_cast<int64_t>(t.x[2]) - t.x[0]);
    if (area == 0) continue;
    const Image want = ExactCoverage(t).Render();
    if (std::count(want.begin(), want.end(), kInk) == 0 && compared % 4 != 0) continue;
    const Image got = PaintedLarge(t);
    ASSERT_TRUE(got == want) << Describe(t) << ": " << FirstDifference(got, want);
    ++compared;
  }
}

// Two far-reaching triangles that share an edge cover, together, every pixel that
// their union covers: no gap along the shared edge.
TEST(FillLargeTriangleTest, SharedEdgeLeavesNoGap) {
  std::mt19937 rng(8);
  std::uniform_int_distribution<int32_t> far(40000, 3000000);
  std::uniform_int_distribution<int32_t> nearX(-20, 340);
  std::uniform_int_distribution<int32_t> nearY(-20, 220);
  for (int n = 0; n < 300; ++n) {
    // The shared edge p-q crosses the screen from far left to far right at a random
    // slant; r lies far above and s far below, so that p, r, q, s enclose the screen.
    const int32_t px = -far(rng), py = nearY(rng), qx = far(rng), qy = nearY(rng);
    const Triangle a = {{px, qx, nearX(rng)}, {py, qy, -far(rng)}};
    const Triangle b = {{qx, px, nearX(rng)}, {qy, py, far(rng)}};
    GuardedScreen s;
    FillLargeTriangle(a.x[0], a.y[0], a.x[1], a.y[1], a.x[2], a.y[2], kInk, s.screen());
    FillLargeTriangle(b.x[0], b.y[0], b.x[1], b.y[1], b.x[2], b.y[2], kInk, s.screen());
    ASSERT_TRUE(s.GuardsIntact());
    const Image got = Snapshot(s);
    ASSERT_TRUE(got == Image(kScreenBytes, kInk))
        << Describe(a) << "and " << Describe(b) << ": "
        << FirstDifference(got, Image(kScreenBytes, kInk));
  }
}

TEST(FillLargeTriangleTest, NeverWritesOutsideTheBuffer) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> near(-70000, 70000);
  for (int shift = 0; shift < 4; ++shift) {
    GuardedScreen s(shift);
    for (int n = 0; n < 5000; ++n) {
      int32_t c[6];
      for (int i = 0; i < 6; ++i) c[i] = ((n >> i) & 1) ? any(rng) : near(rng);
      FillLargeTriangle(c[0], c[1], c[2], c[3], c[4], c[5], static_cast<uint8_t>(n), s.screen());
    }
    EXPECT_TRUE(s.GuardsIntact()) << "shift " << shift;
  }
}

}  // namespace
