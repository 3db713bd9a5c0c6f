// The rasteriser against the limits of its memory traffic, measured in the same run:
// memset of a whole frame for the triangle filler, memcpy of a whole frame for the
// scaled copy. Bytes per second count the pixels written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "raster/raster.h"

namespace {

constexpr int kScreenBytes = 320 * 200;

struct Corners {
  int32_t x1, y1, x2, y2, x3, y3;
};

// Pixels a triangle paints, counted on a cleared buffer.
int64_t Coverage(const Corners& c) {
  std::vector<uint8_t> screen(kScreenBytes, 0);
  FillLargeTriangle(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, 1, screen.data());
  return std::count(screen.begin(), screen.end(), 1);
}

void BM_Memset(benchmark::State& state) {
  std::vector<uint8_t> screen(kScreenBytes);
  uint8_t colour = 0;
  for (auto _ : state) {
    std::memset(screen.data(), ++colour, kScreenBytes);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_Memset);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> source(kScreenBytes, 7), screen(kScreenBytes);
  for (auto _ : state) {
    std::memcpy(screen.data(), source.data(), kScreenBytes);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenBytes);
}
BENCHMARK(BM_Memcpy);

// Cycles through a fixed set of triangles, one per iteration.
void RunTriangles(benchmark::State& state, const std::vector<Corners>& set, bool large) {
  std::vector<uint8_t> screen(kScreenBytes, 0);
  int64_t pixels = 0;
  for (const Corners& c : set) pixels += Coverage(c);
  size_t i = 0;
  uint8_t colour = 0;
  for (auto _ : state) {
    const Corners& c = set[i];
    if (large) {
      FillLargeTriangle(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, ++colour, screen.data());
    } else {
      FillTriangle(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1),
                   static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2),
                   static_cast<int16_t>(c.x3), static_cast<int16_t>(c.y3), ++colour,
                   screen.data());
    }
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
    if (++i == set.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * pixels / static_cast<int64_t>(set.size()));
  state.counters["pixels"] = static_cast<double>(pixels) / static_cast<double>(set.size());
}

// Triangles of about 10 pixels, like the faces of the sphere, all over the screen.
void BM_FillTriangleSmall(benchmark::State& state) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int32_t> x(0, 314), y(0, 194), d(0, 5);
  std::vector<Corners> set;
  for (int n = 0; n < 1024; ++n) {
    const int32_t cx = x(rng), cy = y(rng);
    set.push_back({cx, cy, cx + 5, cy + d(rng), cx + d(rng), cy + 5});
  }
  RunTriangles(state, set, false);
}
BENCHMARK(BM_FillTriangleSmall);

// Half the screen.
void BM_FillTriangleLarge(benchmark::State& state) {
  RunTriangles(state, {{0, 0, 319, 0, 0, 199}, {319, 199, 0, 199, 319, 0}}, false);
}
BENCHMARK(BM_FillTriangleLarge);

// Corners far outside, the rows above the buffer stepped over: the whole screen.
void BM_FillTriangleClipped(benchmark::State& state) {
  RunTriangles(state, {{-16000, -32000, 16000, -9000, 160, 700}, {-9000, -100, 9000, -20000, 300, 30000}},
               false);
}
BENCHMARK(BM_FillTriangleClipped);

// Shadow corners a million columns away: exact spans row by row.
void BM_FillLargeTriangleFar(benchmark::State& state) {
  RunTriangles(state, {{10, 20, 30, 180, 2000000, 100}, {-1000000, -1000000, 1000000, -1000000, 0, 1000000}},
               true);
}
BENCHMARK(BM_FillLargeTriangleFar);

void RunBlit(benchmark::State& state, const std::vector<std::array<int16_t, 4>>& rects) {
  std::vector<uint8_t> source(kScreenBytes), screen(kScreenBytes);
  for (int i = 0; i < kScreenBytes; ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 320);
  int64_t pixels = 0;
  for (const auto& r : rects) {
    const int64_t w = std::min<int64_t>(std::max(r[0], r[2]), 319) - std::max<int64_t>(std::min(r[0], r[2]), 0) + 1;
    const int64_t h = std::min<int64_t>(std::max(r[1], r[3]), 199) - std::max<int64_t>(std::min(r[1], r[3]), 0) + 1;
    pixels += w * h;
  }
  size_t i = 0;
  for (auto _ : state) {
    const auto& r = rects[i];
    StretchBlit(r[0], r[1], r[2], r[3], source.data(), 320, 200, screen.data());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
    if (++i == rects.size()) i = 0;
  }
  state.SetBytesProcessed(state.iterations() * pixels / static_cast<int64_t>(rects.size()));
}

void BM_StretchBlitOneToOne(benchmark::State& state) { RunBlit(state, {{0, 0, 319, 199}}); }
BENCHMARK(BM_StretchBlitOneToOne);

// The last zoom frame: a step a little over one pixel.
void BM_StretchBlitFullFrameScaled(benchmark::State& state) { RunBlit(state, {{1, 1, 319, 199}}); }
BENCHMARK(BM_StretchBlitFullFrameScaled);

void BM_StretchBlitFullFrameMirrored(benchmark::State& state) { RunBlit(state, {{319, 199, 0, 0}}); }
BENCHMARK(BM_StretchBlitFullFrameMirrored);

void BM_StretchBlitFirstZoom(benchmark::State& state) { RunBlit(state, {{158, 99, 162, 101}}); }
BENCHMARK(BM_StretchBlitFirstZoom);

// The 100 rectangles of the zoom-in, in turn.
void BM_StretchBlitZoomIn(benchmark::State& state) {
  std::vector<std::array<int16_t, 4>> rects;
  for (int frame = 1; frame <= 100; ++frame) {
    const long double zoom = static_cast<float>(frame / 100.0L);
    auto round = [](long double v) { return static_cast<int16_t>(std::nearbyint(static_cast<double>(v))); };
    rects.push_back({round(160 - 159 * zoom), round(100 - 99 * zoom), round(159 * zoom + 160),
                     round(99 * zoom + 100)});
  }
  RunBlit(state, rects);
}
BENCHMARK(BM_StretchBlitZoomIn);

}  // namespace

BENCHMARK_MAIN();
