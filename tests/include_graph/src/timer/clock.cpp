#include "pc/host.h"
#include "pc/pc.h"
