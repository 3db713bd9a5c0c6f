// The host in a web browser: the emulated PC runs on the page's thread, its clock
// is the page's clock, and every wait for a retrace suspends the program (Asyncify)
// so that the page goes on; the page shows the display at its animation frames.
//
// The page reads what it shows through the exported web_* functions and feeds keys
// through web_key. Options come as arguments "--hz=R", "--heap=BYTES", "--frames=N"
// and "--pause=N"; every other argument reaches the demo.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/demo.h"
#include "pc/frame_observer.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/presenter.h"
#include "support/support.h"
#include "textmode/text_screen.h"
#include "timer/timer.h"
#include "web/web_keys.h"

namespace {

constexpr uint64_t kNanosPerMilli = 1000000;
// The longest the program runs without giving the page a turn (unthrottled runs).
constexpr double kLongestSliceMs = 12.0;

double NowMs() { return emscripten_get_now(); }

// What the page needs of the display, kept where it reads it.
struct PageView {
  uint32_t rgba[kScreenBytes] = {};  // the frame shown, as RGBA bytes
  uint8_t indices[kScreenBytes] = {};  // and as the frame memory held it
  uint8_t dac[768] = {};               // with the colour table of that moment
  int32_t serial = 0;                // counts the refreshes shown
  int32_t shown_frame = 0;           // frame count of the picture shown
  int32_t frame_count = 0;           // the last frame presented by the demo
  std::optional<int32_t> pause_at;   // the picture of this frame stays
  bool paused = false;
  std::deque<uint8_t> keys;          // keys from the page, for the next poll
  char key_name[32] = {};
  double slice_start_ms = 0;
};

PageView view;

class WebHost final : public Host {
 public:
  uint64_t MonotonicNanos() override { return static_cast<uint64_t>(NowMs() * kNanosPerMilli); }

  // A timer wakes the program no earlier than asked; the page runs meanwhile.
  void SleepUntilNanos(uint64_t nanos) override {
    for (;;) {
      const uint64_t now = MonotonicNanos();
      if (now >= nanos) return;
      emscripten_sleep(static_cast<unsigned>((nanos - now + kNanosPerMilli - 1) / kNanosPerMilli));
      view.slice_start_ms = NowMs();
    }
  }

  // The text screen is what the page shows of the console; nothing goes elsewhere.
  bool WriteConsole(const char*, std::size_t) override { return true; }
  void WriteError(std::string_view text) override {
    const std::string copy(text);
    EM_ASM({ if (Module.printErr) Module.printErr(UTF8ToString($0)); }, copy.c_str());
  }

  [[noreturn]] void Exit(int code) override {
    emscripten_force_exit(code);
    __builtin_unreachable();
  }
};


class WebPresenter final : public Presenter {
 public:
  void Show(const uint8_t* frame, const uint8_t* dac) override {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = 0xFF000000u | static_cast<uint32_t>(ExpandDac(dac[3 * i + 2])) << 16 |
                   static_cast<uint32_t>(ExpandDac(dac[3 * i + 1])) << 8 | ExpandDac(dac[3 * i]);
    }
    for (int i = 0; i < kScreenBytes; ++i) view.rgba[i] = colours[frame[i]];
    std::memcpy(view.indices, frame, sizeof view.indices);
    std::memcpy(view.dac, dac, sizeof view.dac);
    view.shown_frame = view.frame_count;
    ++view.serial;
    if (view.pause_at && view.frame_count >= *view.pause_at) view.paused = true;
  }

  void Poll() override {
    // Held on the paused frame for good: the page keeps showing it.
    while (view.paused) emscripten_sleep(1000);
    // An unthrottled run gives the page a turn now and then.
    if (NowMs() - view.slice_start_ms > kLongestSliceMs) {
      emscripten_sleep(0);
      view.slice_start_ms = NowMs();
    }
    while (!view.keys.empty()) {
      PushKey(view.keys.front());
      view.keys.pop_front();
    }
  }
};

class FrameCounter final : public FrameObserver {
 public:
  void OnFrame(int32_t frame_count, const uint8_t*, const uint8_t*, uint64_t) override {
    view.frame_count = frame_count;
  }
};

// The page's own options; the rest is the demo's command line.
struct WebOptions {
  double hz = kVgaRefreshHz;
  uint32_t heap_bytes = kDefaultHeapBytes;
  std::optional<int64_t> frames;
  std::optional<int32_t> pause;
  std::vector<std::string> demo_args{"umbralux"};
};

