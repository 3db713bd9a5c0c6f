// The display in an SDL2 window. The 320x200 picture is shown at 4:3 (each pixel
// 1.2 times as tall as wide), letterboxed, sharp: blown up by whole factors with
// nearest sampling, then scaled smoothly to the rectangle. Closing the window
// reads as Esc, and the window then goes with the graphics.
//
// Text mode is drawn in the window too when standard output is not a terminal
// (or --text=window says so): the 80x25 text screen as the VGA's 720x400 picture,
// at 4:3 with the same sharp scaling. Text written before the graphics mode was
// ever entered opens the window; at the program's end the last screen stays until
// a key, a click or closing the window.
//
// Paced by the PC's refresh clock, the scaling is done on the CPU straight
// into the window's surface: on X in shared memory, since without a GPU (a
// virtual X server, a remote display) a GL renderer costs a core's worth of
// software rendering and this a fraction of a millisecond per frame; on Wayland,
// which has no surface of its own, on the renderer SDL puts behind it. With --hz=vsync the picture goes
// through a GPU renderer instead: a streaming texture, prescaled with nearest
// sampling into a render target, which is scaled smoothly into the window and
// presented in step with the monitor.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/screenshot.h"
#include "host/process_host.h"
#include "host/record_key.h"
#include "host/window/window_presenter.h"
#include "host/signals.h"
#include "host/window/window_keys.h"
#include "host/window/window_scaler.h"
#include "host/window/window_x11.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "textmode/text_screen.h"

namespace {

constexpr char kTitle[] = "Umbralux";
// The title while the window holds the last text screen. Titles are plain ASCII:
// in the C locale SDL leaves an X window's UTF-8 title (the one window managers
// and tools show) as it was when the new one is not ASCII.
constexpr char kHoldingTitle[] = "Umbralux - press a key or click to close";
// How long the title tells what became of an F12 screenshot.
constexpr uint64_t kNoticeNs = 4000000000u;
// How often the title's frame count, rate and pause are brought up to date.
constexpr uint64_t kStatusIntervalNs = 250000000u;

// The text cursor blinks as the VGA's does: 8 refreshes on, 8 off.
constexpr uint64_t kCursorBlinkMs = static_cast<uint64_t>(8 * 1000 / kVgaRefreshHz);  // 114 ms

// Keys that only modify others do not dismiss the text.
bool IsModifierKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT:
    case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// The one whose X connection is watched. Outside the PC's record because the X
// library's handler of a broken connection is process-wide and takes no argument:
// it finds the window through this; the presenter clears it when it goes.
class WindowPresenter;
WindowPresenter* live_window = nullptr;

class WindowPresenter final : public Presenter {
 public:
  explicit WindowPresenter(const Options& options)
      : scale_(options.scale),
        fullscreen_(options.fullscreen),
        vsync_(options.vsync),
        shows_text_(options.text == TextPlace::Window ||
                    (options.text == TextPlace::Auto && !StandardOutputIsSeen())) {
    WatchSignals(nullptr);
    screenshots_.set_image_scale(options.image_scale);
  }

  ~WindowPresenter() override {
    if (live_window == this) live_window = nullptr;
    UnwatchSignals();
    if (lost_) return;  // SDL would only meet the broken connection again
    CloseWindow();
    SDL_Quit();
  }

  // The connection to the X server broke (the server ended, an ssh -X session
  // dropped). From here on nothing may reach SDL, which would only find the
  // broken connection again: the window is given up as it is, text mode goes to
  // standard output, and the program ends through its normal ending, the exit
  // handlers and a finished recording included.
  [[noreturn]] void Lose() {
    lost_ = true;
    shows_text_ = false;
    window_ = nullptr;
    renderer_ = nullptr;
    prescaled_ = picture_ = nullptr;
    surface_ = staging_ = nullptr;
    visible_ = false;
    // Said at once: the program may be past the point where the reports are
    // written (the window held the exit screen).
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "umbralux: lost the connection to the X display %s; the demo ends (exit code %d)\n",
                 display != nullptr ? display : "", kExitDisplayLost);
    Halt(kExitDisplayLost);
  }

  // The window can no longer be drawn into: the run ends with a line and exit
  // code 3, as when the display went away, rather than going on unseen.
  [[noreturn]] void CannotDraw() {
    std::fprintf(stderr, "umbralux: cannot draw into the window: %s; the demo ends (exit code %d)\n",
                 NoSurfaceReason().c_str(), kExitDisplayLost);
    CloseWindow();
    shows_text_ = false;
    Halt(kExitDisplayLost);
  }

