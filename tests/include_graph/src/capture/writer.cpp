#include <png.h>
#include "host/options.h"
#include "pc/machine.h"
#include "pc/frame_observer.h"
