// The register-assignment self-check (--verify-alloc) and the fault
// injection that proves it (--break-alloc=N), for the back ends whose
// assignment is a plain linear scan over general registers (AArch64 and
// RISC-V). Both read the IR and the interval table of the function in the
// FnCtx (check/fn_ctx.h) and know the target's registers only through an
// AllocRegisters row, so one code serves every such target.
//
// Also the rules that the x86-64 check shares: where intervals start, the
// parameter words, the numbering of the spill slots, and the faults whose
// effect does not depend on the registers.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace native {

// What the check and the faults need to know of one target's registers.
// Registers are the location numbers of LiveInterval (below 32).
struct AllocRegisters {
  // Allocatable registers that a call clobbers (AArch64 x9 to x15; RISC-V
  // t2 and t3 to t6): no value may stay in one across a call.
  uint32_t caller_saved_mask;
  // Registers that the function saves when it uses them; saved_mask must be
  // exactly the set of these in use, and saved_count its number of bits.
  uint32_t callee_saved_mask;
  // Fault 1 moves every register value into this callee-saved register.
  uint32_t fault1_register;
  // Fault 4 moves values live across a call into this caller-saved
  // register (and the call-free ones it held into fault1_register).
  uint32_t fault4_register;
  // Number of allocatable registers (the allocation order's length).
  uint32_t count;
};

// True when the assignment keeps every rule: registers started and not
// reversed, saved_mask and saved_count exact, no register or spill slot
// holding two live values, every live value placed, slots numbered 1, 2,
// ... up to spill_count, every operand live where it is read, nothing in a
// caller-saved register across a call, values entering a loop live to its
// back edge. False at the first broken rule, and when memory runs out (the
// out-of-memory flag is then set). Changes only work_list and the second
// half of label_pos.
bool verify_alloc(check::FnCtx* c, const AllocRegisters* regs);

// Spoils the finished assignment in the way options.break_alloc names
// (1, 2, 4 to 10, 13 to 18, 20 to 22; any other number changes nothing).
void break_alloc(check::FnCtx* c, const AllocRegisters* regs);

// Facts about one interval's place that the checks and the fault
// injections read.
inline bool in_register(const check::LiveInterval& r) { return r.location < check::kLocRegisters; }
inline bool start_set(const check::LiveInterval& r) { return r.start != check::kNotLive; }
inline bool overlaps(const check::LiveInterval& a, const check::LiveInterval& b) {
  return a.end >= b.start && b.end >= a.start;
}

// Every op value starts where it is defined (a hi one position earlier, a
// join at the scbr that feeds it).
bool verify_interval_starts(const check::FnCtx* c);
// Every parameter word is live from position 0.
bool verify_param_starts(const check::FnCtx* c);
// Lists in work_list every interval outside registers that has a spill
// slot; false when one of them is not live, or when memory runs out (the
// out-of-memory flag is then set).
bool list_spilled_intervals(check::FnCtx* c);
// After list_spilled_intervals: the slots run 1, 2, ... up to spill_count
// with no two overlapping values in one. Sorts work_list.
bool verify_slot_sequence(check::FnCtx* c);

// The faults whose effect is the same on every target: 5, 7, 8, 9, 10, 13,
// 14, 15, 16, 17 and 20. True when n is one of them (it was applied).
bool break_alloc_common(check::FnCtx* c, uint32_t n);

}  // namespace native
