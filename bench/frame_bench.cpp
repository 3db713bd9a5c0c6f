// One frame and each of its stages, each next to the cost of the bytes it stores.
//
// Names are <group>/<routine>; each group holds one routine and its limit, measured in
// the same program:
//   frame/DrawFrame                a frame's motion, pose and drawing
//   motion/MoveScene+PoseSphere    the scene motion and the pose; stores no pixels
//   clear/ClearFrame               the backdrop
//   marker/DrawLightMarker         the light's cross
//   shadows/DrawShadows, dots/DrawFloorDots, faces/DrawFaces
//   present/CopyBlock              the presentation of every frame after the 100th
//   fill/FillBlock ...             FillBlock with a pattern of four unequal bytes
// The limit of a drawing stage is memset of exactly the bytes it stores, span by span
// (the shadows and faces row by row, the dots and the marker one byte each, counted
// again where they overlap), for the same frames; that of CopyBlock is memcpy of the
// 64000 bytes. The label of each limit row says what it writes.
//
// Everything runs on the poses of 256 frames spread over the run, in turn (each pose
// restored before its call, a copy of a few hundred bytes), so that each stage sees
// the mix of shadows, dots and faces that whole runs show. Rows with the counter
// "stage" are the parts of a frame that bench/run sets side by side.
//
// Compiled with FRAME_BENCH_ALIGNED_FILLER (by frame_with_aligned_stores_bench.cpp), it
// measures only the frame and the two stages that fill triangles, named
// "<routine> (aligned-store filler)", for a program whose FillTriangle is the plain one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "raster/raster.h"
#include "spans.h"
#include "support/support.h"

