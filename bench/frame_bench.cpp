// One frame's drawing and its stages, next to memset and memcpy of the 64000 bytes
// of a frame.
//
// Names are <group>/<routine>: in "fill64000" the routines that paint the frame and
// their limit memset, in "copy64000" CopyBlock and its limit memcpy. DrawFrame runs
// the frames 0, 1, 2, ... in turn (the motion included). The stages are measured on
// the poses of 256 frames spread over the run (each pose restored before its call,
// a copy of a few hundred bytes), so that each sees the mix of shadows, dots and
// faces that whole runs show.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "demo/demo.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/support.h"

namespace {

constexpr int kBytes = 64000;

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

const std::vector<Pose>& Poses() {
  static const std::vector<Pose> poses = [] {
    SetUpScene();
    std::vector<Pose> out;
    for (int i = 0; i < 256; ++i) {
      Pose p{};
      p.frame = i * 37;  // spread over about 9500 frames
      MoveScene(p.frame);
      PoseSphere(p.frame);
      std::memcpy(p.points, Points, sizeof Points);
      p.floor_y = FloorY;
      p.light_pos = LightPos;
      p.object_pos = ObjectPos;
      p.light_vec = LightVec;
      out.push_back(p);
    }
    return out;
  }();
  return poses;
}

void Restore(const Pose& p) {
  FrameCount = p.frame;
  std::memcpy(Points, p.points, sizeof Points);
  FloorY = p.floor_y;
  LightPos = p.light_pos;
  ObjectPos = p.object_pos;
  LightVec = p.light_vec;
}

void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_DrawFrame(benchmark::State& state) {
  SetUpScene();
  int32_t frame = 0;
  for (auto _ : state) {
    FrameCount = frame;
    DrawFrame();
    frame = (frame + 1) % 100000;
    benchmark::DoNotOptimize(VirtualScreen);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

template <void (*Stage)()>
void BM_Stage(benchmark::State& state) {
  const std::vector<Pose>& poses = Poses();
  ClearFrame();
  size_t i = 0;
  for (auto _ : state) {
    Restore(poses[i]);
    Stage();
    i = (i + 1) % poses.size();
    benchmark::DoNotOptimize(VirtualScreen);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_FillBlock(benchmark::State& state) {
  std::vector<uint8_t> buffer(kBytes);
  uint32_t pattern = 0x80808080u;
  for (auto _ : state) {
    FillBlock(buffer.data(), kBytes, pattern);
    pattern ^= 0x01010101u;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  Bytes(state);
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
  Bytes(state);
}

void BM_CopyBlock(benchmark::State& state) {
  std::vector<uint8_t> source(kBytes, 7), destination(kBytes);
  for (auto _ : state) {
    CopyBlock(source.data(), destination.data(), kBytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> source(kBytes, 7), destination(kBytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), kBytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

BENCHMARK(BM_DrawFrame)->Name("fill64000/DrawFrame");
BENCHMARK(BM_Stage<DrawShadows>)->Name("fill64000/DrawShadows");
BENCHMARK(BM_Stage<DrawFloorDots>)->Name("fill64000/DrawFloorDots");
BENCHMARK(BM_Stage<DrawFaces>)->Name("fill64000/DrawFaces");
BENCHMARK(BM_FillBlock)->Name("fill64000/FillBlock");
BENCHMARK(BM_Memset)->Name("fill64000/memset");
BENCHMARK(BM_CopyBlock)->Name("copy64000/CopyBlock");
BENCHMARK(BM_Memcpy)->Name("copy64000/memcpy");

}  // namespace

BENCHMARK_MAIN();
