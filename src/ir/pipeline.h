// The -O1 IR pipeline before compile-time evaluation: up to three inlining
// iterations, then up to two simplifier iterations, on the context's
// current IR. Callers (the native drivers and the `ir` dump) decide whether
// it runs at all with ir_optimize_wanted: at -O1 with inlining on, when the
// function calls a program function or the checker counted simplifier work.
#pragma once

#include "check/fn_ctx.h"
#include "ir/inline.h"

namespace ir {

// Whether a function just checked in ctx goes through ir_optimize.
bool ir_optimize_wanted(const check::FnCtx* ctx);

// Runs the pipeline with the loop's inliner state; sets ctx->ir_changed
// when the IR changed. False only when memory ran out (the state's
// out-of-memory flag is then set).
bool ir_optimize(check::FnCtx* ctx, InlineState* inliner);

// ir_optimize when ir_optimize_wanted, which walks the ops for calls once
// for both; *ran tells whether it ran. False as ir_optimize. `rewritten`,
// when not null, is ir_simplify_iterations' word: kSimplifyRewrote is set
// when a simplifier iteration rewrote the IR after the last splice.
bool ir_optimize_if_wanted(check::FnCtx* ctx, InlineState* inliner, bool* ran, uint8_t* rewritten = nullptr);

// Bits of ir_simplify_iterations' user word.
// An iteration rewrote the IR: a rewrite leaves every op clean (non-operand
// x and y, use count and spare word 0), and an iteration that changes
// nothing leaves it as it was. Set, never cleared.
inline constexpr uint8_t kSimplifyRewrote = 1;
// This call forwarded a read (SimplifyNotes::read_forwarded); set or
// cleared by each call.
inline constexpr uint8_t kSimplifyForwarded = 2;
// This call folded an op into a constant (SimplifyNotes::constant_folded);
// set or cleared by each call.
inline constexpr uint8_t kSimplifyFolded = 4;

// Up to two simplifier iterations on ctx's current IR (the second only
// after the first forwarded an address); sets ctx->ir_changed when one
// changed it. False when memory ran out. Its signature fits the callback
// of compile-time evaluation, which re-simplifies after each fold. `user`,
// when not null, points to a uint8_t word of the kSimplify bits above; the
// other bits are left alone. Either of the last two is set only along
// with kSimplifyRewrote, so the word is not 0 exactly when that bit is set.
bool ir_simplify_iterations(check::FnCtx* ctx, void* user);

}  // namespace ir
