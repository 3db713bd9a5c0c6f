// How a run ends, and what it leaves behind: every signal that ends a process
// by default, closed standard descriptors, a file size limit, a CPU time limit, a
// full disk and too little memory, each with --record (a GIF and a video) and with
// --dump. Whatever
// the ending, the exit code is the one it stands for, every file written decodes
// and no temporary file is left. Also: signals ignored by the caller stay ignored,
// a stop asked for before the demo starts, and a FIFO as the recording's path.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "host/signals.h"
#include "support/gif_reader.h"
#include "support/machine_fixture.h"
#include "support/png_reader.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#include "support/video_reader.h"

namespace fs = std::filesystem;

namespace {

// One line of /proc/PID/status as a signal mask ("SigCgt", "SigIgn").
uint64_t SignalMask(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 16);
  }
  return 0;
}
bool InMask(uint64_t mask, int signal_number) { return (mask >> (signal_number - 1) & 1) != 0; }

// The program's virtual memory size while it runs headless, in bytes.
uint64_t VirtualSize(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmPeak:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
  }
  return 0;
}

// What the program takes without recording: its virtual size once it runs headless
// with its signal handlers in place (then it is asked to stop).
uint64_t MemoryNeededWithoutRecording() {
  RunSettings settings;
  uint64_t needed = 0;
  settings.while_running = [&](pid_t pid) {
    if (needed == 0 && InMask(SignalMask(pid, "SigCgt"), SIGTERM)) {
      needed = VirtualSize(pid);
      kill(pid, SIGTERM);
    }
  };
  RunProgram(UMBRALUX_BINARY, {"--display=headless", "--hz=70"}, settings);
  return needed;
}

bool BuiltWithAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// Signals whose default action ends the process and that a program can catch.
std::vector<int> TerminatingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMIN + 5);
  signals.push_back(SIGRTMAX);
  return signals;
}

std::string SignalName(int signal_number) {
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
    return signal_number == SIGRTMAX ? "RTMAX" : "RTMIN" + std::to_string(signal_number - SIGRTMIN);
  }
  return sigabbrev_np(signal_number);
}

// --- The table of endings ------------------------------------------------------------

enum class Output { Record, Video, Dump };

struct Ending {
  std::string name;
  int signal = 0;            // sent from outside once the demo runs
  std::vector<int> closed;   // standard descriptors closed at the start
  std::vector<std::pair<int, std::pair<uint64_t, uint64_t>>> limits;
  uint64_t file_size_limit = 0;  // RLIMIT_FSIZE for the output's files
  bool full_disk = false;        // the output on a 1 MB file system
  bool little_memory = false;    // RLIMIT_AS a little above what the program needs without recording
  int status = 0;                // the exit code, with --strict
  bool says_failure = false;     // a line on standard error says the output failed
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

std::vector<Ending> Endings() {
  std::vector<Ending> endings;
  const auto add = [&endings](const std::string& name, int status) -> Ending& {
    endings.emplace_back();
    endings.back().name = name;
    endings.back().status = status;
    return endings.back();
  };
  for (const int s : TerminatingSignals()) add(SignalName(s), 128 + s).signal = s;
  add("ClosedStdin", 0).closed = {0};
  // The console's exit screen meets the closed output: run-time error 101.
  add("ClosedStdout", 101).closed = {1};
  add("ClosedStderr", 0).closed = {2};
  add("ClosedAllThree", 101).closed = {0, 1, 2};
  Ending& size_limit = add("FileSizeLimit", 4);
  size_limit.file_size_limit = 1;
  size_limit.says_failure = true;
  Ending& full = add("FullDisk", 4);
  full.full_disk = true;
  full.says_failure = true;
  // A soft CPU time limit: SIGXCPU from the kernel. One second is well into the
  // frames; under AddressSanitizer the start alone can take most of it.
  const rlim_t cpu_seconds = BuiltWithAddressSanitizer() ? 3 : 1;
  add("CpuTimeLimit", 128 + SIGXCPU).limits = {{RLIMIT_CPU, {cpu_seconds, 30}}};
  add("LittleMemory", 4).little_memory = true;
  return endings;
}

const char* OutputName(Output output) {
  return output == Output::Record ? "Record" : output == Output::Video ? "Video" : "Dump";
}
void PrintTo(Output output, std::ostream* os) { *os << OutputName(output); }

class EndingsTable : public testing::TestWithParam<std::tuple<Ending, Output>> {
 protected:
  void TearDown() override {
    if (mounted_) umount(mount_.c_str());
  }
  // A 1 MB file system of its own, where the test may mount one (root).
  bool MountSmallDisk(const std::string& at) {
    fs::create_directories(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0) return false;
    mount_ = at;
    mounted_ = true;
    return true;
  }

