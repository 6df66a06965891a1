// RISC-V register assignment for the -O1 generator: a linear scan in op
// order over the interval table of native/intervals.h gives every op value
// and every word of every register-candidate variable one of sixteen
// integer registers, a spill slot, or nothing (a value recomputed at each
// use or never read). Floats never reach a register here: the interval
// builder gives up on functions with float, vector, atomic, function-address
// or indirect-call operations, which the baseline generator compiles.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "native/alloc_check.h"
#include "rv64/encode.h"

namespace rv64 {

// The registers the scan hands out, in the order it tries them: a
// caller-saved and a callee-saved one alternate for the first nine slots,
// so a small --regs budget still has one of each kind.
inline constexpr uint32_t kRvAllocSlots = 16;
inline constexpr RvReg kRvAllocOrder[kRvAllocSlots] = {7, 9, 28, 18, 29, 19, 30, 20, 31, 21, 22, 23, 24, 25, 26, 27};

// t2 and t3 to t6: a call may change them, so only values without a call
// inside are given them.
inline constexpr bool rv_is_caller_saved(uint32_t reg) { return reg == 7 || (reg >= 28 && reg <= 31); }

// The registers of the scan as the check and the faults see them.
inline constexpr native::AllocRegisters kRvRegisters{
    (1u << 7) | (0xFu << 28),  // t2, t3 to t6
    (1u << 9) | (0x3FFu << 18),  // s1, s2 to s11
    18,                          // fault 1: everything in s2
    7,                           // fault 4: values across calls in t2
    kRvAllocSlots,
};

// Results of rv_allocate_registers.
enum RvAllocResult : int {
  kRvAllocGaveUp = 0,  // the function goes to the baseline generator
  kRvAllocDone = 1,
  kRvAllocOutOfMemory = 2,  // the state's out-of-memory flag is set
};

// gpr_budget = 16, or --regs=N when that is smaller; alloc_check_failed = 0.
void rv_set_register_budget(check::FnCtx* c);

// Builds the intervals of the context's IR and assigns every one its
// register, spill slot or nothing; sets saved_mask (bit r for each
// callee-saved register given out), saved_count (their number) and
// spill_count.
RvAllocResult rv_allocate_registers(check::FnCtx* c);

// --break-alloc=N and --verify-alloc on the RISC-V assignment.
inline void rv_break_alloc(check::FnCtx* c) { native::break_alloc(c, &kRvRegisters); }
inline bool rv_verify_alloc(check::FnCtx* c) { return native::verify_alloc(c, &kRvRegisters); }

// Every parameter variable may live in registers (an aggregate passed by
// value, or a parameter whose address is taken, sends the function to the
// baseline generator).
bool rv_params_all_candidates(const check::FnCtx* c);

}  // namespace rv64
