#include "demo/demo.h"
#include "support/support.h"
#include "timer/timer.h"