  std::string mount_;
  bool mounted_ = false;
};

TEST_P(EndingsTable, ExitCodeFilesThatDecodeAndNoTemporaries) {
  const auto& [ending, output] = GetParam();
  const ScratchDir scratch;
  std::string where = scratch.path();
  if (ending.full_disk) {
    if (!MountSmallDisk(where + "/small")) GTEST_SKIP() << "cannot mount a small file system here";
    where += "/small";
  }
  if (ending.little_memory) {
    if (BuiltWithAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer reserves more than any limit";
  }
  if (output == Output::Video && !VideoReadable()) GTEST_SKIP() << "video recording is not built in";
  const std::string gif = where + "/run.gif";
  const std::string video = where + "/run.mkv";
  const std::string dumps = where + "/frames";
  const std::string recording = output == Output::Video ? video : gif;
  std::vector<std::string> args{"--display=headless", "--strict"};
  args.push_back(output == Output::Dump ? "--dump=" + dumps : "--record=" + recording);
  RunSettings settings;
  settings.limit = std::chrono::seconds(90);
  settings.closed = ending.closed;
  settings.limits = ending.limits;
  if (ending.signal != 0 || !ending.limits.empty()) {
    // Paced, for as long as it takes the signal to come.
    args.push_back("--hz=700");
    if (!ending.limits.empty()) args.back() = "--hz=0";
  } else {
    // Enough to fill the small disk either way.
    args.push_back(output != Output::Dump ? "--frames=400" : ending.full_disk ? "--frames=2000" : "--frames=120");
  }
  if (ending.file_size_limit != 0) {
    // Past the first images of the recording; past the first, small frames of the dump.
    const uint64_t bytes = output != Output::Dump ? 300000 : 1400;
    settings.limits.push_back({RLIMIT_FSIZE, {bytes, bytes}});
  }
  if (ending.little_memory) {
    // What the program needs without recording, then room for little more than that:
    // a recording at the largest scale cannot get its pictures.
    const uint64_t needed = MemoryNeededWithoutRecording();
    ASSERT_GT(needed, 0u);
    const uint64_t limit = needed + 12 * 1024 * 1024;
    settings.limits.push_back({RLIMIT_AS, {limit, limit}});
    args.push_back("--image-scale=8");
    args.push_back("--frames=60");
  }
  int calls = 0;
  bool sent = false;
  if (ending.signal != 0) {
    settings.while_running = [&](pid_t pid) {
      // Once the demo is well into its frames: the recording has written its first
      // images (whatever the machine's load made of the start's time).
      struct stat written {};
      const bool going = output == Output::Dump ? fs::exists(dumps + "/frame-000030.png")
                                                : ++calls >= 25 && stat(recording.c_str(), &written) == 0 &&
                                                      written.st_size > 0;
      if (!sent && going) {
        sent = true;
        kill(pid, ending.signal);
      }
    };
  }
  const ProgramRun run = RunProgram(UMBRALUX_BINARY, args, settings);
  if (ending.signal != 0) {
    ASSERT_TRUE(sent) << run;
  }
  ASSERT_FALSE(run.timed_out) << run;
  EXPECT_EQ(run.signal, 0) << run;
  EXPECT_EQ(run.status, ending.status) << run;
  if (ending.says_failure) {
    EXPECT_NE(run.err.find(ending.full_disk ? "No space left on device" : "File too large"), std::string::npos)
        << run;
  }
  if (ending.little_memory) {
    EXPECT_EQ(run.err.rfind("umbralux: cannot record " + recording + ": not enough memory", 0), 0u) << run;
    EXPECT_NE(run.out.find("Contact Info:"), std::string::npos) << "the run went on to its end\n" << run;
  }

  // Every file decodes, and none is a temporary one.
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(where)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file()) continue;
    ++files;
    SCOPED_TRACE(path);
    EXPECT_EQ(path.find(".tmp-"), std::string::npos) << "a temporary file is left";
    if (path == gif) {
      GifFileData data;
      std::string error;
      if (!ReadGifFile(gif, data, error) && error.find("not built") != std::string::npos) continue;
      ASSERT_TRUE(ReadGifFile(gif, data, error)) << error;
      EXPECT_FALSE(data.images.empty());
      std::ifstream file(gif, std::ios::binary | std::ios::ate);
      ASSERT_TRUE(file.seekg(-1, std::ios::end));
      EXPECT_EQ(file.get(), 0x3B) << "no trailer";
      // The recording is a GIF from its first byte: nothing of the console in it.
      std::ifstream head(gif, std::ios::binary);
      std::string magic(6, '\0');
      head.read(magic.data(), 6);
      EXPECT_EQ(magic, "GIF89a");
    } else if (path == video) {
      VideoFile data;
      std::string error;
      ASSERT_TRUE(ReadVideo(video, data, error, false)) << error;
      EXPECT_FALSE(data.frames.empty());
    } else {
      EXPECT_TRUE(ReadPng(path).ok) << "does not decode";
    }
  }
  // Something was written, except where memory was too short to record.
  EXPECT_EQ(files > 0, !ending.little_memory) << run;
}

