// Signals while the program runs. Ctrl+C, SIGTERM, SIGHUP and SIGQUIT only set a
// flag: the host's turn (and a presenter's Poll), which comes every refresh and
// every few milliseconds of a longer wait, ends the program through Halt so that
// the exit chain runs, the observers finish and the display is put back. A crash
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

// Ctrl+Z and SIGTSTP only set a flag, as does SIGCONT, for a presenter that puts
// the terminal back before it stops and takes it again when continued.
void WatchSuspend();
void UnwatchSuspend();
// Whether a stop was asked for / the process was continued since the last call.
bool TakeSuspend();
bool TakeContinued();
// Stops the process as SIGTSTP's default action does; returns once continued.
void StopProcess();
