// For the Windows tests under wine: runs a command line on this console and, after
// a given number of milliseconds, sends the console's Ctrl+C to it (the event goes to
// every process on the console; this one ignores it). Exits with the command's
// exit code; with 254 when the command cannot be started or the event sent, 255
// when the command is still running 30 s after the event (it is ended).
//   console_event.exe MS COMMAND [ARGUMENTS...]
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: console_event.exe MS COMMAND [ARGUMENTS...]\n");
    return 254;
  }
  const DWORD delay = std::strtoul(argv[1], nullptr, 10);
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += '"' + std::string(argv[i]) + '"';
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "console_event: cannot start %s (error %lu)\n", argv[2], GetLastError());
    return 254;
  }
  if (WaitForSingleObject(process.hProcess, delay) == WAIT_TIMEOUT) {
    // Ignored here from now on (set before the start, the child would inherit it).
    SetConsoleCtrlHandler(nullptr, TRUE);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      std::fprintf(stderr, "console_event: cannot send Ctrl+C (error %lu)\n", GetLastError());
      TerminateProcess(process.hProcess, 254);
      return 254;
    }
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_TIMEOUT) {
      std::fprintf(stderr, "console_event: %s still runs 30 s after Ctrl+C\n", argv[2]);
      TerminateProcess(process.hProcess, 255);
      return 255;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
