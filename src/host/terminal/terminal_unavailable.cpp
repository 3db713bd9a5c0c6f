// Built on Windows: the terminal display needs a POSIX terminal (termios, the
// terminal's signals), so it is not part of the program there.
#include "host/terminal/terminal_presenter.h"

std::unique_ptr<Presenter> MakeTerminalPresenter(const Options&, std::string& error) {
  error = "the terminal display is not available on Windows";
  return nullptr;
}
