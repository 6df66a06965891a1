// The IR passes every native -O1 ladder runs before its optimising
// generator, and the second check without inlining that the ladders fall
// back on when that generator gives up on IR the passes touched.
#pragma once

#include "check/fn_ctx.h"
#include "ir/ctfe.h"
#include "ir/inline.h"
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

}  // namespace ir
