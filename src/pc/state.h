// Inside the emulated PC: its whole state in one record, and the calls its service
// files make to each other. Not for use outside pc/.
//
// Every service keeps its part of the state in `machine::state`, so a fresh machine
// is one assignment of a fresh record: no field can be forgotten.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extended/faults.h"  // UMBRALUX_CALLER_ADDRESS
#include "pc/frame_observer.h"
#include "pc/machine.h"
#include "pc/presenter.h"

namespace machine {

struct Vga {
  Vga();  // power-on: mode 3, cleared memories, the firmware's signature in the ROM

  uint8_t frame_memory[kScreenBytes] = {};
  uint8_t video_mode = kModeText;
  uint8_t dac[768] = {};
  uint8_t dac_index = 0;
  uint8_t dac_component = 0;  // 0 red, 1 green, 2 blue
  uint8_t display_code = 8;   // VGA with analog colour display
  int processor_class = 3;
  uint8_t video_rom[kVideoRomBytes] = {};
};

// Channel 0 of the interval timer, behind ports 0x40 and 0x43.
struct Pit {
  enum class Access : uint8_t { Latch = 0, LowByte = 1, HighByte = 2, LowThenHigh = 3 };
  PitState channel0{3, 65536, false};
  Access access = Access::LowThenHigh;
  bool write_high = false;  // the next data write is the high byte
  uint8_t reload_low = 0;
  bool latched = false;
  uint16_t latch = 0;
  bool read_high = false;  // the next data read is the high byte
  std::vector<PitEvent> log;
};

struct TextScreen {
  TextScreen();  // blank, the cursor at the home position

  uint8_t cells[kTextRows * kTextColumns * 2];
  int cursor_row = 0;
  int cursor_column = 0;
  int emitted_columns = 0;  // of the cursor's row, already written out
  bool capturing = true;
  std::string capture;
  bool terminal = false;
  bool io_error_raised = false;
  int failed_writes = 0;  // console writes the host could not make
};

struct Keyboard {
  // The codes in the buffer: a key is its character code, or 0 and its scan code.
  std::deque<uint8_t> keys;
  int held = 0;               // keys in the buffer (a 0 read leaves its scan code, not a key)
  bool scan_next = false;     // the next code read is the scan code of a key whose 0 was read
  bool esc_asked = false;  // an Esc asked for by the host waits ahead of the buffer
  bool esc_waiting = false;  // an Esc pressed while the buffer was full waits for a place
  std::optional<int64_t> frames_limit;  // --frames: Esc is the key read in that frame
  bool esc_taken = false;  // the Esc of --frames has been read
};

// The frames the frame hook has seen.
struct Frames {
  // The frames presented since the machine started, counted in 64 bits; the last
  // frame count the frame hook saw, and that count as it would stand without the
  // 32-bit wrap.
  uint64_t frames_run = 0;
  int32_t last_frame = 0;
  uint64_t frame_number = 0;
};

struct Clock {
  ClockKind kind = ClockKind::Virtual;
  uint64_t virtual_clock = 0;
  uint64_t real_start_ns = 0;
  double refresh_hz = kVgaRefreshHz;
  // Refreshes are counted from refresh `origin_refresh`, which began at machine clock
  // `origin_clock`; a change of rate counts on from the refresh under way.
  uint64_t origin_clock = 0;
  uint64_t origin_refresh = 0;
  uint64_t last_refresh_shown = 0;  // index of the last refresh shown in graphics mode
  // While the machine is paused its clock stands at `held_clock`.
  bool paused = false;
  uint64_t held_clock = 0;
  // Counts the changes of rate, so that a wait under way sees its end move.
  uint64_t rate_changes = 0;
};

// The viewer's side of the machine: where the frame loop starts, a step asked for
// while paused, and what the titles show.
struct Viewer {
  int32_t frame_count_at_start = 0;
  bool step = false;        // one refresh may pass before the machine halts again
  int32_t frame_count = 0;  // of the last frame presented
};

struct RunTime {
  std::vector<std::string> command_line{"umbralux"};
  ExitProcedure exit_proc = nullptr;
  int exit_code = 0;
  bool error_pending = false;
  int error_code = 0;
  uintptr_t error_address = 0;
  // Steps of the ending that must happen once even when a run-time error during
  // the ending starts it over.
  bool error_line_written = false;
  bool observers_ended = false;
  bool presenter_restored = false;
  bool faults_armed = false;
};

struct Heap {
  explicit Heap(uint32_t bytes = kDefaultHeapBytes);  // the whole arena free

  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t[], Free> arena;
  uint32_t arena_bytes = 0;
  uint32_t first_free = 0;
  bool returns_null = false;
  uint64_t allocations = 0;
};

struct Machine {
  explicit Machine(uint32_t heap_bytes = kDefaultHeapBytes) : heap(heap_bytes) {}

  Vga vga;
  Pit pit;
  TextScreen text;
  Keyboard keyboard;
  Frames frames;
  Clock clock;
  Viewer viewer;
  RunTime run_time;
  Heap heap;
  std::unique_ptr<Presenter> presenter;
  std::vector<std::unique_ptr<FrameObserver>> observers;
  bool stage_clock_wanted = false;  // some observer wants the stage marks
  std::span<const char* const> stage_names;  // the program's drawing stages
  bool capture_failed = false;      // a --dump, --stages or --record failed
};

extern Machine state;

// Sleeps (real clock) or jumps (virtual clock) until MachineClock() >= clock. False
// when the refresh rate changed meanwhile (the viewer's keys, Esc in slow motion):
// the wait ended there, since `clock` was worked out at the old rate.
bool WaitUntilClock(uint64_t clock);
// The machine clock stops (it reads the same until RunClock) and goes on from
// where it stood; while it is halted only a wait moves it, by jumping.
void HaltClock();
void RunClock();
bool ClockHalted();
// In the retrace wait: while the machine is paused, the display goes on showing the
// frame memory and the presenter is polled, until a key ends the pause or asks for
// one refresh to pass (the step is done once the wait's retrace has come).
void HoldWhilePaused();
// Nanoseconds of the host's monotonic clock.
uint64_t MonotonicNanos();

// A mode switch: the unwritten part of the current row goes out as a line, then the
// text screen is blank with the cursor at the home position. `clear_terminal`
// clears and homes the terminal too (text mode entered from graphics).
void ConsoleModeSwitch(bool clear_terminal);
// Program end: the rest of the current row, without a line end.
void ConsoleEndProgram();
// Writes bytes to the console's output (or the capture), checked. A failure is
// run-time error 101 at `caller`, raised once; later failures are dropped.
void ConsoleEmit(const char* bytes, std::size_t count, uintptr_t caller);
// From now on a failed write is dropped (the run time's own last lines).
void SuppressConsoleErrors();
int ConsoleFailedWrites();  // how many console writes have failed so far

// In text mode, hands the text screen to a presenter that shows it.
void NoteTextChanged();

void NoteRetraceWait();    // AwaitRetraceStart begins
void NoteRefresh(uint64_t refreshes);  // a retrace has begun in graphics mode
void EndFrameObservers();  // program end

// The interval timer's ports: a write to 0x43 (control) or 0x40 (channel 0's data),
// and a read of 0x40.
void PitOut(uint16_t port, uint8_t value);
uint8_t PitIn();

// Offset of `address` from the load base of the program image.
uintptr_t ImageOffset(uintptr_t address);

}  // namespace machine
