#include <termios.h>
#include <SDL.h>
#include <sys/ioctl.h>
#include <cmath>
#include "host/options.h"
#include "pc/state.h"
