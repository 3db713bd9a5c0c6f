// Umbralux: the program's entry. The modules start in their fixed order: the
// machine and its console, the support library's checks, the frame timer; then the
// main program runs until Esc.
#include <new>

#include "demo/demo.h"
#include "host/posix_host.h"
#include "host/signals.h"
#include "host/startup.h"
#include "support/support.h"
#include "timer/timer.h"

int main(int argc, char** argv) {
  // Before anything is parsed or opened: the standard descriptors held, and the
  // signals watched, so that a stop asked for at any moment ends the run properly.
  KeepStandardDescriptors();
  WatchSignals(nullptr);
  try {
    StartMachine(argc, argv);
    SupportStartup();
    TimerStartup();
    RunDemo();
  } catch (const std::bad_alloc&) {
    EndForLackOfMemory();
  }
}
