// The presenters the host can put in front of the PC: a window and a terminal
// (headless runs have none).
#pragma once

#include <memory>
#include <string>

#include "host/options.h"
#include "pc/presenter.h"

// Each returns null and sets `error` when the presenter cannot run here.
std::unique_ptr<Presenter> MakeWindowPresenter(const Options& options, std::string& error);
std::unique_ptr<Presenter> MakeTerminalPresenter(const Options& options, std::string& error);
