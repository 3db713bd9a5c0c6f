// The stop request on Windows (see signals.h): an event set with it, on which the
// host's sleeps wait too, so that a stop cuts them short as a signal does on POSIX.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

HANDLE StopRequestEvent();
