// The window display (SDL2), or where SDL2 was not found at build time a stand-in
// that says so.
#pragma once

#include <memory>
#include <string>

#include "host/options.h"
#include "pc/presenter.h"

// Null, with `error` set ("cannot open a window: ..."), when no window can be
// opened here.
std::unique_ptr<Presenter> MakeWindowPresenter(const Options& options, std::string& error);
