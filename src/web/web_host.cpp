// The host in a web browser: the emulated PC runs on the page's thread, its clock
// is the page's clock, and every wait for a retrace suspends the program (Asyncify)
// so that the page goes on; the page shows the display at its animation frames.
//
// The page reads what it shows through the exported web_* functions and feeds keys
// through web_key. The page's parameters come as arguments "--name=value",
// percent-encoded, read by the host's option table (hz, heap, frames, pause);
// every other argument reaches the demo.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "demo/demo.h"
#include "host/displays.h"
#include "host/options.h"
#include "pc/frame_observer.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/presenter.h"
#include "support/support.h"
#include "textmode/text_characters.h"
#include "textmode/text_screen.h"
#include "timer/timer.h"
#include "web/web_keys.h"

namespace {

constexpr uint64_t kNanosPerMilli = 1000000;
// The longest the program runs without giving the page a turn (unthrottled runs).
constexpr double kLongestSliceMs = 12.0;

double NowMs() { return emscripten_get_now(); }

// The browser's timers wait at least about 4 ms once nested, which held every
// refresh rate above about 235 Hz to that. A shorter wait gives the page its turn
// through a message to itself instead, which has no such floor.
constexpr uint64_t kShortestTimerNs = 5 * kNanosPerMilli;
// (Woken as emscripten_sleep's timer wakes the program, so that an exit on the way
// on ends the program as there.)
// One channel serves every wait.
EM_JS(void, YieldToPage, (), {
  Asyncify.handleSleep((wakeUp) => {
    const channel = Module.yieldChannel || (Module.yieldChannel = new MessageChannel());
    channel.port1.onmessage = () => callUserCallback(wakeUp);
    channel.port2.postMessage(0);
  });
});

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
  bool recording = false;            // the page records every refresh
  int image_scale = 2;               // Save PNG's pictures at 320N x 240N (0: 320x200)
  uint8_t to_scale[kScreenBytes] = {};  // the frame the page saves
  ScaledFrame picture;               // and as it is saved
  char key_name[32] = {};
  double slice_start_ms = 0;
};

PageView view;

// The parameter that could not be used: its place among the page's parameters.
int32_t bad_parameter = -1;

class WebHost final : public Host {
 public:
  uint64_t MonotonicNanos() override { return static_cast<uint64_t>(NowMs() * kNanosPerMilli); }

