// The run time: the command line, the exit-procedure chain, the program's end,
// run-time errors and the real-arithmetic faults that raise them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extended/faults.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

machine::RunTime& run_time = machine::state.run_time;

Host stand_in_host;
Host* host = &stand_in_host;

[[noreturn]] void FinishProgram() {
  // The run time takes the installed procedure, clears the variable and calls it,
  // until a procedure leaves none installed. A run-time error or a Halt inside a
  // procedure comes back here and goes on with whatever is installed then.
  while (run_time.exit_proc != nullptr) {
    const ExitProcedure procedure = run_time.exit_proc;
    run_time.exit_proc = nullptr;
    procedure();
  }
  if (run_time.error_pending && !run_time.error_line_written) {
    run_time.error_line_written = true;
    const uintptr_t offset = machine::ImageOffset(run_time.error_address);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", run_time.error_code,
                  static_cast<unsigned>((offset >> 16) & 0xFFFF), static_cast<unsigned>(offset & 0xFFFF));
    // A console that cannot take this line (standard output closed or full, the
    // very error being reported) raises no further error; the line goes to the
    // error output instead, so that it is not lost.
    machine::SuppressConsoleErrors();
    const int failed_before = machine::ConsoleFailedWrites();
    ConsoleWriteLine(line);
    if (machine::ConsoleFailedWrites() != failed_before) host->WriteError(std::string(line) + "\n");
  }
  if (!run_time.presenter_restored) {
    run_time.presenter_restored = true;
    if (Presenter* presenter = machine::CurrentPresenter()) {
      RealFaultsMasked masked;
      // The last text stays on the presenter's display until the user has seen it.
      if (BiosVideoMode() == kModeText && presenter->ShowsText()) {
        presenter->ShowText(TextMemory(), CursorRow(), CursorColumn());
        presenter->AwaitDismissal();
      }
      presenter->Restore();
      std::string report = presenter->Report();
      if (!report.empty()) {
        if (report.back() != '\n') report += '\n';
        host->WriteError(report);
      }
    }
  }
  if (!run_time.observers_ended) {
    run_time.observers_ended = true;
    machine::EndFrameObservers();
  }
  machine::ConsoleEndProgram();
  // No static destructors: the machine's state (and the presenter) stays as it is.
  host->Exit(run_time.exit_code);
  std::_Exit(run_time.exit_code);  // a host whose Exit came back
}

}  // namespace

int ParamCount() {
  return run_time.command_line.empty() ? 0 : static_cast<int>(run_time.command_line.size()) - 1;
}

std::string ParamStr(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= run_time.command_line.size()) return {};
  return run_time.command_line[static_cast<std::size_t>(index)];
}

void SetCommandLine(const std::vector<std::string>& args) { run_time.command_line = args; }

ExitProcedure GetExitProc() { return run_time.exit_proc; }
void SetExitProc(ExitProcedure procedure) { run_time.exit_proc = procedure; }

int ExitCode() { return run_time.exit_code; }
bool RunTimeErrorPending() { return run_time.error_pending; }
int ErrorCode() { return run_time.error_code; }

void Halt(int code) {
  run_time.exit_code = code;
  FinishProgram();
}

void RunError(int code, uintptr_t address) {
  run_time.exit_code = code;
  run_time.error_code = code;
  run_time.error_address = address;
  run_time.error_pending = true;
  FinishProgram();
}

__attribute__((noinline)) void RunError(int code) {
  RunError(code, UMBRALUX_CALLER_ADDRESS());
}

namespace {

// Faults of the software extended arithmetic arrive here, from the operation itself.
void OnExtendedFault(extended::Fault fault, uintptr_t address) {
  DisarmRealFaults();
  int code = kErrorInvalidOperation;
  if (fault == extended::kFaultDivisionByZero) code = kErrorDivisionByZero;
  if (fault == extended::kFaultOverflow) code = kErrorOverflow;
  RunError(code, address);
}

}  // namespace

void ArmRealFaults() {
  host->ArmFaults();
  extended::SetFaultHandler(OnExtendedFault);
  run_time.faults_armed = true;
}

void DisarmRealFaults() {
  host->DisarmFaults();
  extended::SetFaultHandler(nullptr);
  run_time.faults_armed = false;
}

bool RealFaultsArmed() { return run_time.faults_armed; }

RealFaultsMasked::RealFaultsMasked() : was_armed_(run_time.faults_armed) {
  if (was_armed_) DisarmRealFaults();
}

RealFaultsMasked::~RealFaultsMasked() {
  if (was_armed_) ArmRealFaults();
}

void SetHost(Host* installed) { host = installed != nullptr ? installed : &stand_in_host; }

Host& CurrentHost() { return *host; }

namespace machine {

uintptr_t ImageOffset(uintptr_t address) { return host->ImageOffset(address) & 0xFFFFFFFFu; }

}  // namespace machine
