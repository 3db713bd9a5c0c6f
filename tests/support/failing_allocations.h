// Allocation failures on demand: the test program's operator new, which throws
// std::bad_alloc at the Nth allocation after FailAllocation(N) (once), and is the
// usual allocation otherwise. Linked into a test program as soon as it calls
// FailAllocation.
#pragma once

#include <cstdint>

// The `n`th allocation from now fails (n >= 1); 0 disarms.
void FailAllocation(int64_t n);
// Whether the armed failure has happened.
bool AllocationFailed();
