// A presenter shows the emulated display and feeds the keyboard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Presenter {
 public:
  virtual ~Presenter() = default;

  // The display entered mode 0x13 / left it for mode 3. On leaving, a presenter
  // hands the screen back to the terminal (closes its window or alternate screen).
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
  // Problems the user should hear about when the program ends (for example a
  // screenshot that could not be written); empty when none.
  virtual std::string Report() const { return {}; }
};
