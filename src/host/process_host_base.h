// What the POSIX and the Windows hosts do alike (process_host.cpp): the host's turn
// between two steps of the program, code addresses and the end of the process.
// Each host derives its class from ProcessHost and gives the rest.
#pragma once

#include <cstdint>

#include "pc/host.h"

// The address of the program image's first byte (each host's own).
uintptr_t ImageStart();

class ProcessHost : public Host {
 public:
  // A stop asked for from outside (a termination signal; on Windows Ctrl+C,
  // Ctrl+Break or the console's close) only sets a flag; here, between two frames
  // or two slices of a wait, the program ends through Halt with 128 + the
  // signal's number, as shells report it.
  void Serve() override;
  uintptr_t ImageOffset(uintptr_t address) override;
  // The exit code rule (SetExitCodeRule) has the last word; every stream is
  // flushed, and no static destructor runs.
  [[noreturn]] void Exit(int code) override;
};

// KeepStandardDescriptors found standard output closed (StandardOutputClosed).
void NoteStandardOutputClosed();
