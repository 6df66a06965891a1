// The wasm code of `match`: the jump table over (subject - minimum) and the
// one-comparison test of a pattern interval, both reading the subject from
// the scratch local that holds it for the whole statement.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "wasmcode/wasm_fn.h"

namespace wasmcode {

using check::FnCtx;
using sema::TypeId;

// The match plan: appends (lo key, hi key, arm) to WasmFn::match_plan;
// false with the out-of-memory flag set when it could not grow.
bool wasm_match_plan_add(FnCtx* c, uint64_t lo, uint64_t hi, uint32_t arm);

// br_table over the `span` values minimum, minimum + 1, ... (minimum as a
// signed value for a signed subject): each value's label is the arm whose
// planned interval covers it, or arm_count (the default) when none does.
// The subject is an i32; the minimum is subtracted through its low 32 bits.
void wasm_match_br_table(FnCtx* c, WasmLocal subject, uint32_t arm_count, uint64_t minimum, uint64_t span,
                         bool is_signed);

// Pushes the i32 truth of one pattern interval [lo, hi] (keys) for a
// subject of type t in local `subject`: an equality for a single value,
// else one unsigned comparison (subject - lo) <= (hi - lo).
void wasm_match_range_test(FnCtx* c, TypeId t, WasmLocal subject, bool is_signed, uint64_t lo, uint64_t hi);

}  // namespace wasmcode
