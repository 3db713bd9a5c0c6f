// The calls of signals.h on Windows, where the console's control events take the
// place of the termination signals: Ctrl+C is SIGINT, Ctrl+Break SIGBREAK, closing
// the console window a hangup (SIGHUP), logging off and shutting down SIGTERM.
// Each only sets the stop request; the host's turn ends the program through Halt
// so that the exit chain runs, the recordings are finished and the display is put
// back, and the exit code is 128 + that number, as shells report it on POSIX
// systems. There is no resize, suspend or crash signal to watch.
// (Only on Windows; the build leaves it out elsewhere, and so does this guard for
// builds that take every source of the folder.)
#ifdef _WIN32
#include "host/signals.h"

#include <atomic>

#include "host/windows_signals.h"

namespace {

// The numbers POSIX gives the signals that the events stand for (mingw's
// <signal.h> has SIGINT, SIGTERM and SIGBREAK only).
constexpr int kHangup = 1;
constexpr int kInterrupt = SIGINT;
constexpr int kBreak = SIGBREAK;
constexpr int kTerminate = SIGTERM;

std::atomic<int> stop_signal{0};
int watchers = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      RequestStop(kInterrupt);
      return TRUE;
    case CTRL_BREAK_EVENT:
      RequestStop(kBreak);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RequestStop(event == CTRL_CLOSE_EVENT ? kHangup : kTerminate);
      // Windows ends the process as soon as this handler returns (or after a few
      // seconds): it waits here while the program ends on its own thread, whose
      // exit ends this one too.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

HANDLE StopRequestEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void RequestStop(int signal_number) {
  int none = 0;
  if (stop_signal.compare_exchange_strong(none, signal_number)) SetEvent(StopRequestEvent());
}

void WatchSignals(void (*)()) {
  if (watchers++ > 0) return;
  StopRequestEvent();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void UnwatchSignals() {
  if (watchers == 0 || --watchers > 0) return;
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

int PendingStopSignal() { return stop_signal.load(); }

bool TakeResize() { return false; }

#endif  // _WIN32
