// Checked bodies kept across one -O1 compile loop. The inliner lowers each
// callee it measures in a context of its own, and compile-time evaluation
// lowers each function it runs in another; both used to check a function
// the compile loop had checked already, which made -O1 check most small
// functions three times. The loop now keeps the IR of each function it has
// just checked, and those contexts take it instead of checking again; the
// inliner keeps the callees it checks before the loop reaches them.
//
// A kept body is exactly what check_function leaves in a context with
// inlining off: the loop checks with inlining on, which differs only in the
// compile-time candidate marks of calls (the position word `z` of `call`
// and FnCtx::ctfe_candidates), and those are cleared when the body is kept.
// Bodies that would differ elsewhere are not kept: one whose check interned
// types (their ids live only in the checking context's fork), one with line
// marks or coverage points (those follow the context's own IR), and, for
// contexts at -O0, one with native vector ops (AArch64 lowers vectors
// natively only when optimising).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace check {

struct BodyCache {
  // u64 per function: 0 none kept, else 1 + the offset of its record.
  mem::Buffer index;
  // u8: the records, each starting at a multiple of 8.
  mem::Buffer records;
  uint8_t made;
};

// Empty; nothing is allocated until the first body is kept.
void body_cache_init(BodyCache* b);

// Releases whatever was made.
void body_cache_free(BodyCache* b);

// Keeps the body c has just checked (c->fn). Keeps nothing when the body is
// of a kind that is not kept, is kept already, or memory runs out: a later
// lookup then finds nothing and the function is checked again.
void body_cache_keep(BodyCache* b, const FnCtx* c);

// Leaves c as check_function(c, fn) with inlining off would: reset for fn,
// with the kept IR, constant data and optimiser counts. False when fn has
// no kept body (or, for a context at -O0, none that lowers alike there) or
// memory ran out; the caller then checks fn itself.
bool body_cache_restore(const BodyCache* b, FnCtx* c, sema::FnIndex fn);

}  // namespace check
