// The hardware's traps of the real-arithmetic faults (invalid operation, division
// by zero, overflow), set directly in the x87 control word and MXCSR, shared by the
// POSIX and the Windows hosts.
#pragma once

// Traps the three faults, or masks them again. Trapping first clears their flags:
// a flag left over from masked code would fire at the next instruction.
void SetFaultsTrapped(bool trapped);
// Clears the x87's pending fault, which would otherwise fire at the next x87
// instruction (nothing where there is no x87).
void ClearPendingFault();
