// The emulated PC's host in this process, and what the rest of the host asks of
// the process: its clock and sleeps, its standard descriptors, the time it spent
// stopped and the rule for its exit code. posix_host.cpp gives these calls on a
// POSIX system (CLOCK_MONOTONIC and clock_nanosleep, SIGFPE traps for the
// real-arithmetic faults), windows_host.cpp on Windows (see there); what both
// hosts do alike is in process_host.cpp.
#pragma once

#include <cstdint>

// A monotonic clock in nanoseconds: CLOCK_MONOTONIC (QueryPerformanceCounter on
// Windows).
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
