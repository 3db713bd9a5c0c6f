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
#include "pc/pc.h"
#include "support/fnv1a.h"

#include "headless_run.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (frames < 1) {
    std::fprintf(stderr, "usage: run_hashes FRAMES\n");
    return 2;
  }
  RunHeadless(frames, {"umbralux"}, std::make_unique<Hasher>(), true);
}
