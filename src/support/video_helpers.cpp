// The video mode query and the retrace wait.
#include "pc/pc.h"
#include "support/helpers.h"

uint8_t GetVideoMode() { return BiosVideoMode(); }

// The PC's wait returns when a vertical retrace has just begun: called during one, it
// waits for that one to end and the next to begin, sleeping rather than polling.
void WaitRetrace() { AwaitRetraceStart(); }
