// Program start on the host.
#pragma once

// Parses the options (a bad one: a message on stderr, exit code 2; --help and
// --version print and exit 0), installs the host, sets up the heap, the clock, the
// command line, the console and the presenter, and arms the real-arithmetic
// faults. Called first thing in main.
void StartMachine(int argc, char** argv);

// An allocation that failed anywhere (std::bad_alloc reached main): one line on
// standard error, then run-time error 203 through the exit chain, as when the
// PC's memory ran out. Never returns.
[[noreturn]] void EndForLackOfMemory();
