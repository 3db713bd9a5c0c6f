// The emulated PC's host on a POSIX system: CLOCK_MONOTONIC and clock_nanosleep,
// the console on standard output, SIGFPE traps for the real-arithmetic faults, and
// _exit.
#pragma once

// Installs the POSIX host into the PC (once is enough; later calls do nothing new).
void InstallPosixHost();
