// Program start on the host.
#pragma once

// Parses the options (a bad one: a message on stderr, exit code 2; --help and
// --version print and exit 0), installs the host, sets up the heap, the clock, the
// command line, the console and the presenter, and arms the real-arithmetic
// faults. Called first thing in main.
void StartMachine(int argc, char** argv);
