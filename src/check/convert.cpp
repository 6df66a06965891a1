// Implicit conversions, operand typing and the shared message pieces.
#include "check/convert.h"

#include "check/f16.h"

#include "check/expr.h"
#include "check/infer.h"
#include "check/operators.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/vector.h"

namespace check {

using front::NodeKind;
using front::TokenKind;

namespace {

bool is_shift(TokenKind op) { return op == TokenKind::Shl || op == TokenKind::Shr; }

// Float type ids are consecutive from `kTypeF16`, so f16 gives format 0 and the next float id
// gives 1. The subtraction is unsigned, so t must be a float type: a smaller id would wrap to a
// huge number.
uint32_t float_format_of(TypeId t) { return t - sema::kTypeF16; }
// The inverse is in emit.cpp, where `emit_wasm_fop` adds `kTypeI8` back to get the type id from
// the fop's immediate.
uint32_t scalar_kind_of(TypeId t) { return t - sema::kTypeI8; }

}  // namespace

// The letter from `sema::numeric_conversion` picks the route: 'i' integer to integer, 'f' integer
// to float, 'c' float to float. Any other letter leaves the current value as it was and emits
// nothing, so a caller may still report the mismatch itself.
int convert_numeric(FnCtx* c, TypeId target, TypeId source) {
  switch (sema::numeric_conversion(target, source)) {
  case 'i':
    // Integers are held extended to 64 bits by their class, so a widening
    // needs no IR operation (on wasm an i32 may become an i64).
    emit_int_widen(c, source, target);
    return kConvertDone;
  case 'f':
    if (target == sema::kTypeF16) {
      f16_narrow_value(c, scalar_kind_of(source));
      return kConvertDone;
    }
    // For FromInt the format is the target's and the immediate names the source integer.
    emit_fop(c, FloatOp::FromInt, float_format_of(target), c->cur, 0, scalar_kind_of(source));
    return kConvertDone;
  case 'c':
    if (source == sema::kTypeF16) {
      f16_widen_value(c, source, target);
      return kConvertDone;
    }
    // For Cvt the roles turn round: the format is the source's and the immediate is the target's.
    emit_fop(c, FloatOp::Cvt, float_format_of(source), c->cur, 0, float_format_of(target));
    return kConvertDone;
  default: return kConvertNone;
  }
}

// The steps run from the cheapest to the last resort: equal types, array to slice, numeric
// widening, then the message. Equal types have left at the top, so the closing `check_same_type`
// can only report here.
int convert_to_slot(FnCtx* c, NodeIndex node, TypeId expected, TypeId found) {
  // No expectation takes the value as it is.
  if (expected == found || expected == kNoValue) return 1;
  if (is_slice_type(c, expected) && is_array_type(c, found) &&
      type_element(c, expected) == type_element(c, found)) {
    // The array's address is the slice's pointer; its length is constant.
    uint32_t count = sema::type_b(c->st, found);
    // Only the high word is new, as the low word already holds the array's address. An array of 4
    // elements becomes the pair (address, 4).
    c->cur_hi = emit_leni(c, count);
    return 1;
  }
  int converted = convert_numeric(c, expected, found);
  if (converted == kConvertDone) return 1;
  return check_same_type(c, node, expected, found);
}

int check_expr_as(FnCtx* c, NodeIndex node, TypeId expected) {
  uint32_t t = check_expr(c, node, expected);
  // This has to come before `convert_to_slot`, which would treat the missing type as a mismatch
  // and report it, or accept it when nothing is expected.
  if (t == kNoValue) return 0;
  return convert_to_slot(c, node, expected, t);
}

int check_same_type(FnCtx* c, NodeIndex node, TypeId expected, TypeId found) {
  if (expected == found) return 1;
  return report_type_mismatch(c, node_tok(c, node), expected, found);
}

int check_condition(FnCtx* c, NodeIndex node) {
  return condition_of_type(c, node, check_expr(c, node, sema::kTypeBool));
}

// No numeric conversion is tried, so an integer is never taken as a condition; it gets the
// ordinary mismatch message.
int condition_of_type(FnCtx* c, NodeIndex node, uint32_t t) {
  if (t == kNoValue) return 0;
  // Tested before the plain comparison with `bool`, which would reject a mask too but without
  // naming the two builtins that turn it into a condition.
  if (is_mask_type_id(c, t)) {
    return error_at(c, node_tok(c, node),
                    mem::lit("a mask is not a condition; test it with `simd.any(m)` or `simd.all(m)`"));
  }
  return check_same_type(c, node, sema::kTypeBool, t);
}

int check_usz_operand(FnCtx* c, NodeIndex node, mem::Bytes noun) {
  uint32_t t = check_expr(c, node, sema::kTypeUsz);
  if (t == kNoValue) return 0;
  // The test converts as it asks: on success the widened value is the current one, and on failure
  // nothing has been emitted before the message.
  if (t == sema::kTypeUsz || convert_numeric(c, sema::kTypeUsz, t) == kConvertDone) return 1;
  msg_begin(c);
  msg_text(c, noun);
  msg_text(c, mem::lit(" must be a `usz`, found `"));
  msg_type(c, t);
  msg_text(c, mem::lit("`"));
  msg_write_conversion(c, t);
  msg_end(c, node_tok(c, node));
  return 0;
}

// Called between the two operands: the left one is the current value and the right one has yet to
// be checked. This widens the left; `report_operand_types` later does the same for the right.
uint32_t unify_operand_types(FnCtx* c, front::TokenIndex op_token, TokenKind op, TypeId left, NodeIndex right) {
  if (!is_numeric_type(left)) return left;
  uint32_t r = sema::common_numeric_type(left, expr_type(c, right), is_shift(op) ? 1 : 0);
  // With no common type the right operand is checked in the left's type, and a mismatch comes out
  // there rather than here.
  if (r == kNoValue || r == left) return left;
  // The common type can be of another kind than the left's, such as a float for an integer left
  // operand, so the operator is tested again on it, before any conversion is emitted.
  if (!operator_applies(c, op, r)) {
    report_operator_type(c, op_token, r);
    return kNoValue;
  }
  convert_numeric(c, r, left);
  return r;
}

// Despite its name this converts first. A message follows only when the table answers '.', its
// letter for no conversion.
uint32_t report_operand_types(FnCtx* c, front::TokenIndex op_token, TokenKind op, TypeId wanted, TypeId right) {
  if (sema::numeric_conversion(wanted, right) != '.') {
    convert_numeric(c, wanted, right);
    return wanted;
  }
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_token(c, op_token);
  msg_text(c, mem::lit("` needs operands of the same type, found "));
  msg_type_pair(c, wanted, mem::lit(" and "), right);
  // The hint is a `T(x)` call, so it is given only when both types are numeric.
  if (is_numeric_type(wanted) && is_numeric_type(right)) {
    msg_text(c, mem::lit("; write "));
    msg_type_call(c, wanted);
    // A shift never changes its left operand's type, so only the count's
    // conversion is offered.
    if (!is_shift(op)) {
      msg_text(c, mem::lit(" or "));
      msg_type_call(c, right);
    }
  }
  msg_end(c, op_token);
  return kNoValue;
}

// The 0 it returns lets a caller report and fail in one return statement.
int report_type_mismatch(FnCtx* c, front::TokenIndex token, TypeId expected, TypeId found) {
  msg_begin(c);
  msg_text(c, mem::lit("expected "));
  msg_type_pair(c, expected, mem::lit(", found "), found);
  if (is_numeric_type(expected) && is_numeric_type(found)) {
    msg_text(c, mem::lit("; write "));
    msg_type_call(c, expected);
  }
  msg_end(c, token);
  return 0;
}

int report_pointer_operand(FnCtx* c, front::TokenIndex op_token, TypeId found, bool minus) {
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_token(c, op_token);
  msg_text(c, mem::lit("` on a pointer needs a `usz`"));
  if (minus) msg_text(c, mem::lit(" or a pointer of the same type"));
  msg_text(c, mem::lit(", found `"));
  msg_type(c, found);
  msg_text(c, mem::lit("`"));
  msg_write_conversion(c, found);
  msg_end(c, op_token);
  return 0;
}

void msg_type_call(FnCtx* c, TypeId t) {
  msg_text(c, mem::lit("`"));
  msg_type(c, t);
  msg_text(c, mem::lit("(x)`"));
}

void msg_write_conversion(FnCtx* c, TypeId found) {
  if (!is_numeric_type(found)) return;
  msg_text(c, mem::lit("; write "));
  msg_type_call(c, sema::kTypeUsz);
}

mem::Bytes msg_pointer_right_operand() {
  return mem::lit("a pointer cannot be the right operand of `+`; write `p + n`");
}

void access_mode_name(FnCtx* c, uint32_t mode) {
  switch (static_cast<front::AccessMode>(mode)) {
  case front::kAccessWr: msg_text(c, mem::lit("`wr`")); return;
  case front::kAccessOut: msg_text(c, mem::lit("`out`")); return;
  // Both modes share the wording after the switch, which a value outside the enum reaches as well.
  case front::kAccessPlain:
  case front::kAccessSpread:
    break;
  }
  msg_text(c, mem::lit("no access mode"));
}

// Recurses through the callee or base and then the arguments, appending to the message already
// begun. `a.b(x, 1)` comes out as `a.b(x, this)`, since a literal is none of the three kinds
// handled.
void format_signature(FnCtx* c, NodeIndex node) {
  NodeKind kind = node_kind_at(c, node);
  if (kind == NodeKind::IDENT) {
    msg_token(c, node_tok(c, node));
  } else if (kind == NodeKind::FIELD) {
    format_signature(c, node_b_at(c, node));
    msg_text(c, mem::lit("."));
    // A member's name is the token right after the FIELD node's own token.
    msg_token(c, node_tok(c, node) + 1);
  } else if (kind == NodeKind::CALL) {
    format_signature(c, node_b_at(c, node));
    msg_text(c, mem::lit("("));
    uint32_t n = node_child_count(c, node);
    for (uint32_t i = 0; i < n; i++) {
      if (i != 0) msg_text(c, mem::lit(", "));
      format_signature(c, node_child(c, node, i));
    }
    msg_text(c, mem::lit(")"));
  } else {
    msg_text(c, mem::lit("this"));
  }
}

uint64_t ident_key(const FnCtx* c, NodeIndex node) {
  if (node_kind_at(c, node) != NodeKind::IDENT) return 0;
  return mem::short_key(token_text_at(c, node_tok(c, node)));
}

uint32_t node_child_count(const FnCtx* c, NodeIndex node) { return list_len(c, node_c_at(c, node)); }

// A list item packs a node index and its access mode in one word; this and `node_child_mode` take
// it apart. i counts from 0 and must stay below `node_child_count`.
NodeIndex node_child(const FnCtx* c, NodeIndex node, uint32_t i) {
  return front::arg_node(list_at(c, node_c_at(c, node), i));
}

uint32_t node_child_mode(const FnCtx* c, NodeIndex node, uint32_t i) {
  return front::arg_mode(list_at(c, node_c_at(c, node), i));
}

bool is_range_expr(const FnCtx* c, NodeIndex node) {
  if (node_kind_at(c, node) != NodeKind::BINARY) return false;
  TokenKind op = token_kind_at(c, node_tok(c, node));
  return op == TokenKind::DotDot || op == TokenKind::DotDotEq;
}

// For `a.b(x) + 1` the walk goes from the BINARY node to the CALL, to the FIELD, to the IDENT `a`,
// whose token is returned. A node of any other kind ends the walk with its own token.
front::TokenIndex expr_start_token(const FnCtx* c, NodeIndex node) {
  for (;;) {
    NodeKind k = node_kind_at(c, node);
    if (k != NodeKind::BINARY && k != NodeKind::CALL && k != NodeKind::INDEX && k != NodeKind::FIELD) {
      return node_tok(c, node);
    }
    node = node_b_at(c, node);
  }
}

int32_t find_module_alias(FnCtx* c, front::TokenIndex token) {
  front::FileIndex m = sema::find_use_alias(c->st, c->module, token_text_at(c, token));
  // `kNoFile` is turned into -1 so that callers can test the sign of the result.
  return m == front::kNoFile ? -1 : static_cast<int32_t>(m);
}

}  // namespace check
