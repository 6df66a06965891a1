/*
 * Decides whether a call that closes a call-graph cycle belongs to a recursion shown to end, and
 * reports it otherwise. check_recursive_call filters the calls and caches the proof;
 * recursion_is_bounded tries the integer parameters one at a time; self_calls_shrink walks the
 * body and carries a lower bound on the parameter down to each node. The guard_bound functions
 * raise that bound and is_shrinking_argument uses it up. A form they do not recognize gives bound
 * 0, which can only make the proof fail. The walk stack, the escape findings and the cached
 * outcome share one TerminationState.
 */
#include "sema/recursion.h"

#include "sema/body.h"
#include "sema/callgraph.h"
#include "sema/compile_state.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace sema {

using sema::CompileState;
using front::NodeIndex;
using front::NodeKind;
using front::TokenKind;

namespace {

// Literals at or above this give no bound, so that v + 1 stays a u32 below
// all ones.
constexpr uint64_t kGuardLiteralLimit = 4294967294;
// The explicit stack that splits a condition.
constexpr uint32_t kSplitStack = 32;
// Running out of steps is harmless to the result: each part of a condition gives a valid bound
// alone, so unread parts only leave the bound smaller.
constexpr uint32_t kSplitSteps = 256;

// Both bounds hold at the same point, so the larger one is the stronger fact.
GuardBound larger(GuardBound a, GuardBound b) { return a > b ? a : b; }

void quoted(CompileState* st, mem::Bytes name) {
  diag_byte(st, '`');
  diag_text(st, name);
  diag_byte(st, '`');
}

void report_recursion(CompileState* st, front::FileIndex module, uint32_t caller, uint32_t callee,
                      NodeIndex call_node) {
  BodyView view;
  body_view_init(&view, front::file_at(st, module));
  mem::Bytes f = fn_name(st, caller);
  diag_begin(st);
  diag_byte(st, front::kMarkWouldBeError);
  // This case comes first, so an exported function that calls itself gets the advice to use a
  // helper and not the one about `@max(depth)`.
  if (st->decls.fns.call_flags[caller] & kCallFixedSignature) {
    quoted(st, f);
    diag_text(st, mem::lit(" is exported and recurses; move the recursion into a helper that "));
    quoted(st, f);
    diag_text(st, mem::lit(" calls"));
  } else if (callee == caller) {
    quoted(st, f);
    diag_text(st, mem::lit(" calls itself here and the recursion is not proven to end; shrink one parameter on "
                           "every call, as in `"));
    diag_text(st, f);
    diag_text(st, mem::lit("(n - 1)` after `if n == 0 { ret ...; }`, or bound the depth with `@max(depth)` on "));
    quoted(st, f);
  } else {
    quoted(st, f);
    diag_text(st, mem::lit(" calls "));
    quoted(st, fn_name(st, callee));
    diag_text(st, mem::lit(" here, which leads back to "));
    quoted(st, f);
    diag_text(st, mem::lit("; bound the depth with `@max(depth)` on "));
    quoted(st, f);
  }
  diag_close(st, module, call_position_token(&view, call_node));
}

}  // namespace

void check_recursive_call(CompileState* st, front::FileIndex module, uint32_t caller, uint32_t callee,
                          NodeIndex call_node, TerminationState* ts) {
  if (ts->reported) return;
  const FnTable* fns = &st->decls.fns;
  uint8_t flags = fns->call_flags[caller];
  // A callee in another component leads out of the cycle and cannot come back, so such a call
  // needs no proof. If f and g call each other and f also calls h, only the calls between f and g
  // go on from here.
  if (!(flags & kCallCyclic) || fns->component[callee] != fns->component[caller] || fns->has_max[caller]) return;
  // Only direct self recursion can be proven. A cycle through several functions, or a caller with
  // a fixed signature, goes straight to the report.
  if ((flags & kCallSelfOnly) && !(flags & kCallFixedSignature)) {
    if (ts->proof == 1) return;
    if (ts->proof == 0) {
      // 0 means not tried, 1 proven and 2 not proven. Failure is stored first and replaced on
      // success, so the body is not walked again for the next self call.
      ts->proof = 2;
      bool bounded = recursion_is_bounded(st, module, caller, ts);
      // A proof over a walk that lost nodes proves nothing; the command must
      // end with its out-of-memory message even when no loop check follows.
      if (ts->out_of_memory) st->out_of_memory = 1;
      if (bounded) {
        ts->proof = 1;
        return;
      }
    }
  }
  ts->reported = 1;
  report_recursion(st, module, caller, callee, call_node);
}

