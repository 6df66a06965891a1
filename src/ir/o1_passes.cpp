#include "ir/o1_passes.h"

#include "check/stmt.h"
#include "ir/cse.h"
#include "ir/licm.h"
#include "ir/pipeline.h"

namespace ir {

bool run_o1_passes(check::FnCtx* c, InlineState* inliner, CtfeState* ctfe) {
  const config::BuildOptions* o = &c->st->options;
  if (ir_optimize_wanted(c)) {
    if (!ir_optimize(c, inliner)) return false;
    c->ir_rewritten = 1;
  }
  if (o->inlining && o->ctfe && (c->ctfe_candidates != 0 || c->ir_changed)) {
    // Each fold is followed by the simplifier, so that a call whose
    // arguments become constant through forwarding folds too.
    const CtfeSimplifier simplifier{ir_simplify_iterations, nullptr};
    if (!ctfe_fold_function(c, ctfe, &simplifier)) return false;
    c->ir_rewritten = 1;
  }
  return run_local_cse(c);
}

bool run_local_cse(check::FnCtx* c) {
  if (c->st->options.opt_level == 0 || !c->st->options.inlining) return true;
  if (ir_local_cse(c) != 0) {
    c->ir_rewritten = 1;
    c->ir_changed = 1;
  }
  if (c->st->out_of_memory) return false;
  if (ir_hoist_invariants(c) != 0) {
    c->ir_rewritten = 1;
    c->ir_changed = 1;
  }
  return !c->st->out_of_memory;
}

bool recheck_without_inlining(check::FnCtx* c, sema::FnIndex fn) {
  uint8_t inlining = c->st->options.inlining;
  c->st->options.inlining = 0;
  bool ok = check::check_function(c, fn);
  c->st->options.inlining = inlining;
  return ok;
}

}  // namespace ir
