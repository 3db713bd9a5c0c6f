// Program start: the host's options, then the machine the demo runs on.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/startup.h"

#include "capture/capture.h"
#include "capture/formats.h"
#include "capture/key_recording.h"
#include "host/options.h"
#include "host/process_host.h"
#include "host/record_key.h"
#include "host/displays.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Whether StartMachine has started the machine: the process's, read by the handler of
// memory that ran out, which has nothing else to go by.
bool machine_started = false;
// Whether the run shows nothing and has no --frames: it ends only by a signal.
bool runs_until_stopped = false;

// --version: the version, then what this build includes and what it lacks, with
// why, a paragraph each (as the manual page shows them too).
std::string VersionText() {
  std::string text = std::string("umbralux ") + UMBRALUX_VERSION + "\n\ndisplays:";
  std::string lacking;
  for (const Display& display : Displays()) {
    if (display.lacking.empty()) {
      text += " " + std::string(display.name);
    } else {
      lacking += "\nnot in this build: the " + std::string(display.name) + " display (" +
                 std::string(display.lacking) + ")\n";
    }
  }
  text += "\n\nrecording formats:";
  std::vector<std::string_view> needs;  // of the formats this build lacks, each once
  for (const RecordingFormat& format : RecordingFormats()) {
    if (format.built_in) {
      text += " " + std::string(format.extension);
    } else if (std::find(needs.begin(), needs.end(), format.needs) == needs.end()) {
      needs.push_back(format.needs);
    }
  }
  for (const std::string_view need : needs) {
    lacking += "\nnot in this build:";
    for (const RecordingFormat& format : RecordingFormats()) {
      if (!format.built_in && format.needs == need) lacking += " " + std::string(format.extension);
    }
    lacking += " recordings (they need " + std::string(need) + ")\n";
  }
  return text + "\n" + lacking;
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "umbralux: %s\n", message.c_str());
  std::exit(2);
}

// The text of --help or --version on standard output, then exit code 0; when it
// cannot all be written (standard output closed, full, or a pipe nobody reads), a
// line on standard error says so and the exit code is 2.
[[noreturn]] void PrintAndExit(const char* option, const std::string& text) {
  errno = 0;
  if (!StandardOutputClosed() && std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 &&
      std::ferror(stdout) == 0) {
    std::exit(0);
  }
  const int cause = errno;
  Fail(std::string(option) + ": cannot write to standard output: " +
       (StandardOutputClosed() ? "it is closed" : cause != 0 ? std::strerror(cause) : "the write failed"));
}

