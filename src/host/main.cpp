// Umbralux: the program's entry. The modules start in their fixed order: the
// machine and its console, the support library's checks, the frame timer; then the
// main program runs until Esc.
#include "demo/demo.h"
#include "host/startup.h"
#include "support/support.h"
#include "timer/timer.h"

int main(int argc, char** argv) {
  StartMachine(argc, argv);
  SupportStartup();
  TimerStartup();
  RunDemo();
}
