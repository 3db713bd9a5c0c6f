// FillTriangle next to two libraries filling the same triangles into a 320x200
// buffer, and next to memset of the same spans (the cost of the stores alone).
//
// Each case is a fixed set of triangles; one iteration fills the whole set.
//   small    70 triangles of 8 to 16 pixels a side, like the sphere's faces
//   large    6 triangles spanning most of the screen, like near shadows
//   clipped  6 triangles with corners far outside the screen on every side
// FillTriangleAlignedStores, the plain filler with aligned span stores, is measured
// beside FillTriangle. Names are <case>/<routine>; "memset" is the limit of its case and "peer:" marks a
// library doing the same job. The peers rasterise by their own rules (pixel centres,
// antialiasing), so their pixels differ a little; the "pixels" counter says how
// many bytes each one covered.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raster/raster.h"

#if UMBRALUX_HAVE_SDL
#include <SDL.h>
#endif
#if UMBRALUX_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

struct Triangle {
  int16_t x[3], y[3];
  uint8_t colour;
};
struct Span {
  int offset, count;
};
struct Case {
  std::string name;
  std::vector<Triangle> triangles;
  std::vector<Span> spans;  // what FillTriangle paints, triangle by triangle
  int pixels = 0;
};

std::vector<Triangle> SmallTriangles() {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> cx(20, kW - 21), cy(20, kH - 21), side(8, 16), turn(0, 359);
  std::vector<Triangle> out;
  for (int i = 0; i < 70; ++i) {
    const int x = cx(random), y = cy(random), s = side(random);
    const double a = turn(random) * 3.14159265358979 / 180;
    Triangle t{};
    for (int k = 0; k < 3; ++k) {
      const double b = a + k * 2.0943951;  // 120 degrees apart
      t.x[k] = static_cast<int16_t>(x + s * 0.58 * std::cos(b));
      t.y[k] = static_cast<int16_t>(y + s * 0.58 * std::sin(b));
    }
    t.colour = static_cast<uint8_t>(1 + i);
    out.push_back(t);
  }
  return out;
}

std::vector<Triangle> LargeTriangles() {
  return {
      {{0, 319, 160}, {0, 10, 199}, 11},   {{10, 300, 20}, {190, 180, 5}, 22},
      {{319, 0, 319}, {0, 100, 199}, 33},  {{5, 315, 160}, {100, 100, 0}, 44},
      {{160, 0, 319}, {199, 150, 180}, 55}, {{40, 280, 280}, {20, 20, 190}, 66},
  };
}

std::vector<Triangle> ClippedTriangles() {
  return {
      {{-3000, 3000, 160}, {-50, -40, 250}, 11},   {{-200, 500, 100}, {-2000, 150, 2200}, 22},
      {{-1500, 800, -900}, {-1200, 120, 1900}, 33}, {{2800, -500, 300}, {-700, 90, 3000}, 44},
      {{-4000, 4000, 150}, {300, 260, -30000}, 55},  {{160, -20000, 20000}, {60, 1000, 1200}, 66},
  };
}

// The spans FillTriangle paints for each triangle on its own.
Case MakeCase(std::string name, std::vector<Triangle> triangles) {
  Case c{std::move(name), std::move(triangles), {}, 0};
  std::vector<uint8_t> buffer(kW * kH);
  for (const Triangle& t : c.triangles) {
    std::memset(buffer.data(), 0, buffer.size());
    FillTriangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], 1, buffer.data());
    for (int y = 0; y < kH; ++y) {
      const uint8_t* row = buffer.data() + y * kW;
      int x = 0;
      while (x < kW && row[x] == 0) ++x;
      if (x == kW) continue;
      int right = kW - 1;
      while (row[right] == 0) --right;
      c.spans.push_back({y * kW + x, right - x + 1});
      c.pixels += right - x + 1;
    }
  }
  return c;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      MakeCase("small", SmallTriangles()),
      MakeCase("large", LargeTriangles()),
      MakeCase("clipped", ClippedTriangles()),
  };
  return cases;
}

int Covered(const uint8_t* buffer, int bytes_per_pixel) {
  int n = 0;
  for (int i = 0; i < kW * kH; ++i) {
    bool any = false;
    for (int b = 0; b < bytes_per_pixel; ++b) any |= buffer[i * bytes_per_pixel + b] != 0;
    n += any;
  }
  return n;
}

void Finish(benchmark::State& state, int pixels_per_iteration, int covered) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pixels_per_iteration);
  state.counters["pixels"] = covered;
}

using Filler = void (*)(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, uint8_t, uint8_t*);

