// The run time: the command line, the exit-procedure chain, the program's end,
// run-time errors and the real-arithmetic faults that raise them.
#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_state.h"
#include "platform/pc.h"

// The first byte of the program image, from the linker.
extern "C" const char __executable_start[];

namespace {

constexpr int kTrappedFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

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
bool fault_handler_installed = false;

void WriteStderr(const std::string& text) {
  const char* bytes = text.data();
  std::size_t count = text.size();
  while (count > 0) {
    const ssize_t written = write(STDERR_FILENO, bytes, count);
    if (written <= 0) return;  // nothing left to tell the failure to
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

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
        WriteStderr(report);
      }
    }
  }
  if (!observers_ended) {
    observers_ended = true;
    machine::EndFrameObservers();
  }
  machine::ConsoleEndProgram();
  std::fflush(nullptr);
  // No static destructors: the machine's state (and the presenter) stays as it is.
  _exit(exit_code);
}

// Real-arithmetic faults arrive here. The fault is synchronous: an instruction of
// our own code on the one thread, between two of its steps, so running the exit
// chain from here sees the program's state as that code left it, just as a call
// at that instruction would. RunError ends the process; the faulting instruction
// is never resumed.
void OnRealFault(int, siginfo_t* info, void*) {
  DisarmRealFaults();
  feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("fnclex");  // a pending x87 fault would fire at the next x87 instruction
#endif
  int code = kErrorInvalidOperation;
  switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      code = kErrorDivisionByZero;
      break;
    case FPE_FLTOVF:
      code = kErrorOverflow;
      break;
    default:
      break;
  }
  RunError(code, reinterpret_cast<uintptr_t>(info->si_addr));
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
  if (!fault_handler_installed) {
    struct sigaction action {};
    action.sa_sigaction = OnRealFault;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a division by zero inside the exit chain is again a run-time error.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGFPE, &action, nullptr);
    fault_handler_installed = true;
  }
  // Flags left over from masked code must not fire at the next instruction.
  feclearexcept(kTrappedFaults);
  feenableexcept(kTrappedFaults);
  faults_armed = true;
}

void DisarmRealFaults() {
  fedisableexcept(kTrappedFaults);
  faults_armed = false;
}

bool RealFaultsArmed() { return faults_armed; }

RealFaultsMasked::RealFaultsMasked() : was_armed_(faults_armed) {
  if (was_armed_) DisarmRealFaults();
}

RealFaultsMasked::~RealFaultsMasked() {
  if (was_armed_) ArmRealFaults();
}

namespace machine {

uintptr_t ImageOffset(uintptr_t address) {
  return (address - reinterpret_cast<uintptr_t>(__executable_start)) & 0xFFFFFFFFu;
}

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
