// A run of the demo for the test programs here: the program's own start on the
// emulated PC, on its virtual clock with the console captured, for a number of
// frames.
#pragma once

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

// Runs the demo with `command_line` as its arguments until Esc is read in frame
// `frames`; `observer` sees every frame and the end, and `host` ends the process.
[[noreturn]] inline void RunHeadless(Host& host, long frames, const std::vector<std::string>& command_line,
                                     std::unique_ptr<FrameObserver> observer) {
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
