// Function bodies and statements: check_function checks one body and lowers
// it to IR in the same walk (parameters and their param ops, blocks, local
// declarations, assignment, ret, if/else, loops, brk/nxt, defer), leaving
// the finished IrFunc in the context, and proves on the way that every
// `out` parameter is assigned before it is read and on every path out.
// Statements of kinds not built yet report "not supported by the stage-0
// backend yet: " and what.
//
// Statement checkers return a StmtResult (fn_ctx.h): 0 after an error (the
// enclosing block stops there), 1 when the end is reachable, 2 when not.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/load_state.h"
#include "sema/decls.h"

namespace check {

// Whether a compile loop checks function `fn`: it is no import, its
// signature checked (others were reported during collection) and it has a
// body.
bool fn_has_checkable_body(const sema::CompileState* st, sema::FnIndex fn);

// Checks the body of function `fn` (a row of the function table) and builds
// its IR. True on success; false after an error (diagnostics in the
// context's state) or when memory ran out (the state's flag set).
bool check_function(FnCtx* c, sema::FnIndex fn);

// A BLOCK: its statements in order, then its names go out of scope.
int check_block(FnCtx* c, NodeIndex block);

// One statement by kind.
int check_stmt(FnCtx* c, NodeIndex node);

// `T x = e;`, `x := e;`, `T x;`: 1 or 0.
int check_var_decl(FnCtx* c, NodeIndex node);

// `x :: e;`: 1 or 0.
int check_const_decl(FnCtx* c, NodeIndex node);

// `ret` with or without a value: 2 or 0.
int check_ret(FnCtx* c, NodeIndex node);

// `if` / `elif` / `else`: 0, 1 or 2.
int check_if(FnCtx* c, NodeIndex node);

// `for` in its three forms (endless, `for i in a..b` / `a..=b`, `for cond`),
// with or without `@max(limit)`: 0, 1 or 2. Only an endless loop without
// `brk` makes the rest unreachable.
int check_for(FnCtx* c, NodeIndex node);

// The run-time bound of `@max(limit)`: checks the limit (an unsigned
// integer) and sets up the u64 limit and counter variables with `rinit`.
// 1, or 0 after the message at `position`.
int check_max_bound(FnCtx* c, NodeIndex bound, uint32_t position, IrVarIndex* limit, IrVarIndex* counter);

// `defer call(...);`: records the call and the names visible at it; emits
// nothing. 1, or 0 when the statement is no call.
int check_defer(FnCtx* c, NodeIndex node);

// Checks and emits the deferred calls above `mark` (an entry count),
// newest first, each seeing the names of its `defer`; with skip_done those
// already emitted on some exit are left out. `position` is the exit's
// token, or -1 for none. 1, or 0 when a call failed.
int emit_defers(FnCtx* c, uint64_t mark, bool skip_done, int64_t position);

// Closes the deferred calls of a block or loop body: emits them for the
// fall-through path when its end is reachable, else only those no exit
// emitted, then drops the entries above `mark`. 1 or 0.
int end_defer_scope(FnCtx* c, uint64_t mark, bool end_reachable);

// `place = value` and the compound assignments: 1 or 0.
int check_assign(FnCtx* c, NodeIndex node);

// Whether the (compound) assignment operator applies to the type; 1, or 0
// after "`op` cannot be applied to `T`" at the position.
int check_compound_operator(FnCtx* c, front::TokenIndex op_token, uint32_t position, TypeId type);

// The arithmetic of a compound assignment on (old, value) of the type; the
// result is the current value (high word 0).
void emit_compound_op(FnCtx* c, front::TokenKind op, TypeId type, IrIndex old_value,
                      IrIndex value);

// Whether a parameter of the type and access mode travels as an address:
// builtin types when `wr` or `out`; arrays, records, vectors, masks and soa
// always; slices only when `out`; other kinds when not plain.
bool passes_by_address(const FnCtx* c, TypeId type, uint8_t mode);

// The frame of the function in bytes: 8 x the largest slot count + 32 bytes
// of home space + 8 x the largest count of stack-passed argument words,
// rounded up to 16.
uint64_t frame_size_bytes(const FnCtx* c);

// 1, or 0 after the message for a predeclared function, predeclared type or
// vector-shaped name, at the position.
int reject_predeclared(FnCtx* c, uint32_t position, front::TokenIndex name_token);

}  // namespace check