// Every ending with each output; too little memory only with --record, whose
// pictures are what needs it (a dump's allocations fail in turn in dump_test).
std::vector<std::tuple<Ending, Output>> Table() {
  std::vector<std::tuple<Ending, Output>> table;
  for (const Ending& ending : Endings()) {
    table.emplace_back(ending, Output::Record);
    table.emplace_back(ending, Output::Video);
    if (!ending.little_memory) table.emplace_back(ending, Output::Dump);
  }
  return table;
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingsTable, testing::ValuesIn(Table()),
                         [](const testing::TestParamInfo<EndingsTable::ParamType>& info) {
                           return std::get<0>(info.param).name + OutputName(std::get<1>(info.param));
                         });

// Too little memory for a video encoder is said in one line of our own words, in
// every video format: not in the encoder library's own lines (x264 prints
// "malloc ... failed"), nor as what its library makes of it (libvpx's "Invalid
// argument"); the run goes on without a recording and leaves no file.
TEST(LittleMemory, AVideoEncoderThatCannotHaveItIsSaidInOneLineOfOurOwn) {
  if (BuiltWithAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer reserves more than any limit";
  if (!VideoReadable()) GTEST_SKIP() << "video recording is not built in";
  const uint64_t needed = MemoryNeededWithoutRecording();
  ASSERT_GT(needed, 0u);
  for (const char* extension : {".mp4", ".webm", ".mkv"}) {
    SCOPED_TRACE(extension);
    const ScratchDir scratch;
    const std::string path = scratch.path() + "/run" + extension;
    RunSettings settings;
    const uint64_t limit = needed + 48 * 1024 * 1024;
    settings.limits = {{RLIMIT_AS, {limit, limit}}};
    const ProgramRun run = RunProgram(
        UMBRALUX_BINARY, {"--display=headless", "--frames=30", "--image-scale=8", "--record=" + path}, settings);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.err.rfind("umbralux: cannot record " + path + ": not enough memory", 0), 0u) << run;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line\n" << run;
    EXPECT_FALSE(fs::exists(path)) << run;
  }
}

// --- Which signals the program takes -----------------------------------------------------

