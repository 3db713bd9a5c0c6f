// A line for standard error that must not break into a presenter's picture: said at
// once, or, while a presenter owns the terminal, held and said at the run's end,
// once the presenter has given the terminal back.
#pragma once

#include <cstdio>
#include <string>

#include "pc/machine.h"

class HeldLine {
 public:
  // `line` ends with its line end.
  void Say(const std::string& line) {
    if (machine::CurrentPresenter() != nullptr) {
      held_ = line;
    } else {
      std::fputs(line.c_str(), stderr);
    }
  }
  // At the run's end: the line held back, if there is one.
  void SayHeld() const {
    if (!held_.empty()) std::fputs(held_.c_str(), stderr);
  }

 private:
  std::string held_;
};
