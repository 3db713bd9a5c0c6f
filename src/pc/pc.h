// The PC's services as the demo and its support library see them: one
// process-wide emulated machine.
//
// Everything above pc/ reaches the display, the keyboard, the interval timer, the
// console, the heap and the program's end only through the functions declared
// here. What the host, the presenters, capture and tests need besides is in
// machine.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Vertical retrace. AwaitRetraceStart() blocks, sleeping and never spinning, until
// the next retrace begins (a call made during a retrace waits for the following
// one); at that moment the presenter shows the frame memory through the colour
// table. With --hz=0 the display is unthrottled and it returns at once.
void AwaitRetraceStart();

// ---------------------------------------------------------------------------
// Text screen and console

// 80 x 25 cells, two bytes each: the character, then the attribute.
// Cell (column c, row r) is at byte 2 * (r * 80 + c).
uint8_t* TextMemory();

// The console writes at the cursor in its current colours (attribute 0x07).
// Every write is checked: a write that fails is run-time error 101.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
void ConsoleFlush();

// ---------------------------------------------------------------------------
// Keyboard: a queue of 8-bit codes, fed by the presenter. Keys without a character
// code arrive as 0 followed by their scan code. Neither call ever waits for a key.

constexpr uint8_t kKeyEsc = 27;

bool KeyPressed();
uint8_t ReadKey();  // 0 when nothing is waiting

// ---------------------------------------------------------------------------
// Interval timer: the low word of the BIOS tick count (0040:006C), one tick per
// 65536 PIT clocks. At machine clock c channel 0's count is 65535 - c mod 65536
// and the tick word is c div 65536 mod 65536: the tick advances as the count
// passes from 0 (65536) to 65535, so the tick word above the complement of the
// count is the clock itself, modulo 2^32.
uint16_t BiosTickWord();

// ---------------------------------------------------------------------------
// Command line, as the demo sees it (the host's own "--" options removed).

int ParamCount();
std::string ParamStr(int index);  // counted from 1; ParamStr(0) is the program name

// ---------------------------------------------------------------------------
// Program end

// The exit-procedure chain: the run time calls the installed procedure; each
// procedure re-installs the one it replaced, so all run, newest first.
using ExitProcedure = void (*)();
ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure procedure);

// Whether the program is ending with a run-time error, and its code (0 when none).
bool RunTimeErrorPending();
int ErrorCode();

// End the program with `code`: runs the exit chain, then ends the process.
[[noreturn]] void Halt(int code);

// ---------------------------------------------------------------------------
// Heap: a fixed arena with first-fit blocks.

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

// ---------------------------------------------------------------------------
// Processor class: 3 means an 80386 or later (0 8086, 1 80186, 2 80286).
int ProcessorClass();

// ---------------------------------------------------------------------------
// The frame loop calls FrameHook once per frame, right after the frame's
// presentation, with the frame count. --frames, --dump, --record and --stats hang
// off it; with none of them given it does nothing.
void FrameHook(int32_t frame_count);
// The frames completed before the frame loop begins: 0, unless the host begins the
// loop further on in the demo's life.
int32_t FrameCountAtStart();

// For --stats and --stages: the program names its drawing stages once, in the order
// the report lists them (`names` lasts as long as the program), and StageMark notes
// the start of one by its place in that list, with the 320x200 buffer it draws
// into (null for a stage that only computes).
void NameStages(std::span<const char* const> names);
void StageMark(int stage, const uint8_t* buffer);
