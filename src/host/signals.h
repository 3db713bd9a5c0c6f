// Signals while the program runs. Every signal whose default action ends the
// process and that can be caught (Ctrl+C, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGALRM, SIGXCPU, the real-time signals, ...) only sets a flag: the host's turn
// (and a presenter's Poll), which comes every refresh and every few milliseconds of
// a longer wait, ends the program through Halt so that the exit chain runs, the
// observers finish and the display is put back. SIGPIPE and SIGXFSZ that the
// process brings on itself by a write (to a closed pipe, past the file size limit)
// are left to that write, which fails with EPIPE or EFBIG; sent by another process
// they are stops like the others. A crash (SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS, SIGFPE) puts the display back and then takes its usual course; the same
// signals sent by another process (kill) are stops. A signal that was ignored when
// the program started (nohup, a script's `cmd &`) stays ignored.
#pragma once

#include <signal.h>

// Installs the handlers (once per process: main does it first thing; a later call
// only sets `restore`, and each call wants an UnwatchSignals). `restore` must be
// async-signal-safe; it runs before a crash is let through.
void WatchSignals(void (*restore)());
// Undoes one WatchSignals; the last puts back the handlers that were there before.
void UnwatchSignals();

// The termination signal that arrived, 0 when none (the flag stays set).
int PendingStopSignal();
// Asks for a stop as a termination signal does (async-signal-safe), for handlers
// of the host's own that meet a signal sent to end the program.
void RequestStop(int signal_number);
#ifndef _WIN32
// Whether `info` is of a signal that another process sent (kill, sigqueue).
bool SentByAnotherProcess(const siginfo_t* info);
#endif
// Whether the terminal was resized since the last call.
bool TakeResize();

// Ctrl+Z and SIGTSTP only set a flag, for a presenter that puts the terminal back
// before it stops and takes it again when continued. SIGCONT is kept pending for
// the thread that asks (blocked in every thread from WatchSignals on).
void WatchSuspend();
void UnwatchSuspend();
// Whether a stop was asked for / the process was continued since the last call.
bool TakeSuspend();
bool TakeContinued();
// Whether the process was continued (SIGCONT) since the last call, when no
// presenter has watched for stops in this run (one that does takes it itself).
bool TakeClockContinued();
// Stops the process as SIGTSTP's default action does; returns once continued.
void StopProcess();