void BM_Fill(benchmark::State& state, const Case* c, Filler fill) {
  std::vector<uint8_t> buffer(kW * kH, 0);
  for (auto _ : state) {
    for (const Triangle& t : c->triangles) {
      fill(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.colour, buffer.data());
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  std::vector<uint8_t> once(kW * kH, 0);
  for (const Triangle& t : c->triangles) {
    FillTriangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.colour, once.data());
  }
  Finish(state, c->pixels, Covered(once.data(), 1));
}

void BM_Memset(benchmark::State& state, const Case* c) {
  std::vector<uint8_t> buffer(kW * kH, 0);
  uint8_t colour = 1;
  for (auto _ : state) {
    for (const Span& s : c->spans) std::memset(buffer.data() + s.offset, colour, s.count);
    ++colour;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  Finish(state, c->pixels, Covered(buffer.data(), 1));
  state.SetLabel("memset of the same triangles' row spans, " + std::to_string(c->pixels) +
                 " bytes in " + std::to_string(c->spans.size()) + " runs a set");
}

#if UMBRALUX_HAVE_SDL
// SDL's software renderer drawing into a surface of 8-bit palette indices, all
// triangles of the case in one SDL_RenderGeometry call.
void BM_SdlGeometry(benchmark::State& state, const Case* c) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 8, SDL_PIXELFORMAT_INDEX8);
  if (surface == nullptr) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  // A grey ramp, so that the vertex colour (i, i, i) maps to index i.
  SDL_Color grey[256];
  for (int i = 0; i < 256; ++i) grey[i] = {static_cast<Uint8>(i), static_cast<Uint8>(i), static_cast<Uint8>(i), 255};
  SDL_SetPaletteColors(surface->format->palette, grey, 0, 256);
  SDL_FillRect(surface, nullptr, 0);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  if (renderer == nullptr) {
    state.SkipWithError(SDL_GetError());
    SDL_FreeSurface(surface);
    return;
  }
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  std::vector<SDL_Vertex> vertices;
  for (const Triangle& t : c->triangles) {
    for (int k = 0; k < 3; ++k) {
      SDL_Vertex v{};
      v.position = {static_cast<float>(t.x[k]), static_cast<float>(t.y[k])};
      v.color = {t.colour, t.colour, t.colour, 255};
      vertices.push_back(v);
    }
  }
  const int count = static_cast<int>(vertices.size());
  for (auto _ : state) {
    SDL_RenderGeometry(renderer, nullptr, vertices.data(), count, nullptr, 0);
    SDL_RenderFlush(renderer);
    benchmark::DoNotOptimize(surface->pixels);
    benchmark::ClobberMemory();
  }
  Finish(state, c->pixels, Covered(static_cast<const uint8_t*>(surface->pixels), 1));
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}
#endif

#if UMBRALUX_HAVE_PIXMAN
// pixman adding the triangles' coverage into an 8-bit alpha image, one call per set.
void BM_PixmanAddTriangles(benchmark::State& state, const Case* c) {
  std::vector<uint32_t> bits(kW * kH / 4, 0);  // 320 is a multiple of 4: rows stay aligned
  pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, kW, kH, bits.data(), kW);
  if (image == nullptr) {
    state.SkipWithError("pixman_image_create_bits failed");
    return;
  }
  std::vector<pixman_triangle_t> triangles;
  for (const Triangle& t : c->triangles) {
    pixman_triangle_t p{};
    p.p1 = {pixman_int_to_fixed(t.x[0]), pixman_int_to_fixed(t.y[0])};
    p.p2 = {pixman_int_to_fixed(t.x[1]), pixman_int_to_fixed(t.y[1])};
    p.p3 = {pixman_int_to_fixed(t.x[2]), pixman_int_to_fixed(t.y[2])};
    triangles.push_back(p);
  }
  const int count = static_cast<int>(triangles.size());
  for (auto _ : state) {
    pixman_add_triangles(image, 0, 0, count, triangles.data());
    benchmark::DoNotOptimize(bits.data());
    benchmark::ClobberMemory();
  }
  Finish(state, c->pixels, Covered(reinterpret_cast<const uint8_t*>(bits.data()), 1));
  pixman_image_unref(image);
}
#endif

void Register() {
  for (const Case& c : Cases()) {
    benchmark::RegisterBenchmark((c.name + "/FillTriangle").c_str(), BM_Fill, &c, FillTriangle);
    benchmark::RegisterBenchmark((c.name + "/FillTriangleAlignedStores").c_str(), BM_Fill, &c,
                                 FillTriangleAlignedStores);
    benchmark::RegisterBenchmark((c.name + "/memset").c_str(), BM_Memset, &c);
#if UMBRALUX_HAVE_SDL
    benchmark::RegisterBenchmark((c.name + "/peer:SDL_RenderGeometry 8-bit").c_str(), BM_SdlGeometry, &c);
#endif
#if UMBRALUX_HAVE_PIXMAN
    benchmark::RegisterBenchmark((c.name + "/peer:pixman_add_triangles a8").c_str(), BM_PixmanAddTriangles, &c);
#endif
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
