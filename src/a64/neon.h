// NEON code of vector operations at -O1: every vector variable lives in
// its frame home, and each vop loads its operands 16 bytes at a time into
// q0 and q1, computes into v2 (or v3) and stores the chunk into the
// destination's home. A function with a vop this emitter cannot take is
// left to the rung of the compile ladder that expands vectors element by
// element.
#pragma once

#include <cstdint>

#include "a64/emit.h"
#include "check/fn_ctx.h"
#include "check/ir.h"

namespace a64 {

// Where a vector operand's bytes start: base register plus offset.
struct VecLoc {
  Reg base;
  int64_t offset;
};

// The vop is one this emitter lowers: a kind of the table below on 16- or
// 32-byte vectors, its destination (when it has one) a variable that lives
// in its frame home, and no index folded into it.
bool a64_vop_emittable(const check::FnCtx* c, const check::IrOp* op);

// Before the intervals are built: addrv ops used only as vop addresses of
// a frame vector become dropped addresses (native/vec_marks.h), and a
// vector copy right after the op producing its source is folded into that
// op. Sets prep_changed (and ir_rewritten) when it rewrote the IR; out of
// memory sets the state's flag before anything changes.
void a64_vector_placement(check::FnCtx* c);

// The NEON code of one vop: operands at x and y (y is the scalar register
// of a splat), the result into the home of variable imm - 1 (or, for
// store, to the bytes at x; for bits and count, into general register
// dest). A kind without code records kFailEncoding.
void emit_vector_op_arm64(A64Fn* g, const check::IrOp* op, VecLoc x, VecLoc y, Reg dest);

}  // namespace a64
