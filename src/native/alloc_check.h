// The rules of the register-assignment self-check (--verify-alloc) that do
// not depend on the target's registers: where intervals start, the
// parameter words, and the numbering of the spill slots. Each target's
// check adds its own rules on registers, calls and placement. Every check
// reads only the IR and the interval table and answers false at the first
// broken rule.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace native {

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

}  // namespace native
