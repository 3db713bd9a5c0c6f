// The run time: the command line, the exit-procedure chain, the program's end,
// run-time errors and the real-arithmetic faults that raise them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/machine_state.h"
#include "pc/pc.h"

namespace {

std::vector<std::string> command_line{"umbralux"};

ExitProcedure exit_proc = nullptr;
int exit_code = 0;
bool error_pending = false;
int error_code = 0;
uintptr_t error_address = 0;

// Steps of the ending that must happen once even when a run-time error during
// the ending starts it over.
bool error_line_written = false;
bool observers_ended = false;
bool presenter_restored = false;

bool faults_armed = false;

Host stand_in_host;
Host* host = &stand_in_host;

[[noreturn]] void FinishProgram() {
  // The run time takes the installed procedure, clears the variable and calls it,
  // until a procedure leaves none installed. A run-time error or a Halt inside a
  // procedure comes back here and goes on with whatever is installed then.
  while (exit_proc != nullptr) {
    const ExitProcedure procedure = exit_proc;
    exit_proc = nullptr;
    procedure();
  }
  if (error_pending && !error_line_written) {
    error_line_written = true;
    const uintptr_t offset = machine::ImageOffset(error_address);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", error_code,
                  static_cast<unsigned>((offset >> 16) & 0xFFFF), static_cast<unsigned>(offset & 0xFFFF));
    // When even this line cannot be written there is nothing left to report it by.
    machine::SuppressConsoleErrors();
    ConsoleWriteLine(line);
  }
  if (!presenter_restored) {
    presenter_restored = true;
    if (Presenter* presenter = machine::CurrentPresenter()) {
      RealFaultsMasked masked;
      presenter->Restore();
      std::string report = presenter->Report();
      if (!report.empty()) {
        if (report.back() != '\n') report += '\n';
        host->WriteError(report);
      }
    }
  }
  if (!observers_ended) {
    observers_ended = true;
    machine::EndFrameObservers();
  }
  machine::ConsoleEndProgram();
  // No static destructors: the machine's state (and the presenter) stays as it is.
  host->Exit(exit_code);
  std::_Exit(exit_code);  // a host whose Exit came back
}

}  // namespace

int ParamCount() { return command_line.empty() ? 0 : static_cast<int>(command_line.size()) - 1; }

std::string ParamStr(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= command_line.size()) return {};
  return command_line[static_cast<std::size_t>(index)];
}

void SetCommandLine(const std::vector<std::string>& args) { command_line = args; }

ExitProcedure GetExitProc() { return exit_proc; }
void SetExitProc(ExitProcedure procedure) { exit_proc = procedure; }

int ExitCode() { return exit_code; }
bool RunTimeErrorPending() { return error_pending; }
int ErrorCode() { return error_code; }

void Halt(int code) {
  exit_code = code;
  FinishProgram();
}

void RunError(int code, uintptr_t address) {
  exit_code = code;
  error_code = code;
  error_address = address;
  error_pending = true;
  FinishProgram();
}

__attribute__((noinline)) void RunError(int code) {
  RunError(code, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

void ArmRealFaults() {
  host->ArmFaults();
  faults_armed = true;
}

void DisarmRealFaults() {
  host->DisarmFaults();
  faults_armed = false;
}

bool RealFaultsArmed() { return faults_armed; }

RealFaultsMasked::RealFaultsMasked() : was_armed_(faults_armed) {
  if (was_armed_) DisarmRealFaults();
}

RealFaultsMasked::~RealFaultsMasked() {
  if (was_armed_) ArmRealFaults();
}

void SetHost(Host* installed) { host = installed != nullptr ? installed : &stand_in_host; }

Host& CurrentHost() { return *host; }

namespace machine {

uintptr_t ImageOffset(uintptr_t address) { return host->ImageOffset(address) & 0xFFFFFFFFu; }

void ResetRunTime() {
  DisarmRealFaults();
  command_line = {"umbralux"};
  exit_proc = nullptr;
  exit_code = 0;
  error_pending = false;
  error_code = 0;
  error_address = 0;
  error_line_written = false;
  observers_ended = false;
  presenter_restored = false;
}

}  // namespace machine
