// Common subexpressions within a block, the last IR pass at -O1: a pure op
// whose opcode, fields and operands equal those of an earlier op of the same
// block is dropped and its readers take the earlier value. The checker
// lowers each access of a place from scratch, so `cells[y * 256 + x] =
// cells[y * 256 + x] * k` computes the address twice; here it is computed
// once and the generator keeps one register for it instead of two.
//
// A block ends at every label and after every op that may leave it, so a
// shared value never crosses a join of paths, and a loop's test (which a
// generator may repeat at the back edge) never reads a value of the body.
// Variable reads are shared only for variables that are neither passed by
// address nor have their address taken, and only until the next write of
// the variable; loads are never shared.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"

namespace ir {

// One pass over the context's IR; the number of ops dropped (0: the IR is
// untouched). When it drops an op, it leaves every op's use count and spare
// word at 0 and its x and y at 0 where they are not operands, as the
// simplifier does. Exhausted memory sets the state's flag and returns 0.
uint32_t ir_local_cse(check::FnCtx* ctx);

// ir_local_cse, which also tells whether ir_hoist_invariants, run next on
// the same IR, could find a loop: *may_loop is false when the function has
// no jmp (every loop ends in one) or an op without an operand row (the
// hoist leaves such a function alone). The pass drops only pure ops and
// bins, so its answer holds for the IR it leaves.
uint32_t ir_local_cse_noting_loops(check::FnCtx* ctx, bool* may_loop);

// ir_local_cse_noting_loops on IR whose ops have their non-operand x and
// y, use counts and spare words at 0 already (as a simplifier rewrite
// leaves them): those are not cleared again. The IR it leaves is clean
// whether it drops an op or not.
uint32_t ir_local_cse_on_clean_ir(check::FnCtx* ctx, bool* may_loop);

// The same pass limited to `addrv` ops: each access of a field of a record
// parameter lowers the record's address anew, and the inliner shares those
// before it measures a callee (the other duplicates count, as the size
// rules intend).
uint32_t ir_share_addresses(check::FnCtx* ctx);

}  // namespace ir
