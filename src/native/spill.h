// Spill weights and spill slots, shared by the native register assignments:
// each runs its own scan with its own registers on the same LiveInterval
// records, then numbers and compacts the slots here.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace native {

// The spill weight: min(weight * 64 / (end - start + 1), 0xFFFFFFF0).
uint32_t interval_weight(const check::LiveInterval* r);
// The weight the register scans compare: 0 for the value of a
// rematerializable op (losing its register costs a constant or an address
// computed again at each use, never a memory access), interval_weight
// otherwise.
uint32_t spill_weight(const check::FnCtx* c, uint32_t i);
// 0 for a rematerializable op value or a vector word; otherwise the counter
// grows by one and its new value is the slot.
uint32_t new_spill_slot(const check::FnCtx* c, uint32_t i, uint32_t* counter);
// spill_count = count; with two or more, renumbers the slots so that values
// whose intervals never overlap share one, each value lying wholly within a
// loop getting one of its own; spill_count becomes the number in use.
void assign_spill_slots(check::FnCtx* c, uint64_t count);
// Shell-sorts work_list[first, first + count) by (spill_slot & mask) << 32 |
// start, ascending.
void sort_intervals(check::FnCtx* c, uint64_t first, uint64_t count, uint32_t mask);
// Some loop (label, back jump) contains the whole interval.
bool interval_in_loop(const check::FnCtx* c, const check::LiveInterval* r);

}  // namespace native
