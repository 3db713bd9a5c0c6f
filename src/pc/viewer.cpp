// The viewer's controls, which belong to the host and never reach the demo: Pause
// (or Space) halts the machine in its retrace wait until the next key, Right (or
// '.') lets one refresh pass while it is halted, '[' ']' '\' halve, double and reset
// the refresh rate. Also where the frame loop starts and what the titles show.
#include <string>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

// The rate keys keep to 1/128 of the VGA's rate (about 0.55 Hz) at the slow end; a
// doubling beyond 16 times it runs unthrottled.
constexpr double kSlowestHz = kVgaRefreshHz / 128;
constexpr double kFastestHz = kVgaRefreshHz * 16;
// Rates within this share of a limit count as the limit.
constexpr double kRateTolerance = 1e-9;

machine::Machine& pc = machine::state;

bool DisplayPacesItself() { return pc.presenter != nullptr && pc.presenter->PacesItself(); }

double SlowerRate(double hz) {
  if (hz == 0) return kFastestHz;
  if (hz / 2 >= kSlowestHz * (1 - kRateTolerance)) return hz / 2;
  return hz > kSlowestHz ? kSlowestHz : hz;
}

double FasterRate(double hz) {
  if (hz == 0 || hz * 2 > kFastestHz * (1 + kRateTolerance)) return 0;
  return hz * 2;
}

// "35.043": to three decimals, without the zeros at the end.
std::string ShownRate(double hz) {
  const auto thousandths = static_cast<uint64_t>(hz * 1000 + 0.5);
  std::string shown = std::to_string(thousandths / 1000);
  uint64_t fraction = thousandths % 1000;
  if (fraction != 0) {
    shown += '.';
    for (uint64_t digit = 100; fraction != 0; digit /= 10) {
      shown += static_cast<char>('0' + fraction / digit);
      fraction %= digit;
    }
  }
  return shown;
}

// One refresh's time of a halted machine: the display keeps showing the frame
// memory, the presenter reads its input, the host may end the program (Serve).
void HeldRefresh() {
  Presenter* const shown = pc.presenter.get();
  const bool graphics = BiosVideoMode() == kModeGraphics;
  if (pc.clock.kind == machine::ClockKind::Real && !(shown != nullptr && graphics && shown->PacesItself())) {
    Host& host = CurrentHost();
    host.SleepUntilNanos(host.MonotonicNanos() + static_cast<uint64_t>(kNanosPerSecond / kVgaRefreshHz));
  }
  // (The demo waits for retraces in graphics mode only.)
  if (shown != nullptr && graphics) {
    RealFaultsMasked masked;
    shown->Show(FrameMemory(), DacTable());
  }
  machine::Serve();
}

}  // namespace

int32_t FrameCountAtStart() { return pc.viewer.frame_count_at_start; }

namespace machine {

void SetFrameCountAtStart(int32_t count) {
  pc.viewer.frame_count_at_start = count;
  pc.viewer.frame_count = count;
}

void Control(ViewerControl control) {
  switch (control) {
    case ViewerControl::Pause:
      if (ClockHalted()) {
        RunClock();
      } else {
        HaltClock();
      }
      pc.viewer.step = false;
      break;
    case ViewerControl::Step:
      if (ClockHalted()) pc.viewer.step = true;
      break;
    case ViewerControl::Slower:
      if (!DisplayPacesItself()) SetRefreshRate(SlowerRate(RefreshRate()));
      break;
    case ViewerControl::Faster:
      if (!DisplayPacesItself()) SetRefreshRate(FasterRate(RefreshRate()));
      break;
    case ViewerControl::NormalSpeed:
      if (!DisplayPacesItself()) SetRefreshRate(kVgaRefreshHz);
      break;
  }
}

bool Paused() { return ClockHalted(); }

void EndSlowMotion() {
  const double hz = RefreshRate();
  if (!DisplayPacesItself() && hz > 0 && hz < kVgaRefreshHz) SetRefreshRate(kVgaRefreshHz);
}

bool ViewerTakesKey(PcKey key) {
  const bool paused = ClockHalted();
  const bool extended = key.extended;
  const uint8_t code = key.code;
  if (!extended && code == kKeyEsc) EndSlowMotion();
  if (!extended) {
    switch (code) {
      case ' ':
        Control(ViewerControl::Pause);
        return true;
      case '[':
        Control(ViewerControl::Slower);
        return true;
      case ']':
        Control(ViewerControl::Faster);
        return true;
      case '\\':
        Control(ViewerControl::NormalSpeed);
        return true;
      default:
        break;
    }
  }
  if (!paused) return false;
  if (extended ? code == scan::kRight : code == '.') {
    Control(ViewerControl::Step);
    return true;
  }
  // Any other key ends the pause. As on the PC, that key is not kept, except Esc,
  // which still ends the demo.
  Control(ViewerControl::Pause);
  return !(!extended && code == kKeyEsc);
}

void HoldWhilePaused() {
  while (ClockHalted() && !pc.viewer.step) HeldRefresh();
}

ViewerStatus CurrentViewerStatus() {
  return {pc.viewer.frame_count, DisplayPacesItself() ? kVgaRefreshHz : RefreshRate(), ClockHalted()};
}

std::string ViewerStatusLine() {
  const ViewerStatus status = CurrentViewerStatus();
  std::string line = "frame " + std::to_string(status.frame_count);
  if (status.refresh_hz == 0) {
    line += ", unthrottled";
  } else if (status.refresh_hz != kVgaRefreshHz) {
    line += ", " + ShownRate(status.refresh_hz) + " Hz";
  }
  if (status.paused) line += ", paused";
  return line;
}

}  // namespace machine
