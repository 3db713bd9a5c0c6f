// In-process tests on the emulated machine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"

// A fresh machine before and after every test.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachineForTest(); }
  void TearDown() override { ResetMachineForTest(); }
};

// In a dying child: the console goes to standard error, where the death test looks,
// as it would go to standard output in a real run (the run time's line included).
void ConsoleToStderr();

// An exit procedure for a dying child whose console stays captured: the capture goes
// to standard error, where the death test looks.
void ShowConsoleOnExit();

// The host's program start (StartMachine) with these arguments, args[0] the name
// (not in the cross build of the demo's layers, which has no host start).
void StartMachineForTest(std::vector<std::string> args);
