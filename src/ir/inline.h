// The inliner of the -O1 pipeline. Each callee is lowered once, on first
// demand, in a nested context with inlining off, simplified, tested against
// the refusals (loops, floats, range loops, read-only data, bit-count,
// atomic, function-address and indirect-call ops, recursion, too many
// argument words or ops), measured and pooled with a summary. An iteration
// selects the call sites of the current IR that qualify under a growth
// budget and splices the pooled callee IR into a new IR of the caller,
// binding arguments straight to parameter reads where it can.
//
// The state lives as long as the compile loop that made it (one FnCtx):
// every function is summarised at most once per loop.
#pragma once

#include <cstdint>

#include "check/body_cache.h"
#include "check/fn_ctx.h"
#include "check/ir.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace ir {

// What the inliner keeps of one callee; its ops, variables and constants
// lie in the pools at the bases given.
struct InlineSummary {
  uint32_t op_base;
  uint32_t op_count;  // op 0 included
  uint32_t var_base;
  uint32_t var_count;
  uint32_t const_base;
  uint32_t const_count;
  uint32_t label_count;
  // Declared parameters; the callee's variables 0 .. params-1.
  uint32_t params;
  sema::TypeId result_type;
  uint32_t result_words;  // 0, 1 or 2
  uint32_t ret_count;
  check::IrIndex last_ret;
  // 1 when every op after the last ret is a scope.
  uint32_t ret_ends;
  // Ops other than param, plus 4 per call.
  uint32_t cost;
  uint32_t calls;
  // Bit m: parameter m is not passed by address.
  uint32_t param_mask;
  uint32_t simplify_wanted;
  uint32_t vector_ops;
  uint32_t float_uses;
};
static_assert(sizeof(InlineSummary) == 19 * 4);

// One selected call site of an iteration.
struct InlineSite {
  check::IrIndex call;
  uint32_t summary;
  // First of the site's argument ops in the argument-op list.
  uint32_t arg_start;
  // Set by the splice:
  check::IrVarIndex var_base;
  int32_t result_var;  // -1 none
  check::IrLabel label_base;
  check::IrConstIndex const_base;
  check::IrLabel exit_label;
};
static_assert(sizeof(InlineSite) == 8 * 4);

struct InlineState {
  uint8_t made;
  // Making the state failed once: no function of this loop is inlined.
  uint8_t failed;
  // The last selection skipped a site over the budget, or a spliced callee
  // calls: another iteration may find more.
  uint8_t again;
  // The last selection skipped a site over the budget: the next one finds
  // it again (again is also set for spliced callees that call).
  uint8_t over_budget;
  // The last splice left work for the simplifier.
  uint8_t simplify_wanted;
  // The nested context that lowers callees, on its own copy of the state
  // with inlining off.
  sema::CompileState nested_state;
  check::FnCtx nested;
  // The splice writes the caller's new IR here, then exchanges the records.
  check::IrFunc spare;
  mem::Buffer fn_entry;     // u32 per function: 0 unseen, 1 refused, n summary n-2
  mem::Buffer summaries;    // InlineSummary
  mem::Buffer pool_ops;     // IrOp
  mem::Buffer pool_vars;    // IrVar
  mem::Buffer pool_consts;  // u64
  mem::Buffer sites;        // InlineSite
  mem::Buffer arg_ops;      // u32
  mem::Buffer site_marks;   // u32 per caller op: (site + 1) x 256 + ordinal
  mem::Buffer map;          // u32 old caller op -> new
  mem::Buffer callee_map;   // u32 callee op -> new
  mem::Buffer arg_stack;    // u32 pending arg ops
  mem::Buffer label_seen;   // u8
  mem::Buffer depth;        // u32 back-edge ranges (see finish_loop_ranges)
  mem::Buffer label_pos;    // u32 op per label
  mem::Buffer bindings;     // u32, 16 per site: (first, second) per parameter
  // u8 per function, made on first use: what the compile loop's own check
  // of it left (inline_note_checked). kNotedRefused: a body the inliner
  // refuses as it stands: one that interned types, which the nested check
  // would intern alike, or one refused_as_lowered; kNotedMayTake: neither,
  // so its kept body needs no second look; 0 not noted.
  mem::Buffer noted;
  // Bodies the compile loop checked already; null for none. Set by the
  // owner after inline_state_init. A callee the loop has not reached yet is
  // kept here once the inliner has checked it, for the evaluator.
  check::BodyCache* bodies;
};

// Clears the flags; nothing is made until first use.
void inline_state_init(InlineState* s);

// Releases whatever was made.
void inline_state_free(InlineState* s);

// The compile loop has just checked function fn in ctx. When that check
// interned types, or left a body that is refused as lowered (a loop, a
// range loop, or more calls, jumps, labels and returns than a callee may
// have, which no simplification removes), fn is refused from now on
// without the nested check or a look at its kept body (the check of a
// callee that interns types is refused: its ids would mean nothing in the
// caller). True when fn is refused so: the inliner never takes its body,
// so the loop keeps it only for a while (body_cache_keep_recent).
bool inline_note_checked(const check::FnCtx* ctx, InlineState* s, sema::FnIndex fn);
inline constexpr uint8_t kNotedRefused = 1;
inline constexpr uint8_t kNotedMayTake = 2;

// 0 when function fn cannot be inlined, else its summary number + 1.
// Lowers and summarises it on first demand.
uint32_t inline_summary_of(check::FnCtx* ctx, InlineState* s, sema::FnIndex fn);

// The cheap test before lowering: not an import, no hidden depth
// parameter, fewer than 9 parameters, no float parameter or result, a
// result with a load class, fewer than 13 statements.
bool inline_candidate(check::FnCtx* ctx, sema::FnIndex fn);

// After a splice that set `again`: false when the next selection would
// find no site, so that its walk of the caller can be skipped. Only the
// calls of the spliced callees are new; each is summarised here, in the
// order the selection would summarise it. Call only when another
// selection would follow.
bool inline_may_find_more(check::FnCtx* ctx, InlineState* s);

// Whether the current IR has a call that the inliner might take (a
// program function other than the one compiled).
bool has_inlinable_call(const check::FnCtx* ctx);

// Selects this iteration's sites; their number (0: none, refused, or
// memory exhausted, which sets the state's flag).
uint64_t inline_select_sites(check::FnCtx* ctx, InlineState* s);

// Splices the n selected sites; false when memory ran out.
bool inline_splice(check::FnCtx* ctx, InlineState* s, uint64_t n);

}  // namespace ir
