#include "rv64/compile.h"

#include "ir/o1_passes.h"
#include "rv64/o0.h"
#include "rv64/o1.h"

namespace rv64 {

namespace {

// The -O1 generator failed: silent when memory ran out or the limit's
// message is out already, else an internal error at the function's name.
int o1_failed(const RvFn* g) {
  check::FnCtx* c = g->c;
  if (c->st->out_of_memory || g->fail_code == kFailReported) return 0;
  check::error_at(c, c->name_token,
                  c->alloc_check_failed != 0
                      ? mem::lit("internal error: the register assignment of this function failed its check")
                      : mem::lit("internal error: the code generator lost a value"));
  return 0;
}

}  // namespace

// The baseline generator never gets IR that a pass touched: the passes
// leave use counts at 0 where they rewrote ops, and the baseline spills,
// forgets and releases values by them. So a give-up on such IR checks the
// function again without inlining first.
int rv_compile_function(check::FnCtx* c, ir::InlineState* inliner, ir::CtfeState* ctfe, sema::FnIndex fn) {
  RvFn g{};
  g.c = c;
  g.f = c->ir;
  RvO1Result r = kRvO1GaveUp;
  if (c->st->options.opt_level != 0) {
    if (!ir::run_o1_passes(c, inliner, ctfe)) return 0;
    r = rv_emit_function(&g);
    if (r == kRvO1GaveUp && c->ir_changed) {
      // One retry on IR built again without inlining; no pass runs on it.
      if (!ir::recheck_without_inlining(c, fn)) return 0;
      r = rv_emit_function(&g);
    }
    if (r == kRvO1GaveUp && c->ir_rewritten && !ir::recheck_without_inlining(c, fn)) return 0;
  }
  switch (r) {
    case kRvO1GaveUp:
      // The passes may have changed the variables the checker counted.
      if (c->st->options.opt_level != 0) c->frame_var_known = 0;
      return rv_o0_compile(c);
    case kRvO1Done:
      return rv_patch_frame(&g, rv_o1_frame_bytes(&g));
    case kRvO1Failed:
      break;
  }
  return o1_failed(&g);
}

}  // namespace rv64
