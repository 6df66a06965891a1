/*
 * Turns operators, constructors, swizzles and assignments on whole vectors and masks into wasm
 * code that works on memory addresses. A typical operator reserves a frame temporary, evaluates
 * its operands into pointer locals, hands both to wasm_scalarize_vector_op for the per-element
 * code, frees the locals and pushes the temporary's address. Shifts differ in taking a scalar
 * count from the stack instead of a second address. Assignment builds on the same core: it
 * computes the new value first and then copies its bytes over the target.
 */
#include "wasmcode/vector_ops.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/infer.h"
#include "check/operators.h"
#include "check/vec_ops.h"
#include "sema/compile_state.h"
#include "sema/vector.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/values.h"

namespace wasmcode {

namespace {

using front::TokenKind;

bool is_shift(TokenKind op) { return op == TokenKind::Shl || op == TokenKind::Shr; }

bool is_compare(TokenKind op) { return sema::is_comparison_token(static_cast<uint8_t>(op)); }

// Only under these operators may a scalar operand stand for a whole vector;
// wasm_vector_operand_local splats it.
bool is_arith(TokenKind op) {
  return op == TokenKind::Plus || op == TokenKind::Minus || op == TokenKind::Star || op == TokenKind::Slash;
}

// Expects a shift token: anything other than Shl would come out as Shr.
VecOp shift_op(TokenKind op) { return op == TokenKind::Shl ? VecOp::Shl : VecOp::Shr; }

uint8_t element_value_type(FnCtx* c, TypeId t) {
  return wasm_value_type(c, sema::element_scalar_type(c->st, t));
}

uint64_t element_bytes(FnCtx* c, TypeId t) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  return in.element_bytes;
}

// The shift of the vector at a by the count on the stack into r.
void emit_shift(FnCtx* c, TokenKind op, TypeId t, WasmLocal a, int32_t r) {
  // One value type serves to take and to release the count's local, so it returns to the free list
  // it came from.
  uint8_t vt = element_value_type(c, t);
  WasmLocal count = wasm_take_local_set(c, vt);
  wasm_scalarize_vector_op(c, shift_op(op), t, a, kNoWasmLocal, count, r);
  wasm_release_local(c, vt, count);
}

// The constant checks of a float vector operator's operands; true when one
// reported.
bool float_constants_reported(FnCtx* c, front::TokenIndex token, TokenKind op, NodeIndex left, NodeIndex right,
                              TypeId t) {
  if (!sema::is_float_vector(c->st, t)) return false;
  TypeId element = sema::element_scalar_type(c->st, t);
  // The splat check comes first and ends the function when it reports, so one operator does not
  // get a message from both checks.
  if (sema::check_splat_binary(c->st, c->module, token, static_cast<uint8_t>(op), left, right, element)) return true;
  return sema::check_vector_literal_constants(c->st, c->module, token, static_cast<uint8_t>(op), left, right, element,
                                              false);
}

}  // namespace

int wasm_vector_operand_local(FnCtx* c, NodeIndex node, TypeId t, bool copy, TokenKind op, WasmLocal* out) {
  *out = kNoWasmLocal;
  // Masks fail is_vector_type, so a scalar beside a mask is not splatted here and takes the
  // ordinary operand path.
  if (is_arith(op) && sema::is_vector_type(c->st, t) && check::is_scalar_operand(c, node)) {
    // The splat already sits in a fresh temporary that no later operand writes, so `copy` can be
    // ignored on this path.
    if (wasm_emit_splat(c, node, t) == check::kNoValue) return 0;
    *out = wasm_take_ptr_local_set(c);
    return 1;
  }
  return wasm_check_vector_operand(c, node, t, copy, out);
}

