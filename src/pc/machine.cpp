// The machine's state, its presenter, and a fresh machine for tests.
#include "pc/machine.h"

#include "extended/faults.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace machine {

Machine state;

void PowerOn(uint32_t heap_bytes) {
  // The host's fault traps and the arithmetic type's fault handler and flags are
  // not part of the record, which is plain data: they are off and clear here.
  DisarmRealFaults();
  extended::ClearFaults();
  state = Machine(heap_bytes);
}

bool Start(Settings settings) {
  PowerOn(settings.heap_bytes);
  if (MemAvail() < settings.heap_bytes / 8 * 8) return false;
  SetCommandLine(settings.command_line);
  ResetConsole(false);
  SetFramesLimit(settings.frames);
  SetFrameCountAtStart(settings.frame_count_at_start);
  for (auto& observer : settings.observers) AddFrameObserver(std::move(observer));
  SetPresenter(std::move(settings.presenter));
  UseClock(settings.clock);
  SetRefreshRate(settings.refresh_hz);
  ArmRealFaults();
  return true;
}

void SetPresenter(std::unique_ptr<Presenter> presenter) { state.presenter = std::move(presenter); }

Presenter* CurrentPresenter() { return state.presenter.get(); }

}  // namespace machine

void ResetMachineForTest(uint32_t heap_bytes) { machine::PowerOn(heap_bytes); }
