// What the emulated PC needs from the machine it runs on: a monotonic clock and a
// way to sleep, the console's output, the real-arithmetic fault traps and the end
// of the process. The process's host installs one at start (SetHost); until then a
// stand-in with no clock, no output and no traps serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// The hosts' clocks count nanoseconds.
inline constexpr uint64_t kNanosPerSecond = 1000000000;

class Host {
 public:
  virtual ~Host() = default;

  // Nanoseconds of a monotonic clock from an arbitrary start.
  virtual uint64_t MonotonicNanos() { return 0; }
  // Blocks until MonotonicNanos() reaches `nanos`, or less long: it may return
  // early when something needs serving (a signal arrived). The PC never asks for
  // more than machine::kServeIntervalNs at a time and looks at the clock again.
  virtual void SleepUntilNanos(uint64_t /*nanos*/) {}

  // Readies the console's output (standard output) for writing: a closed pipe must
  // come back as a failed write. True when the output is a terminal.
  virtual bool OpenConsole() { return false; }
  // Writes every byte to the console's output; false when the output failed.
  virtual bool WriteConsole(const char* /*bytes*/, std::size_t /*count*/) { return true; }
  // Best effort to standard error: the run time's last words.
  virtual void WriteError(std::string_view /*text*/) {}

  // Invalid operation, division by zero and overflow in real arithmetic trap from
  // ArmFaults until DisarmFaults; a trap ends the program through RunError.
  virtual void ArmFaults() {}
  virtual void DisarmFaults() {}

  // The host's turn, between two steps of the program: at the start of every
  // vertical retrace after the presenter's, and during a wait for one after every
  // sleep (see machine::Serve). The host may end the program here through Halt (a
  // termination signal, say), so that it ends as a program does, with its exit
  // procedures and observers run.
  virtual void Serve() {}

  // Offset of a code address from the start of the program image.
  virtual uintptr_t ImageOffset(uintptr_t address) { return address; }

  // Ends the process with `code` (no static destructors run).
  [[noreturn]] virtual void Exit(int code) { std::_Exit(code); }
};

// The host the PC uses from now on; null puts the stand-in back.
void SetHost(Host* host);
Host& CurrentHost();
