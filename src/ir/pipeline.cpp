#include "ir/pipeline.h"

#include "ir/simplify.h"

namespace ir {

namespace {

// Each iteration may expose calls of the spliced callees; three bound the
// growth of one function.
constexpr int kInlineIterations = 3;
// The second iteration only pays when the first forwarded an address into
// a read: that exposes new loads and stores through the variable's address.
constexpr int kSimplifyIterations = 2;

// ir_optimize with the answer of has_inlinable_call given; `rewritten` as
// ir_simplify_iterations' user word (null: not wanted).
bool optimize(check::FnCtx* ctx, InlineState* inliner, bool calls, uint8_t* rewritten) {
  inliner->simplify_wanted = 0;
  if (calls) {
    for (int i = 0; i < kInlineIterations; i++) {
      uint64_t n = inline_select_sites(ctx, inliner);
      if (ctx->st->out_of_memory) return false;
      if (n == 0) break;
      if (!inline_splice(ctx, inliner, n)) return false;
      ctx->ir_changed = 1;
      if (!inliner->again || i + 1 == kInlineIterations) break;
      // The next selection would walk the whole caller; most find nothing.
      if (!inline_may_find_more(ctx, inliner)) break;
      if (ctx->st->out_of_memory) return false;
    }
  }
  if (!inliner->simplify_wanted && ctx->simplify_work == 0) return true;
  return ir_simplify_iterations(ctx, rewritten);
}

// Whether the build runs the passes at all: -O1 with inlining on.
bool passes_on(const check::FnCtx* ctx) {
  const config::BuildOptions* o = &ctx->st->options;
  return o->opt_level != 0 && o->inlining;
}

// Whether the passes have work, given has_inlinable_call's answer.
bool has_work(const check::FnCtx* ctx, bool calls) {
  return ctx->inline_candidates != 0 || ctx->simplify_work != 0 || calls;
}

}  // namespace

bool ir_optimize_wanted(const check::FnCtx* ctx) {
  return passes_on(ctx) && has_work(ctx, has_inlinable_call(ctx));
}

bool ir_optimize(check::FnCtx* ctx, InlineState* inliner) {
  return optimize(ctx, inliner, has_inlinable_call(ctx), nullptr);
}

bool ir_optimize_if_wanted(check::FnCtx* ctx, InlineState* inliner, bool* ran, uint8_t* rewritten) {
  *ran = false;
  if (!passes_on(ctx)) return true;
  // The walk for calls answers both questions.
  bool calls = has_inlinable_call(ctx);
  if (!has_work(ctx, calls)) return true;
  *ran = true;
  return optimize(ctx, inliner, calls, rewritten);
}

bool ir_simplify_iterations(check::FnCtx* ctx, void* user) {
  uint8_t* word = static_cast<uint8_t*>(user);
  if (word != nullptr) *word = static_cast<uint8_t>(*word & ~(kSimplifyForwarded | kSimplifyFolded));
  for (int i = 0; i < kSimplifyIterations; i++) {
    SimplifyNotes notes{};
    // The second iteration runs on IR the first rewrote.
    const bool clean = i != 0 || (word != nullptr && (*word & kSimplifyRewrote) != 0);
    uint32_t r = ir_simplify_noting(ctx, ctx->ir, &notes, clean);
    if (ctx->st->out_of_memory) return false;
    if (r == 0) break;
    ctx->ir_changed = 1;
    if (word != nullptr) {
      *word |= kSimplifyRewrote;
      if (notes.read_forwarded) *word |= kSimplifyForwarded;
      if (notes.constant_folded) *word |= kSimplifyFolded;
    }
    if (!notes.address_forwarded) break;
  }
  return true;
}

}  // namespace ir
