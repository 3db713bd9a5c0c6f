// The machine's time source, the refresh clock and the vertical retrace.
//
// Time is counted in PIT clocks (1193182 per second) since the machine started,
// either virtually (it moves only when a wait jumps it forward, so headless runs are
// deterministic) or from the host's monotonic clock. Refresh k begins at k / rate
// seconds and opens with its vertical retrace, which lasts kRetraceLines of the 449
// lines of a 70 Hz VGA frame (about the lines outside the 400 visible ones).
#include <cmath>

#include "extended/wide_integers.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

constexpr uint64_t kRetraceLines = 45;
constexpr uint64_t kFrameLines = 449;

machine::Clock& clock_state = machine::state.clock;

// The first clock of refresh k (k at least the origin's).
uint64_t RefreshStart(uint64_t k) {
  return clock_state.origin_clock +
         static_cast<uint64_t>(std::ceil(static_cast<double>(k - clock_state.origin_refresh) * kPitHz /
                                         clock_state.refresh_hz));
}

// The refresh that `clock` lies in: the largest k with RefreshStart(k) <= clock.
uint64_t RefreshIndex(uint64_t clock) {
  uint64_t k = clock_state.origin_refresh +
               static_cast<uint64_t>(static_cast<double>(clock - clock_state.origin_clock) *
                                     clock_state.refresh_hz / kPitHz);
  // The floating estimate can be one off either way at the edges.
  while (k > clock_state.origin_refresh && RefreshStart(k) > clock) --k;
  while (RefreshStart(k + 1) <= clock) ++k;
  return k;
}

// The first nanosecond of the host's clock, counted from the machine's start, at
// which the machine clock reads `clock`.
uint64_t NanosOfClock(uint64_t clock) {
  return static_cast<uint64_t>((static_cast<extended::Uint128>(clock) * kNanosPerSecond + kPitHz - 1) / kPitHz);
}

}  // namespace

uint64_t MachineClock() {
  if (clock_state.paused) return clock_state.held_clock;
  if (clock_state.kind == machine::ClockKind::Virtual) return clock_state.virtual_clock;
  const extended::Uint128 ns = machine::MonotonicNanos() - clock_state.real_start_ns;
  return static_cast<uint64_t>(ns * kPitHz / kNanosPerSecond);
}

void AdvanceVirtualClock(uint64_t clocks) {
  if (clock_state.kind == machine::ClockKind::Virtual) clock_state.virtual_clock += clocks;
}

double RefreshRate() { return clock_state.refresh_hz; }

bool InRetrace() {
  if (clock_state.refresh_hz <= 0) return false;
  const uint64_t now = MachineClock();
  const uint64_t k = RefreshIndex(now);
  const uint64_t start = RefreshStart(k);
  const uint64_t length = RefreshStart(k + 1) - start;
  return (now - start) * kFrameLines < length * kRetraceLines;
}

void AwaitRetraceStart() {
  machine::NoteRetraceWait();
  Presenter* const shown = machine::state.presenter.get();
  const bool graphics = BiosVideoMode() == kModeGraphics;
  for (;;) {
    if (clock_state.refresh_hz > 0 && !(shown != nullptr && graphics && shown->PacesItself())) {
      // The next refresh strictly after now: a late caller skips the refreshes it
      // missed instead of catching up on them. (A pause holds the machine in it.) A
      // rate changed during the wait counts from then on: the wait starts over.
      if (machine::WaitUntilClock(RefreshStart(RefreshIndex(MachineClock()) + 1))) break;
    } else {
      // Unthrottled, or Show waits for the monitor's own refresh; a paused machine
      // halts here.
      machine::HoldWhilePaused();
      break;
    }
  }
  machine::state.viewer.step = false;  // a step's refresh has come
  if (graphics) {
    uint64_t refreshes = 1;
    if (clock_state.refresh_hz > 0) {
      const uint64_t index = RefreshIndex(MachineClock());
      if (clock_state.last_refresh_shown != 0 && index > clock_state.last_refresh_shown) refreshes = index - clock_state.last_refresh_shown;
      clock_state.last_refresh_shown = index;
    }
    machine::NoteRefresh(refreshes);
  }
  if (shown != nullptr) {
    RealFaultsMasked masked;
    if (graphics) {
      shown->Show(FrameMemory(), DacTable());
    } else if (shown->ShowsText()) {
      shown->ShowText(TextMemory(), CursorRow(), CursorColumn());
    }
    shown->Poll();
  }
  CurrentHost().Serve();
}

namespace machine {

void UseClock(ClockKind kind) {
  clock_state.kind = kind;
  clock_state.virtual_clock = 0;
  clock_state.origin_clock = 0;
  clock_state.origin_refresh = 0;
  clock_state.last_refresh_shown = 0;
  clock_state.paused = false;
  clock_state.real_start_ns = MonotonicNanos();
}

ClockKind CurrentClock() { return clock_state.kind; }

uint64_t MonotonicNanos() { return CurrentHost().MonotonicNanos(); }

bool WaitUntilClock(uint64_t until) {
  // In slices, so that keys, window events and signals are answered during a long
  // wait too (a slow refresh rate). The last slice goes on to the retrace, which
  // serves them in its turn: a wait of one refresh at the usual rates is a single
  // sleep, and a stop asked for in it still ends the run at the retrace.
  const uint64_t rate_changes = clock_state.rate_changes;
  for (;;) {
    // Paused in a slice: halted here until the pause ends or a step lets the
    // refresh pass, which jumps the halted clock as the virtual one is jumped.
    HoldWhilePaused();
    if (clock_state.rate_changes != rate_changes) return false;
    if (clock_state.paused || clock_state.kind == ClockKind::Virtual) {
      uint64_t& jumped = clock_state.paused ? clock_state.held_clock : clock_state.virtual_clock;
      if (jumped < until) jumped = until;
      return true;
    }
    const uint64_t wake = clock_state.real_start_ns + NanosOfClock(until);
    const uint64_t now = MonotonicNanos();
    if (now >= wake) return true;
    if (wake - now <= kServeIntervalNs) {
      CurrentHost().SleepUntilNanos(wake);
      continue;
    }
    CurrentHost().SleepUntilNanos(now + kServeIntervalNs);
    Serve();
  }
}

void Serve() {
  if (Presenter* const shown = state.presenter.get()) {
    RealFaultsMasked masked;
    shown->Poll();
  }
  CurrentHost().Serve();
}

void SetRefreshRate(double hz) {
  const double rate = hz > 0 ? hz : 0;
  if (rate == clock_state.refresh_hz) return;
  // The refresh under way counts as begun now at the new rate, so that neither the
  // refreshes before it nor its number change.
  const uint64_t now = MachineClock();
  clock_state.origin_refresh =
      clock_state.refresh_hz > 0 ? RefreshIndex(now) : clock_state.last_refresh_shown;
  clock_state.origin_clock = now;
  clock_state.refresh_hz = rate;
  ++clock_state.rate_changes;
}

void HaltClock() {
  if (clock_state.paused) return;
  clock_state.held_clock = MachineClock();
  clock_state.paused = true;
}

void RunClock() {
  if (!clock_state.paused) return;
  clock_state.paused = false;
  // The clock goes on from where it stood.
  if (clock_state.kind == ClockKind::Virtual) {
    clock_state.virtual_clock = clock_state.held_clock;
  } else {
    clock_state.real_start_ns = MonotonicNanos() - NanosOfClock(clock_state.held_clock);
  }
}

bool ClockHalted() { return clock_state.paused; }

}  // namespace machine
