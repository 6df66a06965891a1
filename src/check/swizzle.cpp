/*
 * Lowers element access, swizzle reads and stores, and the construction of small vectors into
 * address arithmetic, loads and stores. The current value in the function context carries a vector
 * as its address, so a base is lowered before it is indexed or selected from, and that address
 * must be saved before another operand is lowered. Swizzles of several letters and constructed
 * vectors end in a fresh temporary whose address becomes the current value; for Wasm that work
 * goes to the wasmcode functions instead. A failed check ends the function with its failure
 * result.
 */
#include "check/swizzle.h"
#include "check/place.h"

#include "check/call.h"
#include "check/convert.h"
#include "check/expr.h"
#include "check/infer.h"
#include "check/operators.h"
#include "check/outparams.h"
#include "check/soa.h"
#include "check/vec.h"
#include "check/vec_ops.h"
#include "sema/compile_state.h"
#include "sema/vector.h"
#include "wasmcode/vector_ops.h"

namespace check {

using front::NodeKind;
using front::TokenKind;

namespace {


bool is_vector_expr(FnCtx* c, NodeIndex node) {
  uint32_t t = expr_type(c, node);
  return is_known_type(t) && is_vector_or_mask_type(c, t);
}

uint32_t element_bytes(FnCtx* c, TypeId vector) {
  sema::VectorInfo info{};
  sema::vector_info(c->st, vector, &info);
  return static_cast<uint32_t>(info.element_bytes);
}

// Stores the selected elements of the source into elements 0 .. count-1 of
// the destination variable.
void emit_swizzle_store(FnCtx* c, VecRef source, uint32_t selectors, uint32_t count, TypeId vector,
                        IrVarIndex destination) {
  TypeId element = sema::element_scalar_type(c->st, vector);
  uint32_t w = element_bytes(c, vector);
  // Selectors are packed two bits per letter, the first letter lowest. With selectors 0b0010,
  // count 2 and 4-byte elements, i = 0 reads byte 8 and i = 1 reads byte 0.
  for (uint32_t i = 0; i < count; i++) {
    IrIndex dst = var_address_plus(c, destination, i * w);
    IrIndex v = emit_element_load(c, source, ((selectors >> (2 * i)) & 3) * w, element);
    emit_element_store(c, dst, element, v);
  }
}

}  // namespace

bool is_not_a_place_expr(FnCtx* c, NodeIndex node) {
  NodeKind kind = node_kind_at(c, node);
  if (kind == NodeKind::IDENT || kind == NodeKind::INDEX) return false;
  if (kind == NodeKind::UNARY) return unary_class(token_kind_at(c, node_tok(c, node))) != UnaryClass::Deref;
  // A field of a vector counts as no place here, even with a single letter; a field of anything
  // else may still be one.
  if (kind == NodeKind::FIELD) return is_vector_expr(c, node_b_at(c, node));
  return true;
}

int check_index_place(FnCtx* c, NodeIndex index_node, TypeId vector) {
  front::TokenIndex token = node_tok(c, index_node);
  if (!sema::is_fixed_vector(c->st, vector)) {
    return error_text_type_text(c, mem::lit("`"), vector, mem::lit("` cannot be indexed"), token);
  }
  // Lowering the index overwrites the current value, so the base address is saved first.
  IrIndex base = c->cur;
  NodeIndex index = node_c_at(c, index_node);
  if (!sema::check_element_index(c->st, c->module, index, vector)) return 0;
  if (!check_usz_operand(c, index, mem::lit("an index"))) return 0;
  // The index is scaled by the element size: index 3 with 4-byte elements lands 12 bytes past the
  // base.
  c->cur = emit_elem(c, 0, base, c->cur, element_bytes(c, vector));
  c->cur_hi = 0;
  return 1;
}

int vector_element_place(FnCtx* c, NodeIndex index_node, const Place* base, Place* place) {
  if (is_not_a_place_expr(c, node_b_at(c, index_node))) return report_not_a_place(c, node_tok(c, index_node));
  if (!check_index_place(c, index_node, base->type)) return 0;
  // Read-only state and root are taken over from the base, so a store to the element is judged
  // like a store to the whole vector.
  place_init(place, sema::element_scalar_type(c->st, base->type), base->read_only, base->root, sema::kNoLocal, 0);
  return 1;
}

uint32_t check_vector_element_value(FnCtx* c, NodeIndex index_node) {
  // The base leaves its address as the current value, check_index_place turns that into the
  // element's address, and the load below replaces it with the element.
  TypeId t = check_expr(c, node_b_at(c, index_node), kNoValue);
  if (t == kNoValue) return kNoValue;
  if (!check_index_place(c, index_node, t)) return kNoValue;
  TypeId element = sema::element_scalar_type(c->st, t);
  emit_load(c, element, 0);
  return element;
}

bool is_row_vector_member(FnCtx* c, NodeIndex field, TypeId vector) {
  mem::Bytes name = token_text_at(c, node_tok(c, field) + 1);
  if (name.len != 1) return true;
  return sema::swizzle_read_type(c->st, vector, name, kNoValue) == kNoValue;
}

int vector_member_place(FnCtx* c, NodeIndex field, const Place* base, int base_result, Place* place) {
  front::TokenIndex dot = node_tok(c, field);
  mem::Bytes name = token_text_at(c, dot + 1);
  uint32_t selectors = 0;
  TypeId result = kNoValue;
  if (!sema::check_swizzle(c->st, c->module, dot, base->type, name, false, &selectors, &result)) return 0;
  // A row has no address: its components are gathered into the row's
  // temporary, which the swizzle then reads like any vector.
  if (base_result == kMemberSoaRow) emit_row_gather(c, base);
  if (name.len == 1) {
    // With one letter the selector is the element number itself, so selector 2 with 4-byte
    // elements gives offset 8.
    uint32_t offset = selectors * element_bytes(c, base->type);
    c->cur = emit_add_offset(c, c->cur, offset);
    c->cur_hi = 0;
    // A base that is a place keeps its element a place. Otherwise, as with a gathered row, the
    // address may be that of a temporary where a store would be lost, so the element is loaded at
    // once and returned as a value.
    if (base_result == kMemberPlace) {
      place_init(place, result, base->read_only, base->root, sema::kNoLocal, 1);
      return kMemberPlace;
    }
    emit_load(c, result, 0);
    place_init(place, result, 0, sema::kNoLocal, sema::kNoLocal, 0);
    return kMemberValue;
  }
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::wasm_swizzle_read(c, selectors, static_cast<uint32_t>(name.len), base->type);
    place_init(place, result, 0, sema::kNoLocal, sema::kNoLocal, 0);
    return kMemberValue;
  }
  // operand_ref can fold the base address away only while it is the newest instruction, so it runs
  // before anything else is emitted.
  VecRef source = operand_ref(c, c->cur);
  IrVarIndex temp = new_vector_temp(c);
  set_var_type(c, temp, result);
  emit_swizzle_store(c, source, selectors, static_cast<uint32_t>(name.len), base->type, temp);
  current_vector_temp(c, temp);
  place_init(place, result, 0, sema::kNoLocal, sema::kNoLocal, 0);
  return kMemberValue;
}

