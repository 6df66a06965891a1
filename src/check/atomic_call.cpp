// `atomic.*` calls: recognition, the place and value operands, the `atom` op.
#include "check/atomic_call.h"

#include "check/convert.h"
#include "check/infer.h"
#include "check/place.h"
#include "front/node_walk.h"
#include "sema/atomic.h"
#include "sema/compile_state.h"

namespace check {

using front::NodeKind;

namespace {

// Recognises `atomic.name(...)` calls, gives their type and lowers them to a single atom op. Both
// entry points first ask is_atomic_call and return kNotThisCall when the call is something else,
// so the caller can try other kinds; kNoValue means the call was atomic but has no usable type or
// failed. Lowering passes each operand through `c->cur`, which the next check overwrites, so it is
// saved after every step.
uint8_t atomic_op_of(FnCtx* c, NodeIndex callee) {
  return sema::atomic_op_from_name(token_text_at(c, node_tok(c, callee) + 1));
}

// The place argument: its address as the current value; 0 after a message.
int check_atomic_place_argument(FnCtx* c, NodeIndex call, uint8_t op, NodeIndex place, TypeId t) {
  int32_t saved = c->atomic_field;
  // The field marks this place as the one being accessed atomically while the access checks run.
  // The old value is restored on success and on failure, so an enclosing atomic call keeps its own
  // mark.
  c->atomic_field = static_cast<int32_t>(place);
  int ok = 0;
  if (sema::atomic_writes_place(op)) {
    ok = check_arg_access(c, place, t, front::kAccessWr);
  } else {
    // A load only reads: a field or element of a read-only variable will do.
    ok = check_address_of(c, call, place, true) != kNoValue;
  }
  c->atomic_field = saved;
  return ok;
}

}  // namespace

bool is_atomic_call(FnCtx* c, NodeIndex callee) {
  if (node_kind_at(c, callee) != NodeKind::FIELD) return false;
  NodeIndex base = node_b_at(c, callee);
  if (node_kind_at(c, base) != NodeKind::IDENT) return false;
  front::TokenIndex word = node_tok(c, base);
  if (mem::short_key(token_text_at(c, word)) != mem::short_key(mem::lit("atomic"))) return false;
  // A local variable or a module alias named `atomic` takes precedence, and the call is then an
  // ordinary one.
  return lookup_local(c, word) < 0 && find_module_alias(c, word) < 0;
}

// Finds the type without emitting the atom op. The void test comes before the argument count
// because an op such as a fence has no place; for the others the result has the type of the first
// argument, the place.
uint32_t atomic_call_type(FnCtx* c, NodeIndex call) {
  NodeIndex callee = node_b_at(c, call);
  if (!is_atomic_call(c, callee)) return kNotThisCall;
  uint8_t op = atomic_op_of(c, callee);
  if (op == sema::kAtomicNone) return kNoValue;
  if (!sema::atomic_yields_value(op)) return sema::kTypeNul;
  if (node_child_count(c, call) == 0) return kNoValue;
  return expr_type(c, node_child(c, call, 0));
}

uint32_t lower_atomic_call(FnCtx* c, NodeIndex call) {
  NodeIndex callee = node_b_at(c, call);
  if (!is_atomic_call(c, callee)) return kNotThisCall;
  sema::CompileState* st = c->st;
  front::TokenIndex dot = node_tok(c, callee);
  uint8_t op = atomic_op_of(c, callee);
  if (op == sema::kAtomicNone) {
    // The call's `(` carries the message, as for any unknown function.
    sema::report_no_atomic_function(st, c->module, node_tok(c, node_b_at(c, callee)), dot + 1, node_tok(c, call));
    return kNoValue;
  }
  // The target is tested only once the name is known to be an atomic op, so a misspelt name gets
  // its own message on any target.
  if (!sema::target_has_atomics(st)) {
    sema::report_atomic_target(st, c->module, node_tok(c, call), op);
    return kNoValue;
  }
  sema::AtomicCall a;
  if (!sema::check_atomic_call(st, c->module, call, op, &a)) return kNoValue;
  TypeId t = sema::kTypeNul;
  IrIndex x = 0;
  IrIndex y = 0;
  IrIndex z = 0;
  // A fence and a pause touch no place: t stays nul and x, y and z stay 0, which means no operand.
  if (op != sema::kAtomicFence && op != sema::kAtomicPause) {
    uint32_t pt = expr_type(c, a.place);
    if (!is_known_type(pt)) {
      msg_begin(c);
      msg_text(c, mem::lit("`"));
      msg_text(c, sema::atomic_op_name(op));
      msg_text(c, mem::lit("` needs a variable, an element, a field or a dereference as its place"));
      msg_end(c, node_tok(c, a.place));
      return kNoValue;
    }
    t = pt;
    if (!sema::check_atomic_place(st, c->module, op, node_tok(c, a.place), t)) return kNoValue;
    if (!check_atomic_place_argument(c, call, op, a.place, t)) return kNoValue;
    // The address has to be saved before the value is checked, since that check replaces `c->cur`.
    // Place, value and desired are thus evaluated in that order.
    x = c->cur;
    if (a.value != sema::kNoAtomicNode) {
      if (!check_expr_as(c, a.value, t)) return kNoValue;
      y = c->cur;
    }
    if (a.desired != sema::kNoAtomicNode) {
      if (!check_expr_as(c, a.desired, t)) return kNoValue;
      z = c->cur;
    }
  }
  uint32_t imm = sema::pack_atomic_aux(op, a.order, a.failure_order);
  c->cur = emit_atom(c, t, x, y, z, imm);
  // The result is a single word, so a high word left by an operand must not be taken as part of
  // it.
  c->cur_hi = 0;
  if (!sema::atomic_yields_value(op)) return sema::kTypeNul;
  // The previous value of a narrow signed place is re-extended; a load
  // already reads with its class.
  if (op != sema::kAtomicLoad && value_class(c, t) == kClassI32) emit_norm(c, t);
  return t;
}

}  // namespace check