  // Why SDL_GetWindowSurface failed; SDL does not always say.
  static std::string NoSurfaceReason() {
    const std::string said = SDL_GetError();
    if (!said.empty()) return said;
    return std::string("the ") + SDL_GetCurrentVideoDriver() + " video driver gives the window no surface";
  }

  // Opens the window hidden, so that a display which cannot show one is found
  // out at start-up.
  bool Open(std::string& error) {
    if (scale_ <= 0) {
      scale_ = DefaultScale();
    } else if (!scale_checked_) {
      ClampScale();
    }
    scale_checked_ = true;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               320 * scale_, 240 * scale_, flags);
    if (window_ == nullptr) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    // A window that cannot be drawn into is found out here too (a video driver
    // with no surface for it), not by a run that shows nothing.
    if (!vsync_ && SDL_GetWindowSurface(window_) == nullptr) {
      error = "cannot draw into a window: " + NoSurfaceReason();
      return false;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) {
      monitor_period_ns_ = kNanosPerSecond / static_cast<uint64_t>(mode.refresh_rate);
    }
    return vsync_ ? OpenRenderer(error) : true;
  }

  void EnterGraphics() override {
    if (lost_ || closed_) return;
    text_on_screen_ = false;
    ShowWindow();
  }

  void LeaveGraphics() override {
    if (lost_) return;
    if (shows_text_) {
      redraw_ = true;  // the text screen follows in the same window
      return;
    }
    CloseWindow();
    SDL_PumpEvents();  // lets the window system see the window go now
  }

  bool ShowsText() const override { return shows_text_; }

  void ShowText(const uint8_t* cells, int cursor_row, int cursor_column) override {
    if (!shows_text_ || lost_) return;
    if (!visible_ && !ShowWindow()) return;
    const bool cursor_visible = CursorPhase();
    if (text_on_screen_ && !redraw_ && cursor_row == cursor_.row &&
        cursor_column == cursor_.column && cursor_visible == cursor_.visible &&
        std::memcmp(cells, text_cells_, sizeof text_cells_) == 0) {
      return;
    }
    std::memcpy(text_cells_, cells, sizeof text_cells_);
    cursor_ = TextCursor{cursor_row, cursor_column, cursor_visible};
    if (!text_on_screen_) redraw_ = true;
    text_on_screen_ = true;
    RenderTextScreen(text_cells_, cursor_, text_picture_.data());
    Draw();
  }

  void AwaitDismissal() override {
    if (window_ == nullptr || !text_on_screen_ || PendingStopSignal() != 0) return;
    holding_ = true;
    UpdateTitle();
    for (;;) {
      SDL_Event event;
      // Wakes now and then for the cursor's blink and for a stop signal.
      if (SDL_WaitEventTimeout(&event, 20) != 0) {
        do {
          if (Dismisses(event)) return;
        } while (SDL_PollEvent(&event) != 0);
      }
      if (const int signal_number = PendingStopSignal(); signal_number != 0) {
        Halt(128 + signal_number);
      }
      SayFinishedRecordings();
      ExpireNotice();
      ShowText(text_cells_, cursor_.row, cursor_.column);
    }
  }

  bool PacesItself() const override { return vsync_ && renderer_ != nullptr; }

  void Show(const uint8_t* frame, const uint8_t* dac) override {
    if (window_ == nullptr || text_on_screen_) return;
    const bool dac_changed = !colours_ready_ || std::memcmp(dac, shown_dac_, sizeof shown_dac_) != 0;
    const bool frame_changed = std::memcmp(frame, shown_frame_, sizeof shown_frame_) != 0;
    if (!dac_changed && !frame_changed && !redraw_) {
      if (PacesItself()) WaitForMonitor();
      return;
    }
    std::memcpy(shown_dac_, dac, sizeof shown_dac_);
    std::memcpy(shown_frame_, frame, sizeof shown_frame_);
    shown_once_ = true;
    if (dac_changed) colours_ready_ = false;
    Draw();
  }

  void Poll() override {
    if (const int signal_number = PendingStopSignal(); signal_number != 0) {
      Halt(128 + signal_number);
    }
    if (window_ == nullptr) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) Handle(event);
    SayFinishedRecordings();
    ExpireNotice();
    FollowViewerStatus();
    // Polls come during a long wait for the next refresh too (a slow --hz): a
    // window that was uncovered or resized shows its picture again at once.
    if (redraw_ && visible_ && (shown_once_ || text_on_screen_)) Draw();
  }

  // The window goes with the connection to the window system when the process
  // ends, and nothing else was changed, so there is nothing to put back here (and
  // SDL must not be called from a signal handler).
  void Restore() override {}

  // Screenshots are not in it: what became of each was said at once.
  std::string Report() const override { return problems_; }

 private:
  // A window larger than the screen cannot be seen whole: the scale is brought
  // down to the largest that fits the usable area.
  void ClampScale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    const int largest = std::max(1, std::min(usable.w / 320, usable.h / 240));
    if (scale_ <= largest) return;
    std::fprintf(stderr, "umbralux: --scale=%d (%dx%d) is larger than the screen's usable %dx%d; using --scale=%d\n",
                 scale_, 320 * scale_, 240 * scale_, usable.w, usable.h, largest);
    scale_ = largest;
  }

  static int DefaultScale() {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) return 3;
    // As large as leaves a fifth of the desktop free.
    const int scale = std::min(desktop.w * 4 / 5 / 320, desktop.h * 4 / 5 / 240);
    return std::max(scale, 1);
  }

  void Remember(const std::string& line) {
    if (!problems_.empty()) problems_ += '\n';
    problems_ += "umbralux: " + line;
  }

  // Opens the window if need be and shows it; false when it cannot be opened.
  bool ShowWindow() {
    if (window_ == nullptr) {
      std::string error;
      if (!Open(error)) {
        Remember(error);
        CloseWindow();
        return false;
      }
    }
    SDL_ShowWindow(window_);
    if (fullscreen_) CoverScreenWithoutWindowManager();
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    SDL_StartTextInput();
    visible_ = true;
    redraw_ = true;
    return true;
  }

  static bool CursorPhase() { return SDL_GetTicks64() / kCursorBlinkMs % 2 == 0; }

  // What the window shows now: the graphics frame or the text screen.
  struct Picture {
    const uint8_t* pixels;
    int width;
    int height;
  };
  Picture Current() const {
    if (text_on_screen_) return {text_picture_.data(), kTextPictureWidth, kTextPictureHeight};
    return {shown_frame_, kScreenWidth, kScreenHeight};
  }

  void Draw() {
    if (vsync_) {
      DrawWithRenderer();
    } else {
      DrawIntoSurface();
    }
  }

  // The colours of the picture shown now, in `format` (null: ARGB).
  const uint32_t* Colours(const SDL_PixelFormat* format) {
    auto map = [format](const uint8_t* v) {
      const uint8_t r = ExpandDac(v[0]), g = ExpandDac(v[1]), b = ExpandDac(v[2]);
      return format != nullptr ? SDL_MapRGB(format, r, g, b)
                               : (0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b);
    };
    if (text_on_screen_) {
      for (int i = 0; i < kTextColourCount; ++i) text_colours_[i] = map(kTextColours + 3 * i);
      return text_colours_;
    }
    if (!colours_ready_) {
      for (int i = 0; i < 256; ++i) colours_[i] = map(shown_dac_ + 3 * i);
      colours_ready_ = true;
    }
    return colours_;
  }

  // F11, and Enter with Alt.
  static bool TogglesFullscreen(const SDL_Keysym& key) {
    return key.sym == SDLK_F11 ||
           ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0);
  }

  // While the text stays on at the end: whether `event` dismisses it. F11,
  // Alt+Enter and F12 keep their meaning, and the window's own events are handled.
  bool Dismisses(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
      case SDL_MOUSEBUTTONDOWN:
        return true;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
        Handle(event);
        return false;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        Handle(event);
        return false;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        if (TogglesFullscreen(event.key.keysym) || key == SDLK_F12) {
          Handle(event);
          return false;
        }
        // A key held down since before the text came shows up as repeats.
        return event.key.repeat == 0 && !IsModifierKey(key);
      }
      default:
        return false;
    }
  }

  void CloseWindow() {
    if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
    if (picture_ != nullptr) SDL_DestroyTexture(picture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    prescaled_ = picture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    visible_ = false;
    surface_ = nullptr;
    prescaled_width_ = prescaled_height_ = 0;
    picture_width_ = picture_height_ = 0;
    colours_ready_ = false;
  }

  // --- Paced: the CPU scales into the window surface ------------------------

  void DrawIntoSurface() {
    if (surface_ == nullptr) {
      surface_ = SDL_GetWindowSurface(window_);
      if (surface_ == nullptr) CannotDraw();
      colours_ready_ = false;
      redraw_ = true;
    }
    const bool direct = surface_->format->BytesPerPixel == 4;
    // Colours in the surface's own pixel layout, or in ARGB for the converting blit.
    const uint32_t* colours = Colours(direct ? surface_->format : nullptr);
    const Picture picture = Current();
    SharpScaler& scaler = text_on_screen_ ? text_scaler_ : scaler_;
    int shown_w = surface_->w, shown_h = surface_->h;
    FitToRealSize(shown_w, shown_h);
    const ScaleRect box = Letterbox(shown_w, shown_h);
    const SDL_Rect target{box.x, box.y, box.w, box.h};
    if (scaler.width() != box.w || scaler.height() != box.h) scaler.Resize(box.w, box.h);
    if (redraw_) SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    SharpScaler::Rows rows;
    if (direct) {
      if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return;
      auto* pixels = static_cast<uint8_t*>(surface_->pixels) + target.y * surface_->pitch + target.x * 4;
      rows = scaler.Scale(picture.pixels, colours, reinterpret_cast<uint32_t*>(pixels),
                          surface_->pitch, redraw_);
      if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    } else {
      if (staging_ == nullptr || staging_->w != box.w || staging_->h != box.h) {
        if (staging_ != nullptr) SDL_FreeSurface(staging_);
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, box.w, box.h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (staging_ == nullptr) return;
      }
      rows = scaler.Scale(picture.pixels, colours, static_cast<uint32_t*>(staging_->pixels),
                          staging_->pitch, true);
      SDL_Rect place = target;
      SDL_BlitSurface(staging_, nullptr, surface_, &place);
    }
    if (redraw_) {
      SDL_UpdateWindowSurface(window_);
    } else if (rows.last > rows.first) {
      // Only the band of rows that changed goes to the window system.
      const SDL_Rect band{target.x, target.y + rows.first, target.w, rows.last - rows.first};
      SDL_UpdateWindowSurfaceRects(window_, &band, 1);
    }
    redraw_ = false;
  }

  // --- --hz=vsync: a GPU renderer presents in step with the monitor ----------

  bool OpenRenderer(std::string& error) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
    }
    if (renderer_ == nullptr) {
      error = std::string("cannot draw into a window: ") + SDL_GetError();
      return false;
    }
    if (!PreparePicture(kScreenWidth, kScreenHeight)) {
      error = std::string("cannot make a texture for the picture: ") + SDL_GetError();
      return false;
    }
    return true;
  }

  // The streaming texture the picture is copied into, of the picture's size.
  bool PreparePicture(int width, int height) {
    if (picture_ != nullptr && picture_width_ == width && picture_height_ == height) return true;
    if (picture_ != nullptr) SDL_DestroyTexture(picture_);
    picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    picture_width_ = width;
    picture_height_ = height;
    if (picture_ == nullptr) return false;
    SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
    return true;
  }

  // The render target holds the picture blown up by whole factors, at least as
  // large as the rectangle it is scaled into, so smooth scaling only blends
  // where two pixels meet.
  void PreparePrescaled(const SDL_Rect& target, int width, int height) {
    const int factor_x = std::clamp((target.w + width - 1) / width, 1, 16);
    const int factor_y = std::clamp((target.h + height - 1) / height, 1, 16);
    if (prescaled_ != nullptr && factor_x * width == prescaled_width_ &&
        factor_y * height == prescaled_height_) {
      return;
    }
    if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   width * factor_x, height * factor_y);
    if (prescaled_ != nullptr) {
      SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
      SDL_SetTextureBlendMode(prescaled_, SDL_BLENDMODE_NONE);
    }
    prescaled_width_ = factor_x * width;
    prescaled_height_ = factor_y * height;
  }

  void DrawWithRenderer() {
    if (renderer_ == nullptr) return;
    const uint32_t* colours = Colours(nullptr);
    const Picture picture = Current();
    if (!PreparePicture(picture.width, picture.height)) return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) == 0) {
      for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        const uint8_t* source = picture.pixels + static_cast<size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x) row[x] = colours[source[x]];
      }
      SDL_UnlockTexture(picture_);
    }
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) {
      return;
    }
    FitToRealSize(width, height);
    const ScaleRect box = Letterbox(width, height);
    const SDL_Rect target{box.x, box.y, box.w, box.h};
    PreparePrescaled(target, picture.width, picture.height);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (prescaled_ != nullptr && SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
      SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, prescaled_, nullptr, &target);
    } else {
      // Without render targets the picture is scaled straight, sharp but uneven.
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, picture_, nullptr, &target);
    }
    SDL_RenderPresent(renderer_);
    GuardAgainstNoVsync();
    redraw_ = false;
  }

  // Some drivers ignore vsync and return from the present at once; the frame
  // loop would then spin. Hold such a present to the monitor's period.
  void GuardAgainstNoVsync() {
    const uint64_t now = MonotonicNanos();
    if (last_present_ns_ != 0 && now - last_present_ns_ < monitor_period_ns_ / 2) {
      SleepUntilNanos(last_present_ns_ + monitor_period_ns_);
      last_present_ns_ += monitor_period_ns_;
    } else {
      last_present_ns_ = now;
    }
  }

  // A refresh with nothing new to show still takes one monitor refresh.
  void WaitForMonitor() {
    const uint64_t now = MonotonicNanos();
    uint64_t next = last_present_ns_ + monitor_period_ns_;
    if (last_present_ns_ == 0 || next <= now) next = now + monitor_period_ns_;
    SleepUntilNanos(next);
    last_present_ns_ = next;
  }

  // --- Input -------------------------------------------------------------------

  // The window's close button: the user is done. The demo ends as on Esc, and
  // the window goes with the graphics instead of holding the text at the end
  // (which goes to standard output as always); text on screen goes at once.
  void CloseAsked() {
    if (closed_) return;  // the window's close request and SDL's quit event that follows it
    closed_ = true;
    shows_text_ = false;
    if (text_on_screen_) {
      text_on_screen_ = false;
      CloseWindow();
      SDL_PumpEvents();  // lets the window system see the window go now
    }
    // Not a key: a full keyboard buffer must not drop it.
    machine::AskForEsc();
  }

  // F12: what became of the picture is said at once, on standard error (the
  // terminal is free beside the window) and for a few seconds in the title.
  void TakeScreenshot() {
    const bool taken = text_on_screen_
                           ? screenshots_.Take(text_picture_.data(), kTextPictureWidth, kTextPictureHeight,
                                               kTextColours, kTextColourCount)
                           : screenshots_.Take(FrameMemory(), DacTable());
    const std::string line =
        taken ? ScreenshotTaker::SavedLine(screenshots_.saved().back()) : screenshots_.last_failure();
    Say(line);
  }

  // F9: said as F12 is; while the recording runs, the title names its file. A
  // stopped one is finished aside and said when it is done (SayFinishedRecordings).
  void ToggleRecording() {
    const std::string line = PressRecordKey();
    if (!line.empty()) Say(line);
    UpdateTitle();
  }

  void SayFinishedRecordings() {
    std::string lines = TakeRecordKeyLines();
    for (size_t start = 0; start < lines.size();) {
      const size_t end = std::min(lines.find('\n', start), lines.size());
      Say(lines.substr(start, end - start));
      start = end + 1;
    }
  }

  void Say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    constexpr std::string_view kPrefix = "umbralux: ";
    notice_ = line.rfind(kPrefix, 0) == 0 ? line.substr(kPrefix.size()) : line;
    notice_until_ns_ = MonotonicNanos() + kNoticeNs;
    UpdateTitle();
  }

  void ExpireNotice() {
    if (notice_.empty() || MonotonicNanos() < notice_until_ns_) return;
    notice_.clear();
    UpdateTitle();
  }

  // While the picture is shown, the title says where the demo is: "Umbralux -
  // frame 1234, 35.043 Hz, paused" (the rate when it is not 70.086 Hz), brought up
  // to date a few times a second.
  void FollowViewerStatus() {
    const uint64_t now = MonotonicNanos();
    if (status_checked_ns_ != 0 && now - status_checked_ns_ < kStatusIntervalNs) return;
    status_checked_ns_ = now;
    const std::string status = text_on_screen_ || !visible_ ? std::string() : machine::ViewerStatusLine();
    if (status == status_) return;
    status_ = status;
    UpdateTitle();
  }

  void UpdateTitle() {
    if (window_ == nullptr) return;
    std::string title = holding_ ? kHoldingTitle : kTitle;
    if (!holding_ && !status_.empty()) title += " - " + status_;
    if (const std::string running = RecordKeyRunning(); !holding_ && !running.empty()) {
      title += " - recording " + running;
    }
    if (!notice_.empty()) title = std::string(kTitle) + " - " + notice_;
    SDL_SetWindowTitle(window_, title.c_str());
  }

  static void PushExtended(int scan_code) { machine::PressKey(ExtendedKey(static_cast<uint8_t>(scan_code))); }

  void ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (fullscreen_) {
      CoverScreenWithoutWindowManager();
    } else if (covered_by_hand_) {
      // Back to the window's own size, centred, as SDL would have left it.
      covered_by_hand_ = false;
      SDL_Rect bounds{};
      if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) == 0) {
        const int w = 320 * scale_, h = 240 * scale_;
        X11MoveResize(window_, bounds.x + (bounds.w - w) / 2, bounds.y + (bounds.h - h) / 2, w, h);
      }
    }
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    ForgetSize();
  }

  // Fullscreen is the window manager's to carry out; with none (a bare X
  // server), SDL takes the window for fullscreen all the same while it keeps its
  // size. There the window is moved over the whole screen by hand.
  void CoverScreenWithoutWindowManager() {
    if (X11HasWindowManager(window_)) return;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) != 0) return;
    covered_by_hand_ = X11MoveResize(window_, bounds.x, bounds.y, bounds.w, bounds.h);
  }

  // The window's size is to be found out again before the next drawing.
  void ForgetSize() {
    surface_ = nullptr;
    size_checked_ns_ = 0;
    redraw_ = true;
  }

  // The part of an output of `width` x `height` (what SDL believes the window
  // is) that the window really shows: SDL can be wrong, for instance about a
  // fullscreen request nobody carried out. While the two differ, the server is
  // asked again now and then, since a change that SDL expected brings no event.
  void FitToRealSize(int& width, int& height) {
    const uint64_t now = MonotonicNanos();
    if (size_checked_ns_ == 0 || (real_differs_ && now - size_checked_ns_ > 250000000u)) {
      size_checked_ns_ = now;
      int real_w = 0, real_h = 0;
      const bool known = X11WindowSize(window_, real_w, real_h);
      const int new_w = known ? std::min(width, real_w) : width;
      const int new_h = known ? std::min(height, real_h) : height;
      if (new_w != real_width_ || new_h != real_height_) redraw_ = true;
      real_width_ = new_w;
      real_height_ = new_h;
      real_differs_ = known && (real_w != width || real_h != height);
    }
    width = std::min(width, real_width_);
    height = std::min(height, real_height_);
  }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        CloseAsked();
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            CloseAsked();
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
            ForgetSize();  // the old surface is gone with the old size
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            redraw_ = true;
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        // The target's contents are gone; it is filled again on the next draw.
        redraw_ = true;
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        const Uint16 modifiers = event.key.keysym.mod;
        if (TogglesFullscreen(event.key.keysym)) {
          if (event.key.repeat == 0) ToggleFullscreen();
          break;
        }
        if (key == SDLK_F12) {
          if (event.key.repeat != 0) break;
          TakeScreenshot();
          break;
        }
        if (key == SDLK_F9) {
          if (event.key.repeat == 0) ToggleRecording();
          break;
        }
        if (key == SDLK_PAUSE) {
          // The PC's Pause key has no code: it halts the machine itself.
          if (event.key.repeat == 0) machine::Control(machine::ViewerControl::Pause);
          break;
        }
        if (key == SDLK_TAB && (modifiers & KMOD_SHIFT) != 0) {
          PushExtended(0x0F);
          break;
        }
        if (const int scan_code = ScanCodeFor(key); scan_code >= 0) {
          PushExtended(scan_code);
        } else if (const int code = ControlCodeFor(key, modifiers); code >= 0) {
          machine::PressKey(CharacterKey(static_cast<uint8_t>(code)));
        }
        break;
      }
      case SDL_TEXTINPUT: {
        // Printable characters of this keyboard's character set: plain ASCII.
        const auto* text = reinterpret_cast<const unsigned char*>(event.text.text);
        for (; *text != 0; ++text) {
          if (*text >= 0x20 && *text < 0x7F) machine::PressKey(CharacterKey(*text));
        }
        break;
      }
      default:
        break;
    }
  }

  int scale_;
  bool scale_checked_ = false;
  bool fullscreen_;
  bool covered_by_hand_ = false;  // fullscreen done by moving the window, with no window manager
  // The window's real size as last found out, and when.
  uint64_t size_checked_ns_ = 0;
  int real_width_ = 0;
  int real_height_ = 0;
  bool real_differs_ = false;
  const bool vsync_;
  SDL_Window* window_ = nullptr;
  bool visible_ = false;
  // Paced drawing.
  SDL_Surface* surface_ = nullptr;  // the window's, valid until its size changes
  SDL_Surface* staging_ = nullptr;  // for surfaces that are not 32 bits a pixel
  SharpScaler scaler_;
  // Drawing with vsync.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;
  int picture_width_ = 0;
  int picture_height_ = 0;
  SDL_Texture* prescaled_ = nullptr;
  int prescaled_width_ = 0;
  int prescaled_height_ = 0;
  uint64_t monitor_period_ns_ = kNanosPerSecond / 60;
  uint64_t last_present_ns_ = 0;

  bool redraw_ = true;
  bool shown_once_ = false;  // shown_frame_ holds a frame
  uint8_t shown_frame_[kScreenBytes] = {};
  uint8_t shown_dac_[768] = {};
  uint32_t colours_[256] = {};
  bool colours_ready_ = false;
  bool lost_ = false;
  bool closed_ = false;   // the user closed the window
  bool holding_ = false;  // the last text stays until dismissed
  std::string notice_;    // what the title says for a while
  uint64_t notice_until_ns_ = 0;
  std::string status_;    // the viewer's status line in the title
  uint64_t status_checked_ns_ = 0;
  // Text mode.
  bool shows_text_;
  bool text_on_screen_ = false;
  uint8_t text_cells_[kTextScreenColumns * kTextScreenRows * 2] = {};
  TextCursor cursor_;
  std::vector<uint8_t> text_picture_ = std::vector<uint8_t>(kTextPictureBytes);
  SharpScaler text_scaler_{kTextPictureWidth, kTextPictureHeight};
  uint32_t text_colours_[256] = {};
  ScreenshotTaker screenshots_;
  std::string problems_;
};

}  // namespace

