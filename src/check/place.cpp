// Places: variables, dereferences and fields; elements, slicing and
// address-of are not built yet and say so.
#include "check/place.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/infer.h"
#include "check/operators.h"
#include "sema/compile_state.h"
#include "sema/fields.h"

namespace check {

using front::NodeKind;

namespace {

int report_not_a_place(FnCtx* c, front::TokenIndex token) {
  return error_at(c, token, mem::lit("this is not a variable, an element, a field or a dereference"));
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
    emit_addr_var(c, sym->variable);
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
    // The pointer's value is the place's address.
    place_init(place, pointee, 0, sema::kNoLocal, sema::kNoLocal, 0);
    c->cur_hi = 0;
    return 1;
  }
  if (kind == NodeKind::INDEX) return unsupported_at(c, token, mem::lit("indexing"));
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
    c->cur = ir_push_op1(c->ir, IrOpcode::Addi, 0, 0, c->cur, fields.offset[f]);
    c->cur_hi = 0;
  }
  place_init(place, fields.type[f], read_only, root, sema::kNoLocal, 1);
  return 1;
}

uint32_t check_index_base(FnCtx* c, NodeIndex node, Place* place) {
  place_init(place, 0, 0, sema::kNoLocal, sema::kNoLocal, 0);
  return unsupported_at_value(c, node_tok(c, node), mem::lit("indexing"));
}

uint32_t check_slicing(FnCtx* c, NodeIndex index_node, NodeIndex, NodeIndex, Place* place) {
  place_init(place, 0, 0, sema::kNoLocal, sema::kNoLocal, 0);
  return unsupported_at_value(c, node_tok(c, index_node), mem::lit("slicing"));
}

uint32_t check_address_expr(FnCtx* c, NodeIndex amp, NodeIndex operand) {
  return check_address_of(c, amp, operand, false);
}

uint32_t check_address_of(FnCtx* c, NodeIndex amp, NodeIndex, bool) {
  return unsupported_at_value(c, node_tok(c, amp), mem::lit("the address-of operator `&`"));
}

int check_assign_target(FnCtx* c, NodeIndex assign) {
  return unsupported_at(c, node_tok(c, assign), mem::lit("assigning an element, a field or through a pointer"));
}

}  // namespace check