bool is_swizzle_target(FnCtx* c, NodeIndex target) {
  if (node_kind_at(c, target) != NodeKind::FIELD) return false;
  mem::Bytes name = token_text_at(c, node_tok(c, target) + 1);
  // A single letter is excluded because vector_member_place can give it an ordinary element place;
  // several letters have no one address to store through.
  return name.len >= 2 && sema::is_swizzle_name(name) && is_vector_expr(c, node_b_at(c, target));
}

int check_swizzle_assignment(FnCtx* c, NodeIndex assign) {
  front::TokenIndex op_token = node_tok(c, assign);
  TokenKind op = token_kind_at(c, op_token);
  NodeIndex target = node_b_at(c, assign);
  NodeIndex value_node = node_c_at(c, assign);
  front::TokenIndex dot = node_tok(c, target);
  Place bp;
  int r = check_member_base(c, node_b_at(c, target), &bp);
  if (r == kMemberError) return 0;
  // A base that is a mere value has no storage behind it that outlives the statement, so the store
  // is refused.
  if (r == kMemberValue) {
    return error_text_token_text(c, mem::lit("`."), dot + 1, mem::lit("` cannot be assigned"), dot);
  }
  if (bp.read_only != 0) {
    msg_begin(c);
    report_read_only(c, bp.read_only, bp.root);
    msg_text(c, mem::lit("; its fields cannot be assigned"));
    msg_end(c, dot);
    return 0;
  }
  uint32_t selectors = 0;
  TypeId s = kNoValue;
  if (!sema::check_swizzle(c->st, c->module, dot, bp.type, token_text_at(c, dot + 1), true, &selectors, &s)) {
    return 0;
  }
  bool row = r == kMemberSoaRow;
  // The row's components are gathered, updated in the temporary and
  // scattered back whole; the components not selected go back unchanged.
  if (row) emit_row_gather(c, &bp);
  // The target address is put into a reference before the right side is lowered, which replaces
  // the current value. Each later use emits the address again through operand_value.
  VecRef v = operand_ref(c, c->cur);
  uint32_t count = static_cast<uint32_t>(token_text_at(c, dot + 1).len);
  if (!check_assigned_value(c, value_node, compound_operand_type(c, s, op), true, op)) return 0;
  if (op != TokenKind::Eq) {
    if (check_vector_compound_constants(c, op_token, op, value_node, s)) return 0;
    IrIndex right = c->cur;
    VecRef right_ref = operand_ref(c, right);
    IrVarIndex old = new_vector_temp(c);
    set_var_type(c, old, s);
    // The old elements are read after the right side has been lowered, so a change it makes to the
    // target is seen by the operation.
    emit_swizzle_store(c, v, selectors, count, bp.type, old);
    // The right operand becomes current again, since gathering the old elements has overwritten
    // it. The left operand is passed as a reference: old * 4 + 1 means the address of that
    // variable.
    c->cur = operand_value(c, right_ref);
    c->cur_hi = 0;
    TokenKind binary = compound_binary_op(op);
    if (!lower_vector_compound(c, op_token, binary, s, old * 4 + 1)) return 0;
  }
  // The whole right side is copied before the first store. In `v.wzyx = v` element 3 is
  // overwritten first, and without the copy the last step would read that new element 3 for
  // element 0.
  IrVarIndex value = new_vector_temp(c);
  set_var_type(c, value, s);
  emit_vector_copy_in(c, s, c->cur, value);
  TypeId element = sema::element_scalar_type(c->st, bp.type);
  uint32_t w = element_bytes(c, bp.type);
  for (uint32_t i = 0; i < count; i++) {
    IrIndex dst = operand_value(c, v);
    uint32_t offset = ((selectors >> (2 * i)) & 3) * w;
    dst = emit_add_offset(c, dst, offset);
    // This is the reverse of emit_swizzle_store: the source is read in sequence at i * w and the
    // destination offset comes from the selector.
    IrIndex e = emit_element_load(c, value * 4 + 1, i * w, element);
    emit_element_store(c, dst, element, e);
  }
  if (row) {
    IrIndex gathered = operand_value(c, v);
    emit_row_scatter(c, &bp, gathered);
  }
  return 1;
}

