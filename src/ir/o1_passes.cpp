#include "ir/o1_passes.h"

#include <cstring>
#include <utility>

#include "check/ir.h"
#include "check/stmt.h"
#include "ir/cse.h"
#include "ir/licm.h"
#include "ir/pipeline.h"

namespace ir {

namespace {

// run_local_cse; `clean`: a simplifier rewrite left every op clean, and
// nothing since wrote a non-operand x or y, a use count or a spare word.
bool local_cse_then_hoist(check::FnCtx* c, bool clean) {
  if (c->st->options.opt_level == 0 || !c->st->options.inlining) return true;
  bool may_loop = false;
  const bool shared =
      (clean ? ir_local_cse_on_clean_ir(c, &may_loop) : ir_local_cse_noting_loops(c, &may_loop)) != 0;
  if (shared) {
    c->ir_rewritten = 1;
    c->ir_changed = 1;
  }
  if (c->st->out_of_memory) return false;
  // Without a jmp there is no loop, and the hoist's walk would find none.
  // IR the sharing rewrote is clean.
  if (may_loop && (shared || clean ? ir_hoist_invariants_on_clean_ir(c) : ir_hoist_invariants(c)) != 0) {
    c->ir_rewritten = 1;
    c->ir_changed = 1;
  }
  return !c->st->out_of_memory;
}

}  // namespace

bool run_o1_passes(check::FnCtx* c, InlineState* inliner, CtfeState* ctfe) {
  const config::BuildOptions* o = &c->st->options;
  bool optimized = false;
  // Set when a simplifier iteration rewrote the IR after the inliner's last
  // splice. Compile-time evaluation keeps it clean: a fold makes constants
  // of clean ops (x, y and z 0, the words left alone), and the marks it
  // sets and clears are in the calls' z.
  uint8_t clean = 0;
  if (!ir_optimize_if_wanted(c, inliner, &optimized, &clean)) return false;
  if (optimized) c->ir_rewritten = 1;
  if (o->inlining && o->ctfe && (c->ctfe_candidates != 0 || c->ir_changed)) {
    // Each fold is followed by the simplifier, so that a call whose
    // arguments become constant through forwarding folds too.
    const CtfeSimplifier simplifier{ir_simplify_iterations, &clean};
    if (!ctfe_fold_function(c, ctfe, &simplifier)) return false;
    c->ir_rewritten = 1;
  }
  return local_cse_then_hoist(c, clean != 0);
}

bool run_local_cse(check::FnCtx* c) { return local_cse_then_hoist(c, false); }

bool run_o1_passes_for_baseline(check::FnCtx* c, CtfeState* ctfe) {
  const config::BuildOptions* o = &c->st->options;
  if (!o->inlining || !o->ctfe || c->ctfe_candidates == 0) return true;
  // No simplifier between the scans: it leaves a function holding such an
  // op alone (those ops have no operand row), and a scan after a
  // simplifier run that changed nothing would fold nothing either (see
  // ctfe_fold_function), so the evaluation stops after its first scan.
  return ctfe_fold_function(c, ctfe, nullptr);
}

void checked_copy_init(CheckedCopy* k) { *k = CheckedCopy{}; }

void checked_copy_free(CheckedCopy* k) {
  if (k->made) {
    check::ir_func_free(&k->ir);
    mem::buffer_release(&k->const_data);
  }
  *k = CheckedCopy{};
}

bool checked_copy_keep(CheckedCopy* k, const check::FnCtx* c) {
  k->held = 0;
  if (c->line_marks || c->coverage) return false;
  if (!k->made) {
    if (!check::ir_func_init(&k->ir)) return false;
    if (!mem::buffer_init<uint8_t>(&k->const_data, 256)) {
      check::ir_func_free(&k->ir);
      return false;
    }
    k->made = 1;
  }
  const check::IrFunc* f = c->ir;
  check::IrFunc* to = &k->ir;
  while (to->capacity < f->count) {
    if (!check::ir_grow_ops(to)) return false;
  }
  uint64_t vars = check::ir_var_count(f);
  uint64_t consts = check::ir_const_count(f);
  if (!mem::buffer_reserve<check::IrVar>(&to->vars, vars) || !mem::buffer_reserve<uint64_t>(&to->consts, consts) ||
      !mem::buffer_reserve<uint8_t>(&k->const_data, c->const_data.length)) {
    return false;
  }
  std::memcpy(to->ops, f->ops, f->count * sizeof(check::IrOp));
  // With inlining off no call carries a compile-time candidate mark.
  for (uint64_t i = 1; i < f->count; i++) {
    if (to->ops[i].opcode == static_cast<uint8_t>(check::IrOpcode::Call)) to->ops[i].z = 0;
  }
  to->count = f->count;
  to->param_ops = f->param_ops;
  to->labels = f->labels;
  to->float_uses = f->float_uses;
  to->width_uses = f->width_uses;
  to->out_of_memory = 0;
  if (vars != 0) std::memcpy(to->vars.region.base, f->vars.region.base, vars * sizeof(check::IrVar));
  to->vars.length = vars;
  if (consts != 0) std::memcpy(to->consts.region.base, f->consts.region.base, consts * sizeof(uint64_t));
  to->consts.length = consts;
  if (c->const_data.length != 0) {
    std::memcpy(k->const_data.region.base, c->const_data.region.base, c->const_data.length);
  }
  k->const_data.length = c->const_data.length;
  k->const_align = c->const_align;
  k->held = 1;
  return true;
}

void checked_copy_restore(CheckedCopy* k, check::FnCtx* c) {
  // An exchange, as the inliner's splice makes one: the context's rewritten
  // tables become the copy's room for the next function.
  std::swap(c->ir_store, k->ir);
  c->ir = &c->ir_store;
  std::swap(c->const_data, k->const_data);
  c->const_align = k->const_align;
  k->held = 0;
}

bool recheck_without_inlining(check::FnCtx* c, sema::FnIndex fn) {
  uint8_t inlining = c->st->options.inlining;
  c->st->options.inlining = 0;
  bool ok = check::check_function(c, fn);
  c->st->options.inlining = inlining;
  return ok;
}

}  // namespace ir
