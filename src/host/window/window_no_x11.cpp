// Built on Windows, where no window is on an X server: the calls of window_x11.h
// answer "unknown" as they do on the other video drivers.
#include "host/window/window_x11.h"

bool X11WindowSize(SDL_Window*, int&, int&) { return false; }
bool X11HasWindowManager(SDL_Window*) { return true; }
bool X11MoveResize(SDL_Window*, int, int, int, int) { return false; }
void X11OnConnectionLost(X11LostHandler) {}
