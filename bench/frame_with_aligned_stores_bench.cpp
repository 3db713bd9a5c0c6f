// The frame and the two stages that fill triangles once more, with the plain filler
// (rows walked one by one, aligned span stores) in FillTriangle's place, so that one
// run of bench/run shows what the fast filler gains on whole frames.
//
// This program defines FillTriangle itself, handing every triangle to
// FillTriangleAlignedStores; the linker then takes nothing from the rasteriser's
// fill_triangle.cpp (which defines nothing else), and the demo's stages call this one.
#pragma GCC diagnostic ignored "-Wunused-function"
#define FRAME_BENCH_ALIGNED_FILLER 1
#include "frame_bench.cpp"

void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t colour, uint8_t* target) {
  FillTriangleAlignedStores(x1, y1, x2, y2, x3, y3, colour, target);
}
