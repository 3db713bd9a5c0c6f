// The tests' entry: the machine runs on the POSIX host, as the program does.
#include <gtest/gtest.h>

#include "host/process_host.h"

int main(int argc, char** argv) {
  InstallHost();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
