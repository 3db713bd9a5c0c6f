#include "pc/state.h"
#include "pc/pc.h"
