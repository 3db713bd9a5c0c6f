// The video mode query and the retrace wait.
#include "pc/pc.h"
#include "support/helpers.h"

uint8_t GetVideoMode() { return BiosVideoMode(); }

void WaitRetrace() {
  // While a retrace is in progress, poll.
  // Then, while no retrace is in progress, poll.
  // The PC's wait covers both loops without spinning: it sleeps until the
  // next retrace begins, also when called during one.
  AwaitRetraceStart();
  // A vertical retrace has just begun.
}
