// A run of the demo for the test programs here: the program's own start on the
// emulated PC, on its virtual clock with the console captured, for a number of
// frames.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "demo/demo.h"
#include "pc/frame_observer.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/support.h"
#include "timer/timer.h"

// Nothing but the end of the process: the clock is virtual and the console captured.
// Standard output is flushed first; with `say_exit`, after a last line "exit CODE".
class HeadlessHost final : public Host {
 public:
  explicit HeadlessHost(bool say_exit) : say_exit_(say_exit) {}
  [[noreturn]] void Exit(int code) override {
    if (say_exit_) std::printf("exit %d\n", code);
    std::fflush(stdout);
    std::_Exit(code);
  }

 private:
  bool say_exit_;
};

// Runs the demo with `command_line` as its arguments until Esc is read in frame
// `frames`; `observer` sees every frame and the end, and the process ends with the
// demo's exit code (with `say_exit`, said on a last line).
[[noreturn]] inline void RunHeadless(long frames, const std::vector<std::string>& command_line,
                                     std::unique_ptr<FrameObserver> observer, bool say_exit) {
  static HeadlessHost host(say_exit);
  SetHost(&host);
  machine::PowerOn();
  SetCommandLine(command_line);
  machine::SetFramesLimit(frames);
  machine::AddFrameObserver(std::move(observer));
  ArmRealFaults();

  SupportStartup();
  TimerStartup();
  RunDemo();
}
