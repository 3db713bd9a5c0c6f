#include <termios.h>
#include <png.h>
#include "capture/capture.h"
#include "pc/host.h"
#include "demo/demo.h"
