#include "host/process_host.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "host/fault_masks.h"
#include "host/process_host_base.h"
#include "host/signals.h"
#include "pc/host.h"
#include "pc/machine.h"

// The first byte of the program image, from the linker.
extern "C" const char __executable_start[];

namespace {

// Real-arithmetic faults arrive here. The fault is synchronous: an instruction of
// our own code on the one thread, between two of its steps, so running the exit
// chain from here sees the program's state as that code left it, just as a call
// at that instruction would. RunError ends the process; the faulting instruction
// is never resumed.
void OnRealFault(int signal_number, siginfo_t* info, void*) {
  // Sent from outside (kill -FPE): no fault of ours, but a request to end.
  if (SentByAnotherProcess(info)) return RequestStop(signal_number);
  DisarmRealFaults();
  ClearPendingFault();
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

timespec TimespecOf(uint64_t nanos) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond);
  at.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
  return at;
}

// Time the process spent stopped (Ctrl+Z until fg): the PC's clock does not see it.
// The process's, not the PC's, as the exit code's rule is (see process_host.cpp).
uint64_t skipped_nanos = 0;
// The latest moment, on the system's clock, that the program is known to have run
// until: its last reading of the clock, or the end of a sleep it slept through.
uint64_t last_seen_nanos = 0;

// Continued after a stop that no presenter saw to (SIGSTOP or Ctrl+Z of a window
// or headless run, then SIGCONT): the time since the program last ran is left out.
// A stop that began in a sleep counts from the sleep's end, so at most that sleep
// (a slice of a wait, a few milliseconds) is taken for running time.
uint64_t SeenNow() {
  const bool continued = TakeClockContinued();
  const uint64_t now = ::MonotonicNanos();
  if (continued && last_seen_nanos != 0 && now > last_seen_nanos) skipped_nanos += now - last_seen_nanos;
  last_seen_nanos = now;
  return now;
}

class PosixHost final : public ProcessHost {
 public:
  // The PC's clock leaves out the time the process spent stopped.
  uint64_t MonotonicNanos() override {
    // SeenNow first: it may add a stop to what is left out.
    const uint64_t now = SeenNow();
    return now - skipped_nanos;
  }
  // A signal cuts the sleep short: the PC serves it at once (see Serve).
  void SleepUntilNanos(uint64_t wake) override {
    SeenNow();
    const uint64_t until = wake + skipped_nanos;
    timespec at = TimespecOf(until);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    const uint64_t now = ::MonotonicNanos();
    last_seen_nanos = now < until ? now : until;
  }

  bool OpenConsole() override {
    // A closed pipe must come back as a failed write, not end the process (the
    // program's own handler, when installed, already sees to that).
    struct sigaction now {};
    if (sigaction(SIGPIPE, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
    return isatty(STDOUT_FILENO) == 1;
  }

  bool WriteConsole(const char* bytes, std::size_t count) override {
    // Standard output was closed when the program started; /dev/null only holds
    // its place, so that no file the program opens lands there.
    if (StandardOutputClosed()) return false;
    while (count > 0) {
      const ssize_t written = write(STDOUT_FILENO, bytes, count);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes += written;
      count -= static_cast<std::size_t>(written);
    }
    return true;
  }

  void WriteError(std::string_view text) override {
    const char* bytes = text.data();
    std::size_t count = text.size();
    while (count > 0) {
      const ssize_t written = write(STDERR_FILENO, bytes, count);
      if (written <= 0) return;  // nothing left to tell the failure to
      bytes += written;
      count -= static_cast<std::size_t>(written);
    }
  }

  void ArmFaults() override {
    if (!fault_handler_installed_) {
      struct sigaction action {};
      action.sa_sigaction = OnRealFault;
      sigemptyset(&action.sa_mask);
      // SA_NODEFER: a division by zero inside the exit chain is again a run-time error.
      action.sa_flags = SA_SIGINFO | SA_NODEFER;
      sigaction(SIGFPE, &action, nullptr);
      fault_handler_installed_ = true;
    }
    SetFaultsTrapped(true);
  }

  void DisarmFaults() override { SetFaultsTrapped(false); }

 private:
  bool fault_handler_installed_ = false;
};

PosixHost posix_host;

}  // namespace

uintptr_t ImageStart() { return reinterpret_cast<uintptr_t>(__executable_start); }

uint64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

void SleepUntilNanos(uint64_t nanos) {
  const timespec at = TimespecOf(nanos);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

void InstallHost() { SetHost(&posix_host); }

void KeepStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, which is this one since those below are open.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
    if (fd == STDOUT_FILENO) NoteStandardOutputClosed();
  }
}

bool StandardOutputIsSeen() { return isatty(STDOUT_FILENO) == 1; }

void SkipStoppedTime(uint64_t nanos) { skipped_nanos += nanos; }
