// The displays the demo can be shown on, one row each. --display and its choices
// in --help, the choice of presenter (--display=auto included), the clock of a run
// and the lines that say an option is ignored all read this table: a new display
// is its presenter's folder and a row in the table.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/options.h"
#include "pc/machine.h"
#include "pc/presenter.h"

struct Display {
  std::string_view name;  // --display=NAME
  // Makes the presenter, or returns null with `error` set when it cannot run here
  // (a message that says what failed, then why: "cannot open a window: ...").
  // Null for a display without a presenter (headless).
  std::unique_ptr<Presenter> (*make)(const Options& options, std::string& error);
  // --display=auto tries the displays in the table's order for which this says
  // yes; when it says no, `why_not` may say why. Null: auto never takes it.
  bool (*reachable)(std::string& why_not);
  // How the message of an auto choice that found no display names this one
  // ("no window can be opened"), followed by the reason in brackets.
  std::string_view unreachable;
  // The options that only the displays listing them have a use for.
  std::initializer_list<std::string_view> options;
  // The clock without --hz: virtual (as fast as the CPU allows, the same on every
  // run) or the host's real one.
  machine::ClockKind clock;
  // Whether --hz=vsync applies (the presenter can wait for the monitor).
  bool vsync;
  // Empty where this build has the display; else why it has not ("it was built
  // without SDL2"). --help does not offer such a display nor the options only it
  // uses, --display=auto passes it by, and asking for it ends the start.
  std::string_view lacking = {};
};

// Every display, in the order --display=auto tries them.
std::span<const Display> Displays();
// The display of that name, built in or not; null when there is none.
inline const Display* FindDisplay(std::string_view name) {
  for (const Display& display : Displays()) {
    if (display.name == name) return &display;
  }
  return nullptr;
}
