// Vector placement for the optimising generator: which 16- and 32-byte
// vector variables live in XMM registers (one register per 16-byte part)
// instead of their frame homes, the IR rewrites that let vector ops name
// such variables directly (dropped addresses, forwarded copies), and what
// the assignment, the emitter and the allocation check need to know about
// register vectors.
//
// A dropped address is an addrv turned into `none` with 16 in its spare
// word; as a vop operand it stands for the variable itself. A dropped copy
// is a vop turned into `none` with 47 in its spare word (native/vec_marks.h).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "native/intervals.h"

namespace x64 {

// The rewrite of the interval builder for a function with vector code:
// chooses the register vectors, drops addresses and forwards copies. Sets
// prep_changed when it rewrote the IR; leaves linked, use_count and weight
// 0 in every interval.
void x64_place_vectors(check::FnCtx* c);

// The size of a vector type in 16-byte parts.
uint32_t vector_words(const check::FnCtx* c, uint32_t type);
// The register vector S whose dying registers the destination of this vop
// may take (x is S, same part count, different variable); -1 when none.
int64_t vop_result_hint(const check::FnCtx* c, const check::IrOp* op);
// Interval a (a destination word starting at its vop) may share a register
// with interval b (the same word of the vop's first operand).
bool vop_shares_register(const check::FnCtx* c, uint32_t a, uint32_t b);
// A register vector with a live word outside registers needs a frame home.
bool vector_var_needs_home(const check::FnCtx* c, check::IrVarIndex v);
// Every operand of the vop is live at pos.
bool vop_operands_live(const check::FnCtx* c, const check::IrOp* op, uint32_t pos);
// Every live word of every register vector is in xmm4 to xmm15 or in its
// frame home, never in a spill slot.
bool vector_registers_valid(const check::FnCtx* c);
// Faults 37 to 43 on the finished assignment; true when one was injected.
bool break_alloc_vector(check::FnCtx* c, uint32_t n);

}  // namespace x64
