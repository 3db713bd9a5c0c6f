// The rasteriser next to the cost of the bytes it writes, measured in the same run.
//
// Names are <case>/<routine>; each case holds one routine and its limit: memset of
// exactly the row spans that the routine paints, for the triangles (cycling through
// the same triangles, one per iteration), and memcpy of the same destination rows
// from the source, for the scaled copies. FillTriangle has the plain filler with
// aligned span stores, FillTriangleAlignedStores, beside it. The label of each limit
// row says what it writes. Bytes per second count the pixels written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "spans.h"

namespace {

constexpr int kScreenBytes = 320 * 200;

struct Corners {
  int32_t x1, y1, x2, y2, x3, y3;
};

// The spans each triangle of a set paints, triangle by triangle.
std::vector<std::vector<Span>> SpansOf(const std::vector<Corners>& set) {
  std::vector<std::vector<Span>> out;
  for (const Corners& c : set) {
    out.emplace_back();
    AddSpans(out.back(), [&](uint8_t* b) { FillLargeTriangle(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, 1, b); });
  }
  return out;
}

int64_t AverageBytes(const std::vector<std::vector<Span>>& spans) {
  int64_t n = 0;
  for (const auto& s : spans) n += SpanBytes(s);
  return n / static_cast<int64_t>(spans.size());
}

enum class Filler { Fast, AlignedStores, Large };

// Cycles through a fixed set of triangles, one per iteration.
void RunTriangles(benchmark::State& state, const std::vector<Corners>& set, Filler filler) {
  std::vector<uint8_t> screen(kScreenBytes, 0);
  const int64_t pixels = AverageBytes(SpansOf(set));
  size_t i = 0;
  uint8_t colour = 0;
  for (auto _ : state) {
    const Corners& c = set[i];
    const int16_t x1 = static_cast<int16_t>(c.x1), y1 = static_cast<int16_t>(c.y1);
    const int16_t x2 = static_cast<int16_t>(c.x2), y2 = static_cast<int16_t>(c.y2);
    const int16_t x3 = static_cast<int16_t>(c.x3), y3 = static_cast<int16_t>(c.y3);
    switch (filler) {
      case Filler::Fast:
        FillTriangle(x1, y1, x2, y2, x3, y3, ++colour, screen.data());
        break;
      case Filler::AlignedStores:
        FillTriangleAlignedStores(x1, y1, x2, y2, x3, y3, ++colour, screen.data());
        break;
      case Filler::Large:
        FillLargeTriangle(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, ++colour, screen.data());
        break;
    }
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
    if (++i == set.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * pixels);
  state.counters["pixels"] = static_cast<double>(pixels);
}

// memset of the spans of the same triangles, one triangle per iteration.
void RunTriangleMemset(benchmark::State& state, const std::vector<Corners>& set) {
  std::vector<uint8_t> screen(kScreenBytes, 0);
  const std::vector<std::vector<Span>> spans = SpansOf(set);
  const int64_t pixels = AverageBytes(spans);
  size_t i = 0;
  uint8_t colour = 0;
  for (auto _ : state) {
    MemsetSpans(screen.data(), spans[i], ++colour);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
    if (++i == spans.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * pixels);
  state.counters["pixels"] = static_cast<double>(pixels);
  state.SetLabel("memset of the same triangles' row spans, " + std::to_string(pixels) +
                 " bytes a triangle");
}

// Triangles of about 10 pixels, like the faces of the sphere, all over the screen.
std::vector<Corners> SmallSet() {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int32_t> x(0, 314), y(0, 194), d(0, 5);
  std::vector<Corners> set;
  for (int n = 0; n < 1024; ++n) {
    const int32_t cx = x(rng), cy = y(rng);
    set.push_back({cx, cy, cx + 5, cy + d(rng), cx + d(rng), cy + 5});
  }
  return set;
}

// Half the screen.
std::vector<Corners> LargeSet() { return {{0, 0, 319, 0, 0, 199}, {319, 199, 0, 199, 319, 0}}; }

// Corners far outside, the rows above the buffer stepped over: the whole screen.
std::vector<Corners> ClippedSet() {
  return {{-16000, -32000, 16000, -9000, 160, 700}, {-9000, -100, 9000, -20000, 300, 30000}};
}

// Shadow corners a million columns away: exact spans row by row.
std::vector<Corners> FarSet() {
  return {{10, 20, 30, 180, 2000000, 100}, {-1000000, -1000000, 1000000, -1000000, 0, 1000000}};
}

template <std::vector<Corners> (*Set)(), Filler F>
void BM_Fill(benchmark::State& state) { RunTriangles(state, Set(), F); }
template <std::vector<Corners> (*Set)()>
void BM_SetMemset(benchmark::State& state) { RunTriangleMemset(state, Set()); }

BENCHMARK(BM_Fill<SmallSet, Filler::Fast>)->Name("triangle small/FillTriangle");
BENCHMARK(BM_Fill<SmallSet, Filler::AlignedStores>)->Name("triangle small/FillTriangleAlignedStores");
BENCHMARK(BM_SetMemset<SmallSet>)->Name("triangle small/memset");
BENCHMARK(BM_Fill<LargeSet, Filler::Fast>)->Name("triangle half screen/FillTriangle");
BENCHMARK(BM_Fill<LargeSet, Filler::AlignedStores>)->Name("triangle half screen/FillTriangleAlignedStores");
BENCHMARK(BM_SetMemset<LargeSet>)->Name("triangle half screen/memset");
BENCHMARK(BM_Fill<ClippedSet, Filler::Fast>)->Name("triangle clipped/FillTriangle");
BENCHMARK(BM_Fill<ClippedSet, Filler::AlignedStores>)->Name("triangle clipped/FillTriangleAlignedStores");
BENCHMARK(BM_SetMemset<ClippedSet>)->Name("triangle clipped/memset");
BENCHMARK(BM_Fill<FarSet, Filler::Large>)->Name("triangle far corners/FillLargeTriangle");
BENCHMARK(BM_SetMemset<FarSet>)->Name("triangle far corners/memset");

using Rect = std::array<int16_t, 4>;

// The visible part of a destination rectangle: first column, first row, width, height.
std::array<int32_t, 4> Visible(const Rect& r) {
  const int32_t left = std::max<int32_t>(std::min(r[0], r[2]), 0);
  const int32_t right = std::min<int32_t>(std::max(r[0], r[2]), 319);
  const int32_t top = std::max<int32_t>(std::min(r[1], r[3]), 0);
  const int32_t bottom = std::min<int32_t>(std::max(r[1], r[3]), 199);
  return {left, top, right - left + 1, bottom - top + 1};
}

int64_t AveragePixels(const std::vector<Rect>& rects) {
  int64_t pixels = 0;
  for (const Rect& r : rects) {
    const auto v = Visible(r);
    pixels += int64_t{v[2]} * v[3];
  }
  return pixels / static_cast<int64_t>(rects.size());
}

std::vector<uint8_t> BlitSource() {
  std::vector<uint8_t> source(kScreenBytes);
  for (int i = 0; i < kScreenBytes; ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 320);
  return source;
}

void RunBlit(benchmark::State& state, const std::vector<Rect>& rects) {
  const std::vector<uint8_t> source = BlitSource();
  std::vector<uint8_t> screen(kScreenBytes);
  size_t i = 0;
  for (auto _ : state) {
    const Rect& r = rects[i];
    StretchBlit(r[0], r[1], r[2], r[3], source.data(), 320, 200, screen.data());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
    if (++i == rects.size()) i = 0;
  }
  state.SetBytesProcessed(state.iterations() * AveragePixels(rects));
}

// memcpy into the same destination rows, a row of the source each.
void RunBlitMemcpy(benchmark::State& state, const std::vector<Rect>& rects) {
  const std::vector<uint8_t> source = BlitSource();
  std::vector<uint8_t> screen(kScreenBytes);
  size_t i = 0;
  for (auto _ : state) {
    const auto v = Visible(rects[i]);
    for (int32_t y = v[1]; y < v[1] + v[3]; ++y) {
      std::memcpy(screen.data() + y * 320 + v[0], source.data() + y * 320, static_cast<size_t>(v[2]));
    }
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
    if (++i == rects.size()) i = 0;
  }
  const int64_t pixels = AveragePixels(rects);
  state.SetBytesProcessed(state.iterations() * pixels);
  state.SetLabel("memcpy of the same destination rows, " + std::to_string(pixels) +
                 " bytes a copy");
}

// The 100 rectangles of the zoom-in, in turn.
std::vector<Rect> ZoomIn() {
  std::vector<Rect> rects;
  for (int frame = 1; frame <= 100; ++frame) {
    const long double zoom = static_cast<float>(frame / 100.0L);
    auto round = [](long double v) { return static_cast<int16_t>(std::nearbyint(static_cast<double>(v))); };
    rects.push_back({round(160 - 159 * zoom), round(100 - 99 * zoom), round(159 * zoom + 160),
                     round(99 * zoom + 100)});
  }
  return rects;
}

const std::vector<Rect> kOneToOne = {{0, 0, 319, 199}};
const std::vector<Rect> kLastZoom = {{1, 1, 319, 199}};  // a step a little over one pixel
const std::vector<Rect> kMirrored = {{319, 199, 0, 0}};
const std::vector<Rect> kFirstZoom = {{158, 99, 162, 101}};

void BM_BlitOneToOne(benchmark::State& state) { RunBlit(state, kOneToOne); }
void BM_BlitOneToOneMemcpy(benchmark::State& state) { RunBlitMemcpy(state, kOneToOne); }
void BM_BlitLastZoom(benchmark::State& state) { RunBlit(state, kLastZoom); }
void BM_BlitLastZoomMemcpy(benchmark::State& state) { RunBlitMemcpy(state, kLastZoom); }
void BM_BlitMirrored(benchmark::State& state) { RunBlit(state, kMirrored); }
void BM_BlitMirroredMemcpy(benchmark::State& state) { RunBlitMemcpy(state, kMirrored); }
void BM_BlitFirstZoom(benchmark::State& state) { RunBlit(state, kFirstZoom); }
void BM_BlitFirstZoomMemcpy(benchmark::State& state) { RunBlitMemcpy(state, kFirstZoom); }
void BM_BlitZoomIn(benchmark::State& state) { RunBlit(state, ZoomIn()); }
void BM_BlitZoomInMemcpy(benchmark::State& state) { RunBlitMemcpy(state, ZoomIn()); }

BENCHMARK(BM_BlitOneToOne)->Name("blit one to one/StretchBlit");
BENCHMARK(BM_BlitOneToOneMemcpy)->Name("blit one to one/memcpy");
BENCHMARK(BM_BlitLastZoom)->Name("blit frame 100/StretchBlit");
BENCHMARK(BM_BlitLastZoomMemcpy)->Name("blit frame 100/memcpy");
BENCHMARK(BM_BlitMirrored)->Name("blit mirrored/StretchBlit");
BENCHMARK(BM_BlitMirroredMemcpy)->Name("blit mirrored/memcpy");
BENCHMARK(BM_BlitFirstZoom)->Name("blit frame 1/StretchBlit");
BENCHMARK(BM_BlitFirstZoomMemcpy)->Name("blit frame 1/memcpy");
BENCHMARK(BM_BlitZoomIn)->Name("blit zoom-in 1..100/StretchBlit");
BENCHMARK(BM_BlitZoomInMemcpy)->Name("blit zoom-in 1..100/memcpy");

}  // namespace

BENCHMARK_MAIN();
