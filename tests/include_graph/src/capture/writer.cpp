#include <png.h>
#include "host/options.h"
