// What SDL does not tell about a window on an X server: its real size, whether a
// window manager runs, a move that needs none, and a lost connection. Every
// function is a no-op answering "unknown" (false) on other video drivers. Xlib is
// reached through the library SDL has already loaded, so linking does not change.
#pragma once

struct SDL_Window;

// The window's drawable size as the X server has it, which is not always what SDL
// believes (a fullscreen request that no window manager carried out).
bool X11WindowSize(SDL_Window* window, int& width, int& height);

// Whether a window manager runs on the window's screen; true where that cannot be
// known (another video driver), so that callers leave the window to it.
bool X11HasWindowManager(SDL_Window* window);

// Moves and resizes the window directly (with no window manager the X server
// carries that out at once) and raises it.
bool X11MoveResize(SDL_Window* window, int x, int y, int width, int height);

// `handler` is called, instead of Xlib's default that prints twice and exits with
// 1, when the connection to the X server breaks. It must not return.
using X11LostHandler = void (*)();
void X11OnConnectionLost(X11LostHandler handler);
