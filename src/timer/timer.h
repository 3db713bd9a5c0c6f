// The frame timer: a free-running 32-bit timestamp in interval-timer clocks
// (1193182 per second), meant modulo 2^32.
#pragma once

#include <cstdint>

// Puts channel 0 into the rate-generator mode and chains the timer's exit
// handler, which puts the standard square-wave mode back on every ending.
void TimerStartup();

// The tick word in the upper half, the position within the tick in the lower half.
int32_t ReadTimer();
