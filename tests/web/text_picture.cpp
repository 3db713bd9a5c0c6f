// Runs the demo headless on a virtual clock for N frames (Esc is read in frame N),
// with the demo's switches that follow, and writes the text screen it ends on as
// the native window shows it: RenderTextScreen's 720x400 picture in RGB, the
// window's colours, once with the cursor shown and once with it off (the blink's
// two phases), 2 x 720 x 400 x 3 bytes on standard output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pc/frame_observer.h"
#include "pc/pc.h"
#include "textmode/text_screen.h"

#include "headless_run.h"

namespace {

void WritePicture(bool cursor_visible) {
  std::vector<uint8_t> picture(kTextPictureBytes);
  RenderTextScreen(TextMemory(), TextCursor{CursorRow(), CursorColumn(), cursor_visible}, picture.data());
  std::vector<uint8_t> rgb;
  rgb.reserve(picture.size() * 3);
  for (const uint8_t colour : picture) {
    for (int k = 0; k < 3; ++k) rgb.push_back(ExpandDac(kTextColours[3 * colour + k]));
  }
  std::fwrite(rgb.data(), 1, rgb.size(), stdout);
}

class EndPicture final : public FrameObserver {
 public:
  void OnFrame(int32_t, const uint8_t*, const uint8_t*, uint64_t) override {}
  void OnEnd() override {
    WritePicture(true);
    WritePicture(false);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (frames < 1) {
    std::fprintf(stderr, "usage: text_picture FRAMES [SWITCH...]\n");
    return 2;
  }
  std::vector<std::string> command_line = {"umbralux"};
  for (int i = 2; i < argc; ++i) command_line.emplace_back(argv[i]);
  RunHeadless(frames, command_line, std::make_unique<EndPicture>(), false);
}
