// Signals while the program runs. Ctrl+C, SIGTERM, SIGHUP and SIGQUIT only set a
// flag: the host's retrace call (and a presenter's Poll), which runs every refresh,
// ends the program through Halt so that the exit chain runs, the observers finish
// and the display is put back. A crash
// (SIGSEGV, SIGBUS, SIGILL, SIGABRT) puts the display back and then takes its
// usual course.
#pragma once

// Installs the handlers (once per process; later calls only change `restore`).
// `restore` must be async-signal-safe; it runs before a crash is let through.
void WatchSignals(void (*restore)());
// Puts back the handlers that were there before WatchSignals.
void UnwatchSignals();

// The termination signal that arrived, 0 when none (the flag stays set).
int PendingStopSignal();
// Whether the terminal was resized since the last call.
bool TakeResize();
