// The extended sine, cosine, arc tangent and square root next to the C library's sinl,
// cosl, atanl and sqrtl on the same arguments (where long double is the x87 type).
//
// Each case is a fixed set of 1024 arguments; one iteration is one call, on the set's
// arguments in turn. Names are <case>/<routine>; "peer:" marks the C library.
//   sine-demo, cosine-demo  the motion and rotation angles of frames spread over the
//                           whole 32-bit counter: F/16.32, F/35.2, F/31.4, F/32.4 and
//                           F*0.0254, F*0.0221, F*0.0272 rounded to floats (up to 1e8)
//   sine-small, cosine-small  |x| < pi/4, no reduction (the model's and early frames')
//   arctangent              sqrt(1 - c^2)/c for cosines c in (-1, 1), as the shading forms it
//   squareroot              lengths of the shading's vectors: values from 1e-4 to 4
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "extended/functions.h"

namespace {

#if LDBL_MANT_DIG == 64
constexpr bool kX87LongDouble = true;
#else
constexpr bool kX87LongDouble = false;
#endif

ExtendedBits ToBits(long double v) {
  ExtendedBits b{};
  if constexpr (kX87LongDouble) {
    std::memcpy(&b.significand, &v, 8);
    std::memcpy(&b.sign_exponent, reinterpret_cast<const char*>(&v) + 8, 2);
  } else {
    // Elsewhere only the arguments' magnitudes matter here: convert through frexp.
    int e = 0;
    const long double m = std::frexp(v, &e);
    if (m == 0) return b;
    b.significand = static_cast<uint64_t>(std::ldexp(std::fabs(m), 64));
    b.sign_exponent = static_cast<uint16_t>((m < 0 ? 0x8000 : 0) | (e - 1 + 16383));
  }
  return b;
}

struct Case {
  std::vector<long double> values;
  std::vector<ExtendedBits> bits;
};

Case Make(std::vector<long double> values) {
  Case c;
  for (const long double v : values) c.bits.push_back(ToBits(v));
  c.values = std::move(values);
  return c;
}

const Case& DemoAngles() {
  static const Case c = [] {
    std::mt19937 random(5);
    std::vector<long double> v;
    const long double divisors[] = {16.32L, 35.2L, 31.4L, 32.4L};
    const long double rates[] = {0.0254L, 0.0221L, 0.0272L};
    while (v.size() < 1024) {
      const long double f = static_cast<long double>(random() & 0x7FFFFFFF);
      for (const long double d : divisors) v.push_back(f / d);
      for (const long double r : rates) v.push_back(static_cast<float>(f * r));
    }
    v.resize(1024);
    return Make(v);
  }();
  return c;
}

const Case& SmallAngles() {
  static const Case c = [] {
    std::mt19937 random(6);
    std::uniform_real_distribution<double> angle(-0.785, 0.785);
    std::vector<long double> v;
    for (int i = 0; i < 1024; ++i) v.push_back(angle(random));
    return Make(v);
  }();
  return c;
}

const Case& Tangents() {
  static const Case c = [] {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> cosine(-0.999, 0.999);
    std::vector<long double> v;
    for (int i = 0; i < 1024; ++i) {
      const long double x = cosine(random);
      v.push_back(std::sqrt(1.0L - x * x) / x);
    }
    return Make(v);
  }();
  return c;
}

const Case& Squares() {
  static const Case c = [] {
    std::mt19937 random(8);
    std::uniform_real_distribution<double> exponent(-13.3, 2.0);
    std::vector<long double> v;
    for (int i = 0; i < 1024; ++i) v.push_back(std::exp2(static_cast<long double>(exponent(random))));
    return Make(v);
  }();
  return c;
}

template <ExtendedBits (*function)(ExtendedBits)>
void Ours(benchmark::State& state, const Case& c) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(function(c.bits[i++ & 1023]));
}

template <long double (*function)(long double)>
void Library(benchmark::State& state, const Case& c) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(function(c.values[i++ & 1023]));
}

long double Sinl(long double x) { return sinl(x); }
long double Cosl(long double x) { return cosl(x); }
long double Atanl(long double x) { return atanl(x); }
long double Sqrtl(long double x) { return sqrtl(x); }

void Register() {
  struct Row {
    const char* name;
    const Case& (*arguments)();
    void (*ours)(benchmark::State&, const Case&);
    void (*library)(benchmark::State&, const Case&);
  };
  const Row rows[] = {
      {"sine-demo/SineBits", DemoAngles, Ours<SineBits>, nullptr},
      {"sine-demo/peer:sinl", DemoAngles, nullptr, Library<Sinl>},
      {"cosine-demo/CosineBits", DemoAngles, Ours<CosineBits>, nullptr},
      {"cosine-demo/peer:cosl", DemoAngles, nullptr, Library<Cosl>},
      {"sine-small/SineBits", SmallAngles, Ours<SineBits>, nullptr},
      {"sine-small/peer:sinl", SmallAngles, nullptr, Library<Sinl>},
      {"cosine-small/CosineBits", SmallAngles, Ours<CosineBits>, nullptr},
      {"cosine-small/peer:cosl", SmallAngles, nullptr, Library<Cosl>},
      {"arctangent/ArcTangentBits", Tangents, Ours<ArcTangentBits>, nullptr},
      {"arctangent/peer:atanl", Tangents, nullptr, Library<Atanl>},
      {"squareroot/SquareRootBits", Squares, Ours<SquareRootBits>, nullptr},
      {"squareroot/peer:sqrtl", Squares, nullptr, Library<Sqrtl>},
  };
  for (const Row& row : rows) {
    const Case& c = row.arguments();
    const auto f = row.ours != nullptr ? row.ours : row.library;
    benchmark::RegisterBenchmark(row.name, [&c, f](benchmark::State& s) { f(s, c); });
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
