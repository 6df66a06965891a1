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
// The types a check interned live only in its context's fork; a record
// carries them, and a restore interns them again into the restoring
// context's fork, just reset to the same frozen base, where they get the
// same ids in the same order. Bodies that would differ elsewhere are not
// kept: one with line marks or coverage points (those follow the context's
// own IR), and, for contexts at -O0, one with native vector ops (AArch64
// lowers vectors natively only when optimising).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace check {

// Bodies kept for a while only (body_cache_keep_recent) fill two halves of
// this many bytes each, one after the other; when the filling half is full,
// the other is emptied and fills next. So the bodies of at least the last
// half's worth of functions are held, in bounded memory. Besides the
// bodies the inliner never measures, these hold those it refuses as they
// stand (a loop, too many calls): most of the bytes of all bodies. A
// generated program of 1 MiB or more fills both halves, so each is memory
// the -O1 build faults in afresh: with 2 MiB halves, one 2 MiB page each,
// the build of a generated 3 MiB program checks 12 bodies afresh more than
// with 4 MiB halves (0.1% more instructions) and holds two 2 MiB pages
// fewer.
inline constexpr uint64_t kBodyCacheRecentBytes = uint64_t{1} << 21;

struct BodyCache {
  // u64 per function: 0 none kept, else 1 + the offset of its record.
  mem::Buffer index;
  // u8: the records, each starting at a multiple of 8.
  mem::Buffer records;
  // u64 per function: 0 none, else the generation of the half that holds
  // its recent record (bits 32 and up) and 1 + the record's offset in it.
  mem::Buffer recent_index;
  // u8: the two halves of recent records, and the generation each holds
  // (0 none yet); `filling` is the half records go to.
  mem::Buffer recent[2];
  uint64_t recent_generation[2];
  uint64_t generations;
  uint8_t filling;
  uint8_t made;
};

// Empty; nothing is allocated until the first body is kept.
void body_cache_init(BodyCache* b);

// Releases whatever was made.
void body_cache_free(BodyCache* b);

// Keeps the body c has just checked (c->fn); one whose check interned types,
// which the inliner never takes, only as body_cache_keep_recent does. Keeps
// nothing when the body is of a kind that is not kept, is kept already, is
// of a function the call graph marks uncalled (sema::kCallUncalled), or
// memory runs out: a later lookup then finds nothing and the function is
// checked again.
void body_cache_keep(BodyCache* b, const FnCtx* c);

// The same for a body held only while the cache's recent halves keep it
// (kBodyCacheRecentBytes): the bodies of functions the inliner never
// measures, which the evaluator still loads when a later function calls
// them with constant arguments, mostly a few functions after their own.
void body_cache_keep_recent(BodyCache* b, const FnCtx* c);

// Leaves c as check_function(c, fn) with inlining off would: reset for fn,
// with the kept IR, constant data and optimiser counts. False when fn has
// no kept body, whole or recent (or, for a context at -O0, none that lowers
// alike there) or memory ran out; the caller then checks fn itself.
bool body_cache_restore(const BodyCache* b, FnCtx* c, sema::FnIndex fn);

// The ops of fn's kept body, whole or recent, as a restore (or a check)
// leaves them, its label count and the number of types its check interned;
// and the rest of what a restore puts in a context: the variables,
// constants, constant data, parameter ops and counts.
struct KeptOps {
  const IrOp* ops;
  uint64_t count;  // op 0 included
  uint32_t labels;
  uint32_t types;
  const IrVar* vars;
  uint64_t var_count;
  const uint64_t* consts;
  uint64_t const_count;
  const uint8_t* data;
  uint64_t data_bytes;
  uint64_t param_ops;
  uint32_t width_uses;
  uint32_t vector_ops;
};
// False when fn has no kept body; the view lasts until the next keep.
bool body_cache_view(const BodyCache* b, sema::FnIndex fn, KeptOps* out);

}  // namespace check