namespace {

constexpr int kBytes = 64000;
constexpr int kPoses = 256;

// The main program's start-up as far as drawing needs it.
void SetUpScene() {
  static bool done = false;
  if (done) return;
  done = true;
  ResetMachineForTest();
  VirtualScreen = static_cast<uint8_t*>(GetMem(kBytes));
  BuildModel();
  std::memcpy(&ModelPoints[1], &Points[1], sizeof(Point3) * maxpoints);
  FrameCount = 0;
}

// The scene state that the drawing stages read.
struct Pose {
  int32_t frame;
  Point3 points[maxpoints + 1];
  float floor_y;
  Point3 light_pos, object_pos, light_vec;
};

void Restore(const Pose& p) {
  FrameCount = p.frame;
  std::memcpy(Points, p.points, sizeof Points);
  FloorY = p.floor_y;
  LightPos = p.light_pos;
  ObjectPos = p.object_pos;
  LightVec = p.light_vec;
}

// The bytes each stage stores in one pose, worked out from the description of the
// stage with the demo's own projections (not by running the stage).
struct Writes {
  std::vector<Span> marker, shadows, dots, faces;
};

Writes WritesOf(const Pose& p) {
  Restore(p);
  Writes w;
  // The cross: up to five pixels in each arm, the centre twice.
  const int32_t sx = static_cast<int16_t>(ProjectX(LightPos.x, LightPos.z));
  const int32_t sy = static_cast<int16_t>(ProjectY(LightPos.y, LightPos.z));
  auto pixel = [&](int32_t x, int32_t y) {
    if (x >= 0 && x <= 319 && y >= 0 && y <= 199) {
      w.marker.push_back({static_cast<uint16_t>(y * 320 + x), 1});
    }
  };
  for (int32_t x = sx - 2; x <= sx + 2; ++x) pixel(x, sy);
  for (int32_t y = sy - 2; y <= sy + 2; ++y) pixel(sx, y);
  // Every shadow triangle, at its exact corners.
  for (int i = 1; i <= numsides; ++i) {
    int32_t x[3], y[3];
    for (int j = 0; j < 3; ++j) {
      float X, Z;
      ShadowPoint(Points[TRI[i][j + 1]], X, Z);
      x[j] = ProjectX(X, Z);
      y[j] = ProjectY(FloorY, Z);
    }
    AddSpans(w.shadows, [&](uint8_t* b) { FillLargeTriangle(x[0], y[0], x[1], y[1], x[2], y[2], 64, b); });
  }
  // The dots that fall on the screen.
  const float ceiling = static_cast<float>(Extended(FloorY) + 5);
  for (int i = -15; i <= 15; ++i) {
    for (int j = 1; j <= 31; ++j) {
      const int32_t column = ProjectX(static_cast<float>(i), static_cast<float>(j));
      const int32_t floor_row = ProjectY(FloorY, static_cast<float>(j));
      const int32_t ceiling_row = ProjectY(ceiling, static_cast<float>(j));
      if (column < 0 || column > 319) continue;
      if (floor_row <= 199) w.dots.push_back({static_cast<uint16_t>(floor_row * 320 + column), 1});
      if (ceiling_row >= 0) w.dots.push_back({static_cast<uint16_t>(ceiling_row * 320 + column), 1});
    }
  }
  // The faces turned toward the viewer.
  for (int i = 1; i <= numsides; ++i) {
    int16_t x[3], y[3];
    for (int j = 0; j < 3; ++j) {
      const Point3& q = Points[TRI[i][j + 1]];
      x[j] = static_cast<int16_t>(ProjectX(q.x, q.z));
      y[j] = static_cast<int16_t>(ProjectY(q.y, q.z));
    }
    if (TriangleOrientation(x[0], y[0], x[1], y[1], x[2], y[2]) < 0) continue;
    AddSpans(w.faces, [&](uint8_t* b) { FillTriangle(x[0], y[0], x[1], y[1], x[2], y[2], 1, b); });
  }
  return w;
}

struct Poses {
  std::vector<Pose> poses;
  std::vector<Writes> writes;
};

const Poses& ThePoses() {
  static const Poses all = [] {
    SetUpScene();
    Poses out;
    for (int i = 0; i < kPoses; ++i) {
      Pose p{};
      p.frame = i * 37;  // spread over about 9500 frames
      MoveScene(p.frame);
      PoseSphere(p.frame);
      std::memcpy(p.points, Points, sizeof Points);
      p.floor_y = FloorY;
      p.light_pos = LightPos;
      p.object_pos = ObjectPos;
      p.light_vec = LightVec;
      out.poses.push_back(p);
    }
    for (const Pose& p : out.poses) out.writes.push_back(WritesOf(p));
    return out;
  }();
  return all;
}

#ifndef FRAME_BENCH_ALIGNED_FILLER
void Stage(benchmark::State& state) { state.counters["stage"] = 1; }
#else
void Stage(benchmark::State&) {}
#endif

// Bytes per second count the bytes stored, on average over the poses.
void StoredBytes(benchmark::State& state, int64_t total_over_poses) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total_over_poses / kPoses);
}

template <std::vector<Span> Writes::*... Kinds>
int64_t BytesOf() {
  int64_t n = 0;
  for (const Writes& w : ThePoses().writes) n += (SpanBytes(w.*Kinds) + ... + 0);
  return n;
}

void BM_DrawFrame(benchmark::State& state) {
  const Poses& all = ThePoses();
  size_t i = 0;
  for (auto _ : state) {
    FrameCount = all.poses[i].frame;
    DrawFrame();
    i = (i + 1) % all.poses.size();
    benchmark::DoNotOptimize(VirtualScreen);
    benchmark::ClobberMemory();
  }
  StoredBytes(state, kPoses * int64_t{kBytes} +
                         BytesOf<&Writes::marker, &Writes::shadows, &Writes::dots, &Writes::faces>());
}

