// The emulated PC as its host, the presenters, capture and tests see it: the
// services of pc.h and, besides them, the colour table and the retrace status, the
// key queue's input side, the interval timer's state, the run time's ending, the
// heap's set-up, the machine's set-up (clock, presenter, frame observers), and the
// controls tests use to drive the machine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/frame_observer.h"
#include "pc/pc.h"
#include "pc/presenter.h"

// ---------------------------------------------------------------------------
// Display

// The colour table: 256 entries of red, green, blue, six bits each (768 bytes).
const uint8_t* DacTable();
// A six-bit DAC value as an 8-bit intensity.
constexpr uint8_t ExpandDac(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The refresh clock runs at RefreshRate() Hz; each refresh begins with its vertical
// retrace, which lasts the first 45 of the 449 lines of the refresh. InRetrace() is
// the status flag (false when unthrottled).
bool InRetrace();
double RefreshRate();  // 0 means unthrottled
// The VGA's 640x400 timing: 25.175 MHz / (800 x 449), about 70.086 Hz.
constexpr double kVgaRefreshHz = 25175000.0 / (800.0 * 449.0);

int CursorRow();
int CursorColumn();

// ---------------------------------------------------------------------------
// Keyboard input. A key as the PC's keyboard delivers it, the one key record of
// every presenter: a character code, or for a key without one (arrows, function
// keys) an extended key, read as 0 followed by its scan code.
struct PcKey {
  bool extended;  // true: 0 then `code` (a scan code)
  uint8_t code;
  bool operator==(const PcKey&) const = default;
};
constexpr PcKey CharacterKey(uint8_t code) { return {false, code}; }
constexpr PcKey ExtendedKey(uint8_t scan_code) { return {true, scan_code}; }

// A presenter pushes each key whole. The buffer holds 15 keys; a key pushed while
// it is full is dropped.
void PushKey(PcKey key);
namespace machine {
// A presenter's key. The viewer's keys are taken out here (ViewerTakesKey); the
// rest go on to the keyboard buffer (PushKey).
void PressKey(PcKey key);
}  // namespace machine

// PC scan codes of the keys without a character code.
namespace scan {
constexpr uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
constexpr uint8_t kF9 = 0x43;
constexpr uint8_t kF10 = 0x44;
constexpr uint8_t kF11 = 0x85;
constexpr uint8_t kF12 = 0x86;
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPageUp = 0x49;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kCentre = 0x4C;  // keypad 5 without Num Lock
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kPageDown = 0x51;
constexpr uint8_t kInsert = 0x52;
constexpr uint8_t kDelete = 0x53;
constexpr uint8_t kBackTab = 0x0F;  // Shift+Tab
constexpr uint8_t kAlt1 = 0x78;     // Alt+1..Alt+9, Alt+0 are 0x78..0x81
}  // namespace scan

// ---------------------------------------------------------------------------
// Interval timer

constexpr uint32_t kPitHz = 1193182;

struct PitState {
  uint8_t mode;     // 2 (rate generator) or 3 (square wave)
  uint32_t reload;  // 65536 when programmed with 0
  bool bcd;
};
PitState PitChannel0();
// The control words and reloads written, in order, for tests to inspect: the
// latest kPitLogLimit of them (older ones are dropped).
struct PitEvent {
  uint8_t port;
  uint8_t value;
};
constexpr std::size_t kPitLogLimit = 1024;
const std::vector<PitEvent>& PitLog();

// ---------------------------------------------------------------------------
// Command line: the arguments the demo sees (args[0] is the program name).
void SetCommandLine(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------
// Program end

// The code the program is ending with.
int ExitCode();

// End the program with a run-time error: runs the exit chain, writes
// "Runtime error NNN at XXXX:XXXX." and ends with `code` as exit status.
// `address` is the location of the fault (shown as segment:offset).
[[noreturn]] void RunError(int code, uintptr_t address);
[[noreturn]] void RunError(int code);  // the caller's location

// Run-time error codes met here.
constexpr int kErrorDiskWrite = 101;
constexpr int kErrorHeapOverflow = 203;
constexpr int kErrorInvalidPointer = 204;
constexpr int kErrorDivisionByZero = 200;
constexpr int kErrorOverflow = 205;
constexpr int kErrorInvalidOperation = 207;

// Floating-point faults (invalid operation, division by zero, overflow) in the
// demo's own computations end the program as run-time errors 207, 200 and 205:
// the hardware's traps (through the host), and the faults the software extended
// type raises at the operation itself (through the handler installed here).
// They are armed once the program has started; RealFaultsMasked keeps them off
// while the host runs code of its own (presenters, libraries).
void ArmRealFaults();
void DisarmRealFaults();
bool RealFaultsArmed();
class RealFaultsMasked {
 public:
  RealFaultsMasked();
  ~RealFaultsMasked();
  RealFaultsMasked(const RealFaultsMasked&) = delete;
  RealFaultsMasked& operator=(const RealFaultsMasked&) = delete;

 private:
  bool was_armed_;
};

// ---------------------------------------------------------------------------
// Heap set-up

constexpr uint32_t kDefaultHeapBytes = 640 * 1024;
void HeapInit(uint32_t bytes);
uint64_t HeapAllocationCount();  // successful allocations since HeapInit

// ---------------------------------------------------------------------------
// Setting the machine up

namespace machine {

// The machine as at power-on, with a heap of `heap_bytes`: mode 3 with cleared
// memories, the colour table at entry 0, the PIT in mode 3, the virtual clock at 0
// and the VGA's refresh rate, no presenter, no frame observers, an empty key queue,
// the console captured, no exit procedure, the faults disarmed.
void PowerOn(uint32_t heap_bytes = kDefaultHeapBytes);

// The one time source of the machine, in PIT clocks since the machine started:
// virtual (it moves only when a wait jumps it forward) or the host's clock.
enum class ClockKind { Virtual, Real };
void UseClock(ClockKind kind);  // restarts the clock at 0
ClockKind CurrentClock();
void SetRefreshRate(double hz);  // 0: unthrottled

// Waiting. A wait of the PC's (for the next retrace) sleeps at most
// kServeIntervalNs at a time and calls Serve after each sleep while more than that
// is left: the presenter reads its input (Poll) and the host has its turn
// (Host::Serve), so that keys are queued, window events handled and a termination
// signal ends the program at any refresh rate, while the demo sees the same
// retraces. A host's own wait (a pause, say) keeps the program answering the same
// way: sleep in such slices, Serve after each.
constexpr uint64_t kServeIntervalNs = 20000000;  // 20 ms
void Serve();

// The presenter, null when headless.
void SetPresenter(std::unique_ptr<Presenter> presenter);
Presenter* CurrentPresenter();

// Console: captured (tests) or mirrored to the host's console output; whether that
// output is a terminal, which enables colours and the clear on leaving graphics.
void ResetConsole(bool capture);
bool ConsoleIsTerminal();

void SetFramesLimit(std::optional<int64_t> frames);  // --frames
// The frames presented so far (frame hooks since power-on), in 64 bits; and the
// frame count of the last one as it would stand without the 32-bit wrap: the
// counter of the first frame taken as unsigned, then one more each frame, so it
// never goes negative.
uint64_t FramesRun();
uint64_t FrameNumber();
// An Esc that the demo reads next, ahead of the keyboard buffer and whether or not
// it is full: for a request to end that is no key of the PC's (closing the window).
void AskForEsc();
// Frame observers (--dump, --record, --stats) in the order added.
void AddFrameObserver(std::unique_ptr<FrameObserver> observer);

// The names of the program's drawing stages (NameStages), empty until it names them.
std::span<const char* const> StageNames();

// Whether a --dump, --stages or --record failed in this run (a recording that could not
// start counts once NoteCaptureFailure is called for it).
bool CaptureFailed();
void NoteCaptureFailure();

// What a machine starts with. Every host starts its machine through Start, so the
// set-up and its order are said once.
struct Settings {
  uint32_t heap_bytes = kDefaultHeapBytes;
  std::vector<std::string> command_line{"umbralux"};  // [0]: the program's name
  std::optional<int64_t> frames;                      // --frames
  int32_t frame_count_at_start = 0;                   // --start (FrameCountAtStart)
  std::vector<std::unique_ptr<FrameObserver>> observers;  // called in this order
  std::unique_ptr<Presenter> presenter;               // null: headless
  ClockKind clock = ClockKind::Real;
  double refresh_hz = kVgaRefreshHz;  // 0: unthrottled
};
// Powers the machine on with the settings' heap, then sets the command line, the
// console (mirrored to the host's output), the --frames limit, the frame count at
// the loop's start, the frame observers, the presenter, the clock and its rate, in that order, and arms the
// real-arithmetic faults. False, with the machine powered on and nothing else set
// (the presenter and observers dropped), when the heap cannot be reserved.
bool Start(Settings settings);

}  // namespace machine

// ---------------------------------------------------------------------------
// The viewer's controls: the host's, never the demo's.

namespace machine {

// --start: the frame count the frame loop begins from (FrameCountAtStart).
void SetFrameCountAtStart(int32_t count);

// Pause: halts the machine in its retrace wait (the refresh clock stops, the
// display keeps showing the frame memory), or lets it go on. Step: while halted,
// one refresh passes, then the machine halts again. Slower and Faster halve and
// double the refresh rate, from 70.086 / 128 Hz (about 0.55 Hz) up to 16 times
// 70.086 Hz, then unthrottled; NormalSpeed is 70.086 Hz again. The rate does not
// change while the presenter paces the display itself (--hz=vsync).
enum class ViewerControl : uint8_t { Pause, Step, Slower, Faster, NormalSpeed };
void Control(ViewerControl control);
bool Paused();

// A key on its way to the key queue: true when it is one of the viewer's keys,
// which the host takes (Space pauses and goes on, '[' ']' '\' set the rate and,
// while paused, Right or '.' steps). While paused, any other key ends the pause and
// is not kept, as on the PC, except Esc, which goes on to the demo. Esc also ends
// slow motion (see EndSlowMotion).
bool ViewerTakesKey(PcKey key);
// Esc asks for the end, which should not wait on a slow rate (--hz=0.05, or '['):
// a rate below 70.086 Hz goes back to 70.086 Hz at once, cutting the wait under way
// short, so the demo reads the key at once and fades out at its usual pace. What it
// draws is the same at any rate.
void EndSlowMotion();

// What the titles show: the frame count of the frame presented last, the refresh
// rate (0 unthrottled; 70.086 Hz while the presenter paces the display itself) and
// whether the machine is paused.
struct ViewerStatus {
  int32_t frame_count;
  double refresh_hz;
  bool paused;
};
ViewerStatus CurrentViewerStatus();
// "frame 1234", with ", 35.043 Hz" (or ", unthrottled") when the rate is not the
// VGA's, and ", paused".
std::string ViewerStatusLine();

}  // namespace machine

// ---------------------------------------------------------------------------
// Test controls. ResetMachineForTest gives a fresh machine in mode 3 with a
// virtual clock, no presenter, an empty keyboard queue, the given heap and the
// console captured into ConsoleCapture() instead of standard output.
void ResetMachineForTest(uint32_t heap_bytes = kDefaultHeapBytes);
std::string& ConsoleCapture();
// Off: the console writes to standard output as in a real run (death tests use
// this to see the run time's lines or its write failures). Clears the text screen.
void SetConsoleCaptureForTest(bool capture);
uint64_t MachineClock();                  // PIT clocks since start
void AdvanceVirtualClock(uint64_t clocks);  // virtual clock only
void SetDisplayCombinationForTest(uint8_t code);
void SetProcessorClassForTest(int processor_class);
void SetVideoRomForTest(const uint8_t* bytes512);
void SetFramesLimitForTest(int64_t frames);  // as --frames=N
// As if `frames` frames had been presented, the last with frame count `last`.
void SetFramesRunForTest(uint64_t frames, int32_t last);