uint32_t wasm_lower_vector_binary(FnCtx* c, NodeIndex node, TokenKind op, TypeId t) {
  front::TokenIndex token = check::node_tok(c, node);
  NodeIndex left = check::node_b_at(c, node);
  NodeIndex right = check::node_c_at(c, node);
  int32_t r = wasm_frame_temp(c);
  // The left operand may be just the address of a variable. If the right side contains a call that
  // changes that variable, the elements would be read too late, so the left bytes are copied
  // before the right side runs.
  bool copy = sema::expr_has_call(&c->file->tree, right);
  WasmLocal l = kNoWasmLocal;
  if (!wasm_vector_operand_local(c, left, t, copy, op, &l)) return check::kNoValue;
  uint32_t result = t;
  if (is_shift(op)) {
    // The count is a scalar of the element type and stays on the stack, where emit_shift picks it
    // up.
    if (!check::check_expr_as(c, right, sema::element_scalar_type(c->st, t))) return check::kNoValue;
    emit_shift(c, op, t, l, r);
  } else {
    WasmLocal m = kNoWasmLocal;
    if (!wasm_vector_operand_local(c, right, t, false, op, &m)) return check::kNoValue;
    if (is_compare(op)) {
      result = sema::mask_type_of(c->st, t);
      wasm_emit_vector_compare(c, op, t, l, m, r);
    } else {
      // Runs for arithmetic and bitwise operators alike, and returns at once for vectors that are
      // not float.
      if (float_constants_reported(c, token, op, left, right, t)) return check::kNoValue;
      VecOp v = static_cast<VecOp>(check::vector_binary_op(c, op, t));
      wasm_scalarize_vector_op(c, v, t, l, m, 0, r);
    }
    wasm_free_ptr_local(c, m);
  }
  wasm_free_ptr_local(c, l);
  wasm_frame_address(c, static_cast<uint64_t>(r));
  return result;
}

// Integer elements have only equality and greater-than, so the other four comparisons come from
// swapping operands, inverting the mask, or both. With l = 3 and m = 5, `l < m` becomes 5 > 3,
// true; `l >= m` becomes the inverse of 5 > 3, false; `l <= m` becomes the inverse of 3 > 5, true.
void wasm_emit_vector_compare(FnCtx* c, TokenKind op, TypeId t, WasmLocal l, WasmLocal m, int32_t r) {
  if (sema::is_float_vector(c->st, t)) {
    // Floats pass the operator itself down as `extra`. Inverting a greater-than would give true
    // for `<=` when an element is NaN, where the comparison must be false.
    wasm_scalarize_vector_op(c, VecOp::Fcmp, t, l, m, static_cast<uint32_t>(op), r);
    return;
  }
  bool swap = op == TokenKind::Lt || op == TokenKind::GtEq;
  VecOp v = op == TokenKind::EqEq || op == TokenKind::BangEq ? VecOp::Cmpeq : VecOp::Cmpgt;
  wasm_scalarize_vector_op(c, v, t, swap ? m : l, swap ? l : m, 0, r);
  if (op == TokenKind::BangEq || op == TokenKind::LtEq || op == TokenKind::GtEq) {
    wasm_invert_mask(c, sema::mask_type_of(c->st, t), r);
  }
}

void wasm_invert_mask(FnCtx* c, TypeId mask_type, int32_t r) {
  wasm_frame_address(c, static_cast<uint64_t>(r));
  WasmLocal x = wasm_take_ptr_local_set(c);
  // Source and destination are the same temporary. That works because each element is loaded
  // before the store to its own offset.
  wasm_scalarize_vector_op(c, VecOp::Not, mask_type, x, kNoWasmLocal, 0, r);
  wasm_free_ptr_local(c, x);
}

uint32_t wasm_lower_vector_unary(FnCtx* c, NodeIndex node, TokenKind op, TypeId t) {
  int32_t r = wasm_frame_temp(c);
  WasmLocal l = kNoWasmLocal;
  if (!wasm_check_vector_operand(c, check::node_b_at(c, node), t, false, &l)) return check::kNoValue;
  wasm_scalarize_vector_op(c, op == TokenKind::Minus ? VecOp::Neg : VecOp::Not, t, l, kNoWasmLocal, 0, r);
  wasm_free_ptr_local(c, l);
  wasm_frame_address(c, static_cast<uint64_t>(r));
  return t;
}

int wasm_vector_compound_op(FnCtx* c, front::TokenIndex token, TokenKind binary, TypeId t, WasmLocal a) {
  // Comparisons are refused separately because they yield a mask, which could not be stored back
  // into a target of type t.
  if (!check::vector_operator_applies(c, binary, t) || is_compare(binary)) {
    check::report_operator_type(c, token, t);
    return 0;
  }
  // The result goes to a temporary and the target stays unchanged here; the caller does the copy.
  int32_t r = wasm_frame_temp(c);
  if (is_shift(binary)) {
    emit_shift(c, binary, t, a, r);
  } else {
    WasmLocal m = wasm_take_ptr_local_set(c);
    wasm_scalarize_vector_op(c, static_cast<VecOp>(check::vector_binary_op(c, binary, t)), t, a, m, 0, r);
    wasm_free_ptr_local(c, m);
  }
  wasm_frame_address(c, static_cast<uint64_t>(r));
  return 1;
}

