// The time of one frame's drawing (motion, pose, backdrop, shadows, dots, faces and
// marker: DrawFrame), frame by frame over a run of the demo's frames. Built natively
// and for WebAssembly, so that the browser's figures stand next to the native ones.
//   frame_times [FRAMES]   prints "frames N median_us M p99_us P mean_us A"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <chrono>
#endif

#include "demo/demo.h"
#include "pc/machine.h"
#include "support/support.h"

namespace {

double NowMicros() {
#if defined(__EMSCRIPTEN__)
  return emscripten_get_now() * 1000.0;
#else
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

uint8_t screen[64000];

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 5000;
  if (frames < 100) {
    std::fprintf(stderr, "usage: frame_times [FRAMES >= 100]\n");
    return 2;
  }
  machine::PowerOn();
  VirtualScreen = screen;
  NewPalette(ThePalette);
  BuildModel();
  FillColourRamps();
  std::memcpy(&ModelPoints[1], &Points[1], sizeof(Point3) * maxpoints);

  // The first frames warm the caches up, and give a WebAssembly engine the time to
  // replace its quick first translation by its optimised one.
  constexpr int kWarmUp = 3000;
  std::vector<double> times;
  times.reserve(static_cast<size_t>(frames));
  for (int n = 1; n <= kWarmUp + frames; ++n) {
    FrameCount = n - 1;
    const double start = NowMicros();
    DrawFrame();
    const double end = NowMicros();
    if (n > kWarmUp) times.push_back(end - start);
  }
  double sum = 0;
  for (const double t : times) sum += t;
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))]; };
  std::printf("frames %d median_us %.2f p99_us %.2f mean_us %.2f\n", frames, at(0.5), at(0.99), sum / frames);
  return 0;
}
