// The emulated PC's host on a POSIX system: CLOCK_MONOTONIC and clock_nanosleep,
// the console on standard output, SIGFPE traps for the real-arithmetic faults, and
// _exit. On Windows windows_host.cpp gives the same calls (see there).
#pragma once

#include <cstdint>

// CLOCK_MONOTONIC in nanoseconds (QueryPerformanceCounter on Windows).
uint64_t MonotonicNanos();
// Sleeps until MonotonicNanos() reaches `nanos`; a signal does not cut it short.
void SleepUntilNanos(uint64_t nanos);

// Installs the process's host into the PC (once is enough; later calls do nothing new).
void InstallHost();

// Standard input, output and error that are closed get /dev/null in their place,
// before anything else is opened: otherwise the first file the program opens (a
// recording) would become standard output or error, and the console's lines would
// be written into it. A standard output that was closed stays a failed write for
// the console (run-time error 101), as it would have been.
void KeepStandardDescriptors();
bool StandardOutputClosed();
// Whether standard output is a terminal that someone reads after the run: on
// Windows not a console made for the program alone (one started from Explorer
// gets its own, which closes with it).
bool StandardOutputIsSeen();

// The process was stopped for `nanos`: the PC's clock leaves that time out, so the
// demo goes on where it stopped instead of racing to catch up.
void SkipStoppedTime(uint64_t nanos);

// A rule that may change the exit code at the very end, after the exit chain and
// the frame observers have run (null: none).
using ExitCodeRule = int (*)(int code);
void SetExitCodeRule(ExitCodeRule rule);
