// The machine's time source, the refresh clock and the vertical retrace.
//
// Time is counted in PIT clocks (1193182 per second) since the machine started,
// either virtually (it moves only when a wait jumps it forward, so headless runs are
// deterministic) or from the host's monotonic clock. Refresh k begins at k / rate seconds and
// opens with its vertical retrace, which lasts kRetraceLines of the 449 lines of a
// 70 Hz VGA frame (about the lines outside the 400 visible ones).
#include <cmath>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/machine_state.h"
#include "pc/pc.h"

namespace {

constexpr uint64_t kNanosPerSecond = 1000000000;
constexpr uint64_t kRetraceLines = 45;
constexpr uint64_t kFrameLines = 449;

machine::ClockKind clock_kind = machine::ClockKind::Virtual;
uint64_t virtual_clock = 0;
uint64_t real_start_ns = 0;
double refresh_hz = machine::kDefaultRefreshHz;
uint64_t last_refresh_shown = 0;  // index of the last refresh shown in graphics mode
std::unique_ptr<Presenter> presenter;

uint64_t MonotonicNanos() { return CurrentHost().MonotonicNanos(); }

// The first clock of refresh k.
uint64_t RefreshStart(uint64_t k) {
  return static_cast<uint64_t>(std::ceil(static_cast<double>(k) * kPitHz / refresh_hz));
}

// The refresh that `clock` lies in: the largest k with RefreshStart(k) <= clock.
uint64_t RefreshIndex(uint64_t clock) {
  uint64_t k = static_cast<uint64_t>(static_cast<double>(clock) * refresh_hz / kPitHz);
  // The floating estimate can be one off either way at the edges.
  while (k > 0 && RefreshStart(k) > clock) --k;
  while (RefreshStart(k + 1) <= clock) ++k;
  return k;
}

}  // namespace

uint64_t MachineClock() {
  if (clock_kind == machine::ClockKind::Virtual) return virtual_clock;
  const unsigned __int128 ns = MonotonicNanos() - real_start_ns;
  return static_cast<uint64_t>(ns * kPitHz / kNanosPerSecond);
}

void AdvanceVirtualClock(uint64_t clocks) {
  if (clock_kind == machine::ClockKind::Virtual) virtual_clock += clocks;
}

double RefreshRate() { return refresh_hz; }

bool InRetrace() {
  if (refresh_hz <= 0) return false;
  const uint64_t now = MachineClock();
  const uint64_t k = RefreshIndex(now);
  const uint64_t start = RefreshStart(k);
  const uint64_t length = RefreshStart(k + 1) - start;
  return (now - start) * kFrameLines < length * kRetraceLines;
}

void AwaitRetraceStart() {
  machine::NoteRetraceWait();
  Presenter* const shown = presenter.get();
  const bool graphics = BiosVideoMode() == kModeGraphics;
  if (shown != nullptr && graphics && shown->PacesItself()) {
    // Show waits for the monitor's own refresh.
  } else if (refresh_hz > 0) {
    // The next refresh strictly after now: a late caller skips the refreshes it
    // missed instead of catching up on them.
    machine::WaitUntilClock(RefreshStart(RefreshIndex(MachineClock()) + 1));
  }
  if (graphics) {
    uint64_t refreshes = 1;
    if (refresh_hz > 0) {
      const uint64_t index = RefreshIndex(MachineClock());
      if (last_refresh_shown != 0 && index > last_refresh_shown) refreshes = index - last_refresh_shown;
      last_refresh_shown = index;
    }
    machine::NoteRefresh(refreshes);
  }
  if (shown == nullptr) return;
  RealFaultsMasked masked;
  if (graphics) shown->Show(FrameMemory(), DacTable());
  shown->Poll();
}

namespace machine {

void UseClock(ClockKind kind) {
  clock_kind = kind;
  virtual_clock = 0;
  last_refresh_shown = 0;
  real_start_ns = MonotonicNanos();
}

ClockKind CurrentClock() { return clock_kind; }

void WaitUntilClock(uint64_t clock) {
  if (clock_kind == ClockKind::Virtual) {
    if (virtual_clock < clock) virtual_clock = clock;
    return;
  }
  // The first nanosecond at which MachineClock() reaches `clock`.
  const unsigned __int128 ns = (static_cast<unsigned __int128>(clock) * kNanosPerSecond + kPitHz - 1) / kPitHz;
  CurrentHost().SleepUntilNanos(real_start_ns + static_cast<uint64_t>(ns));
}

void SetRefreshRate(double hz) { refresh_hz = hz > 0 ? hz : 0; }

void SetPresenter(std::unique_ptr<Presenter> p) { presenter = std::move(p); }

Presenter* CurrentPresenter() { return presenter.get(); }

}  // namespace machine