// "--display=window, --display=terminal or --display=headless": every display of
// this build but `except`.
std::string OtherDisplays(const Display* except) {
  std::vector<std::string> names;
  for (const Display& display : Displays()) {
    if (&display != except && display.lacking.empty()) names.push_back("--display=" + std::string(display.name));
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// --display=auto: the first display of the table that is reachable and whose
// presenter starts; when none is, a message that says why for each.
std::unique_ptr<Presenter> ChooseAutomatically(const Options& options, const Display*& shown) {
  std::vector<const Display*> candidates;
  for (const Display& display : Displays()) {
    if (display.reachable != nullptr && display.lacking.empty()) candidates.push_back(&display);
  }
  std::string reasons;
  for (const Display* display : candidates) {
    std::string why_not;
    if (display->reachable(why_not)) {
      std::string error;
      std::unique_ptr<Presenter> presenter = display->make(options, error);
      if (presenter) {
        shown = display;
        return presenter;
      }
      // The last one's failure is said as it is; an earlier one's gives way to the next.
      if (display == candidates.back()) Fail(error);
      // "cannot open a window: why" gives its why.
      const std::size_t colon = error.find(": ");
      why_not = colon == std::string::npos ? error : error.substr(colon + 2);
    }
    if (!reasons.empty()) reasons += " and ";
    reasons += display->unreachable;
    if (!why_not.empty()) reasons += " (" + why_not + ")";
  }
  Fail("nowhere to show the demo, since " + reasons + "; choose " + OtherDisplays(nullptr));
}

// The presenter, and in `shown` the display it is (null only before the choice).
std::unique_ptr<Presenter> ChoosePresenter(const Options& options, const Display*& shown) {
  if (options.display == nullptr) return ChooseAutomatically(options, shown);
  shown = options.display;
  if (shown->make == nullptr) return nullptr;
  std::string error;
  std::unique_ptr<Presenter> presenter = shown->make(options, error);
  if (!presenter) Fail(error + "; try " + OtherDisplays(shown));
  return presenter;
}

// Options that only some displays use: a line each on stderr when the display
// shown is not one of them. --hz=vsync is then dropped (a headless run goes back
// to its virtual clock); the others simply have nothing to act on.
void SayIgnored(Options& options, const Display& shown) {
  std::vector<std::string_view> said;
  for (const std::string_view given : options.given) {
    if (std::find(said.begin(), said.end(), given) != said.end()) continue;
    std::vector<std::string_view> users;
    for (const Display& display : Displays()) {
      const auto& used = display.options;
      if (std::find(used.begin(), used.end(), given) != used.end()) users.push_back(display.name);
    }
    if (users.empty() || std::find(users.begin(), users.end(), shown.name) != users.end()) continue;
    std::string whose;
    for (std::size_t i = 0; i < users.size(); ++i) {
      if (i > 0) whose += i + 1 == users.size() ? " and " : ", ";
      whose += users[i];
    }
    std::fprintf(stderr, "umbralux: %.*s applies to the %s display%s only; ignored in the %.*s display\n",
                 static_cast<int>(given.size()), given.data(), whose.c_str(), users.size() > 1 ? "s" : "",
                 static_cast<int>(shown.name.size()), shown.name.data());
    said.push_back(given);
  }
  if (options.vsync && !shown.vsync) {
    std::string whose;
    for (const Display& display : Displays()) {
      if (display.vsync) whose += whose.empty() ? std::string(display.name) : " and " + std::string(display.name);
    }
    std::fprintf(stderr, "umbralux: --hz=vsync applies to the %s display only; ignored in the %.*s display\n",
                 whose.c_str(), static_cast<int>(shown.name.size()), shown.name.data());
    options.vsync = false;
  }
}

// The settings of every recording, --record's and F9's.
RecordSettings RecordSettingsFromOptions(const Options& options) {
  RecordSettings settings;
  // An unthrottled run is recorded at the display's own rate.
  settings.refresh_hz = options.hz && *options.hz > 0 ? *options.hz : kVgaRefreshHz;
  settings.image_scale = options.image_scale;
  settings.output_fps = options.record_fps;
  settings.video_quality = options.video_quality;
  return settings;
}

// --record=-: standard output becomes the recording's, moved to a descriptor of
// its own, and whatever else the program writes there (the exit screen, the
// terminal display) goes to standard error instead. -1 without --record=-.
int TakeStandardOutput(const Options& options) {
  if (std::find(options.record_files.begin(), options.record_files.end(), "-") == options.record_files.end()) {
    return -1;
  }
  if (isatty(STDOUT_FILENO) == 1) {
    Fail("--record=-: standard output is a terminal; send it into a pipe or a file (umbralux --record=- | ffmpeg -i - ...)");
  }
  const int fd = dup(STDOUT_FILENO);
  if (fd < 0) Fail(std::string("--record=-: standard output cannot be written: ") + std::strerror(errno));
#ifndef _WIN32
  fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    Fail(std::string("--record=-: standard error cannot stand in for standard output: ") + std::strerror(errno));
  }
  return fd;
}

// The observers of the per-frame options, in order: the progress line, --dump,
// --stages, --record, --stats. A dump or recording that cannot start is said at once and
// noted as a failed capture; the demo runs all the same.
std::vector<std::unique_ptr<FrameObserver>> OptionObservers(const Options& options, int standard_output) {
  std::vector<std::unique_ptr<FrameObserver>> observers;
  if (!options.dump_dir.empty() || !options.stages_dir.empty() || !options.record_files.empty()) {
    if (auto progress = MakeProgressObserver(options.frames.value_or(0))) observers.push_back(std::move(progress));
  }
  if (!options.dump_dir.empty()) observers.push_back(MakeDumpObserver(options.dump_dir, options.frames.value_or(0)));
  if (!options.stages_dir.empty()) {
    observers.push_back(MakeStagesObserver(options.stages_dir, options.frames.value_or(0)));
  }
  // Each recording on an encoder thread of its own.
  for (const std::string& file : options.record_files) {
    std::string error;
    auto recorder = file == "-" ? MakeStreamRecordObserver(KeyRecordingFormat(options), standard_output,
                                                           RecordSettingsFromOptions(options), error)
                                : MakeRecordObserver(file, RecordSettingsFromOptions(options), error);
    if (recorder != nullptr) {
      observers.push_back(std::move(recorder));
    } else {
      // The demo runs all the same; only the recording is lost.
      machine::NoteCaptureFailure();
      std::fprintf(stderr, "umbralux: %s; %s\n", error.c_str(),
                   options.record_files.size() > 1 ? "that file is not recorded" : "the run is not recorded");
    }
  }
  if (options.stats) observers.push_back(MakeStatsObserver());
  return observers;
}

}  // namespace

