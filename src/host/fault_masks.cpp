#include "host/fault_masks.h"

#include <fenv.h>

#include <cstdint>

namespace {

[[maybe_unused]] constexpr int kTrappedFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

#if defined(__x86_64__) || defined(__i386__)
// MXCSR belongs to SSE, which every x86-64 processor has and an i686 need not (on a
// Pentium Pro or II stmxcsr is an illegal instruction); the x87's control word is
// always there.
bool HasSse() {
#if defined(__x86_64__)
  return true;
#else
  static const bool has_sse = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse") != 0;
  }();
  return has_sse;
#endif
}
#endif

}  // namespace

void SetFaultsTrapped(bool trapped) {
#if defined(__x86_64__) || defined(__i386__)
  // The frame loop masks and arms the faults around every frame observer, several
  // times a frame, so this writes the two control registers directly: the C library's
  // calls save and load the whole x87 environment, about a hundred times as slow.
  // The mask bits of invalid operation, division by zero and overflow are bits 0, 2
  // and 3 of the x87 control word and bits 7, 9 and 10 of MXCSR; MXCSR's flags of
  // the same faults are bits 0, 2 and 3.
  constexpr uint16_t kX87Masks = 0x0D;
  constexpr uint32_t kSseMasks = 0x0Du << 7;
  constexpr uint32_t kSseFlags = 0x0D;
  uint16_t control;
  uint32_t csr = 0;
  const bool sse = HasSse();
  asm volatile("fnstcw %0" : "=m"(control));
  if (sse) asm volatile("stmxcsr %0" : "=m"(csr));
  if (trapped) {
    asm volatile("fnclex");  // the x87's flags (it has no way to clear only some)
    control = static_cast<uint16_t>(control & ~kX87Masks);
    csr &= ~(kSseMasks | kSseFlags);
  } else {
    control = static_cast<uint16_t>(control | kX87Masks);
    csr |= kSseMasks;
  }
  asm volatile("fldcw %0" : : "m"(control));
  if (sse) asm volatile("ldmxcsr %0" : : "m"(csr));
#else
  if (trapped) {
    feclearexcept(kTrappedFaults);
    feenableexcept(kTrappedFaults);
  } else {
    fedisableexcept(kTrappedFaults);
  }
#endif
}

void ClearPendingFault() {
  feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("fnclex");
#endif
}
