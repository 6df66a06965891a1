// The IR passes every native -O1 ladder runs before its optimising
// generator, and the second check without inlining that the ladders fall
// back on when that generator gives up on IR the passes touched.
#pragma once

#include "check/fn_ctx.h"
#include "ir/ctfe.h"
#include "ir/inline.h"
#include "runtime/mem.h"
#include "sema/decls.h"

namespace ir {

// At -O1: ir_optimize when it is wanted, then compile-time evaluation when
// inlining and evaluation are on and the function has a candidate or was
// changed. IR either pass ran on is marked ir_rewritten: the passes keep
// their own bookkeeping in the ops (use counts) even where they report no
// change. Ends with run_local_cse. False when a pass failed (out of memory,
// or an evaluation diagnostic reported).
bool run_o1_passes(check::FnCtx* c, InlineState* inliner, CtfeState* ctfe);

// At -O1 with the passes on, the last of them: common subexpressions within
// blocks (ir_local_cse), then invariant arithmetic out of innermost loops
// (ir_hoist_invariants); IR they changed is marked rewritten and changed.
// False when memory ran out.
bool run_local_cse(check::FnCtx* c);

// Checks function fn again from scratch with inlining off (the setting is
// restored afterwards); the result of check_function.
bool recheck_without_inlining(check::FnCtx* c, sema::FnIndex fn);

// At -O1, for a function whose optimising generator is known to give up
// before any pass runs (its checked IR holds an op that generator never
// takes): only compile-time evaluation, whose diagnostics and report lines
// outlive the IR. The inliner and the simplifier leave such IR alone, and
// what the sharing passes would do to it is thrown away with it. False as
// run_o1_passes.
bool run_o1_passes_for_baseline(check::FnCtx* c, CtfeState* ctfe);

// The checked IR of one function, kept before the passes rewrite it, so that
// the baseline generator gets it back without a second check. A function
// checked with inlining on differs from one checked with it off only in the
// compile-time candidate marks of its calls, which the copy leaves out; the
// diagnostics, types and termination findings of the first check stay in
// the context, where the second check would have made them again alike.
struct CheckedCopy {
  check::IrFunc ir;
  mem::Buffer const_data;  // u8
  uint32_t const_align;
  uint8_t made;
  // The copy holds the function being compiled.
  uint8_t held;
};

// Nothing made; the first keep makes the tables.
void checked_copy_init(CheckedCopy* k);
void checked_copy_free(CheckedCopy* k);

// Copies the context's IR and constant data. False, with nothing held, when
// the context records line marks or coverage points (those follow the IR the
// passes rewrite) or memory ran out; the caller then checks again instead.
bool checked_copy_keep(CheckedCopy* k, const check::FnCtx* c);

// Puts the held copy back into the context's IR and constant data, as a
// check with inlining off would have left them, and lets it go.
void checked_copy_restore(CheckedCopy* k, check::FnCtx* c);

}  // namespace ir
