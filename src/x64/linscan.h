// Linear-scan register assignment: one pass over the positions of a function
// places variables when first touched and op values when defined, in the
// general slots r9, rbx, rsi, rdi, r12 to r15, r10, r11 and the XMM slots
// xmm4, xmm5, xmm2, xmm3, xmm6 to xmm15; a full register file evicts the
// interval of lowest spill weight. Spill slots are then compacted so that
// values that never overlap share one.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace x64 {

// Places every interval that the scan reaches; sets saved_mask, saved_count
// and spill_count. Precondition: x64_build_intervals gave 1. Exhausted
// memory during slot compaction sets the out-of-memory flag.
void x64_assign_registers(check::FnCtx* c);

// The spill weight: min(weight * 64 / (end - start + 1), 0xFFFFFFF0).
uint32_t interval_weight(const check::LiveInterval* r);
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
// rbp-relative offset of spill slot s (1-based): below the saved registers.
int32_t spill_slot_offset(const check::FnCtx* c, uint32_t s);

// A compare whose result a branch may take from the flags: cmp, fop cmp.
bool is_flag_compare(const check::IrOp* op);
// A fop that may write its result over its dying first operand.
bool fop_can_reuse_operand(const check::IrOp* op);
// Some loop (label, back jump) contains the whole interval.
bool interval_in_loop(const check::FnCtx* c, const check::LiveInterval* r);

}  // namespace x64
