// Placeholder until the terminal presenter lands.
#include "platform/presenter.h"

std::unique_ptr<Presenter> MakeTerminalPresenter(const Options&, std::string& error) {
  error = "the terminal display is not available yet";
  return nullptr;
}
