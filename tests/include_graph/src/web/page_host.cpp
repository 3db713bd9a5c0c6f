#include <emscripten.h>
#include "host/options.h"
#include "host/displays.h"
#include "host/posix_host.h"
#include "demo/demo.h"
#include "pc/host.h"
