// The PC's services as the demo sees them: one process-wide emulated machine.
//
// Everything above pc/ reaches the display, the keyboard, the interval timer,
// the console, the heap and the program's end only through the functions declared
// here. State lives in memory; a presenter (see presenter.h) shows it. Tests drive
// the same services with a virtual clock and no presenter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Display

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = kScreenWidth * kScreenHeight;  // 64000
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;

constexpr uint8_t kModeGraphics = 0x13;  // 320x200, 256 colours
constexpr uint8_t kModeText = 3;         // 80x25 colour text

// The graphics frame memory: 64000 bytes, pixel (x, y) at y * 320 + x.
uint8_t* FrameMemory();

// Video BIOS mode set (service 0x00, memory not kept): clears the frame memory
// and the text screen, homes the cursor and tells the presenter. The machine
// starts in mode 3.
void BiosSetVideoMode(uint8_t mode);
// The current mode as the BIOS data area records it.
uint8_t BiosVideoMode();

// Display combination query (service 0x1A, sub-function 0): `preset` is the value
// in the answer's active-display slot before the call; the result is the slot after
// it. This machine answers 8 (VGA, analog colour) unless a test says otherwise.
uint8_t BiosDisplayCombination(uint8_t preset);
// Font information query (service 0x11, sub-function 0x30): the glyph table address
// for selector 2 (8x14), 3 (8x8) or 6 (8x16); null for other selectors.
const uint8_t* BiosFontAddress(uint8_t selector);
// The first 512 bytes of the video ROM.
const uint8_t* VideoRom();
constexpr int kVideoRomBytes = 512;

// I/O ports. Handled: 0x3C8 (DAC write index), 0x3C9 (DAC data, red, green, blue,
// then the next entry), 0x3DA (input status: bit 3 set during vertical retrace),
// 0x43 (PIT control word), 0x40 (PIT channel 0 data). Others read as 0xFF.
void OutPort(uint16_t port, uint8_t value);
uint8_t InPort(uint16_t port);

// The colour table: 256 entries of red, green, blue, six bits each (768 bytes).
const uint8_t* DacTable();

// Vertical retrace. The refresh clock runs at RefreshRate() Hz (70.086 by default);
// each refresh begins with its vertical retrace. InRetrace() is the status flag.
// AwaitRetraceStart() blocks, sleeping and never spinning, until the next retrace
// begins (a call made during a retrace waits for the following one); at that moment
// the presenter shows the frame memory through the colour table.
// The retrace lasts the first 45 of the 449 lines of each refresh. With --hz=0 the
// display is unthrottled: AwaitRetraceStart returns at once, InRetrace is false.
bool InRetrace();
void AwaitRetraceStart();
double RefreshRate();  // 0 means unthrottled

// ---------------------------------------------------------------------------
// Text screen and console

// 80 x 25 cells, two bytes each: the character, then the attribute.
// Cell (column c, row r) is at byte 2 * (r * 80 + c).
uint8_t* TextMemory();
int CursorRow();
int CursorColumn();

// The console writes at the cursor in its current colours (attribute 0x07).
// Every write is checked: a write that fails is run-time error 101.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
void ConsoleFlush();

// ---------------------------------------------------------------------------
// Keyboard: a queue of 8-bit codes, fed by the presenter. Keys without a character
// code arrive as 0 followed by a second code. Neither call ever waits for a key.

bool KeyPressed();
uint8_t ReadKey();  // 0 when nothing is waiting
void PushKey(uint8_t code);

// ---------------------------------------------------------------------------
// Interval timer and tick count

constexpr uint32_t kPitHz = 1193182;

// The low word of the BIOS tick count (0040:006C): one tick per 65536 PIT clocks.
// At machine clock c (MachineClock) channel 0's count is 65535 - c mod 65536 and
// the tick word is c div 65536 mod 65536: the tick advances as the count passes
// from 0 (65536) to 65535, so the tick word above the complement of the count is
// the clock itself, modulo 2^32.
uint16_t BiosTickWord();

struct PitState {
  uint8_t mode;     // 2 (rate generator) or 3 (square wave)
  uint32_t reload;  // 65536 when programmed with 0
  bool bcd;
};
PitState PitChannel0();
// Every control word and reload written, in order, for tests to inspect.
struct PitEvent {
  uint8_t port;
  uint8_t value;
};
const std::vector<PitEvent>& PitLog();

// ---------------------------------------------------------------------------
// Command line, as the demo sees it (the platform's own "--" options removed).

int ParamCount();
std::string ParamStr(int index);  // counted from 1; ParamStr(0) is the program name
void SetCommandLine(const std::vector<std::string>& args);  // args[0] is the name

// ---------------------------------------------------------------------------
// Program end

// The exit-procedure chain: the run time calls the installed procedure; each
// procedure re-installs the one it replaced, so all run, newest first.
using ExitProcedure = void (*)();
ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure procedure);

// The code the program is ending with, and whether the end is a run-time error.
int ExitCode();
bool RunTimeErrorPending();
int ErrorCode();  // the run-time error code, 0 when none

// End the program with `code`: runs the exit chain, then ends the process.
[[noreturn]] void Halt(int code);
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
// demo's own computations end the program as run-time errors 207, 200 and 205.
// They are armed once the program has started; RealFaultsMasked keeps them off
// while the platform runs code of its own (presenters, libraries).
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
// Heap: a fixed arena with first-fit blocks.

void HeapInit(uint32_t bytes);  // default 640 KiB
// Sizes are rounded up to 8 bytes. A size of 0 allocates nothing and gives null.
void* GetMem(uint32_t size);  // see SetHeapReturnsNull
// `size` as allocated. A block that was not allocated (or is already free) is
// run-time error 204, as an invalid pointer operation.
void FreeMem(void* block, uint32_t size);
// When on, an allocation that cannot be satisfied returns null; when off (the
// default) it is run-time error 203.
void SetHeapReturnsNull(bool on);
uint32_t MemAvail();  // total free memory
uint32_t MaxAvail();  // largest free block
uint64_t HeapAllocationCount();  // successful allocations since HeapInit

// ---------------------------------------------------------------------------
// Processor class: 3 means an 80386 or later (0 8086, 1 80186, 2 80286).
int ProcessorClass();

// ---------------------------------------------------------------------------
// The frame loop calls FrameHook once per frame, right after the frame's
// presentation, with the frame count. --frames, --dump, --record and --stats hang
// off it; with none of them given it does nothing. StageMark notes the start of a
// drawing stage for --stats.
void FrameHook(int32_t frame_count);

enum class Stage : uint8_t { Motion, Clear, Shadows, Dots, Faces, Marker, Present, Count };
void StageMark(Stage stage);
