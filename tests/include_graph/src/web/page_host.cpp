#include <emscripten.h>
#include "host/options.h"
#include "host/displays.h"
#include "host/process_host.h"
#include "demo/demo.h"
#include "pc/host.h"
