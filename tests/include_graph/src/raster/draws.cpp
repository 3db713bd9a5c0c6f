#include "demo/demo.h"
#include "raster/raster.h"
#include <cstring>
