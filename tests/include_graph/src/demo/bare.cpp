#include "demo.h"
  #  include <chrono>
#include <X11/Xlib.h>
#include <wayland-client.h>
#include <vector>
#include <cstdio>
#include <numbers>
