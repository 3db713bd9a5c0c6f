// A fresh machine for tests: every service back to its power-on state.
#include "platform/machine.h"

#include "platform/machine_state.h"
#include "platform/pc.h"

void ResetMachineForTest(uint32_t heap_bytes) {
  machine::ResetRunTime();
  machine::SetPresenter(nullptr);
  machine::UseClock(machine::ClockKind::Virtual);
  machine::SetRefreshRate(machine::kDefaultRefreshHz);
  machine::ResetDisplay();
  machine::ResetConsole(true);
  machine::ResetKeyboard();
  machine::ResetFrames();
  HeapInit(heap_bytes);
}