int wasm_vector_assignment(FnCtx* c, NodeIndex assign, TypeId t) {
  front::TokenIndex token = check::node_tok(c, assign);
  TokenKind op = check::token_kind_at(c, token);
  NodeIndex value = check::node_c_at(c, assign);
  uint64_t size = sema::size_of_type(c->st, t);
  // The target's address stays beneath the value for the final copy; the
  // local keeps it for the old value of a compound operator.
  WasmLocal target = wasm_take_local(c, wasm_ptr_valtype(c));
  // The tee leaves the address on the stack while also saving it, so wasm_copy_bytes later finds
  // destination and then source in the order it needs.
  wasm_local_tee(c, target);
  if (op == TokenKind::Eq) {
    if (!check::check_expr_as(c, value, t)) return 0;
  } else {
    TokenKind binary = check::compound_binary_op(op);
    if (!check::vector_operator_applies(c, binary, t) || is_compare(binary)) {
      check::report_operator_type(c, token, t);
      return 0;
    }
    if (!check::check_assigned_value(c, value, check::compound_operand_type(c, t, op), true, op)) return 0;
    if (check::check_vector_compound_constants(c, token, op, value, t)) return 0;
    // The old target elements are loaded only now, after the right side has been evaluated, so
    // they include changes that evaluation made to the target.
    if (!wasm_vector_compound_op(c, token, binary, t, target)) return 0;
  }
  wasm_copy_bytes(c, size);
  wasm_free_ptr_local(c, target);
  return 1;
}

// Arguments are packed one after another from the start of the temporary. With 4-byte elements, a
// two-element vector followed by two scalars lands at offsets 0, 8 and 12.
uint32_t wasm_lower_vector_constructor(FnCtx* c, NodeIndex call, TypeId t) {
  sema::VectorInfo info{};
  sema::vector_info(c->st, t, &info);
  int32_t d = wasm_frame_temp(c);
  uint64_t offset = static_cast<uint64_t>(d);
  uint32_t m = check::node_child_count(c, call);
  for (uint32_t i = 0; i < m; i++) {
    NodeIndex arg = check::node_child(c, call, i);
    uint32_t at_type = check::expr_type(c, arg);
    if (check::is_known_type(at_type) && check::is_vector_or_mask_type(c, at_type)) {
      // The destination goes on the stack before the argument is evaluated, which is why the
      // argument's type has to be asked for beforehand.
      wasm_frame_address(c, offset);
      uint32_t found = check::check_expr(c, arg, check::kNoValue);
      if (found == check::kNoValue) return check::kNoValue;
      uint64_t size = sema::size_of_type(c->st, found);
      wasm_copy_bytes(c, size);
      offset += size;
    } else {
      wasm_local_get(c, c->wasm.frame_pointer);
      if (!check::check_expr_as(c, arg, info.element_type)) return check::kNoValue;
      wasm_emit_store(c, info.element_type, offset);
      offset += info.element_bytes;
    }
  }
  wasm_frame_address(c, static_cast<uint64_t>(d));
  return t;
}

// Each selector takes two bits, lowest first. For selectors 0x1b and 4-byte elements, k = 0 to 3
// picks elements 3, 2, 1, 0, read from offsets 12, 8, 4, 0. The temporary must not overlap the
// source, or an early store would overwrite an element still to be read.
void wasm_swizzle_gather(FnCtx* c, WasmLocal a, uint32_t selectors, uint32_t count, TypeId v, int32_t temp) {
  TypeId element = sema::element_scalar_type(c->st, v);
  uint64_t w = element_bytes(c, v);
  for (uint32_t k = 0; k < count; k++) {
    wasm_local_get(c, c->wasm.frame_pointer);
    wasm_load_element_at(c, a, ((selectors >> (2 * k)) & 3) * w, element);
    wasm_emit_store(c, element, static_cast<uint64_t>(temp) + k * w);
  }
}

void wasm_swizzle_read(FnCtx* c, uint32_t selectors, uint32_t count, TypeId v) {
  WasmLocal a = wasm_take_ptr_local_set(c);
  int32_t t = wasm_frame_temp(c);
  wasm_swizzle_gather(c, a, selectors, count, v, t);
  wasm_free_ptr_local(c, a);
  wasm_frame_address(c, static_cast<uint64_t>(t));
}

}  // namespace wasmcode
