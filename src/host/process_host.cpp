// The process's host on every system: what posix_host.cpp and windows_host.cpp
// share.
#include "host/process_host.h"

#include <cstdio>
#include <cstdlib>

#include "host/process_host_base.h"
#include "host/signals.h"
#include "pc/pc.h"

namespace {

// The process's, not the PC's: these stay outside the machine's record and outlive
// a PowerOn, since they are about the process itself (the rule for its exit code,
// its standard output), which one run of the program or a test's many machines
// share.
ExitCodeRule exit_code_rule = nullptr;
bool standard_output_closed = false;

}  // namespace

void ProcessHost::Serve() {
  if (const int signal_number = PendingStopSignal(); signal_number != 0) Halt(128 + signal_number);
}

uintptr_t ProcessHost::ImageOffset(uintptr_t address) { return address - ImageStart(); }

void ProcessHost::Exit(int code) {
  if (exit_code_rule != nullptr) code = exit_code_rule(code);
  std::fflush(nullptr);
  std::_Exit(code);
}

void SetExitCodeRule(ExitCodeRule rule) { exit_code_rule = rule; }

void NoteStandardOutputClosed() { standard_output_closed = true; }

bool StandardOutputClosed() { return standard_output_closed; }