bool recursion_is_bounded(CompileState* st, front::FileIndex module, FnIndex fn, TerminationState* ts) {
  BodyView view;
  body_view_init(&view, front::file_at(st, module));
  NodeIndex body = body_of_fn(&view, st->decls.fns.node[fn]);
  if (body == 0) return false;
  scan_function_escapes(ts, &view, body);
  const ParamTable* params = &st->decls.params;
  uint32_t first = st->decls.fns.first_param[fn];
  uint32_t count = declared_param_count(&st->decls.fns, fn);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t p = params->name[first + i];
    uint32_t t = params->type[first + i];
    // The test relies on the integer type ids being contiguous from kTypeI8 to kTypeUsz.
    if (params->mode[first + i] != front::kAccessPlain || t < kTypeI8 || t > kTypeUsz) continue;
    // A parameter whose address escapes may change behind the proof's back.
    bool escapes = false;
    for (uint64_t k = 0; k < finding_count(ts) && !escapes; k++) {
      // The match is by text, so a finding on another variable of the same name also rules the
      // parameter out; that costs a proof but does not create a false one.
      escapes = same_token_text(&view, finding_name(ts, k), p);
    }
    if (escapes) continue;
    // One parameter has to shrink on every self call. With `f(a - 1, b)` in one place and `f(a, b
    // - 1)` in another, neither parameter passes, even though each call shrinks something.
    if (self_calls_shrink(st, module, fn, &view, body, ts, i, p, t)) return true;
  }
  return false;
}

bool self_calls_shrink(const CompileState* st, front::FileIndex module, FnIndex fn, const BodyView* view,
                       NodeIndex body, TerminationState* ts, uint32_t i, uint32_t p, TypeId type) {
  bool is_unsigned = type >= kTypeU8 && type <= kTypeUsz;
  uint32_t width = scalar_bits_on_target(st, type - kTypeI8);
  BodyWalk walk;
  walk_start(&walk, ts, view, body, 0);
  NodeIndex node;
  GuardBound bound;
  while (walk_take(&walk, &node, &bound)) {
    NodeKind kind = view_kind(view, node);
    if (kind == NodeKind::BLOCK) {
      // Each statement knows the early returns before it in its block.
      front::WordIndex list = view->c[node];
      uint32_t n = view_list_count(view, list);
      for (uint32_t k = 0; k < n; k++) {
        NodeIndex s = view_list_item(view, list, k);
        // The statement is pushed with the bound known before it, and only then does its own early
        // return raise the bound for those that follow. For an unsigned n, after `if n == 0 { ret
        // 0; }` the next statement gets bound 1, which lets `f(n - 1)` pass.
        walk_push(ts, s, bound);
        bound = larger(bound, guard_bound_of_early_return(view, s, p, is_unsigned));
      }
      continue;
    }
    if (kind == NodeKind::IF) {
      NodeIndex cond = view->b[node];
      // The condition runs before its outcome is known, so it gets the incoming bound only. In `n
      // > 0 && f(n - 1)` the left side therefore does not help the call on the right.
      walk_push(ts, cond, bound);
      walk_push(ts, view_extra(view, node, 0), larger(bound, guard_bound_of_condition(view, cond, p, is_unsigned, true)));
      walk_push(ts, view_extra(view, node, 1),
                larger(bound, guard_bound_of_condition(view, cond, p, is_unsigned, false)));
      continue;
    }
    if (kind == NodeKind::CALL && resolve_call_target(st, module, view, view->b[node]) == static_cast<int32_t>(fn) &&
        !is_shrinking_argument(view, node, i, p, bound, is_unsigned, width)) {
      return false;
    }
    // A self call that passed is walked too, so another self call nested in its arguments is
    // checked as well.
    push_child_nodes(ts, view, node, bound, bound);
  }
  return true;
}

bool is_shrinking_argument(const BodyView* view, NodeIndex call, uint32_t i, uint32_t p, GuardBound h,
                           bool is_unsigned, uint32_t width) {
  front::WordIndex args = view->c[call];
  if (i >= view_list_count(view, args)) return false;
  uint32_t word = view_list_item(view, args, i);
  if (front::arg_mode(word) != front::kAccessPlain) return false;
  NodeIndex arg = front::arg_node(word);
  // p must be the direct left operand: `1 - p` is refused, and so is `p - 1 - 1`, whose left
  // operand is itself a subtraction.
  if (view_kind(view, arg) != NodeKind::BINARY || !is_name_of(view, view->b[arg], p)) return false;
  NodeIndex c = view->c[arg];
  TokenKind op = node_op(view, arg);
  if (op == TokenKind::Minus) {
    uint64_t v;
    // With p >= h >= v the result is smaller than p and not below 0. For h = 2, `p - 2` passes and
    // `p - 3` does not.
    return int_literal_value(view, c, &v) && v >= 1 && v <= kGuardLiteralLimit && v <= h;
  }
  // The bound of at least 1 matters because 0 / 2 is 0 again and would repeat forever.
  if (op == TokenKind::Slash) return is_unsigned && h >= 1 && literal_in_range(view, c, 2, UINT64_MAX);
  if (op == TokenKind::Shr) return is_unsigned && h >= 1 && width >= 2 && literal_in_range(view, c, 1, width - 1);
  return false;
}