uint32_t check_vector_construction(FnCtx* c, NodeIndex call) {
  NodeIndex callee = node_b_at(c, call);
  uint32_t m = node_child_count(c, call);
  if (m < 2 || node_kind_at(c, callee) != NodeKind::IDENT) return kNotThisCall;
  front::TokenIndex at = node_tok(c, callee);
  mem::Bytes name = token_text_at(c, at);
  uint8_t kind = 0;
  uint32_t element_kind = 0;
  uint32_t count = 0;
  if (sema::parse_vector_type_name(name, &kind, &element_kind, &count) != sema::kVectorNameValid) return kNotThisCall;
  // A local variable with the name of a vector type hides the type, so this is then some other
  // call.
  if (lookup_local(c, at) >= 0) return kNotThisCall;
  TypeId t = sema::resolve_vector_type_name(c->st, c->module, at, name);
  if (t == sema::kNoType) return kNoValue;
  if (t == sema::kNotVectorName || !sema::is_fixed_vector(c->st, t) || sema::is_mask_type(c->st, t)) {
    return kNotThisCall;
  }
  sema::VectorInfo info{};
  sema::vector_info(c->st, t, &info);
  // The first pass counts elements and emits nothing itself. A 4-element vector from a 2-element
  // vector and two scalars gives 2 + 1 + 1 = 4.
  uint64_t total = 0;
  for (uint32_t i = 0; i < m; i++) {
    NodeIndex arg = node_child(c, call, i);
    if (node_child_mode(c, call, i) != 0) {
      return error_text_token_text_value(c, mem::lit("`"), at, mem::lit("` takes no access modes"),
                                         node_tok(c, arg));
    }
    uint32_t at_type = expr_type(c, arg);
    if (is_known_type(at_type) && is_vector_or_mask_type(c, at_type)) {
      sema::VectorInfo a{};
      sema::vector_info(c->st, at_type, &a);
      // Vector arguments must have exactly the element kind of the result, because the second pass
      // copies their bytes unconverted.
      if (!sema::is_fixed_vector(c->st, at_type) || a.is_mask || a.element_kind != info.element_kind) {
        sema::report_element_source(c->st, c->module, node_tok(c, arg), t, at_type);
        return kNoValue;
      }
      total += a.element_count;
    } else {
      total += 1;
    }
  }
  if (total != info.element_count) {
    sema::report_element_count_mismatch(c->st, c->module, node_tok(c, call), t, total);
    return kNoValue;
  }
  if (code_kind(c) == CodeKind::Wasm) return wasmcode::wasm_lower_vector_constructor(c, call, t);
  IrVarIndex temp = new_vector_temp(c);
  set_var_type(c, temp, t);
  uint32_t offset = 0;
  for (uint32_t i = 0; i < m; i++) {
    NodeIndex arg = node_child(c, call, i);
    // The destination address is emitted before the argument, so that the argument's address is
    // the newest value when emit_copy takes it as its source.
    IrIndex dst = var_address_plus(c, temp, offset);
    uint32_t at_type = expr_type(c, arg);
    if (is_known_type(at_type) && is_vector_or_mask_type(c, at_type)) {
      uint32_t found = check_expr(c, arg, kNoValue);
      if (found == kNoValue) return kNoValue;
      uint32_t size = static_cast<uint32_t>(type_size(c, found));
      emit_copy(c, c->cur, dst, size);
      // A vector argument advances the offset by its whole size, a scalar by one element. The
      // count check above keeps the sum within the result.
      offset += size;
    } else {
      if (!check_expr_as(c, arg, info.element_type)) return kNoValue;
      emit_element_store(c, dst, info.element_type, c->cur);
      offset += static_cast<uint32_t>(info.element_bytes);
    }
  }
  current_vector_temp(c, temp);
  return t;
}

}  // namespace check
