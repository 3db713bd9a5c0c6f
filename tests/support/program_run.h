// Runs the built program (UMBRALUX_BINARY) as a child with the given arguments,
// exactly as given (no shell), standard input from /dev/null.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // exit code, or -1 when the program did not exit normally
};

ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& args);
