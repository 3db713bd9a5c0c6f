// The real-arithmetic faults: trapped in the demo's own code as run-time errors
// 207, 200 and 205, masked while the host runs code of its own.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace {

using RealFaultsTest = MachineTest;

// One row per fault. compute is a plain function pointer, so the lambdas in the table can't
// capture and must reach their operands through the volatiles below.
struct FaultCase {
  const char* name;
  void (*compute)();
  int code;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// volatile forces each read and write to happen at run time. Without it the compiler could fold
// 0/0 or drop an unused result, and no instruction would be left to fault.
volatile long double zero = 0.0L;
volatile long double one = 1.0L;
volatile long double largest = LDBL_MAX;
volatile long double sink;
volatile double zero_double = 0.0;
volatile double double_sink;

class RealFault : public RealFaultsTest, public ::testing::WithParamInterface<FaultCase> {};

// The child arms the faults itself, so the parent's state is untouched. If compute returns, the
// child exits with 0, which matches none of the expected codes.
TEST_P(RealFault, EndsAsRunTimeError) {
  const std::string line = "Runtime error " + std::to_string(GetParam().code) + " at ";
  EXPECT_EXIT(
      {
        ConsoleToStderr();
        ArmRealFaults();
        GetParam().compute();
        DisarmRealFaults();
        std::fprintf(stderr, "no fault");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(GetParam().code), line);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RealFault,
    ::testing::Values(FaultCase{"ZeroByZero", [] { sink = zero / zero; }, 207},
                      FaultCase{"OneByZero", [] { sink = one / zero; }, 200},
                      FaultCase{"Overflow", [] { sink = largest * 2.0L; }, 205},
                      FaultCase{"SqrtOfNegative", [] { sink = sqrtl(-one); }, 207},
                      FaultCase{"DoubleZeroByZero", [] { double_sink = zero_double / zero_double; }, 207}),
    [](const auto& info) { return std::string(info.param.name); });

// One third has no finite binary expansion, so that division is inexact.
TEST_F(RealFaultsTest, UnderflowAndInexactPassSilently) {
  EXPECT_EXIT(
      {
        ArmRealFaults();
        sink = LDBL_MIN * zero_double;
        sink = LDBL_MIN / 1e300L;
        sink = one / 3.0L;
        DisarmRealFaults();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Exit codes 3 and 4 tell which state check failed. The later sum is the probe: on the x87 a
// leftover flag traps at a following operation once unmasked.
TEST_F(RealFaultsTest, MaskedScopeLeavesNoPendingFault) {
  EXPECT_EXIT(
      {
        ArmRealFaults();
        {
          RealFaultsMasked masked;
          if (RealFaultsArmed()) std::_Exit(3);
          sink = zero / zero;  // NaN, no fault, and the flag is left behind
        }
        if (!RealFaultsArmed()) std::_Exit(4);
        sink = one + one;
        DisarmRealFaults();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