void StartMachine(int argc, char** argv) {
  InstallHost();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) Fail(error);
  if (options.help) PrintAndExit("--help", HelpText());
  if (options.version) PrintAndExit("--version", VersionText());
  for (const std::string& hint : options.hints) std::fprintf(stderr, "umbralux: %s\n", hint.c_str());

  // In every display mode a termination signal (watched since main began) ends the
  // program at the next retrace through the normal ending: exit procedures, a
  // finished recording, complete dumps (the presenters add putting their display
  // back). One that came before anything was made ends it here and now.
  if (const int signal_number = PendingStopSignal(); signal_number != 0) std::exit(128 + signal_number);
  machine::Settings settings;
  settings.observers = OptionObservers(options, TakeStandardOutput(options));
  // Noted before the machine starts, which begins a fresh record.
  const bool capture_failed = machine::CaptureFailed();
  const Display* shown = nullptr;
  settings.presenter = ChoosePresenter(options, shown);
  SetRecordKey(nullptr);
  if (shown->make != nullptr) {
    // F9 in a display that reads keys.
    auto key = std::make_unique<KeyRecording>(KeyRecordingFormat(options), RecordSettingsFromOptions(options));
    SetRecordKey(key.get());
    settings.observers.push_back(std::move(key));
  }
  SayIgnored(options, *shown);
  runs_until_stopped = shown->make == nullptr && !options.frames;
  SettingsFromOptions(options, *shown, settings);
  if (!machine::Start(std::move(settings))) {
    // Memory that ran out, as anywhere else; the observers have gone with their
    // files.
    std::fprintf(stderr, "umbralux: out of memory: cannot reserve %u bytes for the heap\n",
                 static_cast<unsigned>(options.heap_bytes));
    std::exit(kErrorHeapOverflow);
  }
  machine_started = true;
  if (capture_failed) machine::NoteCaptureFailure();
  if (options.strict) {
    // A run that would end with 0 ends with 4 when a --dump, --stages or --record failed.
    SetExitCodeRule([](int code) { return code == 0 && machine::CaptureFailed() ? 4 : code; });
  }

  // A stop asked for while the machine was set up: the demo does not start.
  if (const int signal_number = PendingStopSignal(); signal_number != 0) Halt(128 + signal_number);
}

void EndForLackOfMemory() {
  constexpr char kLine[] = "umbralux: out of memory\n";
  [[maybe_unused]] const ssize_t said = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  // The run time's error for memory that ran out, through the exit chain, so that
  // the display is put back and the recordings are finished; an allocation that
  // fails there too ends the process at once.
  if (machine_started) {
    try {
      RunError(kErrorHeapOverflow);
    } catch (...) {
    }
  }
  _exit(kErrorHeapOverflow);
}

// A run without a display and without --frames reads no key: it goes on until a
// signal ends it, which is said at the start (from a script, where Ctrl+C may be
// ignored, the process's number is what to stop it with).
void SayHowToStop() {
  if (!runs_until_stopped) return;
  constexpr char kRuns[] = "umbralux: the headless display runs until it is stopped (--frames=N ends it after N frames)";
#ifdef _WIN32
  std::fprintf(stderr, "%s: Ctrl+C\n", kRuns);
#else
  struct sigaction interrupt {};
  const bool ctrl_c = sigaction(SIGINT, nullptr, &interrupt) != 0 || (interrupt.sa_flags & SA_SIGINFO) != 0 ||
                      interrupt.sa_handler != SIG_IGN;
  std::fprintf(stderr, "%s: %skill %ld\n", kRuns, ctrl_c ? "Ctrl+C or " : "", static_cast<long>(getpid()));
#endif
}
