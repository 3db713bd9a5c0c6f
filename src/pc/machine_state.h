// Inside the emulated PC: the state its service files share, and what the host
// and capture set up through it. Not for use above pc/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pc/frame_observer.h"
#include "pc/pc.h"
#include "pc/presenter.h"

namespace machine {

// The one time source of the machine, in PIT clocks since the machine started.
enum class ClockKind { Virtual, Real };
void UseClock(ClockKind kind);  // restarts the clock at 0
ClockKind CurrentClock();
// Sleeps (real clock) or jumps (virtual clock) until MachineClock() >= clock.
void WaitUntilClock(uint64_t clock);
void SetRefreshRate(double hz);  // 0: unthrottled
// Default refresh rate of the VGA's 640x400 timing: 25.175 MHz / (800 x 449).
constexpr double kDefaultRefreshHz = 25175000.0 / (800.0 * 449.0);

// The presenter, null when headless.
void SetPresenter(std::unique_ptr<Presenter> presenter);
Presenter* CurrentPresenter();

// Display state back to the power-on values: mode 3, cleared memories, DAC at
// entry 0, PIT in mode 3, fixed firmware answers.
void ResetDisplay();

// Console: captured (tests) or mirrored to standard output; whether standard
// output is a terminal, which enables colours and the clear on leaving graphics.
void ResetConsole(bool capture);
bool ConsoleIsTerminal();
// A mode switch: the unwritten part of the current row goes out as a line, then the
// text screen is blank with the cursor at the home position. `clear_terminal`
// clears and homes the terminal too (text mode entered from graphics).
void ConsoleModeSwitch(bool clear_terminal);
// Program end: the rest of the current row, without a line end.
void ConsoleEndProgram();
// Writes bytes to standard output (or the capture), checked. A failure is run-time
// error 101 at `caller`, raised once; later failures are dropped.
void ConsoleEmit(const char* bytes, std::size_t count, uintptr_t caller);
// From now on a failed write is dropped (the run time's own last lines).
void SuppressConsoleErrors();

void ResetKeyboard();
void SetFramesLimit(std::optional<int64_t> frames);  // --frames
void ResetRunTime();
void ResetFrames();

// Frame observers (--dump, and later --stats and --record) in the order added.
void AddFrameObserver(std::unique_ptr<FrameObserver> observer);
void NoteRetraceWait();    // AwaitRetraceStart begins
void EndFrameObservers();  // program end
void NoteRefresh(uint64_t refreshes);  // a retrace has begun in graphics mode

// Offset of `address` from the load base of the program image.
uintptr_t ImageOffset(uintptr_t address);

}  // namespace machine
