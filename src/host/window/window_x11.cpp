/*
 * Asks the X server about an SDL window, and moves it, through Xlib functions looked up at run
 * time. The window calls all go through X11Of first, which turns the SDL window into a display and
 * an id, and they give their fallback answer when it fails. The function table and the
 * connection-lost handler are shared by the whole process.
 */
#include "host/window/window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace {

struct Xlib {
  Status (*get_geometry)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*,
                         unsigned*) = nullptr;
  Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
  Window (*get_selection_owner)(Display*, Atom) = nullptr;
  int (*move_resize)(Display*, Window, int, int, unsigned, unsigned) = nullptr;
  int (*raise)(Display*, Window) = nullptr;
  int (*flush)(Display*) = nullptr;
  XIOErrorHandler (*set_io_error_handler)(XIOErrorHandler) = nullptr;
  bool loaded = false;
};

// The pointer type is deduced from the field passed in; a name that is not found leaves the field
// null.
template <typename Function>
void Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
}

// The lookup runs once and its result stays, failure included: a first call before SDL has opened
// libX11 leaves `loaded` false for the rest of the run.
const Xlib& Functions() {
  static const Xlib xlib = [] {
    Xlib x;
    // Only the library SDL opened: nothing is loaded that was not there.
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return x;
    Find(library, "XGetGeometry", x.get_geometry);
    Find(library, "XInternAtom", x.intern_atom);
    Find(library, "XGetSelectionOwner", x.get_selection_owner);
    Find(library, "XMoveResizeWindow", x.move_resize);
    Find(library, "XRaiseWindow", x.raise);
    Find(library, "XFlush", x.flush);
    Find(library, "XSetIOErrorHandler", x.set_io_error_handler);
    // One missing function counts as all missing, so callers test `loaded` alone and not each
    // pointer.
    x.loaded = x.get_geometry && x.intern_atom && x.get_selection_owner && x.move_resize && x.raise &&
               x.flush && x.set_io_error_handler;
    return x;
  }();
  return xlib;
}

// The window's X display and id; false on another video driver.
bool X11Of(SDL_Window* window, Display*& display, Window& id) {
  if (window == nullptr || !Functions().loaded) return false;
  SDL_SysWMinfo info;
  // SDL checks this version against its own before filling the struct, so it has to be set before
  // the query.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  id = info.info.x11.window;
  return display != nullptr;
}

// Xlib passes its callback only the display, so the handler is kept here for OnIoError to find.
X11LostHandler lost_handler = nullptr;

int OnIoError(Display*) {
  if (lost_handler != nullptr) lost_handler();
  // Not reached: the handler ends the program. Xlib would exit right after.
  return 0;
}

}  // namespace

bool X11WindowSize(SDL_Window* window, int& width, int& height) {
  Display* display = nullptr;
  Window id = 0;
  if (!X11Of(window, display, id)) return false;
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  // XGetGeometry returns 0 on failure; `width` and `height` then keep the caller's values.
  if (Functions().get_geometry(display, id, &root, &x, &y, &w, &h, &border, &depth) == 0) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return width > 0 && height > 0;
}

bool X11HasWindowManager(SDL_Window* window) {
  Display* display = nullptr;
  Window id = 0;
  if (!X11Of(window, display, id)) return true;
  // A window manager owns the selection WM_S0 of the (first) screen it manages.
  const Atom selection = Functions().intern_atom(display, "WM_S0", False);
  return Functions().get_selection_owner(display, selection) != 0;
}

bool X11MoveResize(SDL_Window* window, int x, int y, int width, int height) {
  Display* display = nullptr;
  Window id = 0;
  // The X server rejects a zero size with an error, and a negative one would turn huge as
  // unsigned.
  if (!X11Of(window, display, id) || width <= 0 || height <= 0) return false;
  Functions().move_resize(display, id, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
  Functions().raise(display, id);
  // Xlib buffers requests: without the flush both could wait until a later call sends them.
  Functions().flush(display);
  return true;
}

void X11OnConnectionLost(X11LostHandler handler) {
  if (!Functions().loaded) return;
  lost_handler = handler;
  // A null handler puts Xlib's default back.
  Functions().set_io_error_handler(handler != nullptr ? OnIoError : nullptr);
}
