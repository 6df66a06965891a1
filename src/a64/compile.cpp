#include "a64/compile.h"

#include "a64/o0.h"
#include "a64/o1.h"
#include "check/stmt.h"
#include "ir/o1_passes.h"
#include "ir/pipeline.h"
#include "sema/compile_state.h"

namespace a64 {

namespace {

// The optimising generator failed (not gave up): silent when memory ran
// out or an unsupported construct was reported, else one internal error at
// the function's name.
int o1_failed(check::FnCtx* c, const A64Fn* g) {
  if (c->st->out_of_memory || g->first_failure == kFailReported) return 0;
  check::error_at(c, c->name_token,
                  c->alloc_check_failed
                      ? mem::lit("internal error: the register assignment of this function failed its check")
                      : mem::lit("internal error: the code generator lost a value"));
  return 0;
}

}  // namespace

bool a64_relower(check::FnCtx* c, sema::FnIndex fn, bool scalar_vectors) {
  config::BuildOptions* o = &c->st->options;
  uint8_t inlining = o->inlining;
  uint8_t simd_scalar = o->simd_scalar;
  o->inlining = 0;
  if (scalar_vectors) o->simd_scalar = 1;
  bool ok = check::check_function(c, fn);
  o->inlining = inlining;
  o->simd_scalar = simd_scalar;
  return ok;
}

int a64_compile_function(check::FnCtx* c, sema::FnIndex fn, ir::InlineState* inliner, ir::CtfeState* ctfe) {
  const config::BuildOptions* o = &c->st->options;
  if (o->opt_level == 0) return a64_o0_compile(c);
  // The passes keep their own bookkeeping in the ops (use counts at 0) even
  // where they report no change, so IR they ran on counts as rewritten.
  if (!ir::run_o1_passes(c, inliner, ctfe)) return 0;
  A64Fn g{};
  O1Result r = a64_emit_function(c, &g);
  if (r == kO1GaveUp && c->ir_changed) {
    if (!a64_relower(c, fn, false)) return 0;
    r = a64_emit_function(c, &g);
  }
  if (r == kO1GaveUp && c->vector_ops != 0) {
    if (!a64_relower(c, fn, true)) return 0;
    r = a64_emit_function(c, &g);
  }
  if (r == kO1GaveUp) {
    // The baseline generator spills and releases by the use counts, which
    // the passes left at 0: it gets the function checked again.
    if (c->ir_rewritten && !a64_relower(c, fn, false)) return 0;
    // The passes may have changed the variables the checker counted.
    c->frame_var_known = 0;
    return a64_o0_compile(c);
  }
  if (r == kO1Done) return a64_patch_frame(&g, a64_o1_frame_bytes(c, &g));
  return o1_failed(c, &g);
}

}  // namespace a64