bool ParseNumber(std::string_view text, double& value) {
  if (text.empty() || text.size() > 30) return false;
  const std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size() && std::isfinite(value);
}

bool ParseWhole(std::string_view text, int64_t low, int64_t high, int64_t& value) {
  double number = 0;
  if (!ParseNumber(text, number) || number != std::floor(number) || number < low || number > high) return false;
  value = static_cast<int64_t>(number);
  return true;
}

// The page's options from the arguments; false, with the argument in `bad`, for
// one that cannot be used.
bool ParseWebOptions(int argc, char** argv, WebOptions& options, std::string& bad) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, 2) != "--") {
      options.demo_args.emplace_back(argument);
      continue;
    }
    bad = argument;
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = argument.substr(2, equals - 2);
    const std::string_view value = argument.substr(equals + 1);
    int64_t whole = 0;
    if (name == "hz") {
      if (!ParseNumber(value, options.hz) || options.hz < 0 || options.hz > 10000) return false;
    } else if (name == "heap") {
      if (!ParseWhole(value, 0, 8 * 1024 * 1024, whole)) return false;
      options.heap_bytes = static_cast<uint32_t>(whole);
    } else if (name == "frames") {
      if (!ParseWhole(value, 1, INT32_MAX, whole)) return false;
      options.frames = whole;
    } else if (name == "pause") {
      if (!ParseWhole(value, 1, INT32_MAX, whole)) return false;
      options.pause = static_cast<int32_t>(whole);
    } else {
      return false;
    }
  }
  bad.clear();
  return true;
}

WebHost host;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const uint32_t* web_frame_rgba() { return view.rgba; }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_frame_indices() { return view.indices; }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_frame_dac() { return view.dac; }
EMSCRIPTEN_KEEPALIVE int32_t web_frame_serial() { return view.serial; }
EMSCRIPTEN_KEEPALIVE int32_t web_shown_frame() { return view.shown_frame; }
EMSCRIPTEN_KEEPALIVE int32_t web_frame_count() { return view.frame_count; }
EMSCRIPTEN_KEEPALIVE int32_t web_video_mode() { return BiosVideoMode(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_text_memory() { return TextMemory(); }
EMSCRIPTEN_KEEPALIVE int32_t web_cursor() { return CursorRow() * kTextColumns + CursorColumn(); }
EMSCRIPTEN_KEEPALIVE char* web_key_buffer() { return view.key_name; }
// The 16 text colours, six bits per component.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_text_colours() { return kTextColours; }

// The key named in web_key_buffer() (`length` bytes) was pressed; 1 when it is a
// key of the PC's keyboard and went to the demo.
EMSCRIPTEN_KEEPALIVE int32_t web_key(int32_t length, int32_t shift) {
  if (length < 0 || length >= static_cast<int32_t>(sizeof view.key_name)) return 0;
  const auto key = TranslateWebKey(std::string_view(view.key_name, static_cast<std::size_t>(length)), shift != 0);
  if (!key) return 0;
  if (key->extended) view.keys.push_back(0);
  view.keys.push_back(key->code);
  return 1;
}

}  // extern "C"

int main(int argc, char** argv) {
  SetHost(&host);
  WebOptions options;
  std::string bad;
  const bool usable = ParseWebOptions(argc, argv, options, bad);
  machine::PowerOn(usable ? options.heap_bytes : kDefaultHeapBytes);
  machine::ResetConsole(false);
  if (!usable) {
    // Said on the text screen, where the page shows it; exit code 2 as on the command line.
    ConsoleWriteLine("umbralux: bad page option " + bad);
    ConsoleWriteLine("Options: hz=R (0 unthrottled), heap=BYTES, frames=N, pause=N, switches=/VGA/CPU");
    Halt(2);
  }
  SetCommandLine(options.demo_args);
  machine::SetFramesLimit(options.frames);
  machine::AddFrameObserver(std::make_unique<FrameCounter>());
  view.pause_at = options.pause;
  view.slice_start_ms = NowMs();
  machine::SetPresenter(std::make_unique<WebPresenter>());
  machine::UseClock(machine::ClockKind::Real);
  machine::SetRefreshRate(options.hz);
  ArmRealFaults();

  SupportStartup();
  TimerStartup();
  RunDemo();
}