  // A timer wakes the program no earlier than asked; the page runs meanwhile.
  void SleepUntilNanos(uint64_t nanos) override {
    for (;;) {
      const uint64_t now = MonotonicNanos();
      if (now >= nanos) return;
      if (nanos - now < kShortestTimerNs) YieldToPage();
      else emscripten_sleep(static_cast<unsigned>((nanos - now + kNanosPerMilli - 1) / kNanosPerMilli));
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
  // The colours are looked up when the page reads the frame (web_frame_rgba), at
  // its animation frames: at high rates most refreshes are never drawn.
  void Show(const uint8_t* frame, const uint8_t* dac) override {
    std::memcpy(view.indices, frame, sizeof view.indices);
    std::memcpy(view.dac, dac, sizeof view.dac);
    view.shown_frame = view.frame_count;
    ++view.serial;
    if (view.pause_at && view.frame_count >= *view.pause_at) view.paused = true;
  }

  void Poll() override {
    // Held on the paused frame for good: the page keeps showing it.
    while (view.paused) emscripten_sleep(1000);
    // An unthrottled run gives the page a turn now and then (not through a timer,
    // whose 4 ms would be a quarter of the run).
    if (NowMs() - view.slice_start_ms > kLongestSliceMs) {
      YieldToPage();
      view.slice_start_ms = NowMs();
    }
  }
};

class FrameCounter final : public FrameObserver {
 public:
  void OnFrame(int32_t frame_count, const uint8_t*, const uint8_t*, uint64_t) override {
    view.frame_count = frame_count;
  }
  // Refreshes come in graphics mode only, and not while paused.
  void OnRefresh(const uint8_t* frame, const uint8_t* dac, uint64_t refreshes) override {
    if (view.recording) EM_ASM({ Module.recordRefresh($0, $1, $2); }, frame, dac, static_cast<double>(refreshes));
  }
};

// The page's Stages view runs a second program, hidden, for the one frame it
// shows: that program hands the page the frame memory as each drawing stage
// leaves it (Module.stagePicture: the stage, its name, the 320x200 indices), and
// the frame's colour table with the last one.
class StagesToPage final : public FrameObserver {
 public:
  bool WantsStages() const override { return true; }
  void OnStage(int stage, const uint8_t* buffer, uint64_t) override {
    Hand(nullptr);
    stage_ = stage;
    buffer_ = buffer;
  }
  void OnFrame(int32_t, const uint8_t*, const uint8_t* dac, uint64_t) override {
    Hand(dac);
    buffer_ = nullptr;
  }

 private:
  // The stage that has just ended, when it drew into a buffer.
  void Hand(const uint8_t* dac) {
    if (buffer_ == nullptr && dac == nullptr) return;
    const std::span<const char* const> names = machine::StageNames();
    const char* name = static_cast<size_t>(stage_) < names.size() ? names[static_cast<size_t>(stage_)] : nullptr;
    EM_ASM({ Module.stagePicture($0, $1, $2, $3); }, stage_, name, buffer_, dac);
  }

  int stage_ = 0;
  const uint8_t* buffer_ = nullptr;
};

std::unique_ptr<Presenter> MakePagePresenter(const Options&, std::string&) {
  return std::make_unique<WebPresenter>();
}

// The page is the one display of the browser build: the page's real clock, and
// pause=N as the one option of its own.
const Display kPageDisplay[] = {{"page", MakePagePresenter, nullptr, "", {"--pause"}, machine::ClockKind::Real, false}};

WebHost host;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const uint32_t* web_frame_rgba() {
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* const rgb = view.dac + 3 * i;
    colours[i] = 0xFF000000u | static_cast<uint32_t>(ExpandDac(rgb[2])) << 16 |
                 static_cast<uint32_t>(ExpandDac(rgb[1])) << 8 | ExpandDac(rgb[0]);
  }
  for (int i = 0; i < kScreenBytes; ++i) view.rgba[i] = colours[view.indices[i]];
  return view.rgba;
}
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

// Save PNG: the page puts the frame it shows in web_picture_frame(), and
// web_picture() gives it as F12 saves a screenshot, at 4:3 as 320N x 240N with N
// the image scale (web_picture_width() x web_picture_height() indices).
EMSCRIPTEN_KEEPALIVE uint8_t* web_picture_frame() { return view.to_scale; }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_picture() {
  ScaleFrameTo4By3(view.to_scale, view.image_scale, view.picture);
  return view.picture.pixels.data();
}
EMSCRIPTEN_KEEPALIVE int32_t web_picture_width() { return view.picture.width; }
EMSCRIPTEN_KEEPALIVE int32_t web_picture_height() { return view.picture.height; }

// The key named in web_key_buffer() (`length` bytes) was pressed; 1 when it is a
// key of the PC's keyboard and went to the demo.
EMSCRIPTEN_KEEPALIVE int32_t web_key(int32_t length, int32_t shift) {
  if (length < 0 || length >= static_cast<int32_t>(sizeof view.key_name)) return 0;
  const std::string_view name(view.key_name, static_cast<std::size_t>(length));
  // The PC's Pause key has no code: it halts the machine itself.
  if (name == "Pause") {
    machine::Control(machine::ViewerControl::Pause);
    return 1;
  }
  const auto key = TranslateWebKey(name, shift != 0);
  if (!key) return 0;
  machine::PressKey(*key);
  return 1;
}

// The page's viewer buttons: 0 Pause (and go on), 1 Step, 2 Slower, 3 Faster,
// 4 the normal rate. Keys and buttons come while the program sleeps in a wait,
// which sees them when it wakes.
EMSCRIPTEN_KEEPALIVE void web_control(int32_t what) {
  using machine::ViewerControl;
  constexpr ViewerControl kControls[] = {ViewerControl::Pause, ViewerControl::Step, ViewerControl::Slower,
                                         ViewerControl::Faster, ViewerControl::NormalSpeed};
  if (what >= 0 && what < static_cast<int32_t>(std::size(kControls))) machine::Control(kControls[what]);
}

// What the page shows beside its buttons, as the other displays' titles do: the
// frame count (web_frame_count), the refresh rate (0: unthrottled) and the pause.
EMSCRIPTEN_KEEPALIVE double web_refresh_rate() { return RefreshRate(); }
EMSCRIPTEN_KEEPALIVE int32_t web_paused() { return machine::Paused() ? 1 : 0; }
// Record: from the next refresh on, each one is handed to Module.recordRefresh
// (the frame memory, the colour table and the number of refreshes it lasts) until
// 0. Paused time has no refreshes.
EMSCRIPTEN_KEEPALIVE void web_record(int32_t on) { view.recording = on != 0; }
// The page's parameter (counted from 0) that could not be used; -1 when none.
EMSCRIPTEN_KEEPALIVE int32_t web_bad_parameter() { return bad_parameter; }

}  // extern "C"

