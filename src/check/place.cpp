// Places: variables, dereferences, elements and fields; the base of an
// index, slicing, address-of, and assignment through a place.
//
// A place is checked and its address emitted in one step. Element places
// are address arithmetic only (`elem`): no index is compared with a length
// here, and no bound of a slice with the other or with the base. Vector
// elements, swizzle stores and `soa` rows and columns report "not supported
// by the stage-0 backend yet: ..." until they are built.
#include "check/place.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/infer.h"
#include "check/operators.h"
#include "check/outparams.h"
#include "check/stmt.h"
#include "consts/eval.h"
#include "consts/fold.h"
#include "sema/compile_state.h"
#include "check/soa.h"
#include "check/swizzle.h"
#include "check/vec_ops.h"
#include "sema/fields.h"
#include "sema/vector.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/values.h"
#include "wasmcode/vars.h"

namespace check {

using front::NodeKind;
using front::TokenKind;

int report_not_a_place(FnCtx* c, front::TokenIndex token) {
  return error_at(c, token, mem::lit("this is not a variable, an element, a field or a dereference"));
}

namespace {

bool is_soa_type(const FnCtx* c, TypeId t) {
  return t >= sema::kBuiltinTypeCount && type_kind_at(c, t) == sema::TypeKind::Soa;
}

bool is_deref_node(const FnCtx* c, NodeIndex node) {
  return node_kind_at(c, node) == NodeKind::UNARY &&
         unary_class(token_kind_at(c, node_tok(c, node))) == UnaryClass::Deref;
}

// Whether type-only inference gives the expression a vector or mask type.
bool is_vector_expr(FnCtx* c, NodeIndex node) {
  uint32_t t = expr_type(c, node);
  return is_known_type(t) && is_vector_or_mask_type(c, t);
}

// `a[i]` where the base is an array or a slice: the element's address.
int check_element_place(FnCtx* c, NodeIndex node, Place* place) {
  // The messages about the base stand at the index expression.
  front::TokenIndex token = node_tok(c, node_c_at(c, node));
  Place bp;
  TypeId bt = check_index_base(c, node_b_at(c, node), &bp);
  if (bt == kNoValue) return 0;
  if (bp.soa_row == 0 && is_vector_or_mask_type(c, bt)) return vector_element_place(c, node, &bp, place);
  if (bp.soa_row == 0 && is_soa_type(c, bt)) return soa_row_place(c, node, &bp, bt, place);
  if (bp.soa_row != 0) return soa_row_element_place(c, node, &bp, place);
  if (is_pointer_type(c, bt)) {
    return error_at(c, token, mem::lit("a pointer cannot be indexed; make a slice of it with `slice(p, n)`"));
  }
  if (!is_array_type(c, bt) && !is_slice_type(c, bt)) {
    return error_text_type_text(c, mem::lit("`"), bt, mem::lit("` cannot be indexed"), token);
  }
  TypeId element = type_element(c, bt);
  // An array's address, or a slice's pointer (its length is not used).
  emit_slice_pointer(c, bt);
  IrIndex base = c->cur;
  if (!check_usz_operand(c, node_c_at(c, node), mem::lit("an index"))) return 0;
  uint32_t size = static_cast<uint32_t>(type_size(c, element));
  c->cur = emit_elem(c, 0, base, c->cur, size);
  c->cur_hi = 0;
  place_init(place, element, bp.read_only, bp.root, sema::kNoLocal, 0);
  return 1;
}

// The value stored at a checked place (an aggregate stays its address),
// with the place's read-only kind and root handed on.
TypeId load_place_value(FnCtx* c, const Place* from, Place* place) {
  emit_load(c, from->type, 0);
  place->type = from->type;
  place->read_only = from->read_only;
  place->root = from->root;
  return from->type;
}

// The text of a constant named by `&x`: "`K` is a constant, which has no
// address" at x; kNoValue.
uint32_t report_constant_address(FnCtx* c, NodeIndex operand) {
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  format_signature(c, operand);
  msg_text(c, mem::lit("` is a constant, which has no address"));
  msg_end(c, node_tok(c, operand));
  return kNoValue;
}

// Whether `&x` may take this place: a read-only variable is refused, except
// a part of one when the caller (an atomic load) allows it. 1, or 0 after
// the message at x.
int check_address_read_only(FnCtx* c, const Place* p, bool allow_read_only, uint32_t position) {
  if (p->read_only == 0) return 1;
  if (allow_read_only && p->entire_var == sema::kNoLocal) return 1;
  msg_begin(c);
  report_read_only(c, p->read_only, p->root);
  if (p->entire_var != sema::kNoLocal) {
    msg_text(c, mem::lit("; its address cannot be taken"));
  } else {
    msg_text(c, mem::lit("; the address of its "));
    msg_text(c, fields_or_elements_word(p->in_record != 0));
    msg_text(c, mem::lit(" cannot be taken"));
  }
  msg_end(c, position);
  return 0;
}

bool is_variable_without_address(FnCtx* c, NodeIndex node) {
  if (node_kind_at(c, node) != NodeKind::IDENT) return false;
  int32_t local = lookup_local(c, node_tok(c, node));
  return local >= 0 && !local_has_address(c, local_sym_at(c, static_cast<uint32_t>(local)));
}

// The place of an assignment target. A field of a value that is no place
// (a call's result, a constant) cannot be assigned; its base is checked
// once and the field taken from it.
int check_target_place(FnCtx* c, NodeIndex target, Place* place) {
  if (node_kind_at(c, target) != NodeKind::FIELD) return check_place(c, target, place);
  uint32_t dot = node_tok(c, target);
  if (sema::is_swizzle_name(token_text_at(c, dot + 1)) && token_text_at(c, dot + 1).len >= 2 &&
      is_vector_expr(c, node_b_at(c, target))) {
    return unsupported_at(c, dot, mem::lit("swizzle stores"));
  }
  Place bp;
  int r = check_member_base(c, node_b_at(c, target), &bp);
  if (r == kMemberError) return 0;
  // A variable without an address is a base by its value, which may still
  // lead to a place (a pointer's record).
  if (r == kMemberValue && !is_variable_without_address(c, node_b_at(c, target))) {
    return error_text_token_text(c, mem::lit("`."), dot + 1, mem::lit("` cannot be assigned"), dot);
  }
  switch (static_cast<MemberResult>(check_member_of_base(c, target, r, &bp, place))) {
  case kMemberError: return 0;
  case kMemberPlace: return 1;
  case kMemberValue: return report_not_a_place(c, dot);
  case kMemberSoaRow: return 1;
  }
  return 0;
}

}  // namespace

void place_init(Place* place, TypeId type, uint8_t read_only, sema::LocalIndex root, sema::LocalIndex entire_var,
                uint8_t in_record) {
  *place = Place{};
  place->type = type;
  place->read_only = read_only;
  place->root = root;
  place->entire_var = entire_var;
  place->in_record = in_record;
  place->soa_row = 0;
}

int check_place(FnCtx* c, NodeIndex node, Place* place) {
  front::TokenIndex token = node_tok(c, node);
  NodeKind kind = node_kind_at(c, node);
  if (kind == NodeKind::IDENT) {
    int32_t local = lookup_local(c, token);
    if (local < 0) return error_text_token_text(c, mem::lit("unknown name `"), token, mem::lit("`"), token);
    uint32_t index = static_cast<uint32_t>(local);
    const sema::LocalSym* sym = local_sym_at(c, index);
    emit_local_address(c, sym);
    uint8_t read_only = local_kind(c, index);
    place_init(place, sym->type, read_only, read_only != 0 ? index : sema::kNoLocal, index, 0);
    return 1;
  }
  if (kind == NodeKind::UNARY) {
    if (unary_class(token_kind_at(c, token)) != UnaryClass::Deref) return report_not_a_place(c, token);
    uint32_t t = check_expr(c, node_b_at(c, node), kNoValue);
    if (t == kNoValue) return 0;
    if (!is_pointer_type(c, t)) {
      return error_text_type_text(c, mem::lit("`"), t, mem::lit("` is not a pointer, so it cannot be dereferenced"),
                                  token);
    }
    TypeId pointee = type_element(c, t);
    if (pointee == sema::kTypeNul) {
      return error_at(c, token, mem::lit("a `*nul` cannot be dereferenced; `cast` it to a typed pointer first"));
    }
    // The pointer's value is the place's address; a dereference is
    // writable whatever the pointer is.
    place_init(place, pointee, 0, sema::kNoLocal, sema::kNoLocal, 0);
    c->cur_hi = 0;
    return 1;
  }
  if (kind == NodeKind::INDEX) {
    // Refused before anything is evaluated: the base is not even checked.
    if (is_range_expr(c, node_c_at(c, node))) {
      return error_at(c, token,
                      mem::lit("a range of elements is not a place; it cannot be assigned or have its address taken"));
    }
    return check_element_place(c, node, place);
  }
  if (kind == NodeKind::FIELD) {
    int r = check_member_base(c, node, place);
    if (r == kMemberValue) return report_not_a_place(c, token);
    return r == kMemberError ? 0 : 1;
  }
  return report_not_a_place(c, token);
}

int record_field_place(FnCtx* c, NodeIndex node, sema::RecIndex record, uint8_t read_only, sema::LocalIndex root,
                       Place* place) {
  uint32_t dot = node_tok(c, node);
  int32_t field = find_record_field(c, record, token_text_at(c, dot + 1));
  if (field < 0) return report_no_field(c, dot, c->st->decls.recs.type[record], dot + 1);
  uint32_t f = static_cast<uint32_t>(field);
  const sema::FieldTable& fields = c->st->decls.fields;
  if ((fields.flags[f] & sema::kFieldAtomic) != 0 && c->atomic_field != static_cast<int32_t>(node)) {
    return error_text_token_text(c, mem::lit("field `"), dot + 1,
                                 mem::lit("` is `@atomic`; use the `atomic` functions to read and write it"),
                                 dot);
  }
  if (fields.offset[f] != 0) {
    c->cur = emit_addi(c, c->cur, fields.offset[f]);
    c->cur_hi = 0;
  }
  place_init(place, fields.type[f], read_only, root, sema::kNoLocal, 1);
  return 1;
}

uint32_t check_index_base(FnCtx* c, NodeIndex node, Place* place) {
  place_init(place, 0, 0, sema::kNoLocal, sema::kNoLocal, 0);
  NodeKind kind = node_kind_at(c, node);
  Place p;
  if (kind == NodeKind::IDENT) {
    // The name's value: an array's address, a slice's two words, a pointer.
    uint32_t t = check_expr(c, node, kNoValue);
    if (t == kNoValue) return kNoValue;
    int32_t local = lookup_local(c, node_tok(c, node));
    if (local >= 0) {
      uint8_t k = local_kind(c, static_cast<uint32_t>(local));
      if (k != 0) {
        place->read_only = k;
        place->root = static_cast<uint32_t>(local);
      }
    }
    place->type = t;
    return t;
  }
  if (kind == NodeKind::FIELD) {
    switch (static_cast<MemberResult>(check_member_base(c, node, &p))) {
    case kMemberError: return kNoValue;
    case kMemberValue: place->type = p.type; return p.type;
    case kMemberSoaRow: *place = p; return p.type;
    case kMemberPlace: return load_place_value(c, &p, place);
    }
    return kNoValue;
  }
  if (kind == NodeKind::INDEX) {
    NodeIndex index = node_c_at(c, node);
    // A slice of a slice: `a[i..j][k]` or `a[i..j][k..l]`.
    if (is_range_expr(c, index)) return check_slicing(c, node_b_at(c, node), index, place);
    if (!check_place(c, node, &p)) return kNoValue;
    if (p.soa_row != 0) {
      *place = p;
      return p.type;
    }
    return load_place_value(c, &p, place);
  }
  if (is_deref_node(c, node)) {
    if (!check_place(c, node, &p)) return kNoValue;
    return load_place_value(c, &p, place);
  }
  uint32_t t = check_expr(c, node, kNoValue);
  if (t != kNoValue) place->type = t;
  return t;
}

uint32_t check_slicing(FnCtx* c, NodeIndex base, NodeIndex range, Place* place) {
  // The messages about the base stand at the range (its `..`).
  front::TokenIndex token = node_tok(c, range);
  TypeId bt = check_index_base(c, base, place);
  if (bt == kNoValue) return kNoValue;
  if (is_pointer_type(c, bt)) {
    return error_at_value(c, token, mem::lit("a pointer cannot be sliced; make a slice of it with `slice(p, n)`"));
  }
  if (place->soa_row != 0 || (!is_array_type(c, bt) && !is_slice_type(c, bt))) {
    return error_text_type_text_value(c, mem::lit("`"), bt, mem::lit("` cannot be sliced"), token);
  }
  TypeId element = type_element(c, bt);
  emit_slice_pointer(c, bt);
  IrIndex b = c->cur;
  uint32_t size = static_cast<uint32_t>(type_size(c, element));
  // The start is kept in a reserved slot so that it survives the end's
  // evaluation (which may call).
  emit_rsv(c);
  if (!check_usz_operand(c, node_b_at(c, range), mem::lit("a bound"))) return kNoValue;
  IrIndex s = c->cur;
  uint32_t kept = emit_slice_start(c, s, size);
  if (!check_usz_operand(c, node_c_at(c, range), mem::lit("a bound"))) return kNoValue;
  IrIndex e = c->cur;
  uint8_t inclusive = token_kind_at(c, node_tok(c, range)) == TokenKind::DotDotEq ? 1 : 0;
  emit_slice_end(c, inclusive, b, s, e, size, kept);
  return slice_type_of(c, element);
}

uint32_t check_address_expr(FnCtx* c, NodeIndex amp, NodeIndex operand) {
  return check_address_of(c, amp, operand, false);
}

uint32_t check_address_of(FnCtx* c, NodeIndex amp, NodeIndex operand, bool allow_read_only) {
  NodeKind kind = node_kind_at(c, operand);
  uint32_t position = node_tok(c, operand);
  // Only the operand of `&` may name an `@atomic` field.
  if (kind == NodeKind::FIELD) c->atomic_field = static_cast<int32_t>(operand);
  bool name_not_local = kind == NodeKind::IDENT && lookup_local(c, position) < 0;
  if (name_not_local || kind == NodeKind::FIELD) {
    consts::ConstValue v;
    switch (static_cast<consts::NameValueResult>(name_const_value(c, operand, &v))) {
    case consts::kNameReported: return kNoValue;
    case consts::kNameConstant: return report_constant_address(c, operand);
    case consts::kNameNoConst: break;
    }
  }
  if (kind != NodeKind::IDENT && kind != NodeKind::INDEX && kind != NodeKind::FIELD && !is_deref_node(c, operand)) {
    return error_at_value(c, node_tok(c, amp),
                          mem::lit("the address of this expression cannot be taken; it is not a variable, an "
                                   "element, a field or a dereference"));
  }
  Place p;
  if (kind == NodeKind::FIELD) {
    switch (static_cast<MemberResult>(check_member_base(c, operand, &p))) {
    case kMemberError: return kNoValue;
    case kMemberPlace: break;
    case kMemberValue:
      return error_at_value(c, node_tok(c, amp),
                            mem::lit("the address of this expression cannot be taken; it is not a variable, an "
                                     "element, a field or a dereference"));
    case kMemberSoaRow: return report_soa_row_address(c, operand, &p);
    }
  } else {
    if (!check_place(c, operand, &p)) return kNoValue;
    if (p.soa_row != 0) return report_soa_row_address(c, operand, &p);
  }
  if (!check_address_read_only(c, &p, allow_read_only, position)) return kNoValue;
  if (p.entire_var != sema::kNoLocal) {
    // An `out` parameter's address may be taken only once it is assigned.
    if (!check_out_param_read(c, p.entire_var, position)) return kNoValue;
    const sema::LocalSym* sym = local_sym_at(c, p.entire_var);
    if (sym->kind == sema::kLocalParameter && sym->mode != front::kAccessOut && is_slice_type(c, sym->type)) {
      return error_text_token_text_value(
          c, mem::lit("slice parameter `"), sym->name,
          mem::lit("` is passed as a pointer and a length; its address cannot be taken"), position);
    }
  }
  c->cur_hi = 0;
  return pointer_type_of(c, p.type);
}

int check_assign_target(FnCtx* c, NodeIndex assign) {
  front::TokenIndex op_token = node_tok(c, assign);
  TokenKind op = token_kind_at(c, op_token);
  bool compound = op != TokenKind::Eq;
  NodeIndex target = node_b_at(c, assign);
  NodeIndex value_node = node_c_at(c, assign);
  uint32_t position = node_tok(c, target);
  if (is_swizzle_target(c, target)) return check_swizzle_assignment(c, assign);
  Place p;
  if (!check_target_place(c, target, &p)) return 0;
  if (p.read_only != 0) {
    msg_begin(c);
    report_read_only(c, p.read_only, p.root);
    if (p.entire_var == sema::kNoLocal) {
      msg_text(c, p.in_record != 0 ? mem::lit("; its fields cannot be assigned")
                                   : mem::lit("; its elements cannot be assigned"));
    }
    msg_end(c, position);
    return 0;
  }
  if (p.soa_row != 0) return check_row_assignment(c, assign, &p);
  TypeId t = p.type;
  if (is_array_type(c, t)) return unsupported_at(c, op_token, mem::lit("assigning a whole array"));
  if (is_soa_type(c, t)) return unsupported_at(c, op_token, mem::lit("assigning a whole `soa` array"));
  if (is_vector_or_mask_type(c, t)) return check_vector_assignment(c, assign, &p);
  if (!check_compound_operator(c, op_token, op_token, t)) return 0;
  IrIndex address = c->cur;
  TypeId value_type = compound && is_pointer_type(c, t) ? sema::kTypeUsz : t;
  // On wasm a compound operator keeps the address in a scratch local; a
  // right side without effects lets the old value be read before it.
  bool wasm = code_kind(c) == CodeKind::Wasm;
  wasmcode::WasmLocal kept_address = 0;
  bool old_first = false;
  if (wasm && compound) {
    kept_address = wasmcode::wasm_take_local(c, wasmcode::wasm_ptr_valtype(c));
    wasmcode::wasm_local_tee(c, kept_address);
    old_first = wasmcode::expr_is_simple(c, value_node);
    if (old_first) {
      wasmcode::wasm_local_get(c, kept_address);
      wasmcode::wasm_load_indirect(c, t);
    }
  }
  if (!check_expr_as(c, value_node, value_type)) return 0;
  IrIndex value = c->cur;
  IrIndex high = c->cur_hi;
  if (is_record_type(c, t)) {
    emit_copy(c, value, address, static_cast<uint32_t>(type_size(c, t)));
    return 1;
  }
  if ((op == TokenKind::SlashEq || op == TokenKind::PercentEq) && is_numeric_type(t) &&
      consts::check_const_divisor(c->st, c->module, op_token, static_cast<uint8_t>(op), value_node,
                                  consts::numeric_kind_of_type(t))) {
    return 0;
  }
  if (compound) {
    // The old value is read after the right side, from the kept address.
    c->cur = address;
    IrIndex old_value = 0;
    if (!wasm) {
      old_value = emit_load(c, t, kFlagKeepPrevious);
    } else if (!old_first) {
      uint8_t vt = wasmcode::wasm_value_type(c, value_type);
      wasmcode::WasmLocal kept = wasmcode::wasm_take_local(c, vt);
      wasmcode::wasm_local_set(c, kept);
      wasmcode::wasm_local_get(c, kept_address);
      wasmcode::wasm_load_indirect(c, t);
      wasmcode::wasm_local_get(c, kept);
      wasmcode::wasm_free_local(c, vt, kept);
    }
    emit_compound_op(c, op, t, old_value, value);
    value = c->cur;
    high = 0;
    if (wasm) wasmcode::wasm_free_local(c, wasmcode::wasm_ptr_valtype(c), kept_address);
  }
  emit_store(c, t, address, value, type_words(c, t) == 2 ? high : 0);
  return 1;
}

}  // namespace check
