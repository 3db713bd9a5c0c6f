// The controls tests use to drive the emulated machine.
#pragma once

#include <cstdint>
#include <string>

// Test controls. ResetMachineForTest gives a fresh machine in mode 3 with a
// virtual clock, no presenter, an empty keyboard queue, the default heap and the
// console captured into ConsoleCapture() instead of standard output.
void ResetMachineForTest(uint32_t heap_bytes = 640 * 1024);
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
