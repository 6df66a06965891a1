// Expression dispatch, names and members.
#include "check/expr.h"

#include "check/call.h"
#include "check/convert.h"
#include "check/infer.h"
#include "check/literals.h"
#include "check/operators.h"
#include "check/outparams.h"
#include "check/soa.h"
#include "check/swizzle.h"
#include "check/vec_ops.h"
#include "consts/eval.h"
#include "front/node_walk.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/fields.h"
#include "sema/names.h"
#include "sema/resolve.h"
#include "sema/types.h"
#include "sema/vector.h"

namespace check {

using front::ExprNode;
using front::NodeKind;
using front::TokenKind;

namespace {

// Emits the read of a local and hands back its declared type. It makes no `out` parameter check
// itself, so a caller must run check_out_param_read first, as check_ident_expr does.
uint32_t check_local(FnCtx* c, uint32_t index) {
  const sema::LocalSym* sym = local_sym_at(c, index);
  emit_local_value(c, sym, 0);
  return sym->type;
}

[[gnu::noinline]] uint32_t report_not_expression(FnCtx* c, front::TokenIndex token) {
  return error_at_value(c, token, mem::lit("internal error: this is not an expression"));
}

[[gnu::noinline]] uint32_t report_tuple_value(FnCtx* c, front::TokenIndex token) {
  return unsupported_at_value(c, token, mem::lit("multiple return values"));
}

// The kind decides the constant: TRUE gives 1 and any other kind gives 0, so the dispatch may send
// only TRUE and FALSE here.
[[gnu::noinline]] uint32_t check_bool_literal(FnCtx* c, NodeKind kind) {
  emit_typed_const(c, sema::kTypeBool, kind == NodeKind::TRUE ? 1 : 0);
  return sema::kTypeBool;
}

// A plain name read as a value: a local, else a constant or a function.
[[gnu::noinline]] uint32_t check_ident_expr(FnCtx* c, NodeIndex node, uint32_t expected) {
  front::TokenIndex token = node_tok(c, node);
  // Locals are looked up first, so a local hides a constant, type or function of the same name. A
  // negative index means there is no such local; the casts to unsigned below rely on that having
  // been ruled out.
  int32_t local = lookup_local(c, token);
  if (local < 0) return check_name(c, node, expected);
  // An `out` parameter may not be read before it is assigned.
  if (!check_out_param_read(c, static_cast<uint32_t>(local), token)) return kNoValue;
  return check_local(c, static_cast<uint32_t>(local));
}

// `!` has two lowerings, and the operand's type picks one before any code for the operand is asked
// for. Vectors and masks go to the vector path; everything else, an unknown type included, must
// pass check_condition.
uint32_t check_not(FnCtx* c, NodeIndex node) {
  NodeIndex operand = node_b_at(c, node);
  uint32_t ot = expr_type(c, operand);
  if (is_known_type(ot) && is_vector_or_mask_type(c, ot)) {
    return lower_vector_unary(c, node, token_kind_at(c, node_tok(c, node)), ot);
  }
  if (!check_condition(c, operand)) return kNoValue;
  c->cur = emit_not1(c, c->cur);
  // A bool fills only the current value, so the high word is cleared to keep a stale one from
  // passing as part of the result.
  c->cur_hi = 0;
  return sema::kTypeBool;
}

// Only negation and complement receive the expected type; address-of, dereference and `!` settle
// their type from the operand alone.
[[gnu::noinline]] uint32_t check_unary_node(FnCtx* c, NodeIndex node, uint32_t expected) {
  front::TokenIndex op_token = node_tok(c, node);
  switch (unary_class(token_kind_at(c, op_token))) {
  case UnaryClass::Address: return check_address_expr(c, node, node_b_at(c, node));
  case UnaryClass::Deref: {
    Place p;
    // The place is that of the whole dereference node, not of its operand. check_place leaves the
    // address as the current value, and the load below replaces it with the value stored there.
    if (!check_place(c, node, &p)) return kNoValue;
    emit_load(c, p.type, 0);
    return p.type;
  }
  case UnaryClass::Not: return check_not(c, node);
  case UnaryClass::Negate:
  case UnaryClass::Complement: return check_unary(c, node, expected);
  case UnaryClass::None: break;
  }
  return error_at_value(c, op_token, mem::lit("internal error: this is not an expression"));
}

// `a[i]` read as a value, and `a[i..j]` (a slice).
[[gnu::noinline]] uint32_t check_index_expr(FnCtx* c, NodeIndex node) {
  NodeIndex base = node_b_at(c, node);
  NodeIndex index = node_c_at(c, node);
  Place p;
  place_init(&p, 0, 0, sema::kNoLocal, sema::kNoLocal, 0);
  // The range test has to come first: `a[i..j]` is also an INDEX node, told apart only by its
  // index child, and it yields a slice instead of an element.
  if (is_range_expr(c, index)) return check_slicing(c, base, index, &p);
  uint32_t bt = expr_type(c, base);
  // Vector and mask elements branch off before check_place, since they are read by their own
  // routine and not by a plain load from an element address.
  if (is_known_type(bt) && is_vector_or_mask_type(c, bt)) return check_vector_element_value(c, node);
  if (!check_place(c, node, &p)) return kNoValue;
  // A `soa` row must be caught before the load below: its value is built by emit_row_value, not by
  // one load from a single address.
  if (p.soa_row != 0) return emit_row_value(c, &p);
  emit_load(c, p.type, 0);
  return p.type;
}

// `nil` has no type of its own, so it becomes the constant 0 of the expected pointer or function
// type. With any other expected type there is nothing to give it, and it is reported.
[[gnu::noinline]] uint32_t check_nil(FnCtx* c, NodeIndex node, uint32_t expected) {
  if (is_known_type(expected) && (is_pointer_type(c, expected) || is_fn_type(c, expected))) {
    emit_typed_const(c, expected, 0);
    return expected;
  }
  return error_at_value(c, node_tok(c, node), mem::lit("`nil` needs a pointer type here"));
}

// `m.x` for a module imported under alias m (constants were taken before);
// a function's address is a value of the FIELD node `node`.
int check_module_member(FnCtx* c, NodeIndex node, front::FileIndex module, front::TokenIndex module_token,
                        front::TokenIndex name_token, uint32_t dot, Place* place) {
  mem::Bytes name = token_text_at(c, name_token);
  // module_member_kind repeats this lookup with the same key, so the kind switched on belongs to
  // this entry. The entry is used as an index only in the Fn arm.
  sema::DeclEntry e = sema::find_decl_in_module(c->st, module, sema::kNamespaceDecls, name);
  switch (static_cast<sema::DeclKind>(module_member_kind(c, module, name_token))) {
  case sema::DeclKind::Fn:
    if (c->st->decls.fns.pub[c->st->decl_index.id[e]] == 0) {
      return report_module_member(c, module_token, name_token, mem::lit("` is not `pub`"), dot);
    }
    place->type = check_function_address(c, node, c->st->decl_index.id[e]);
    // Translates between two conventions: check_function_address answers with a type or kNoValue,
    // while the callers of this function expect a MemberResult.
    return place->type == kNoValue ? kMemberError : kMemberValue;
  case sema::DeclKind::Rec:
  case sema::DeclKind::Enum:
    return report_module_member(c, module_token, name_token, mem::lit("` is a type, not a value"), dot);
  case sema::DeclKind::Const:
    // A constant the caller's lookup did not take failed earlier (and was
    // reported then) or is not `pub` (reported by that lookup).
    return report_module_member(c, module_token, name_token, mem::lit("` is not `pub`"), dot);
  case sema::DeclKind::None:
  // A `use` inside the module is answered like a missing name, so an import cannot be reached
  // through another module's alias.
  case sema::DeclKind::Use:
    msg_begin(c);
    msg_text(c, mem::lit("module `"));
    msg_token(c, module_token);
    msg_text(c, mem::lit("` has no `"));
    msg_token(c, name_token);
    msg_text(c, mem::lit("`"));
    msg_end(c, dot);
    return kMemberError;
  }
  return kMemberError;
}

// The member of a value or loaded pointer `bt` (the current value).
int member_of_value(FnCtx* c, NodeIndex node, TypeId bt, Place* place) {
  // A bare value has no variable behind it, so its fields get no root local and are not read-only.
  if (is_record_type(c, bt)) return record_field_place(c, node, type_element(c, bt), 0, sema::kNoLocal, place);
  if (is_pointer_type(c, bt)) {
    TypeId pointee = type_element(c, bt);
    // Members reach through one pointer level only. With a pointer to a pointer neither test here
    // matches, and check_slice_member ends in the "has no field" report.
    if (is_record_type(c, pointee)) {
      return record_field_place(c, node, type_element(c, pointee), 0, sema::kNoLocal, place);
    }
    if (type_kind_at(c, pointee) == sema::TypeKind::Soa && pointee >= sema::kBuiltinTypeCount) {
      int r = soa_column_place(c, node, pointee, 0, sema::kNoLocal, place);
      // soa_column_place has result codes of its own: 0 is an error, 2 a finished value, and the
      // rest a place. They are mapped by hand here and again in check_member_of_base, so both must
      // change together.
      return r == 0 ? kMemberError : r == 2 ? kMemberValue : kMemberPlace;
    }
  }
  return check_slice_member(c, node, bt, place);
}

}  // namespace

namespace {
// Declared ahead because check_expr calls it, while its own arms come back to check_expr for
// nested expressions.
uint32_t check_expr_node(FnCtx* c, NodeIndex node, uint32_t expected);
}  // namespace

uint32_t check_expr(FnCtx* c, NodeIndex node, uint32_t expected) {
  if (code_kind(c) == CodeKind::Ir) return check_expr_node(c, node, expected);
  // On wasm a construct whose code comes later is reported at the innermost
  // node being checked when it is met.
  front::TokenIndex outer = c->wasm.construct_token;
  // Set before the walk and restored after it, so the token follows the nesting. For `s.len` with
  // a local slice s it is the dot, then s while the base is checked, then the dot again.
  c->wasm.construct_token = node_tok(c, node);
  uint32_t t = check_expr_node(c, node, expected);
  c->wasm.construct_token = outer;
  return t;
}

namespace {

// The dispatch keeps no frame of its own: every arm is a tail call, and the
// arms with locals or several calls stay out of line (below), so a literal or
// a local costs no register saves here on top of its own function's.
uint32_t check_expr_node(FnCtx* c, NodeIndex node, uint32_t expected) {
  front::TokenIndex token = node_tok(c, node);
  NodeKind kind = node_kind_at(c, node);
  // Only expression nodes reach here; anything else is a fault upstream. A
  // kind of another class is no ExprNode value: it leaves the switch below
  // for the report.
  switch (front::as_expr(kind)) {
  case ExprNode::INT: return check_integer_literal(c, token, token, false, expected);
  case ExprNode::FLOAT: return check_float_token(c, token, token, false, expected);
  case ExprNode::CHAR: return check_char_literal(c, node, expected);
  case ExprNode::STR: return check_string_literal(c, node);
  case ExprNode::TRUE:
  case ExprNode::FALSE: return check_bool_literal(c, kind);
  case ExprNode::NIL: return check_nil(c, node, expected);
  case ExprNode::IDENT: return check_ident_expr(c, node, expected);
  case ExprNode::ENUMLIT: return check_enum_value(c, node, expected);
  case ExprNode::UNARY: return check_unary_node(c, node, expected);
  case ExprNode::BINARY: return check_binary(c, node, expected);
  case ExprNode::CALL: return check_call(c, node, expected);
  case ExprNode::TUPLE: return report_tuple_value(c, token);
  case ExprNode::INDEX: return check_index_expr(c, node);
  case ExprNode::FIELD: return check_field_expr(c, node, expected);
  // Leaves the switch to share the report below with kinds that are not expressions at all.
  case ExprNode::T_GENLEN: break;
  }
  return report_not_expression(c, token);
}

}  // namespace

// Tries the meanings of a non-local name in a fixed order: constant, then type, then function. A
// step that has already reported ends the search with kNoValue, so one bad name does not also get
// the "unknown name" message.
uint32_t check_name(FnCtx* c, NodeIndex node, uint32_t expected) {
  front::TokenIndex token = node_tok(c, node);
  consts::ConstValue v;
  switch (static_cast<consts::NameValueResult>(global_name_const_value(c, node, &v))) {
  case consts::kNameReported: return kNoValue;
  case consts::kNameConstant: return emit_const_value(c, node, node, v, expected);
  case consts::kNameNoConst: break;
  }
  sema::NameRef ref;
  uint8_t r = resolve_plain_name(c, token, &ref);
  if (r == sema::kResolveReported) return kNoValue;
  // A successful resolution here means the name is a type, which cannot stand as a value. Only a
  // name that is neither resolved nor reported goes on to the function lookup.
  if (r == sema::kResolveOk) {
    return error_text_token_text_value(c, mem::lit("`"), token, mem::lit("` is a type, not a value"), token);
  }
  sema::FnIndex f = 0;
  if (resolve_function_name(c, node, &f) == kCalleeFound) return check_function_address(c, node, f);
  return error_text_token_text_value(c, mem::lit("unknown name `"), token, mem::lit("`"), token);
}

// `.x` says nothing about its enum, so the expected type must supply it. The two failures are told
// apart: no expected type asks for the enum's name, and an expected type that is no enum is a
// mismatch.
[[gnu::noinline]] uint32_t check_enum_value(FnCtx* c, NodeIndex node, uint32_t expected) {
  front::TokenIndex token = node_tok(c, node);
  if (expected == kNoValue) {
    return error_at_value(
        c, token, mem::lit("the type of this enum value is not known here; name the enum, as in `Color.red`"));
  }
  if (!is_enum_type(c, expected)) {
    return error_text_type_text_value(c, mem::lit("expected `"), expected, mem::lit("`, found an enum value"),
                                      token);
  }
  consts::ConstValue v;
  if (!consts::eval_const_expr(c->st, c->module, node, type_element(c, expected), &v)) return kNoValue;
  return emit_const_value(c, node, node, v, expected);
}

[[gnu::noinline]] uint32_t check_field_expr(FnCtx* c, NodeIndex node, uint32_t expected) {
  consts::ConstValue v;
  // Constants must be tried before check_member, because check_module_member takes any constant it
  // still meets for one that is not `pub`.
  switch (static_cast<consts::NameValueResult>(name_const_value(c, node, &v))) {
  case consts::kNameReported: return kNoValue;
  case consts::kNameConstant: return emit_const_value(c, node, node, v, expected);
  case consts::kNameNoConst: break;
  }
  Place p;
  place_init(&p, 0, 0, sema::kNoLocal, sema::kNoLocal, 0);
  switch (static_cast<MemberResult>(check_member(c, node, &p))) {
  case kMemberError: return kNoValue;
  // Only a place needs the load. For kMemberValue the current value is already the result, and
  // loading again would use that value as an address.
  case kMemberPlace: emit_load(c, p.type, 0); return p.type;
  case kMemberValue: return p.type;
  case kMemberSoaRow: return emit_row_value(c, &p);
  }
  return kNoValue;
}

int check_member(FnCtx* c, NodeIndex node, Place* place) {
  uint32_t dot = node_tok(c, node);
  // The node's token is the dot, and the member name is the token right after it.
  front::TokenIndex name_token = dot + 1;
  NodeIndex base = node_b_at(c, node);
  place_init(place, 0, 0, sema::kNoLocal, sema::kNoLocal, 0);
  if (node_kind_at(c, base) == NodeKind::IDENT) {
    uint32_t word = node_tok(c, base);
    int32_t local = lookup_local(c, word);
    // The module alias is looked up only when no local has the name, so a local hides an alias. A
    // word that is neither falls through to check_member_base.
    if (local < 0) {
      int32_t module = find_module_alias(c, word);
      if (module >= 0) {
        return check_module_member(c, node, static_cast<uint32_t>(module), word, name_token, dot, place);
      }
    } else {
      TypeId t = local_sym_at(c, static_cast<uint32_t>(local))->type;
      if (is_slice_type(c, t) || is_array_type(c, t)) {
        // A local slice or array is read through check_expr, which applies the `out` parameter
        // check and leaves a slice's length in the high word, where check_slice_member looks for
        // it.
        if (check_expr(c, base, kNoValue) == kNoValue) return kMemberError;
        return check_slice_member(c, node, t, place);
      }
    }
  }
  Place bp;
  int r = check_member_base(c, base, &bp);
  if (r == kMemberError) return kMemberError;
  return check_member_of_base(c, node, r, &bp, place);
}

// The base's result says what the current value holds: an address for a place, the value itself
// for kMemberValue. The order of the tests matters, as vectors and `soa` rows have to be taken out
// before the general value and place cases.
int check_member_of_base(FnCtx* c, NodeIndex node, int base_result, const Place* base_place, Place* place) {
  uint32_t dot = node_tok(c, node);
  TypeId bt = base_place->type;
  place_init(place, 0, 0, sema::kNoLocal, sema::kNoLocal, 0);
  if (sema::is_vector_or_mask(c->st, bt) && (base_result != kMemberSoaRow || is_row_vector_member(c, node, bt))) {
    return vector_member_place(c, node, base_place, base_result, place);
  }
  if (base_result == kMemberSoaRow) {
    int r = soa_row_member_place(c, node, base_place, place);
    // Another private code set: 0 is an error, 3 means the member is itself a row, and the rest is
    // an ordinary place.
    return r == 0 ? kMemberError : r == 3 ? kMemberSoaRow : kMemberPlace;
  }
  if (base_result == kMemberValue) return member_of_value(c, node, bt, place);
  // A place.
  if (is_record_type(c, bt)) {
    // Fields of a read-only variable stay read-only.
    return record_field_place(c, node, type_element(c, bt), base_place->read_only, base_place->root, place);
  }
  if (type_kind_at(c, bt) == sema::TypeKind::Soa && bt >= sema::kBuiltinTypeCount) {
    int r = soa_column_place(c, node, bt, base_place->read_only, base_place->root, place);
    return r == 0 ? kMemberError : r == 2 ? kMemberValue : kMemberPlace;
  }
  // A pointer read from a whole `out` parameter is a read of it.
  if (is_pointer_type(c, bt) && base_place->entire_var != sema::kNoLocal &&
      !check_out_param_read(c, base_place->entire_var, node_tok(c, node_b_at(c, node)))) {
    return kMemberError;
  }
  if (is_pointer_type(c, bt) || is_slice_type(c, bt) || is_array_type(c, bt)) {
    // The current value is still the address of the variable holding the pointer, slice or array.
    // For `p.x` with a pointer p, this load turns p's address into the pointer, which is the
    // record's address. member_of_value then starts afresh, so a read-only p does not make `p.x`
    // read-only.
    emit_load(c, bt, 0);
    return member_of_value(c, node, bt, place);
  }
  return report_no_field(c, dot, bt, dot + 1);
}

// Keeps the base as an address where it can, so that `a[i].x` need not load the whole element.
// Bases without an address are computed as values.
int check_member_base(FnCtx* c, NodeIndex base, Place* place) {
  place_init(place, 0, 0, sema::kNoLocal, sema::kNoLocal, 0);
  NodeKind kind = node_kind_at(c, base);
  front::TokenIndex token = node_tok(c, base);
  if (kind == NodeKind::IDENT && lookup_local(c, token) >= 0) {
    // A variable without an address (in wasm locals) is a base by its value.
    if (!local_has_address(c, local_sym_at(c, static_cast<uint32_t>(lookup_local(c, token))))) {
      uint32_t t = check_expr(c, base, kNoValue);
      if (t == kNoValue) return kMemberError;
      place->type = t;
      return kMemberValue;
    }
    // The answer of check_place is passed on as a MemberResult, so its failure and success have to
    // match kMemberError (0) and kMemberPlace (1). An `out` parameter is not refused here;
    // check_member_of_base does that once a pointer is read from it.
    return check_place(c, base, place);
  }
  // A range index is left out because `a[i..j]` makes a new slice, which has no place; it goes to
  // check_expr at the end.
  if (kind == NodeKind::INDEX && !is_range_expr(c, node_c_at(c, base))) {
    if (!check_place(c, base, place)) return kMemberError;
    return place->soa_row != 0 ? kMemberSoaRow : kMemberPlace;
  }
  if (kind == NodeKind::UNARY && unary_class(token_kind_at(c, token)) == UnaryClass::Deref) {
    return check_place(c, base, place);
  }
  if (kind == NodeKind::FIELD) {
    consts::ConstValue v;
    switch (static_cast<consts::NameValueResult>(name_const_value(c, base, &v))) {
    case consts::kNameReported: return kMemberError;
    case consts::kNameConstant: {
      // The constant is emitted without an expected type, since the type wanted for the member
      // says nothing about its base.
      uint32_t t = emit_const_value(c, base, base, v, kNoValue);
      if (t == kNoValue) return kMemberError;
      place->type = t;
      return kMemberValue;
    }
    case consts::kNameNoConst: break;
    }
    // Chains recurse here: for `a.b.c` the base `a.b` is resolved by check_member, whose own base
    // is `a`. The inner result, a `soa` row included, becomes the base result for `.c`.
    return check_member(c, base, place);
  }
  uint32_t t = check_expr(c, base, kNoValue);
  if (t == kNoValue) return kMemberError;
  place->type = t;
  return kMemberValue;
}

// Expects a slice as pointer in the current value and length in the high word. Any type or name
// without a match, scalars included, ends in the "has no field" report.
int check_slice_member(FnCtx* c, NodeIndex node, TypeId type, Place* place) {
  uint32_t dot = node_tok(c, node);
  mem::Bytes name = token_text_at(c, dot + 1);
  if (is_slice_type(c, type) && mem::eq(name, mem::lit("ptr"))) {
    // The slice's first word already is the pointer.
    emit_slice_pointer(c, type);
    TypeId t = pointer_type_of(c, type_element(c, type));
    // The result is a single-word pointer, so the length left in the high word must not travel
    // along.
    c->cur_hi = 0;
    place->type = t;
    return kMemberValue;
  }
  if (is_slice_type(c, type) && mem::eq(name, mem::lit("len"))) {
    // The length sits in the high word; it is moved to the current value before the high word is
    // cleared, and the reverse order would lose it.
    c->cur = emit_len2(c, c->cur_hi);
    c->cur_hi = 0;
    place->type = sema::kTypeUsz;
    return kMemberValue;
  }
  if (is_array_type(c, type) && mem::eq(name, mem::lit("len"))) {
    // An array's length is part of its type, so it is taken from there and not from the array's
    // value.
    emit_array_length(c, sema::type_b(c->st, type));
    place->type = sema::kTypeUsz;
    return kMemberValue;
  }
  return report_no_field(c, dot, type, dot + 1);
}

// The first token only places the message; the name quoted in it comes from the last argument. The
// return value lets a caller end with this call directly.
int report_no_field(FnCtx* c, front::TokenIndex token, TypeId type, front::TokenIndex name_token) {
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_type(c, type);
  msg_text(c, mem::lit("` has no field `"));
  msg_token(c, name_token);
  msg_text(c, mem::lit("`"));
  msg_end(c, token);
  return kMemberError;
}

uint32_t module_member_kind(FnCtx* c, front::FileIndex module, front::TokenIndex name_token) {
  sema::DeclEntry e = sema::find_decl_in_module(c->st, module, sema::kNamespaceDecls,
                                                token_text_at(c, name_token));
  // The missing entry must be ruled out before the kind table is indexed. Visibility is not
  // considered, so a caller has to test `pub` itself.
  return e == sema::kNoEntry ? 0 : c->st->decl_index.kind[e];
}

// The tail has to begin with the closing backquote, since only the opening one is written here:
// `m`, `x` and the tail "` is not `pub`" together make "`m.x` is not `pub`".
int report_module_member(FnCtx* c, front::TokenIndex module_token, front::TokenIndex name_token, mem::Bytes tail,
                         uint32_t position) {
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  msg_token(c, module_token);
  msg_text(c, mem::lit("."));
  msg_token(c, name_token);
  msg_text(c, tail);
  msg_end(c, position);
  return kMemberError;
}

}  // namespace check
