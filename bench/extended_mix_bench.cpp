// The frame's extended arithmetic as its limit. Built with UMBRALUX_EXTENDED_OP_COUNTS
// (bench/run does so in a build of its own), this program counts the operations of
// DrawFrame by kind over the same 256 poses as bench_frame (both types perform the
// same ones), then times exactly that mix of operations alone, on values held in
// registers (no memory traffic), with the x87's long double (where it is that type)
// and with the software type:
//   mix/count                    one frame's operations, as counters
//   mix/hardware arithmetic      the mix on HardExtended
//   mix/software arithmetic      the mix on SoftExtended
// bench/run sets these next to bench_frame's DrawFrame of each type.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "demo/demo.h"
#include "extended/extended.h"
#include "pc/machine.h"
#include "pc/pc.h"

#if defined(UMBRALUX_EXTENDED_OP_COUNTS)

namespace {

constexpr int kPoses = 256;

const char* const kKindNames[extended::kOpKinds] = {
    "add", "multiply", "divide", "compare", "sqrt", "sin_cos", "arctan",
    "from_int", "from_float", "to_float", "to_int"};

// Operations of one DrawFrame, on average over the poses (rounded up).
struct Mix {
  uint64_t n[extended::kOpKinds];
};

const Mix& FrameMix() {
  static const Mix mix = [] {
    ResetMachineForTest();
    VirtualScreen = static_cast<uint8_t*>(GetMem(64000));
    BuildModel();
    std::memcpy(&ModelPoints[1], &Points[1], sizeof(Point3) * maxpoints);
    std::memset(extended::op_counts, 0, sizeof extended::op_counts);
    for (int i = 0; i < kPoses; ++i) {
      FrameCount = i * 37;  // bench_frame's poses
      DrawFrame();
    }
    Mix m{};
    for (int k = 0; k < extended::kOpKinds; ++k) m.n[k] = (extended::op_counts[k] + kPoses - 1) / kPoses;
    return m;
  }();
  return mix;
}

void BM_Count(benchmark::State& state) {
  const Mix& mix = FrameMix();
  uint64_t total = 0;
  for (auto _ : state) benchmark::DoNotOptimize(total += 1);
  uint64_t all = 0;
  for (int k = 0; k < extended::kOpKinds; ++k) {
    state.counters[kKindNames[k]] = static_cast<double>(mix.n[k]);
    all += mix.n[k];
  }
  state.counters["all"] = static_cast<double>(all);
}

// The mix on type T: each kind in a dependent chain on values like the frame's
// (coordinates near 1, depths near 3, angles of hundreds of radians).
template <typename T>
void RunMix(const Mix& m) {
  T a = T::FromBits({0xC000000000000000ull, 0x3FFF});  // 1.5
  T b = T::FromBits({0xA000000000000000ull, 0x3FFE});  // 0.625
  float f = 0.75f;
  int32_t sum = 0;
  for (uint64_t k = 0; k < m.n[extended::kOpAdd]; ++k) {
    a = a + b;
    b = a - b;  // keeps a and b bounded: the pair walks a short cycle
    a = a - b;
    k += 2;
  }
  T p = T(3);
  const T up = T::FromBits({0x8000000000000001ull, 0x3FFF});
  const T down = T::FromBits({0xFFFFFFFFFFFFFFFEull, 0x3FFE});
  for (uint64_t k = 0; k < m.n[extended::kOpMultiply]; k += 2) p = (p * up) * down;
  T q = T(3);
  const T three = T(3);
  for (uint64_t k = 0; k < m.n[extended::kOpDivide]; ++k) q = three / q;
  bool c = false;
  for (uint64_t k = 0; k < m.n[extended::kOpCompare]; ++k) c ^= (a < q);
  T s = T(2);
  for (uint64_t k = 0; k < m.n[extended::kOpSqrt]; ++k) s = T::Sqrt(s) * three;
  T t = T(600);
  for (uint64_t k = 0; k < m.n[extended::kOpSinCos]; ++k) t = T::Sin(t) + T(600);
  T r = T(2);
  for (uint64_t k = 0; k < m.n[extended::kOpArcTan]; ++k) r = T::ArcTan(r) * three;
  for (uint64_t k = 0; k < m.n[extended::kOpFromInteger]; ++k) a = a + T(static_cast<int32_t>(k & 7));
  for (uint64_t k = 0; k < m.n[extended::kOpFromFloat] + m.n[extended::kOpToFloat]; k += 2)
    f = static_cast<float>(T(f) * b);
  for (uint64_t k = 0; k < m.n[extended::kOpToInteger]; ++k) sum += T::RoundToInt32(p + T(static_cast<int32_t>(k)));
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(p);
  benchmark::DoNotOptimize(q);
  benchmark::DoNotOptimize(c);
  benchmark::DoNotOptimize(s);
  benchmark::DoNotOptimize(t);
  benchmark::DoNotOptimize(r);
  benchmark::DoNotOptimize(f);
  benchmark::DoNotOptimize(sum);
}

template <typename T>
void BM_Mix(benchmark::State& state) {
  const Mix& mix = FrameMix();
  for (auto _ : state) RunMix<T>(mix);
}

// One kind of the mix alone, for where the time goes.
template <typename T>
void BM_Kind(benchmark::State& state, int kind) {
  Mix only{};
  only.n[kind] = FrameMix().n[kind];
  if (kind == extended::kOpFromFloat) only.n[extended::kOpToFloat] = FrameMix().n[extended::kOpToFloat];
  for (auto _ : state) RunMix<T>(only);
}

void RegisterKinds() {
  for (int k = 0; k < extended::kOpKinds; ++k) {
    if (k == extended::kOpToFloat) continue;  // timed together with from_float
    const std::string what = k == extended::kOpFromFloat ? "float conversions" : kKindNames[k];
#if defined(UMBRALUX_X87_LONG_DOUBLE)
    benchmark::RegisterBenchmark(("mix kinds/hardware " + what).c_str(), BM_Kind<extended::HardExtended>, k);
#endif
    benchmark::RegisterBenchmark(("mix kinds/software " + what).c_str(), BM_Kind<extended::SoftExtended>, k);
  }
}

BENCHMARK(BM_Count)->Name("mix/count")->Iterations(1);
#if defined(UMBRALUX_X87_LONG_DOUBLE)
BENCHMARK(BM_Mix<extended::HardExtended>)->Name("mix/hardware arithmetic");
#endif
BENCHMARK(BM_Mix<extended::SoftExtended>)->Name("mix/software arithmetic");
const int kinds_registered = (RegisterKinds(), 0);

}  // namespace

#endif

BENCHMARK_MAIN();
