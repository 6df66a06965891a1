// Loop-invariant arithmetic moved out of innermost loops, an -O1 pass that
// runs after the block-local sharing of ir/cse.h. `cells[y * 256 + x]` in
// a loop over x computes y * 256 on every iteration as lowered; here the
// product (with the read of y and the constant it needs) moves in front of
// the loop's label and is computed once per entry.
//
// Only integer `bin` (no division or remainder), `un` and `norm` ops are
// moved, together with the operands they need from inside the loop:
// constants, record addresses and reads of variables that nothing in the
// loop writes and whose address is never taken. None of them can trap or
// read memory, so running them once before a loop that runs zero times is
// harmless. Loads stay where they are: a store or call in the loop might
// change what they read, and a load guarded by a test inside the loop might
// fault if moved. Comparisons stay too, next to the branch that consumes
// their flags. A loop is left alone when code outside it jumps into it, or
// when it is not entered by falling into its label.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"

namespace ir {

// One pass over the context's IR; the number of ops moved (0: the IR is
// untouched). Leaves every op's use count and spare word at 0, as the
// simplifier does. Exhausted memory sets the state's flag and returns 0.
uint32_t ir_hoist_invariants(check::FnCtx* ctx);

// ir_hoist_invariants on IR whose ops have their non-operand x and y, use
// counts and spare words at 0 already (as ir_local_cse leaves them when it
// drops an op): the ops before the first loop it changes are not rewritten.
uint32_t ir_hoist_invariants_on_clean_ir(check::FnCtx* ctx);

}  // namespace ir