// What DrawFrame stores, in its order: the two halves of the backdrop, then each
// stage's spans.
void BM_FrameMemset(benchmark::State& state) {
  const Poses& all = ThePoses();
  uint8_t* screen = VirtualScreen;
  size_t i = 0;
  for (auto _ : state) {
    const Writes& w = all.writes[i];
    std::memset(screen, 0, 32000);
    std::memset(screen + 32000, 128, 32000);
    MemsetSpans(screen, w.marker, 255);
    MemsetSpans(screen, w.shadows, 64);
    MemsetSpans(screen, w.dots, 200);
    MemsetSpans(screen, w.faces, 100);
    i = (i + 1) % all.poses.size();
    benchmark::DoNotOptimize(screen);
    benchmark::ClobberMemory();
  }
  const int64_t bytes = kPoses * int64_t{kBytes} +
                        BytesOf<&Writes::marker, &Writes::shadows, &Writes::dots, &Writes::faces>();
  StoredBytes(state, bytes);
  state.SetLabel("memset of the 64000 bytes of the backdrop and of every span the stages store, " +
                 std::to_string(bytes / kPoses) + " bytes a frame");
}

void BM_Motion(benchmark::State& state) {
  const Poses& all = ThePoses();
  size_t i = 0;
  for (auto _ : state) {
    MoveScene(all.poses[i].frame);
    PoseSphere(all.poses[i].frame);
    i = (i + 1) % all.poses.size();
    benchmark::ClobberMemory();
  }
  Stage(state);
}

void BM_ClearFrame(benchmark::State& state) {
  SetUpScene();
  for (auto _ : state) {
    ClearFrame();
    benchmark::DoNotOptimize(VirtualScreen);
    benchmark::ClobberMemory();
  }
  StoredBytes(state, kPoses * int64_t{kBytes});
  Stage(state);
}

void BM_ClearMemset(benchmark::State& state) {
  SetUpScene();
  for (auto _ : state) {
    std::memset(VirtualScreen, 0, 32000);
    std::memset(VirtualScreen + 32000, 128, 32000);
    benchmark::DoNotOptimize(VirtualScreen);
    benchmark::ClobberMemory();
  }
  StoredBytes(state, kPoses * int64_t{kBytes});
  state.SetLabel("memset of the two halves, 2 x 32000 bytes");
}

template <void (*Routine)()>
void BM_Stage(benchmark::State& state) {
  const Poses& all = ThePoses();
  ClearFrame();
  size_t i = 0;
  for (auto _ : state) {
    Restore(all.poses[i]);
    Routine();
    i = (i + 1) % all.poses.size();
    benchmark::DoNotOptimize(VirtualScreen);
    benchmark::ClobberMemory();
  }
  Stage(state);
}

void BM_DrawLightMarker(benchmark::State& state) {
  BM_Stage<DrawLightMarker>(state);
  StoredBytes(state, BytesOf<&Writes::marker>());
}
void BM_DrawShadows(benchmark::State& state) {
  BM_Stage<DrawShadows>(state);
  StoredBytes(state, BytesOf<&Writes::shadows>());
}
void BM_DrawFloorDots(benchmark::State& state) {
  BM_Stage<DrawFloorDots>(state);
  StoredBytes(state, BytesOf<&Writes::dots>());
}
void BM_DrawFaces(benchmark::State& state) {
  BM_Stage<DrawFaces>(state);
  StoredBytes(state, BytesOf<&Writes::faces>());
}

// memset of one kind of each pose's stores, the poses in turn like the stage's.
template <std::vector<Span> Writes::*Kind>
void BM_StoresMemset(benchmark::State& state, const char* what) {
  const Poses& all = ThePoses();
  ClearFrame();
  size_t i = 0;
  for (auto _ : state) {
    MemsetSpans(VirtualScreen, all.writes[i].*Kind, 64);
    i = (i + 1) % all.poses.size();
    benchmark::DoNotOptimize(VirtualScreen);
    benchmark::ClobberMemory();
  }
  const int64_t bytes = BytesOf<Kind>();
  StoredBytes(state, bytes);
  size_t spans = 0;
  for (const Writes& w : all.writes) spans += (w.*Kind).size();
  state.SetLabel(std::string("memset of ") + what + ", " + std::to_string(bytes / kPoses) +
                 " bytes in " + std::to_string(spans / kPoses) + " runs a frame");
}

