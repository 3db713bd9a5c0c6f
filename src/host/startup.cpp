// Program start: the host's options, then the machine the demo runs on.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/startup.h"

#include "capture/capture.h"
#include "host/options.h"
#include "host/posix_host.h"
#include "host/presenters.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

constexpr char kUsageHead[] =
    "Usage: umbralux [OPTION]... [ARGUMENT]...\n"
    "A faceted sphere over a bobbing floor, drawn in software on an emulated VGA.\n"
    "Esc ends the demo. Arguments that do not begin with \"--\", such as the demo's\n"
    "own switches /SYSFONTS, /VGA, /CPU and /S3, reach the demo unchanged.\n"
    "\n";
constexpr char kUsageTail[] =
    "\n"
    "While the demo runs, F12 saves a screenshot in the current directory.\n";

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "umbralux: %s\n", message.c_str());
  std::exit(2);
}

bool HasGraphicalDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The presenter, and in `shown` the display it is (never Auto).
std::unique_ptr<Presenter> ChoosePresenter(const Options& options, DisplayKind& shown) {
  std::string error;
  std::unique_ptr<Presenter> presenter;
  shown = options.display;
  switch (options.display) {
    case DisplayKind::Headless:
      return nullptr;
    case DisplayKind::Window:
      presenter = MakeWindowPresenter(options, error);
      break;
    case DisplayKind::Terminal:
      presenter = MakeTerminalPresenter(options, error);
      break;
    case DisplayKind::Auto: {
      std::string window_error = "DISPLAY and WAYLAND_DISPLAY are not set";
      if (HasGraphicalDisplay()) {
        shown = DisplayKind::Window;
        presenter = MakeWindowPresenter(options, window_error);
        if (presenter) return presenter;
      }
      if (isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) {
        shown = DisplayKind::Terminal;
        presenter = MakeTerminalPresenter(options, error);
        break;
      }
      constexpr std::string_view kWindowPrefix = "cannot open a window: ";
      if (window_error.rfind(kWindowPrefix, 0) == 0) window_error.erase(0, kWindowPrefix.size());
      Fail("nowhere to show the demo, since no window can be opened (" + window_error +
           ") and standard input and output are not both terminals; choose --display=window, "
           "--display=terminal or --display=headless");
    }
  }
  if (!presenter && options.display == DisplayKind::Window) {
    Fail(error + "; try --display=terminal or --display=headless");
  }
  if (!presenter) Fail(error);
  return presenter;
}

// Options that only one display uses: a line each on stderr when the display
// shown is another. --hz=vsync is then dropped (a headless run goes back to its
// virtual clock); the others simply have nothing to act on.
void SayIgnored(Options& options, DisplayKind shown) {
  struct Only {
    std::string_view option;
    DisplayKind display;
  };
  constexpr Only kOnly[] = {
      {"--text", DisplayKind::Window},     {"--scale", DisplayKind::Window},
      {"--fullscreen", DisplayKind::Window}, {"--colors", DisplayKind::Terminal},
      {"--cells", DisplayKind::Terminal},  {"--fps", DisplayKind::Terminal},
  };
  const auto name = [](DisplayKind kind) {
    return kind == DisplayKind::Window ? "window" : kind == DisplayKind::Terminal ? "terminal" : "headless";
  };
  std::vector<std::string_view> said;
  for (const std::string_view given : options.given) {
    if (std::find(said.begin(), said.end(), given) != said.end()) continue;
    for (const Only& only : kOnly) {
      if (only.option == given && only.display != shown) {
        std::fprintf(stderr, "umbralux: %.*s applies to the %s display only; ignored in the %s display\n",
                     static_cast<int>(given.size()), given.data(), name(only.display), name(shown));
        said.push_back(given);
      }
    }
  }
  if (options.vsync && shown != DisplayKind::Window) {
    std::fprintf(stderr, "umbralux: --hz=vsync applies to the window display only; ignored in the %s display\n",
                 name(shown));
    options.vsync = false;
  }
}

// The per-frame options watch the frame loop. --stats and --record add their
// observers here.
void AddOptionObservers(const Options& options) {
  if (!options.dump_dir.empty()) machine::AddFrameObserver(machine::MakeDumpObserver(options.dump_dir));
  if (!options.record_file.empty()) {
    // An unthrottled run is recorded at the display's own rate.
    const double hz = options.hz && *options.hz > 0 ? *options.hz : kVgaRefreshHz;
    std::string error;
    auto recorder = machine::MakeRecordObserver(options.record_file, hz, error, options.image_scale);
    if (recorder != nullptr) {
      machine::AddFrameObserver(std::move(recorder));
    } else {
      // The demo runs all the same; only the recording is lost.
      machine::NoteCaptureFailure();
      std::fprintf(stderr, "umbralux: %s; the run is not recorded\n", error.c_str());
    }
  }
  if (options.stats) machine::AddFrameObserver(machine::MakeStatsObserver());
}

}  // namespace

void StartMachine(int argc, char** argv) {
  InstallPosixHost();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) Fail(error);
  if (options.help) {
    std::fputs((kUsageHead + OptionHelp() + kUsageTail).c_str(), stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 2);
  }
  if (options.version) {
    std::printf("umbralux %s\n", UMBRALUX_VERSION);
    std::exit(std::fflush(stdout) == 0 ? 0 : 2);
  }

  // In every display mode a termination signal ends the program at the next
  // retrace through the normal ending: exit procedures, a finished recording,
  // complete dumps (the presenters add putting their display back).
  WatchSignals(nullptr);
  machine::PowerOn(options.heap_bytes);
  if (MemAvail() < options.heap_bytes / 8 * 8) Fail("cannot reserve " + std::to_string(options.heap_bytes) + " bytes for the heap");
  SetCommandLine(options.demo_args);
  machine::ResetConsole(false);
  machine::SetFramesLimit(options.frames);
  AddOptionObservers(options);

  DisplayKind shown = DisplayKind::Headless;
  machine::SetPresenter(ChoosePresenter(options, shown));
  SayIgnored(options, shown);
  if (options.strict) {
    // A run that would end with 0 ends with 4 when a --dump or --record failed.
    SetExitCodeRule([](int code) { return code == 0 && machine::CaptureFailed() ? 4 : code; });
  }

  // Headless runs without --hz are paced by a virtual clock: as fast as the CPU
  // allows, and the same on every run.
  const bool virtual_clock = options.display == DisplayKind::Headless && !options.hz && !options.vsync;
  machine::UseClock(virtual_clock ? machine::ClockKind::Virtual : machine::ClockKind::Real);
  machine::SetRefreshRate(options.hz ? *options.hz : kVgaRefreshHz);

  ArmRealFaults();
}
