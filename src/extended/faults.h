// Faults of the software extended arithmetic: invalid operation, division by zero
// and overflow, as the x87 flags them. A fault is recorded in sticky flags and
// handed to the installed handler at the operation itself; without a handler (or
// when the handler returns) the operation delivers the x87's masked result: the
// default NaN, an infinity, or the NaN operand made quiet.
#pragma once

#include <cstdint>

// The address the running function returns to: where a fault or run-time error raised
// in it is said to have happened. WebAssembly has no code addresses, so there it is 0.
#if defined(__wasm__)
#define UMBRALUX_CALLER_ADDRESS() uintptr_t{0}
#else
#define UMBRALUX_CALLER_ADDRESS() reinterpret_cast<uintptr_t>(__builtin_return_address(0))
#endif

namespace extended {

// Bit values as in the x87 status word.
enum Fault : unsigned {
  kFaultInvalid = 0x01,
  kFaultDivisionByZero = 0x04,
  kFaultOverflow = 0x08,
};

// The faults raised since the last ClearFaults.
unsigned RaisedFaults();
void ClearFaults();

// `address` is the return address of the faulting operation: in the code that
// asked for it. The emulated PC installs a handler that ends the program.
using FaultHandler = void (*)(Fault fault, uintptr_t address);
void SetFaultHandler(FaultHandler handler);

// Records the fault and calls the handler.
[[gnu::cold, gnu::noinline]] void RaiseFault(Fault fault, uintptr_t address);

}  // namespace extended
