// Linear-scan register assignment: one pass over the positions of a function
// places variables when first touched and op values when defined, in the
// general slots r9, rbx, rsi, rdi, r12 to r15, r10, r11 and the XMM slots
// xmm4, xmm5, xmm2, xmm3, xmm6 to xmm15; a full register file evicts the
// interval of lowest spill weight. Spill slots are then compacted so that
// values that never overlap share one.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "native/spill.h"

namespace x64 {

// Places every interval that the scan reaches; sets saved_mask, saved_count
// and spill_count. Precondition: x64_build_intervals gave 1. Exhausted
// memory during slot compaction sets the out-of-memory flag. When the
// capacity of prep_uses is at least the op count, lists there the positions
// of the ldv, stv, cmp, rinit, rcmp and rinc ops, ascending (its length the
// count; 0 without that room).
void x64_assign_registers(check::FnCtx* c);

// rbp-relative offset of spill slot s (1-based): below the saved registers.
int32_t spill_slot_offset(const check::FnCtx* c, uint32_t s);

// A compare whose result a branch may take from the flags: cmp, fop cmp.
bool is_flag_compare(const check::IrOp* op);
// A fop that may write its result over its dying first operand.
bool fop_can_reuse_operand(const check::IrOp* op);

}  // namespace x64
