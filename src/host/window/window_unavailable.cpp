// Built when SDL2 is not available: the window presenter is not part of the program.
#include "host/window/window_presenter.h"

std::unique_ptr<Presenter> MakeWindowPresenter(const Options&, std::string& error) {
  error = "the window display is not built in (SDL2 was not found at build time)";
  return nullptr;
}
