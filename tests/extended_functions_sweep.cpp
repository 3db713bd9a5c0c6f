// The long sweep of the extended functions against MPFR: random arguments over every
// exponent range, on all cores, with a summary per function and range.
//   extended_functions_sweep [ARGUMENTS_PER_RANGE [SEED]]   (default 1000000, 1)
// The huge range (exponents 1024..16383), where MPFR's own reduction is slow, gets a
// tenth as many. Exits 1 if any result differs from MPFR's.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extended_reference.h"

using namespace extended_reference;

namespace {

struct Range {
  const char* name;
  int low, high;
  int divisor;  // of the count
};

constexpr Range kRanges[] = {
    {"denormal", -16445, -16383, 10}, {"tiny", -16382, -34, 10}, {"small", -34, 0, 1},
    {"up to 2^31", 0, 31, 1},         {"up to 2^64", 31, 64, 1}, {"large", 64, 1024, 4},
    {"huge", 1024, 16383, 10},
};

constexpr Function kFunctions[] = {Function::kSine, Function::kCosine, Function::kArcTangent,
                                   Function::kSquareRoot};

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::mutex print;
  long total_checked = 0, total_differing = 0;
  for (const Function f : kFunctions) {
    for (const Range& range : kRanges) {
      const long n = count / range.divisor;
      std::atomic<long> differing{0};
      std::vector<std::thread> workers;
      for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
          std::mt19937_64 random(seed * 1000003 + t * 7919 + range.low * 31 + static_cast<int>(f));
          for (long i = t; i < n; i += threads) {
            const ExtendedBits x = RandomArgument(random, range.low, range.high, f == Function::kSquareRoot);
            const ExtendedBits ours = Ours(f, x), expected = Reference(f, x);
            if (ours == expected) continue;
            if (differing++ < 10) {
              std::lock_guard<std::mutex> lock(print);
              std::printf("  %s(%s): %s, MPFR %s\n", Name(f), Hex(x).c_str(), Hex(ours).c_str(),
                          Hex(expected).c_str());
            }
          }
        });
      }
      for (std::thread& w : workers) w.join();
      std::printf("%-12s %-11s %9ld arguments, %ld differ\n", Name(f), range.name, n, differing.load());
      std::fflush(stdout);
      total_checked += n;
      total_differing += differing;
    }
  }
  std::printf("all: %ld arguments, %ld differ from MPFR\n", total_checked, total_differing);
  return total_differing == 0 ? 0 : 1;
}