std::span<const Display> Displays() { return kPageDisplay; }

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The page percent-encodes its parameters: a C string would end at a NUL in one.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Reads the page's parameters and starts the machine with them. A parameter that
// cannot be used, or a heap that cannot be reserved, is said on the text screen,
// where the page shows it, and gives false. Kept out of main: main is on the
// stack at every suspended wait, and Asyncify's saving and restoring code grows
// with the code inlined there.
__attribute__((noinline)) bool StartPage(int argc, char** argv) {
  // The page passes its parameters as "--name=value" and the demo's switches as
  // they are.
  Options options;
  options.demo_args = {"umbralux"};
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, 2) == "--") parameters.push_back(PercentDecoded(argument.substr(2)));
    else options.demo_args.emplace_back(argument);
  }
  std::string error;
  std::size_t bad = 0;
  const bool usable = ParsePageOptions(parameters, options, error, &bad);
  // For the page to offer a run without it.
  if (!usable) bad_parameter = static_cast<int32_t>(bad);
  machine::Settings settings;
  if (usable) {
    const Display& page = kPageDisplay[0];
    SettingsFromOptions(options, page, settings);
    settings.observers.push_back(std::make_unique<FrameCounter>());
    if (EM_ASM_INT({ return Module.stagePicture ? 1 : 0; })) settings.observers.push_back(std::make_unique<StagesToPage>());
    settings.presenter = std::make_unique<WebPresenter>();
    view.pause_at = options.pause;
    view.image_scale = options.image_scale;
  }
  if (!machine::Start(std::move(settings))) {
    ConsoleWriteLine("umbralux: cannot reserve " + std::to_string(options.heap_bytes) + " bytes for the heap");
    return false;
  }
  // The text screen shows the PC's character set: the message's other characters
  // are shown as escapes.
  if (!usable) ConsoleWriteLine(InTextCharacters("umbralux: " + error));
  return usable;
}

}  // namespace

int main(int argc, char** argv) {
  SetHost(&host);
  // Exit code 2 for a bad parameter, as on the command line. (Called through a
  // pointer the optimiser cannot see through, so that it stays out of main.)
  bool (*volatile start_page)(int, char**) = StartPage;
  if (!start_page(argc, argv)) Halt(2);
  view.slice_start_ms = NowMs();
  SupportStartup();
  TimerStartup();
  RunDemo();
}
