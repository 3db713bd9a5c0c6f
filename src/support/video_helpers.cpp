// The video mode query and the retrace wait.
#include "pc/pc.h"
#include "support/helpers.h"

uint8_t GetVideoMode() { return BiosVideoMode(); }

void WaitRetrace() {
  // 1. While a retrace is in progress, poll.
  // 2. Then, while no retrace is in progress, poll.
  // The platform's wait covers both loops without spinning: it sleeps until the
  // next retrace begins, also when called during one.
  AwaitRetraceStart();
  // 3. A vertical retrace has just begun.
}
