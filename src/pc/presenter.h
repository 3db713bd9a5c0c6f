// A presenter shows the emulated display and feeds the keyboard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The exit code of a run whose display went away while the demo ran (the X server
// ended, the terminal hung up).
constexpr int kExitDisplayLost = 3;

class Presenter {
 public:
  virtual ~Presenter() = default;

  // The display entered mode 0x13 / left it for mode 3. On leaving, a presenter
  // hands the screen back to the terminal (closes its window or alternate screen),
  // unless it shows text mode itself (see ShowsText).
  virtual void EnterGraphics() {}
  virtual void LeaveGraphics() {}
  // Called at the start of every vertical retrace in graphics mode: show the
  // 64000-byte frame through the colour table (768 six-bit values).
  virtual void Show(const uint8_t* frame, const uint8_t* dac) = 0;
  // Reads pending input without waiting and feeds it to PushKey.
  virtual void Poll() {}
  // True when Show itself waits for the monitor's refresh (--hz=vsync).
  virtual bool PacesItself() const { return false; }
  // Puts the terminal or window system back as it was; called on every ending,
  // also from a signal handler (then only async-signal-safe work is allowed).
  virtual void Restore() {}
  // Text mode on the presenter's own display (the window, when standard output is
  // not a terminal). When ShowsText is true, leaving graphics keeps the display,
  // ShowText is called in text mode whenever the text screen may have changed (the
  // console wrote, the mode switched, a refresh began), and at the program's end
  // AwaitDismissal holds the last screen until the user dismisses it.
  virtual bool ShowsText() const { return false; }
  // The 80 x 25 cells (character, attribute) and the cursor's place.
  virtual void ShowText(const uint8_t* /*cells*/, int /*cursor_row*/, int /*cursor_column*/) {}
  // Returns once the user has dismissed the text (a key, a click, closing it).
  virtual void AwaitDismissal() {}
  // Problems the user should hear about when the program ends (for example a
  // screenshot that could not be written); empty when none.
  virtual std::string Report() const { return {}; }
};
