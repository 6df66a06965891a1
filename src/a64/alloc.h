// The AArch64 register assignment of the optimising generator: a linear
// scan over the shared interval table (native/intervals.h) that gives every
// value x9 to x15 (only across no call), x19 to x28 (saved by the
// function), a spill slot, or nothing (recomputed at each use, kept in the
// flags, never used). Variables are placed at their first access, op
// values at their definition; a full register file evicts the holder of
// lowest spill weight. The check and the fault injection of the assignment
// are native's (native/alloc_check.h), over kA64Registers.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "native/alloc_check.h"

namespace a64 {

// Results of a64_allocate_registers.
enum AllocResult : int {
  kAllocGaveUp = 0,  // the function goes to the baseline generator
  kAllocDone = 1,
  kAllocOutOfMemory = 2,  // the state's out-of-memory flag is set
};

// The number of registers in the allocation order.
inline constexpr uint32_t kA64AllocRegisters = 17;
// Registers below this number (x9 to x15) are caller-saved.
inline constexpr uint32_t kA64FirstCalleeSaved = 16;

// The registers of the scan as the check and the faults see them.
inline constexpr native::AllocRegisters kA64Registers{
    0x0000FE00u,  // x9 to x15
    0xFFFF0000u,  // x16 and above: only x19 to x28 are ever allocated
    19,           // fault 1: everything in x19
    9,            // fault 4: values across calls in x9
    kA64AllocRegisters,
};

// The register of slot k of the allocation order x9, x19, x10, x20, ...,
// x15, x25, x26, x27, x28.
uint32_t a64_order_register(uint32_t k);

// gpr_budget = 17, or N of --regs=N when 0 < N < 17; clears
// alloc_check_failed.
void a64_set_register_budget(check::FnCtx* c);

// Builds the intervals and assigns every value of the context's IR a home.
// Gives up (0) on what the -O1 emitter cannot take: the interval builder's
// refusals, a parameter kept in memory, and vector operations without NEON
// code (a64/neon.h).
AllocResult a64_allocate_registers(check::FnCtx* c);

// The scan itself on built intervals: sets the locations and spill slots,
// saved_mask, saved_count and spill_count.
void a64_linear_scan(check::FnCtx* c);

// --break-alloc and --verify-alloc on the AArch64 assignment.
inline void a64_break_alloc(check::FnCtx* c) { native::break_alloc(c, &kA64Registers); }
inline bool a64_verify_alloc(check::FnCtx* c) { return native::verify_alloc(c, &kA64Registers); }

}  // namespace a64
