// Program start on the host.
#pragma once

// Installs the POSIX host, parses the options (a bad one: a message on stderr,
// exit code 2; --help and --version print and exit 0), makes the observers of the
// per-frame options and the presenter of the display chosen, and starts the
// machine with them (machine::Start). Called first thing in main.
void StartMachine(int argc, char** argv);
// After StartMachine, for the program itself: a run that shows nothing and has no
// --frames goes on until a signal ends it, which one line on standard error says
// with how (nothing otherwise).
void SayHowToStop();

// An allocation that failed anywhere (std::bad_alloc reached main): one line on
// standard error, then run-time error 203 through the exit chain, as when the
// PC's memory ran out. Never returns.
[[noreturn]] void EndForLackOfMemory();
