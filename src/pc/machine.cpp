// A fresh machine for tests: every service back to its power-on state.
#include "pc/machine.h"

#include "pc/machine_state.h"
#include "pc/pc.h"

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