void BM_MarkerMemset(benchmark::State& state) {
  BM_StoresMemset<&Writes::marker>(state, "the marker's pixels, a byte each");
}
void BM_ShadowsMemset(benchmark::State& state) {
  BM_StoresMemset<&Writes::shadows>(state, "the 70 shadow triangles' row spans");
}
void BM_DotsMemset(benchmark::State& state) {
  BM_StoresMemset<&Writes::dots>(state, "the visible dots, a byte each");
}
void BM_FacesMemset(benchmark::State& state) {
  BM_StoresMemset<&Writes::faces>(state, "the visible faces' row spans");
}

void BM_CopyBlock(benchmark::State& state) {
  std::vector<uint8_t> source(kBytes, 7), destination(kBytes);
  for (auto _ : state) {
    CopyBlock(source.data(), destination.data(), kBytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
  Stage(state);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> source(kBytes, 7), destination(kBytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), kBytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
  state.SetLabel("memcpy of the 64000 bytes");
}

void BM_FillBlock(benchmark::State& state, uint32_t pattern, uint32_t change) {
  std::vector<uint8_t> buffer(kBytes);
  for (auto _ : state) {
    FillBlock(buffer.data(), kBytes, pattern);
    pattern ^= change;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_Memset(benchmark::State& state) {
  std::vector<uint8_t> buffer(kBytes);
  int value = 0x80;
  for (auto _ : state) {
    std::memset(buffer.data(), value, kBytes);
    value ^= 1;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
  state.SetLabel("memset of the 64000 bytes");
}

#ifndef FRAME_BENCH_ALIGNED_FILLER
BENCHMARK(BM_DrawFrame)->Name("frame/DrawFrame");
BENCHMARK(BM_FrameMemset)->Name("frame/memset");
BENCHMARK(BM_Motion)->Name("motion/MoveScene+PoseSphere");
BENCHMARK(BM_ClearFrame)->Name("clear/ClearFrame");
BENCHMARK(BM_ClearMemset)->Name("clear/memset");
BENCHMARK(BM_DrawLightMarker)->Name("marker/DrawLightMarker");
BENCHMARK(BM_MarkerMemset)->Name("marker/memset");
BENCHMARK(BM_DrawShadows)->Name("shadows/DrawShadows");
BENCHMARK(BM_ShadowsMemset)->Name("shadows/memset");
BENCHMARK(BM_DrawFloorDots)->Name("dots/DrawFloorDots");
BENCHMARK(BM_DotsMemset)->Name("dots/memset");
BENCHMARK(BM_DrawFaces)->Name("faces/DrawFaces");
BENCHMARK(BM_FacesMemset)->Name("faces/memset");
BENCHMARK(BM_CopyBlock)->Name("present/CopyBlock");
BENCHMARK(BM_Memcpy)->Name("present/memcpy");
// Patterns of four equal bytes (the backdrop's) and of four different bytes.
BENCHMARK_CAPTURE(BM_FillBlock, equal, 0x80808080u, 0x01010101u)->Name("fill/FillBlock equal bytes");
BENCHMARK_CAPTURE(BM_FillBlock, mixed, 0x44332211u, 0x01010101u)->Name("fill/FillBlock unequal bytes");
BENCHMARK(BM_Memset)->Name("fill/memset");
#else
BENCHMARK(BM_DrawFrame)->Name("frame/DrawFrame (aligned-store filler)");
BENCHMARK(BM_DrawShadows)->Name("shadows/DrawShadows (aligned-store filler)");
BENCHMARK(BM_DrawFaces)->Name("faces/DrawFaces (aligned-store filler)");
#endif

}  // namespace

BENCHMARK_MAIN();
