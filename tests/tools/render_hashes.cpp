// Prints "n screen-hash display-hash" (FNV-1a 64 of the VirtualScreen and of the
// display's frame memory) for frames n = k x stride, k = 1..count, drawn as the
// frame loop draws them (scene_fixture's RenderFrame), with the real-arithmetic
// faults armed, from any frame count up to the whole 32-bit range:
//   render_hashes COUNT [STRIDE]
// Runs of different builds (hardware or software extended type, other processors)
// must print the same lines.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/scene_fixture.h"
#include "support/support.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: render_hashes COUNT [STRIDE]\n");
    return 2;
  }
  const int64_t count = std::atoll(argv[1]);
  const int64_t stride = argc > 2 ? std::atoll(argv[2]) : 1;
  std::vector<uint8_t> screen(64000);
  ResetMachineForTest();
  PrepareDemoTables(screen.data());
  SetGraphicsMode();
  ClearScreen();
  UploadPalette(ThePalette, 256);
  ArmRealFaults();
  for (int64_t k = 1; k <= count; ++k) {
    const auto n = static_cast<int32_t>(static_cast<uint32_t>(k * stride));
    RenderFrame(n);
    std::printf("%d %016llx %016llx\n", n,
                static_cast<unsigned long long>(Fnv1a64(screen.data(), 64000)),
                static_cast<unsigned long long>(Fnv1a64(FrameMemory(), 64000)));
  }
  DisarmRealFaults();
  return 0;
}