// Every signal that would end the process is caught while the demo runs; one the
// caller had ignored (nohup, a script's `cmd &`) stays ignored, so it changes
// nothing, and the others still end the run with 128 + the signal.
TEST(Signals, EveryTerminatingSignalIsCaughtAndThoseIgnoredAtStartStayIgnored) {
  RunSettings settings;
  settings.ignored_signals = {SIGHUP, SIGINT, SIGUSR1};
  int step = 0;
  uint64_t caught = 0, ignored = 0;
  settings.while_running = [&](pid_t pid) {
    if (step == 0 && InMask(SignalMask(pid, "SigCgt"), SIGTERM)) {
      caught = SignalMask(pid, "SigCgt");
      ignored = SignalMask(pid, "SigIgn");
      for (const int s : settings.ignored_signals) kill(pid, s);
      step = 1;
    } else if (step >= 1 && ++step == 10) {
      kill(pid, SIGTERM);
    }
  };
  const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--hz=70"}, settings);
  ASSERT_GE(step, 10) << run;
  EXPECT_EQ(run.status, 128 + SIGTERM) << run;
  for (const int s : TerminatingSignals()) {
    SCOPED_TRACE(SignalName(s));
    const bool was_ignored = s == SIGHUP || s == SIGINT || s == SIGUSR1;
    EXPECT_EQ(InMask(caught, s), !was_ignored);
    EXPECT_EQ(InMask(ignored, s), was_ignored);
  }
}

// A stop that comes as soon as the handlers are there (first thing in main, while
// a long command line is still being read, or a moment later) ends the program
// with the signal's exit code, not by the signal's default action.
TEST(Signals, AStopAsSoonAsTheProgramRunsEndsItWithTheSignalsCode) {
  std::vector<std::string> args{"--display=headless", "--hz=70", "/VGA"};
  for (int i = 0; i < 20000; ++i) args.push_back("argument-" + std::to_string(i));
  SignalMask(getpid(), "SigCgt");  // the first read of /proc sets up the stream library
  for (const int s : {SIGTERM, SIGINT, SIGUSR1}) {
    SCOPED_TRACE(SignalName(s));
    RunningProgram program(UMBRALUX_BINARY, args);
    // As soon as the handler is in: /proc is read in a tight loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!InMask(SignalMask(program.pid(), "SigCgt"), s) && std::chrono::steady_clock::now() < deadline) {
    }
    kill(program.pid(), s);
    const ProgramRun run = program.Wait();
    EXPECT_EQ(run.signal, 0) << run;
    EXPECT_EQ(run.status, 128 + s) << run;
  }
}

// A stop asked for before the machine is set up ends the program there, with the
// signal's exit code: no recording is made, the demo never starts.
TEST(SignalsDeathTest, AStopBeforeTheDemoStartsEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScratchDir scratch;
  const std::string gif = scratch.path() + "/r.gif";
  EXPECT_EXIT(
      {
        RequestStop(SIGUSR1);
        StartMachineForTest({"umbralux", "--display=headless", "--record=" + gif});
        std::_Exit(0);
      },
      testing::ExitedWithCode(128 + SIGUSR1), "");
  EXPECT_FALSE(fs::exists(gif));
}

// --- A FIFO as the recording ------------------------------------------------------------

// A FIFO nobody reads (whose open would wait for ever) is refused before the demo
// starts, with a message; the run goes on, and a stop still ends it.
TEST(Signals, AFifoAsTheRecordingIsRefusedAndTheRunStillAnswers) {
  const ScratchDir scratch;
  const std::string fifo = scratch.path() + "/f.gif";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunSettings settings;
  settings.limit = std::chrono::seconds(30);
  settings.output_file = scratch.path() + "/output";
  std::string said;
  settings.while_running = [&](pid_t pid) {
    // Once the refusal is out (and the run goes on), a stop.
    std::ifstream output(settings.output_file);
    std::getline(output, said);
    if (!said.empty()) kill(pid, SIGTERM);
  };
  const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", "--hz=70", "--record=" + fifo}, settings);
  ASSERT_FALSE(run.timed_out) << run;
  EXPECT_EQ(run.status, 128 + SIGTERM) << run;
  EXPECT_EQ(said, "umbralux: cannot record " + fifo +
                      ": it is a FIFO, and only a regular file can hold a recording; the run is not recorded");
}

// --- Stopped and continued, and how to stop --------------------------------------------

