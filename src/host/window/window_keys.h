// The window's keys as the PC keyboard's codes.
#pragma once

#include <SDL.h>

// The scan code of a key without a character code (arrows, editing keys, F1 to
// F12); -1 for other keys.
int ScanCodeFor(SDL_Keycode key);

// The character code of a key whose character SDL_TEXTINPUT does not deliver (Esc,
// Enter, Backspace, Tab, Ctrl+letter); -1 for other keys.
int ControlCodeFor(SDL_Keycode key, Uint16 modifiers);
