/*
 * Routes the emulated console's text to standard error for death tests, and starts the host with
 * an argument list.
 */
#include "support/machine_fixture.h"

#include <unistd.h>

#include <cstdio>

#if !defined(UMBRALUX_CORE_ONLY)
#include "host/startup.h"
#endif

void ConsoleToStderr() {
  // Text still buffered must leave through the old descriptor before dup2 replaces it.
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  SetConsoleCaptureForTest(false);
}

void ShowConsoleOnExit() {
  std::fputs(ConsoleCapture().c_str(), stderr);
  std::fflush(stderr);
}

#if !defined(UMBRALUX_CORE_ONLY)
void StartMachineForTest(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  // The closing null pointer is not counted in the argument count passed on.
  argv.push_back(nullptr);
  StartMachine(static_cast<int>(args.size()), argv.data());
}
#endif
