#include "pc/state.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "raster/raster.h"
