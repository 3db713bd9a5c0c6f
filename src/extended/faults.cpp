// The software arithmetic's fault flags and handler.
#include "extended/faults.h"
#include "extended/soft_extended.h"

namespace extended {

namespace {

unsigned raised = 0;
FaultHandler handler = nullptr;

}  // namespace

unsigned RaisedFaults() { return raised; }
void ClearFaults() { raised = 0; }
// Passing null removes the handler; RaiseFault then only sets flags.
void SetFaultHandler(FaultHandler h) { handler = h; }

void RaiseFault(Fault fault, uintptr_t address) {
  // Set before the call, so the flag stands even if the handler never returns; invalid followed by
  // overflow leaves 0x09.
  raised |= fault;
  if (handler != nullptr) handler(fault, address);
}

#if defined(UMBRALUX_EXTENDED_OP_COUNTS)
uint64_t op_counts[kOpKinds] = {};
#endif

}  // namespace extended
