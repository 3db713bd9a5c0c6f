// The terminal display: the picture in half blocks, keys from raw input.
#pragma once

#include <memory>
#include <string>

#include "host/options.h"
#include "pc/presenter.h"

// Null, with `error` set, when standard input and output are not a terminal that
// can show it.
std::unique_ptr<Presenter> MakeTerminalPresenter(const Options& options, std::string& error);