GuardBound guard_bound_of_early_return(const BodyView* view, NodeIndex statement, uint32_t p, bool is_unsigned) {
  if (view_kind(view, statement) != NodeKind::IF || view_extra(view, statement, 1) != 0) return 0;
  NodeIndex then_block = view_extra(view, statement, 0);
  front::WordIndex list = view->c[then_block];
  uint32_t n = view_list_count(view, list);
  // Because the block ends in `ret`, control gets past the `if` only when the condition was false,
  // hence the `false` passed below. An empty block falls through and tells nothing.
  if (n == 0 || view_kind(view, view_list_item(view, list, n - 1)) != NodeKind::RET) return 0;
  return guard_bound_of_condition(view, view->b[statement], p, is_unsigned, false);
}

GuardBound guard_bound_of_condition(const BodyView* view, NodeIndex condition, uint32_t p, bool is_unsigned,
                                    bool holds) {
  // When a conjunction holds, both sides hold; when a disjunction fails,
  // both sides fail.
  TokenKind split = holds ? TokenKind::AmpAmp : TokenKind::PipePipe;
  NodeIndex stack[kSplitStack];
  uint32_t n = 0;
  stack[n++] = condition;
  GuardBound best = 0;
  for (uint32_t steps = 0; n > 0 && steps < kSplitSteps; steps++) {
    NodeIndex node = stack[--n];
    if (view_kind(view, node) == NodeKind::BINARY && node_op(view, node) == split) {
      // Dropping a node that does not fit loses its bounds but leaves `best` valid.
      if (n + 2 > kSplitStack) continue;
      stack[n++] = view->c[node];
      stack[n++] = view->b[node];
      continue;
    }
    // For a failing `n == 0 || n < 3` on an unsigned n, the two parts give 1 and 3, so the result
    // is 3. An operator that is not split here, such as `&&` in a failing condition, comes in
    // whole and gives 0.
    best = larger(best, guard_bound_of_comparison(view, node, p, is_unsigned, holds));
  }
  return best;
}

GuardBound guard_bound_of_comparison(const BodyView* view, NodeIndex comparison, uint32_t p, bool is_unsigned,
                                     bool holds) {
  if (view_kind(view, comparison) != NodeKind::BINARY) return 0;
  NodeIndex l = view->b[comparison];
  NodeIndex r = view->c[comparison];
  TokenKind op = node_op(view, comparison);
  uint64_t v;
  if (is_name_of(view, l, p) && int_literal_value(view, r, &v)) {
    // p on the left: the operator reads as written.
  } else if (is_name_of(view, r, p) && int_literal_value(view, l, &v)) {
    // `v < p` is `p > v`.
    if (op == TokenKind::Lt) {
      op = TokenKind::Gt;
    } else if (op == TokenKind::Gt) {
      op = TokenKind::Lt;
    } else if (op == TokenKind::LtEq) {
      op = TokenKind::GtEq;
    } else if (op == TokenKind::GtEq) {
      op = TokenKind::LtEq;
    }
  } else {
    return 0;
  }
  if (v >= kGuardLiteralLimit) return 0;
  GuardBound value = static_cast<GuardBound>(v);
  // An unsigned p that is not 0 is at least 1.
  GuardBound nonzero = is_unsigned && v == 0 ? 1 : 0;
  // Only outcomes that bound p from below count: `p > 4` holding and `p <= 4` failing both give 5,
  // `p < 4` failing gives 4, and `p < 4` holding gives nothing.
  if (op == TokenKind::Gt) return holds ? value + 1 : 0;
  if (op == TokenKind::GtEq) return holds ? value : 0;
  if (op == TokenKind::EqEq) return holds ? value : nonzero;
  if (op == TokenKind::BangEq) return holds ? nonzero : value;
  if (op == TokenKind::Lt) return holds ? 0 : value;
  if (op == TokenKind::LtEq) return holds ? 0 : value + 1;
  return 0;
}

}  // namespace sema
