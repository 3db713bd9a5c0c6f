// The frame and the two stages that fill triangles once more, with the plain filler
// (rows walked one by one, aligned span stores) in FillTriangle's place, so that one
// run of bench/run shows what the fast filler gains on whole frames.
//
// This program defines FillTriangle and FillTrianglesInOneColour itself, handing every
// triangle to FillTriangleAlignedStores; the linker then takes neither from the
// rasteriser's library (whose fill_triangle.cpp defines nothing else), and the demo's
// stages call these.
#pragma GCC diagnostic ignored "-Wunused-function"
#define FRAME_BENCH_ALIGNED_FILLER 1
#include "frame_bench.cpp"

void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t colour, uint8_t* target) {
  FillTriangleAlignedStores(x1, y1, x2, y2, x3, y3, colour, target);
}

void FillTrianglesInOneColour(const TriangleCorners* triangles, int32_t count, uint8_t colour,
                              uint8_t* target) {
  for (int32_t i = 0; i < count; ++i) {
    const TriangleCorners& t = triangles[i];
    FillTriangleAlignedStores(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3, colour, target);
  }
}