// A headless run without --frames goes on until it is stopped, and says so at the
// start with how: Ctrl+C (unless the caller ignores it, as a script's background
// job does) or kill with its process number.
TEST(Signals, AHeadlessRunWithoutFramesSaysHowToStopIt) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool interrupt_ignored;
    const char* said;  // after "stopped (...): "; null: no such line
  };
  const Case cases[] = {
      {"Ctrl+C works", {"--display=headless", "--hz=70"}, false, "Ctrl+C or kill "},
      {"Ctrl+C ignored", {"--display=headless", "--hz=70"}, true, "kill "},
      {"unthrottled", {"--display=headless"}, false, "Ctrl+C or kill "},
      {"with --frames", {"--display=headless", "--frames=30"}, false, nullptr},
  };
  const std::string line = "umbralux: the headless display runs until it is stopped (--frames=N ends it after N frames): ";
  const ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings settings;
    if (c.interrupt_ignored) settings.ignored_signals = {SIGINT};
    settings.output_file = scratch.path() + "/" + c.name;
    pid_t child = 0;
    std::string said;
    settings.while_running = [&](pid_t pid) {
      child = pid;
      // Once the line is out, the stop it names.
      std::ifstream output(settings.output_file);
      std::getline(output, said);
      if (said.rfind(line, 0) == 0) kill(pid, SIGTERM);
    };
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, c.args, settings);
    if (c.said == nullptr) {
      EXPECT_EQ(run.status, 0) << run;
      EXPECT_EQ(said.find(line), std::string::npos) << said;
      continue;
    }
    EXPECT_EQ(run.status, 128 + SIGTERM) << run;
    EXPECT_EQ(said, line + c.said + std::to_string(child));
  }
}

// The time a paced run spends stopped (SIGSTOP, then SIGCONT) is not the demo's: a
// recording of it holds the run's refreshes, not copies of one frame for the
// stopped seconds.
TEST(Signals, TimeSpentStoppedIsLeftOutOfTheRecording) {
  if (!VideoReadable()) GTEST_SKIP() << "video recording is not built in";
  const ScratchDir scratch;
  const std::string path = scratch.path() + "/stopped.mkv";
  constexpr int kFrames = 150;
  constexpr int kRefreshes = 16 + kFrames + 32;
  RunSettings settings;
  const auto start = std::chrono::steady_clock::now();
  bool stopped = false, continued = false;
  std::chrono::steady_clock::time_point stopped_at;
  settings.while_running = [&](pid_t pid) {
    const auto now = std::chrono::steady_clock::now();
    struct stat recorded {};
    // Once the recording has its first frames, for four seconds.
    if (!stopped && stat(path.c_str(), &recorded) == 0 && recorded.st_size > 0) {
      kill(pid, SIGSTOP);
      stopped = true;
      stopped_at = now;
    } else if (stopped && !continued && now - stopped_at > std::chrono::seconds(4)) {
      kill(pid, SIGCONT);
      continued = true;
    }
  };
  // Small pictures: a paced recording whose encoder falls behind real time (a
  // sanitizer build on a busy machine) holds the frame loop up, and every refresh
  // that passes meanwhile is one more picture to encode.
  const ProgramRun run = RunProgram(UMBRALUX_BINARY,
                                    {"--display=headless", "--hz=70.086", "--frames=" + std::to_string(kFrames),
                                     "--image-scale=0", "--record=" + path},
                                    settings);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(continued) << run;
  ASSERT_EQ(run.status, 0) << run;
  VideoFile video;
  std::string error;
  ASSERT_TRUE(ReadVideo(path, video, error, false)) << error;
  EXPECT_GE(video.frames.size(), static_cast<size_t>(kRefreshes));
  // The recording lasts as long as the run ran, less its start and end: not the
  // four stopped seconds. (On a busy machine refreshes may come late, and a late
  // one is a refresh shown twice, so the count itself can be larger.)
  const double recorded = static_cast<double>(video.frames.size()) / 70.086;
  EXPECT_LT(recorded, seconds - 3.0) << video.frames.size() << " frames in a run of " << seconds << " s";
}

}  // namespace
