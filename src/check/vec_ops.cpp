/*
 * Checks and lowers the operators on vectors and masks, from the choice of operation to the store
 * into an assigned place. A binary operator first has its type rules tested, then its operands
 * turned into references, then one or two vector operations emitted into a fresh temporary whose
 * address becomes the current value. Compound assignment follows the same path but takes its right
 * side from the current value and copies the result back to the target at the end. Code for wasm
 * leaves for its own lowering early, before a temporary is made.
 */
#include "check/vec_ops.h"

#include "check/convert.h"
#include "check/infer.h"
#include "check/operators.h"
#include "check/stmt.h"
#include "sema/compile_state.h"
#include "sema/vector.h"
#include "wasmcode/vector_ops.h"

namespace check {

using front::TokenKind;

namespace {

constexpr uint8_t kNoVecOp = 63;

bool is_compare_op(TokenKind op) { return sema::is_comparison_token(static_cast<uint8_t>(op)); }

bool is_float_vector_type(FnCtx* c, TypeId t) { return sema::is_float_vector(c->st, t); }

// Gt and GtEq have no operation of their own: they share Flt and Fle, and lower_vector_compare
// swaps the operands, since a > b is b < a. The last return serves LtEq and GtEq.
VecOp float_compare_op(TokenKind op) {
  if (op == TokenKind::Lt || op == TokenKind::Gt) return VecOp::Flt;
  if (op == TokenKind::EqEq) return VecOp::Feq;
  if (op == TokenKind::BangEq) return VecOp::Fne;
  return VecOp::Fle;
}

uint32_t report_vector_operator(FnCtx* c, front::TokenIndex token, TypeId t) {
  report_operator_type(c, token, t);
  return kNoValue;
}

bool is_shift(TokenKind op) { return op == TokenKind::Shl || op == TokenKind::Shr; }

}  // namespace

TokenKind compound_binary_op(TokenKind op) {
  struct Row {
    TokenKind compound;
    TokenKind binary;
  };
  static constexpr Row kRows[] = {
      {TokenKind::PlusEq, TokenKind::Plus}, {TokenKind::MinusEq, TokenKind::Minus},
      {TokenKind::StarEq, TokenKind::Star}, {TokenKind::SlashEq, TokenKind::Slash},
      {TokenKind::AmpEq, TokenKind::Amp},   {TokenKind::PipeEq, TokenKind::Pipe},
      {TokenKind::CaretEq, TokenKind::Caret}, {TokenKind::ShlEq, TokenKind::Shl},
      {TokenKind::ShrEq, TokenKind::Shr},   {TokenKind::PercentEq, TokenKind::Percent},
  };
  for (const Row& row : kRows) {
    if (row.compound == op) return row.binary;
  }
  return op;
}

namespace {

// The shift count, checked against the element type, in a scalar temporary.
int shift_count_var(FnCtx* c, NodeIndex right, TypeId t, IrVarIndex* out) {
  TypeId element = sema::element_scalar_type(c->st, t);
  if (!check_expr_as(c, right, element)) return 0;
  *out = new_temp_stored(c, element, c->cur);
  return 1;
}

}  // namespace

uint8_t vector_operator_op(TokenKind op) {
  switch (op) {
  case TokenKind::Plus: return static_cast<uint8_t>(VecOp::Add);
  case TokenKind::Minus: return static_cast<uint8_t>(VecOp::Sub);
  case TokenKind::Star: return static_cast<uint8_t>(VecOp::Mul);
  case TokenKind::Amp: return static_cast<uint8_t>(VecOp::And);
  case TokenKind::Pipe: return static_cast<uint8_t>(VecOp::Or);
  case TokenKind::Caret: return static_cast<uint8_t>(VecOp::Xor);
  case TokenKind::Shl: return static_cast<uint8_t>(VecOp::Shl);
  case TokenKind::Shr: return static_cast<uint8_t>(VecOp::Shr);
  default: return kNoVecOp;
  }
}

uint8_t vector_binary_op(FnCtx* c, TokenKind op, TypeId t) {
  // The result is later cast to VecOp, so callers must first have passed the operator through
  // vector_operator_applies.
  if (is_float_vector_type(c, t)) return sema::vector_arith_op(static_cast<uint8_t>(op));
  return vector_operator_op(op);
}

bool vector_operator_applies(FnCtx* c, TokenKind op, TypeId t) {
  // Masks take only the three bitwise operators, so comparing, shifting or adding two masks is
  // reported as an error.
  if (sema::is_mask_type(c->st, t)) return op == TokenKind::Amp || op == TokenKind::Pipe || op == TokenKind::Caret;
  if (is_float_vector_type(c, t)) return sema::vector_operator_allowed(static_cast<uint8_t>(op));
  // Comparisons map to no VecOp in vector_operator_op and must be admitted separately. Integer `/`
  // and `%` match neither test and are refused.
  return vector_operator_op(op) != kNoVecOp || is_compare_op(op);
}

bool is_scalar_operand(FnCtx* c, NodeIndex node) {
  uint32_t t = expr_type(c, node);
  if (is_known_type(t)) return !is_vector_or_mask_type(c, t);
  // An operand with no type of its own counts as a scalar only when it contains no call; otherwise
  // it is checked as a vector.
  return t == kNoOwnType && !sema::expr_has_call(&c->file->tree, node);
}

int splat_operand_ref(FnCtx* c, NodeIndex node, TypeId t, VecRef* out) {
  *out = kNoRef;
  TypeId scalar = sema::is_mask_type(c->st, t) ? sema::kTypeBool : sema::element_scalar_type(c->st, t);
  if (!check_expr_as(c, node, scalar)) return 0;
  // Splat takes its scalar as a variable, not as an IR value, so the value is stored first.
  IrVarIndex s = new_temp_stored(c, scalar, c->cur);
  IrVarIndex r = new_vector_temp(c);
  set_var_type(c, r, t);
  lower_vector_op(c, VecOp::Splat, t, kNoRef, kNoRef, s, r);
  *out = r * 4 + 1;
  return 1;
}

int check_arith_vector_operand(FnCtx* c, NodeIndex node, TypeId t, bool copy, TokenKind op, VecRef* out) {
  bool arith = op == TokenKind::Plus || op == TokenKind::Minus || op == TokenKind::Star || op == TokenKind::Slash;
  // Only `+ - * /` on a vector type splat a scalar; with other operators, or on a mask, the
  // operand must itself check as type t. The `copy` request can be dropped here because a splat
  // already lives in a temporary of its own.
  if (arith && sema::is_vector_type(c->st, t) && is_scalar_operand(c, node)) return splat_operand_ref(c, node, t, out);
  return check_vector_operand(c, node, t, copy, out);
}

int check_assigned_value(FnCtx* c, NodeIndex node, TypeId t, bool target_is_vector, TokenKind op) {
  bool arith = op == TokenKind::PlusEq || op == TokenKind::MinusEq || op == TokenKind::StarEq ||
               op == TokenKind::SlashEq;
  if (target_is_vector && arith && sema::is_vector_type(c->st, t) && is_scalar_operand(c, node)) {
    if (code_kind(c) == CodeKind::Wasm) return wasmcode::wasm_emit_splat(c, node, t) != kNoValue ? 1 : 0;
    VecRef r = kNoRef;
    if (!splat_operand_ref(c, node, t, &r)) return 0;
    c->cur = operand_value(c, r);
    // The current value is now a single address, so a high half left from earlier work must not
    // stay attached to it.
    c->cur_hi = 0;
    return 1;
  }
  return check_expr_as(c, node, t);
}

void lower_vector_compare(FnCtx* c, TokenKind op, TypeId t, VecRef a, VecRef b, IrVarIndex r) {
  if (is_float_vector_type(c, t)) {
    // Native support for Flt decides for all float comparisons. Without it, Fcmp gets the operands
    // unswapped and the token itself.
    if (vector_op_native(c, VecOp::Flt, t)) {
      bool swap = op == TokenKind::Gt || op == TokenKind::GtEq;
      lower_vector_op(c, float_compare_op(op), t, swap ? b : a, swap ? a : b, 0, r);
    } else {
      lower_vector_op(c, VecOp::Fcmp, t, a, b, static_cast<uint32_t>(op), r);
    }
  } else {
    // Integers have just equality and greater-than, so the rest are derived: a < b is b > a, a <=
    // b is not (a > b), and a >= b is not (b > a). Floats can't use the negated forms, because
    // with a NaN operand a <= b is false while not (a > b) is true.
    bool swap = op == TokenKind::Lt || op == TokenKind::GtEq;
    VecOp v = op == TokenKind::EqEq || op == TokenKind::BangEq ? VecOp::Cmpeq : VecOp::Cmpgt;
    lower_vector_op(c, v, t, swap ? b : a, swap ? a : b, 0, r);
    if (op == TokenKind::BangEq || op == TokenKind::LtEq || op == TokenKind::GtEq) {
      // The caller must have given r its mask type already. Not then runs in place, with r as both
      // source and destination.
      TypeId m = ir_var(c->ir, r)->type;
      lower_vector_op(c, VecOp::Not, m, r * 4 + 1, kNoRef, 0, r);
    }
  }
  current_vector_temp(c, r);
}

uint32_t lower_vector_binary(FnCtx* c, NodeIndex node, TokenKind op, TypeId t) {
  front::TokenIndex op_token = node_tok(c, node);
  NodeIndex left = node_b_at(c, node);
  NodeIndex right = node_c_at(c, node);
  if (!vector_operator_applies(c, op, t)) return report_vector_operator(c, op_token, t);
  if (code_kind(c) == CodeKind::Wasm) return wasmcode::wasm_lower_vector_binary(c, node, op, t);
  IrVarIndex r = new_vector_temp(c);
  VecRef a = kNoRef;
  // The left operand may be a reference to storage that a call in the right operand changes.
  // Copying it first keeps the value it had before the call. The right operand needs no copy,
  // since no other operand is evaluated after it.
  bool copy = sema::expr_has_call(&c->file->tree, right);
  if (!check_arith_vector_operand(c, left, t, copy, op, &a)) return kNoValue;
  if (is_shift(op)) {
    // A shift count is one scalar of the element type, shared by all elements, so this path
    // returns before the right side could be checked as a vector.
    IrVarIndex count = 0;
    if (!shift_count_var(c, right, t, &count)) return kNoValue;
    set_var_type(c, r, t);
    lower_vector_op(c, op == TokenKind::Shl ? VecOp::Shl : VecOp::Shr, t, a, kNoRef, count, r);
    current_vector_temp(c, r);
    return t;
  }
  VecRef b = kNoRef;
  if (!check_arith_vector_operand(c, right, t, false, op, &b)) return kNoValue;
  if (is_compare_op(op)) {
    TypeId m = sema::mask_type_of(c->st, t);
    // The type of r is set only now because a comparison yields the mask type, not t.
    set_var_type(c, r, m);
    lower_vector_compare(c, op, t, a, b, r);
    return m;
  }
  if (is_float_vector_type(c, t)) {
    TypeId element = sema::element_scalar_type(c->st, t);
    bool reported = sema::check_splat_binary(c->st, c->module, op_token, static_cast<uint8_t>(op), left, right, element);
    // The second check is skipped once the first has reported, so one operator does not get two
    // messages.
    if (!reported) {
      reported = sema::check_vector_literal_constants(c->st, c->module, op_token, static_cast<uint8_t>(op), left,
                                                      right, element, false);
    }
    if (reported) return kNoValue;
  }
  set_var_type(c, r, t);
  lower_vector_op(c, static_cast<VecOp>(vector_binary_op(c, op, t)), t, a, b, 0, r);
  current_vector_temp(c, r);
  return t;
}

uint32_t lower_vector_unary(FnCtx* c, NodeIndex node, TokenKind op, TypeId t) {
  front::TokenIndex op_token = node_tok(c, node);
  bool mask = sema::is_mask_type(c->st, t);
  // `!` is for masks, `~` for masks and integer vectors, and `-` for vectors of either kind but
  // not masks. `!` and `~` both become Not below.
  bool applies = op == TokenKind::Bang    ? mask
                 : op == TokenKind::Tilde ? !is_float_vector_type(c, t)
                 : op == TokenKind::Minus ? !mask
                                          : false;
  if (!applies) return report_vector_operator(c, op_token, t);
  if (code_kind(c) == CodeKind::Wasm) return wasmcode::wasm_lower_vector_unary(c, node, op, t);
  IrVarIndex r = new_vector_temp(c);
  set_var_type(c, r, t);
  VecRef a = kNoRef;
  if (!check_vector_operand(c, node_b_at(c, node), t, false, &a)) return kNoValue;
  lower_vector_op(c, op == TokenKind::Minus ? VecOp::Neg : VecOp::Not, t, a, kNoRef, 0, r);
  current_vector_temp(c, r);
  return t;
}

TypeId compound_operand_type(FnCtx* c, TypeId t, TokenKind compound) {
  if (compound == TokenKind::ShlEq || compound == TokenKind::ShrEq) return sema::element_scalar_type(c->st, t);
  return t;
}

bool check_vector_compound_constants(FnCtx* c, front::TokenIndex token, TokenKind op, NodeIndex right, TypeId t) {
  if (!is_float_vector_type(c, t)) return false;
  TypeId element = sema::element_scalar_type(c->st, t);
  uint8_t binary = static_cast<uint8_t>(compound_binary_op(op));
  // Either check reporting is enough to stop the assignment. Integer vectors and masks skip both.
  if (sema::check_splat_divisor(c->st, c->module, token, binary, right, element)) return true;
  return sema::check_vector_literal_constants(c->st, c->module, token, binary, 0, right, element, true);
}

// Here `op` is the plain binary operator, already translated from its compound form. The current
// value must be the scalar count for a shift, and the address of a vector or mask otherwise.
int lower_vector_compound(FnCtx* c, front::TokenIndex token, TokenKind op, TypeId t, VecRef target) {
  if (!vector_operator_applies(c, op, t) || is_compare_op(op)) {
    report_vector_operator(c, token, t);
    return 0;
  }
  // Saved first, because the code appended below may replace the current value.
  IrIndex right = c->cur;
  IrVarIndex r = new_vector_temp(c);
  set_var_type(c, r, t);
  if (is_shift(op)) {
    IrVarIndex count = new_temp_stored(c, sema::element_scalar_type(c->st, t), right);
    lower_vector_op(c, op == TokenKind::Shl ? VecOp::Shl : VecOp::Shr, t, target, kNoRef, count, r);
  } else {
    VecRef b = operand_ref(c, right);
    lower_vector_op(c, static_cast<VecOp>(vector_binary_op(c, op, t)), t, target, b, 0, r);
  }
  current_vector_temp(c, r);
  return 1;
}

int check_vector_assignment(FnCtx* c, NodeIndex assign, const Place* place) {
  front::TokenIndex op_token = node_tok(c, assign);
  TokenKind op = token_kind_at(c, op_token);
  NodeIndex value_node = node_c_at(c, assign);
  TypeId t = place->type;
  if (code_kind(c) == CodeKind::Wasm) return wasmcode::wasm_vector_assignment(c, assign, t);
  // On entry the current value is the place's address. It is kept as a reference before the right
  // side is checked, which overwrites the current value, and is rebuilt from it for the final
  // store.
  VecRef target = operand_ref(c, c->cur);
  if (op == TokenKind::Eq) {
    if (!check_expr_as(c, value_node, t)) return 0;
    IrIndex source = c->cur;
    emit_vector_copy_out(c, t, source, operand_value(c, target));
    return 1;
  }
  TokenKind binary = compound_binary_op(op);
  // Tested before the right side is checked, so an operator that does not apply gives its message
  // without any code for the value.
  if (!vector_operator_applies(c, binary, t) || is_compare_op(binary)) {
    report_operator_type(c, op_token, t);
    return 0;
  }
  // For `v <<= n` the right side is checked as the element type; for `v += x` a scalar x is
  // splatted to t; otherwise it must have type t.
  if (!check_assigned_value(c, value_node, compound_operand_type(c, t, op), true, op)) return 0;
  if (check_vector_compound_constants(c, op_token, op, value_node, t)) return 0;
  if (!lower_vector_compound(c, op_token, binary, t, target)) return 0;
  IrIndex result = c->cur;
  // The whole result is in its own temporary before the target is written, so in `v += v` the
  // elements read are still the old ones.
  emit_vector_copy_out(c, t, result, operand_value(c, target));
  return 1;
}

}  // namespace check