std::unique_ptr<Presenter> MakeWindowPresenter(const Options& options, std::string& error) {
  // Ctrl+C and SIGTERM are the presenter's to handle, not SDL's quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Left to itself, SDL tries every driver it has when the display cannot be
  // reached, and the libraries of those print on stderr (a Wayland client's
  // "XDG_RUNTIME_DIR is invalid"), then settles for a driver that draws into
  // memory: a window nobody sees. So only the drivers whose display the
  // environment names are tried, unless SDL_VIDEODRIVER chooses one.
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  std::vector<std::pair<const char*, const char*>> drivers;  // driver, the variable naming its display
  if (chosen != nullptr && *chosen != '\0') {
    drivers.emplace_back(chosen, "SDL_VIDEODRIVER");
  } else {
#ifdef _WIN32
    drivers.emplace_back("windows", "OS");  // the desktop's, always there
#endif
    for (const auto& [driver, variable] : {std::pair{"x11", "DISPLAY"}, std::pair{"wayland", "WAYLAND_DISPLAY"}}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') drivers.emplace_back(driver, variable);
    }
  }
  if (drivers.empty()) {
    error = "cannot open a window: DISPLAY and WAYLAND_DISPLAY are not set";
    return nullptr;
  }
  std::string tried;
  bool started = false;
  for (const auto& [driver, variable] : drivers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
      started = true;
      break;
    }
    if (!tried.empty()) tried += ", ";
    tried += std::string(variable) + "=" + std::getenv(variable);
  }
  if (!started) {
    error = "cannot open a window: no graphical display is reachable at " + tried;
    return nullptr;
  }
  // On X the window surface is an image in shared memory, not a GL texture behind
  // it. Wayland has no surface of its own: there SDL puts the window's surface on
  // a renderer of its choice.
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  auto presenter = std::make_unique<WindowPresenter>(options);
  if (!presenter->Open(error)) return nullptr;
  live_window = presenter.get();
  X11OnConnectionLost([] {
    if (live_window != nullptr) live_window->Lose();
    std::_Exit(kExitDisplayLost);
  });
  return presenter;
}
