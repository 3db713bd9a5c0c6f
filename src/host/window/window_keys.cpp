/*
 * Turns SDL key codes into codes for the machine's keyboard; the window presenter asks for a scan
 * code first and for a control code only when that gives -1.
 */
#include "host/window/window_keys.h"

#include "pc/machine.h"

int ScanCodeFor(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP: return scan::kUp;
    case SDLK_DOWN: return scan::kDown;
    case SDLK_LEFT: return scan::kLeft;
    case SDLK_RIGHT: return scan::kRight;
    case SDLK_HOME: return scan::kHome;
    case SDLK_END: return scan::kEnd;
    case SDLK_PAGEUP: return scan::kPageUp;
    case SDLK_PAGEDOWN: return scan::kPageDown;
    case SDLK_INSERT: return scan::kInsert;
    case SDLK_DELETE: return scan::kDelete;
    case SDLK_F1: case SDLK_F2: case SDLK_F3: case SDLK_F4: case SDLK_F5:
    case SDLK_F6: case SDLK_F7: case SDLK_F8: case SDLK_F9: case SDLK_F10:
      // Adds the key's distance from F1, so F5 gives kF1 + 4.
      return scan::kF1 + (key - SDLK_F1);
    case SDLK_F11: return scan::kF11;
    case SDLK_F12: return scan::kF12;
    default: return -1;
  }
}

int ControlCodeFor(SDL_Keycode key, Uint16 modifiers) {
  switch (key) {
    case SDLK_ESCAPE: return kKeyEsc;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return (modifiers & KMOD_SHIFT) != 0 ? -1 : 9;
    default: break;
  }
  // Ctrl+A gives 1 and Ctrl+Z 26; without Ctrl a letter gives -1 and arrives through
  // SDL_TEXTINPUT.
  if ((modifiers & KMOD_CTRL) != 0 && key >= SDLK_a && key <= SDLK_z) return 1 + (key - SDLK_a);
  return -1;
}
