// The emulated PC's host on Windows, with the calls of process_host.h: the clock is
// QueryPerformanceCounter, a sleep waits on a high-resolution waitable timer (and
// on the stop request of windows_signals.cpp, which cuts it short), the console
// is written in UTF-8 with virtual terminal sequences on, the real-arithmetic
// faults trap in the x87 and SSE units and come back as structured exceptions,
// which a vectored handler turns into the run-time errors.
// (Only on Windows; the build leaves it out elsewhere, and so does this guard for
// builds that take every source of the folder.)
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <unistd.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <timeapi.h>

#include <cstdio>

#include "host/fault_masks.h"
#include "host/process_host.h"
#include "host/process_host_base.h"
#include "host/signals.h"
#include "host/windows_signals.h"
#include "pc/host.h"
#include "pc/machine.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

uint64_t CounterFrequency() {
  static const uint64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart);
  }();
  return frequency;
}

// One timer for the process's sleeps: high-resolution where Windows has it (10
// and later), else a plain one with the system's timer at 1 ms.
HANDLE SleepTimer() {
  static const HANDLE timer = [] {
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (t == nullptr) {
      timeBeginPeriod(1);
      t = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    return t;
  }();
  return timer;
}

// Waits until MonotonicNanos() reaches `wake`, or until `cut` (when given) is set.
void WaitUntil(uint64_t wake, HANDLE cut) {
  for (;;) {
    const uint64_t now = MonotonicNanos();
    if (now >= wake) return;
    HANDLE timer = SleepTimer();
    LARGE_INTEGER due;
    // Negative: relative, in units of 100 ns, rounded up.
    due.QuadPart = -static_cast<LONGLONG>((wake - now + 99) / 100);
    if (timer == nullptr || !SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      Sleep(static_cast<DWORD>((wake - now) / 1000000 + 1));
      continue;
    }
    const HANDLE handles[2] = {timer, cut};
    const DWORD woken = WaitForMultipleObjects(cut != nullptr ? 2 : 1, handles, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) return;
  }
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool WriteAll(HANDLE handle, const char* bytes, std::size_t count) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  while (count > 0) {
    DWORD written = 0;
    const DWORD chunk = count > 1u << 30 ? 1u << 30 : static_cast<DWORD>(count);
    if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

// Which run-time error a structured exception is, 0 for one that is not a fault
// of the real arithmetic or an integer division.
int RunErrorOf(const EXCEPTION_POINTERS* info) {
  switch (info->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK:
      return kErrorInvalidOperation;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return kErrorDivisionByZero;
    case EXCEPTION_FLT_OVERFLOW:
      return kErrorOverflow;
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS: {
      // An SSE fault: MXCSR's flags say which (invalid operation, division by
      // zero, overflow are bits 0, 2 and 3).
      const DWORD flags = info->ContextRecord->MxCsr;
      if (flags & 0x01) return kErrorInvalidOperation;
      if (flags & 0x04) return kErrorDivisionByZero;
      if (flags & 0x08) return kErrorOverflow;
      return 0;
    }
    default:
      return 0;
  }
}

DWORD faults_thread = 0;  // the thread that armed the traps: the demo's

// The fault is synchronous, an instruction of the demo's own thread between two of
// its steps, so running the exit chain from here sees the program's state as that
// code left it, just as a call at that instruction would. RunError ends the
// process; the faulting instruction is never resumed. Exceptions of other kinds,
// or of other threads (SDL's), go on to their handlers.
LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  const int code = RunErrorOf(info);
  if (code == 0 || GetCurrentThreadId() != faults_thread) return EXCEPTION_CONTINUE_SEARCH;
  // The handler runs with the x87 state as the fault left it (a POSIX signal
  // handler starts with a clean one): its pending fault goes first, or the next
  // waiting x87 instruction (the fldcw that masks the faults) would raise it again.
  ClearPendingFault();
  DisarmRealFaults();
  RunError(code, reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress));
}

class WindowsHost final : public ProcessHost {
 public:
  uint64_t MonotonicNanos() override { return ::MonotonicNanos(); }
  // A stop request (Ctrl+C, the console closed) cuts the sleep short.
  void SleepUntilNanos(uint64_t wake) override { WaitUntil(wake, StopRequestEvent()); }

  bool OpenConsole() override {
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    if (!IsConsole(out)) return false;
    // The text screen is written as UTF-8 with the terminal's sequences, which the
    // console (Windows 10 and later) and Windows Terminal both take.
    SetConsoleOutputCP(CP_UTF8);
    DWORD mode = 0;
    GetConsoleMode(out, &mode);
    SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
  }

  bool WriteConsole(const char* bytes, std::size_t count) override {
    if (StandardOutputClosed()) return false;
    std::fflush(stdout);
    return WriteAll(reinterpret_cast<HANDLE>(_get_osfhandle(1)), bytes, count);
  }

  void WriteError(std::string_view text) override {
    WriteAll(reinterpret_cast<HANDLE>(_get_osfhandle(2)), text.data(), text.size());
  }

  void ArmFaults() override {
    if (handler_ == nullptr) handler_ = AddVectoredExceptionHandler(1, OnException);
    faults_thread = GetCurrentThreadId();
    SetFaultsTrapped(true);
  }

  void DisarmFaults() override { SetFaultsTrapped(false); }

 private:
  PVOID handler_ = nullptr;
};

WindowsHost windows_host;

}  // namespace

uintptr_t ImageStart() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }

uint64_t MonotonicNanos() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
  const uint64_t frequency = CounterFrequency();
  return ticks / frequency * kNanosPerSecond + ticks % frequency * kNanosPerSecond / frequency;
}

void SleepUntilNanos(uint64_t nanos) { WaitUntil(nanos, nullptr); }

void InstallHost() {
  SetHost(&windows_host);
  // Files are binary, recordings and dumps as much as the console's bytes and the
  // lines of standard output: no CR is put before an LF.
  _fmode = _O_BINARY;
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
    if (fd == 1) NoteStandardOutputClosed();
  }
}

bool StandardOutputIsSeen() {
  if (!IsConsole(reinterpret_cast<HANDLE>(_get_osfhandle(1)))) return false;
  // Only this process on the console: Windows made it for the program.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) > 1;
}

void SkipStoppedTime(uint64_t) {}

#endif  // _WIN32
