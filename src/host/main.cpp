// Umbralux: the program's entry. The modules start in their fixed order: the
// machine and its console, the support library's checks, the frame timer; then the
// main program runs until Esc.
#include <new>

#include "demo/demo.h"
#include "host/process_host.h"
#include "host/signals.h"
#include "host/startup.h"
#include "support/support.h"
#include "timer/timer.h"

namespace {

// Before anything is parsed or opened: the standard descriptors held, and the
// signals watched, so that a stop asked for at any moment ends the run properly.
// This runs from the program's pre-initialisation array: once the shared libraries
// are loaded, before their own initialisation and long before main (the libraries
// take tens of milliseconds to start, during which a signal would otherwise take
// its default action, and one of their initialisers that opens a file must not
// get a closed standard descriptor's number).
void PrepareProcess() {
  KeepStandardDescriptors();
  WatchSignals(nullptr);
}

#if defined(__ELF__)
[[gnu::used, gnu::section(".preinit_array")]] void (*const prepare_process)() = PrepareProcess;
#endif

}  // namespace

int main(int argc, char** argv) {
#if !defined(__ELF__)
  PrepareProcess();  // no pre-initialisation array outside ELF: first thing here
#endif
  try {
    StartMachine(argc, argv);
    SayHowToStop();
    SupportStartup();
    TimerStartup();
    RunDemo();
  } catch (const std::bad_alloc&) {
    EndForLackOfMemory();
  }
}
