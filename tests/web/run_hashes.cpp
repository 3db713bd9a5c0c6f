// Runs the demo headless on a virtual clock for N frames (Esc is read in frame N)
// and prints, for every frame right after its presentation, the hashes of the
// VirtualScreen, of the display's frame memory and of the colour table, then at
// the end those of the text screen and of the console's output. Built natively
// and for WebAssembly, so that the two can be compared line by line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "demo/demo.h"
#include "pc/frame_observer.h"
#include "pc/host.h"
#include "pc/pc.h"

#include "headless_run.h"

namespace {

uint64_t Fnv1a64(const uint8_t* bytes, size_t count) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

class Hasher final : public FrameObserver {
 public:
  void OnFrame(int32_t frame_count, const uint8_t* frame, const uint8_t* dac, uint64_t) override {
    std::printf("%d %016llx %016llx %016llx\n", frame_count,
                static_cast<unsigned long long>(Fnv1a64(VirtualScreen, kScreenBytes)),
                static_cast<unsigned long long>(Fnv1a64(frame, kScreenBytes)),
                static_cast<unsigned long long>(Fnv1a64(dac, 768)));
  }
  void OnEnd() override {
    const std::string& console = ConsoleCapture();
    std::printf("end %016llx %016llx\n",
                static_cast<unsigned long long>(Fnv1a64(TextMemory(), kTextRows * kTextColumns * 2)),
                static_cast<unsigned long long>(
                    Fnv1a64(reinterpret_cast<const uint8_t*>(console.data()), console.size())));
  }
};

// Nothing but the end of the process: the clock is virtual and the console captured.
class PlainHost final : public Host {
 public:
  [[noreturn]] void Exit(int code) override {
    std::printf("exit %d\n", code);
    std::fflush(stdout);
    std::_Exit(code);
  }
};

PlainHost host;

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (frames < 1) {
    std::fprintf(stderr, "usage: run_hashes FRAMES\n");
    return 2;
  }
  RunHeadless(host, frames, {"umbralux"}, std::make_unique<Hasher>());
}
