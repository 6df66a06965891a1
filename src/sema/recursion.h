// Recursion termination: on request (`report_ends`) every call that closes a
// cycle of the call graph must show that the recursion ends, or it gets one
// "would be an error" finding (sharing the one-per-function limit of the
// loop analysis).
//
// A recursion ends when the calling function bounds its depth with
// `@max(depth)`, or when the function calls only itself and a simple proof
// succeeds: one plain integer parameter p, whose address is never taken
// and which is never passed as `wr`/`out`, shrinks on every self call
// (`p - c`, `p / c`, `p >> c`) while a guard known at the call keeps p above
// a lower bound (early returns before the call in the same block, the
// condition of an enclosing `if`). The proof runs once per function; its
// outcome is cached in the TerminationState.
//
// Both checkers call check_recursive_call for every call of a program
// function, after the call's own checks; the call graph must have been
// built (it is, whenever `report_ends` is set).
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "front/parse_tree.h"
#include "sema/decls.h"
#include "sema/types.h"

namespace sema {
struct CompileState;
}

namespace sema {

struct BodyView;
struct TerminationState;

// A guard bound: p is known to be at least this; 0 when nothing is known.
using GuardBound = uint32_t;

// The check of one call from function row `caller` (in `module`) to
// `callee`; call_node is the CALL node. A finding goes to the diagnostics.
void check_recursive_call(sema::CompileState* st, front::FileIndex module, uint32_t caller, uint32_t callee,
                          front::NodeIndex call_node, TerminationState* ts);

// The proof for a self-recursive function: some plain integer parameter
// shrinks toward a guarded lower bound on every self call.
bool recursion_is_bounded(sema::CompileState* st, front::FileIndex module, FnIndex fn, TerminationState* ts);

// Every self call of fn in the body shrinks parameter number i (name token
// p, type id `type`).
bool self_calls_shrink(const sema::CompileState* st, front::FileIndex module, FnIndex fn, const BodyView* view,
                       front::NodeIndex body, TerminationState* ts, uint32_t i, uint32_t p, TypeId type);

// Argument i of the call is `p - c` (1 <= c <= h), or for an unsigned p
// with h >= 1 `p / c` (c >= 2) or `p >> c` (1 <= c < width).
bool is_shrinking_argument(const BodyView* view, front::NodeIndex call, uint32_t i, uint32_t p, GuardBound h,
                           bool is_unsigned, uint32_t width);

// For an `if` without else whose then-block ends in `ret`: what holds after
// it (its condition failed). 0 for every other statement.
GuardBound guard_bound_of_early_return(const BodyView* view, front::NodeIndex statement, uint32_t p,
                                       bool is_unsigned);

// The largest bound on p that the condition gives when it holds (split on
// top-level `&&`) or fails (split on top-level `||`).
GuardBound guard_bound_of_condition(const BodyView* view, front::NodeIndex condition, uint32_t p,
                                    bool is_unsigned, bool holds);

// The bound that one comparison of p with an integer literal gives.
GuardBound guard_bound_of_comparison(const BodyView* view, front::NodeIndex comparison, uint32_t p,
                                     bool is_unsigned, bool holds);

}  // namespace sema
