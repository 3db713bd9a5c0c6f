// The software arithmetic's fault flags and handler.
#include "extended/faults.h"

namespace extended {

namespace {

unsigned raised = 0;
FaultHandler handler = nullptr;

}  // namespace

unsigned RaisedFaults() { return raised; }
void ClearFaults() { raised = 0; }
void SetFaultHandler(FaultHandler h) { handler = h; }
FaultHandler GetFaultHandler() { return handler; }

void RaiseFault(Fault fault, uintptr_t address) {
  raised |= fault;
  if (handler != nullptr) handler(fault, address);
}

}  // namespace extended
