// The table of displays (see displays.h).
#include "host/displays.h"

#include <unistd.h>

#include <cstdlib>

#include "host/terminal/terminal_presenter.h"
#include "host/window/window_presenter.h"

namespace {

// Only the environment is examined and no connection is tried, so a yes here does not promise that
// the presenter can be made. `why_not` is written only on a no.
bool GraphicalDisplayNamed([[maybe_unused]] std::string& why_not) {
#ifdef _WIN32
  return true;  // the desktop
#else
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    if (value != nullptr && *value != '\0') return true;
  }
  why_not = "DISPLAY and WAYLAND_DISPLAY are not set";
  return false;
#endif
}

// Both must be terminals: with output piped to a file the answer is no. `why_not` stays untouched,
// since the table row's own text already gives the reason.
bool StandardInputAndOutputAreTerminals([[maybe_unused]] std::string& why_not) {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

#if UMBRALUX_HAVE_WINDOW
constexpr std::string_view kWindowLacking;
#else
constexpr std::string_view kWindowLacking = "it was built without SDL2";
#endif
#ifdef _WIN32
constexpr std::string_view kTerminalLacking = "it needs a POSIX terminal, which Windows has not";
#else
constexpr std::string_view kTerminalLacking;
#endif

constexpr auto kReal = machine::ClockKind::Real;

// The initialisers are positional, so they must follow the order of Display's fields. With both
// reachable, window comes before terminal.
const Display kDisplays[] = {
    {"window", MakeWindowPresenter, GraphicalDisplayNamed, "no window can be opened",
     {"--text", "--scale", "--fullscreen"}, kReal, true, kWindowLacking},
    {"terminal", MakeTerminalPresenter, StandardInputAndOutputAreTerminals,
     "standard input and output are not both terminals", {"--graphics", "--colors", "--dither", "--cells", "--fps"}, kReal,
     false, kTerminalLacking},
    {"headless", nullptr, nullptr, "", {}, machine::ClockKind::Virtual, false},
};

}  // namespace

// The array has static storage, so pointers into it, such as FindDisplay's, stay valid after the
// call.
std::span<const Display> Displays() { return kDisplays; }
