// Type-only inference. Each node kind follows the typing rule check_expr
// applies to it; where following the rule would need checking (calls
// through function values, ranges, tuples, members this stage does not
// lower), the answer is kNoValue, which callers read as "no information".
// Name lookups that can report run with the diagnostics saved and set back,
// so a later check of the same expression reports each problem once.
#include "check/infer.h"

#include "check/atomic_call.h"
#include "check/call.h"
#include "check/convert.h"
#include "check/intrinsics.h"
#include "check/operators.h"
#include "check/soa.h"
#include "front/node_walk.h"
#include "consts/eval.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/fields.h"
#include "sema/scalar.h"
#include "sema/vector.h"

namespace check {

using front::ExprNode;
using front::NodeKind;
using front::TokenKind;

namespace {

uint32_t global_const_type(FnCtx* c, NodeIndex node);

// A pointer or slice interning that failed gives 0 (with the flag set).
uint32_t interned_or_unknown(TypeId t) { return t == 0 ? kNoValue : t; }

[[gnu::noinline]] uint32_t unary_type(FnCtx* c, NodeIndex node) {
  NodeIndex operand = node_b_at(c, node);
  switch (unary_class(token_kind_at(c, node_tok(c, node)))) {
  case UnaryClass::Not: return not_result_type(c, expr_type(c, operand));
  case UnaryClass::Negate:
  case UnaryClass::Complement: return expr_type(c, operand);
  case UnaryClass::Address: {
    uint32_t t = expr_type(c, operand);
    if (!is_known_type(t)) return kNoValue;
    return interned_or_unknown(pointer_type_of(c, t));
  }
  case UnaryClass::Deref: {
    uint32_t t = expr_type(c, operand);
    if (!is_known_type(t) || !is_pointer_type(c, t)) return kNoValue;
    uint32_t pointee = type_element(c, t);
    return pointee == sema::kTypeNul ? kNoValue : pointee;
  }
  case UnaryClass::None: return kNoValue;
  }
  return kNoValue;
}

[[gnu::noinline]] uint32_t index_type(FnCtx* c, NodeIndex node) {
  uint32_t bt = expr_type(c, node_b_at(c, node));
  if (!is_known_type(bt)) return kNoValue;
  bool range = is_range_expr(c, node_c_at(c, node));
  if (is_array_type(c, bt) || is_slice_type(c, bt)) {
    uint32_t element = type_element(c, bt);
    return range ? interned_or_unknown(slice_type_of(c, element)) : element;
  }
  if (range) return kNoValue;
  if (type_kind_at(c, bt) == sema::TypeKind::Soa && bt >= sema::kBuiltinTypeCount) {
    return type_element(c, bt);
  }
  if (sema::is_fixed_vector(c->st, bt)) return sema::element_scalar_type(c->st, bt);
  return kNoValue;
}

[[gnu::noinline]] uint32_t field_type(FnCtx* c, NodeIndex node) {
  uint32_t bt = expr_type(c, node_b_at(c, node));
  mem::Bytes name = token_text_at(c, node_tok(c, node) + 1);
  if (is_known_type(bt)) {
    if (is_slice_type(c, bt) && mem::eq(name, mem::lit("ptr"))) {
      return interned_or_unknown(pointer_type_of(c, type_element(c, bt)));
    }
    if ((is_slice_type(c, bt) || is_array_type(c, bt)) && mem::eq(name, mem::lit("len"))) {
      return sema::kTypeUsz;
    }
    if (is_record_type(c, bt)) return field_type_by_name(c, type_element(c, bt), name);
    if (type_kind_at(c, bt) == sema::TypeKind::Soa && bt >= sema::kBuiltinTypeCount) {
      return soa_column_type(c, bt, name);
    }
    if (sema::is_vector_or_mask(c->st, bt)) return sema::swizzle_read_type(c->st, bt, name, kNoValue);
    if (is_pointer_type(c, bt)) {
      uint32_t pointee = type_element(c, bt);
      return is_record_type(c, pointee) ? field_type_by_name(c, type_element(c, pointee), name)
                                        : kNoValue;
    }
  }
  uint32_t t = const_type_of_name(c, node);
  if (t != kNoValue) return t;
  return fn_value_type(c, node);
}

[[gnu::noinline]] uint32_t call_type(FnCtx* c, NodeIndex node) {
  NodeIndex callee = node_b_at(c, node);
  uint64_t key = 0;
  int32_t own = module_function_callee(c, callee, &key);
  if (own >= 0) return c->st->decls.fns.result[static_cast<uint32_t>(own)];
  // An integer type name is short of any vector name's length.
  uint32_t code = sema::primitive_code(key);
  if (code < 10) return code + 2;
  uint32_t builtin = intrinsic_result_type(c, node);
  if (builtin != kNotThisCall) return builtin;
  uint32_t atomic = atomic_call_type(c, node);
  if (atomic != kNotThisCall) return atomic;
  if (node_kind_at(c, callee) == NodeKind::IDENT) {
    if (code == sema::kPrimF16 || code == sema::kPrimF32 || code == sema::kPrimF64) return code;
    mem::Bytes name = token_text_at(c, node_tok(c, callee));
    if (mem::eq(name, mem::lit("cast")) || mem::eq(name, mem::lit("size_of")) ||
        mem::eq(name, mem::lit("align_of"))) {
      return kNoOwnType;
    }
    if (mem::eq(name, mem::lit("embed"))) return interned_or_unknown(slice_type_of(c, sema::kTypeU8));
    if (mem::eq(name, mem::lit("slice"))) {
      if (node_child_count(c, node) == 0) return kNoValue;
      uint32_t t = expr_type(c, node_child(c, node, 0));
      if (t == kNoOwnType) return kNoOwnType;
      if (!is_known_type(t) || !is_pointer_type(c, t) || type_element(c, t) == sema::kTypeNul) {
        return kNoValue;
      }
      return interned_or_unknown(slice_type_of(c, type_element(c, t)));
    }
  }
  if (c->st->decls.enums.count != 0 &&
      consts::int_kind_of_type_node(c->st, c->module, callee) > 9 && !names_module_function(c, callee)) {
    uint64_t rows = sema::diag_row_count(c->st);
    uint64_t text = sema::diag_text_length(c->st);
    sema::EnumIndex enum_row = consts::kNoEnum;
    uint8_t r = consts::enum_type_of_node(c->st, c->module, callee, &enum_row);
    diag_rollback(c, rows, text);
    if (r == consts::kNameConstant) return c->st->decls.enums.type[enum_row];
  }
  sema::FnIndex fn = 0;
  if (resolve_function_name(c, callee, &fn) != kCalleeFound) return kNoValue;
  return c->st->decls.fns.result[fn];
}

// A name's type: a visible local's, else a constant's, else a function's.
[[gnu::noinline]] uint32_t ident_type(FnCtx* c, NodeIndex node) {
  int32_t local = lookup_local(c, node_tok(c, node));
  if (local >= 0) {
    uint32_t t = local_sym_at(c, static_cast<uint32_t>(local))->type;
    // A visible local hides every constant of its name.
    return t != kNoValue ? t : fn_value_type(c, node);
  }
  uint32_t t = global_const_type(c, node);
  if (t != kNoValue) return t;
  return fn_value_type(c, node);
}

[[gnu::noinline]] uint32_t binary_type(FnCtx* c, NodeIndex node) {
  // Logic and ranges need nothing of the left operand.
  BinaryClass k = binary_class(token_kind_at(c, node_tok(c, node)));
  if (k == BinaryClass::Logic || k == BinaryClass::Range) return binary_type_from_left(c, node, kNoValue);
  return binary_type_from_left(c, node, expr_type(c, node_b_at(c, node)));
}

[[gnu::noinline]] uint32_t string_type(FnCtx* c) { return interned_or_unknown(slice_type_of(c, sema::kTypeU8)); }

// expr_type without the memo. Like the expression check's dispatch, this one
// keeps no frame: the arms with calls are tail calls kept out of line.
uint32_t infer_type(FnCtx* c, NodeIndex node, NodeKind kind) {
  switch (front::as_expr(kind)) {
  case ExprNode::INT:
  case ExprNode::FLOAT:
  case ExprNode::CHAR:
  case ExprNode::NIL:
  case ExprNode::ENUMLIT: return kNoOwnType;
  case ExprNode::STR: return string_type(c);
  case ExprNode::TRUE:
  case ExprNode::FALSE: return sema::kTypeBool;
  case ExprNode::IDENT: return ident_type(c, node);
  case ExprNode::UNARY: return unary_type(c, node);
  case ExprNode::BINARY: return binary_type(c, node);
  case ExprNode::INDEX: return index_type(c, node);
  case ExprNode::FIELD: return field_type(c, node);
  case ExprNode::CALL: return call_type(c, node);
  case ExprNode::TUPLE:
  case ExprNode::T_GENLEN: return kNoValue;
  }
  return kNoValue;
}

// The literal kinds, whose type infer_type answers without a lookup: asked
// again, they cost less than a memo entry (and leave the entries to the
// nodes that need them).
constexpr uint64_t kind_bit(NodeKind kind) { return uint64_t{1} << static_cast<uint32_t>(kind); }
constexpr uint64_t kLiteralKinds = kind_bit(NodeKind::INT) | kind_bit(NodeKind::FLOAT) | kind_bit(NodeKind::CHAR) |
                                   kind_bit(NodeKind::NIL) | kind_bit(NodeKind::ENUMLIT) | kind_bit(NodeKind::TRUE) |
                                   kind_bit(NodeKind::FALSE);
static_assert(front::kNodeKindCount <= 64, "a kind is a bit of kLiteralKinds");

bool is_literal_kind(NodeKind kind) {
  uint32_t k = static_cast<uint32_t>(kind);
  return k < 64 && (kLiteralKinds >> k & 1) != 0;
}

// infer_type, remembered under the scope the question was asked in.
[[gnu::noinline]] uint32_t remembered_type(FnCtx* c, NodeIndex node, NodeKind kind) {
  if (front::node_class(kind) != front::NodeClass::Expr) return kNoValue;
  const sema::ScopeTables* scopes = &c->st->scopes;
  uint64_t locals = scopes->locals.length;
  uint64_t consts = scopes->local_consts.length;
  uint64_t heights = locals | consts << 32;
  uint64_t pushes = scopes->pushes;
  uint32_t t = infer_type(c, node, kind);
  TypeMemoEntry* e = &c->type_memo[node & (kTypeMemoEntries - 1)];
  // Kept under the scope the question was asked in; heights of 2^32 entries
  // or more are never kept.
  if ((locals | consts) <= UINT32_MAX) *e = TypeMemoEntry{pushes, heights, node, c->local_epoch, t, 0};
  return t;
}

}  // namespace

uint32_t expr_type_slow(FnCtx* c, NodeIndex node) {
  NodeKind kind = node_kind_at(c, node);
  // The literal kinds' answers, as infer_type gives them.
  if (is_literal_kind(kind)) return kind == NodeKind::TRUE || kind == NodeKind::FALSE ? sema::kTypeBool : kNoOwnType;
  return remembered_type(c, node, kind);
}

uint32_t binary_type_from_left(FnCtx* c, NodeIndex node, uint32_t lt) {
  TokenKind op = token_kind_at(c, node_tok(c, node));
  NodeIndex right = node_c_at(c, node);
  switch (binary_class(op)) {
  case BinaryClass::Logic: return sema::kTypeBool;
  case BinaryClass::Comparison: return comparison_result_type(c, lt);
  case BinaryClass::Range:
  case BinaryClass::None: return kNoValue;
  case BinaryClass::Arithmetic: break;
  }
  // An untyped left operand takes the right operand's type.
  if (lt == kNoOwnType) return expr_type(c, right);
  if (op == TokenKind::Minus && is_known_type(lt) && is_pointer_type(c, lt)) {
    uint32_t rt = expr_type(c, right);
    if (rt == kNoValue) return kNoValue;
    return is_known_type(rt) && is_pointer_type(c, rt) ? sema::kTypeUsz : lt;
  }
  uint32_t rt = expr_type(c, right);
  if (is_known_type(lt) && is_known_type(rt) && is_vector_type_id(c, rt) &&
      !sema::is_vector_or_mask(c->st, lt)) {
    return rt;
  }
  if (!is_known_type(lt) || !is_numeric_type(lt)) return lt;
  uint8_t one_way = op == TokenKind::Shl || op == TokenKind::Shr ? 1 : 0;
  uint32_t common = sema::common_numeric_type(lt, rt, one_way);
  return common == kNoValue ? lt : common;
}

namespace {

uint32_t type_of_const_value(FnCtx* c, uint8_t r, const consts::ConstValue& v) {
  if (r != consts::kNameConstant) return kNoValue;
  switch (static_cast<consts::ConstKind>(v.kind)) {
  case consts::kConstUntypedInt:
  case consts::kConstFloatLiteral: return kNoOwnType;
  case consts::kConstTypedInt: return v.int_kind + 2u;
  case consts::kConstBool: return sema::kTypeBool;
  case consts::kConstEnumValue: return c->st->decls.enums.type[v.enum_type];
  }
  return kNoValue;
}

// The type of the constant that value_of finds for node, its diagnostics
// taken back.
template <uint8_t (*value_of)(FnCtx*, NodeIndex, consts::ConstValue*)>
uint32_t const_type_by(FnCtx* c, NodeIndex node) {
  uint64_t rows = sema::diag_row_count(c->st);
  uint64_t text = sema::diag_text_length(c->st);
  consts::ConstValue v;
  uint8_t r = value_of(c, node, &v);
  diag_rollback(c, rows, text);
  return type_of_const_value(c, r, v);
}

// const_type_of_name of an IDENT that names no visible local.
uint32_t global_const_type(FnCtx* c, NodeIndex node) { return const_type_by<global_name_const_value>(c, node); }

}  // namespace

uint32_t const_type_of_name(FnCtx* c, NodeIndex node) { return const_type_by<name_const_value>(c, node); }

uint32_t fn_value_type(FnCtx* c, NodeIndex node) {
  sema::FnIndex fn = 0;
  if (resolve_function_name(c, node, &fn) != kCalleeFound || c->st->decls.fns.imported[fn] != 0) return kNoValue;
  TypeId t = sema::fn_type_of_decl(c->st, fn);
  if (t == sema::kNoType) {
    c->st->out_of_memory = 1;
    return kNoValue;
  }
  return t;
}

int32_t find_record_field(FnCtx* c, uint32_t record, mem::Bytes name) {
  const sema::RecTable& recs = c->st->decls.recs;
  const sema::FieldTable& fields = c->st->decls.fields;
  front::FileIndex module = recs.module[record];
  for (uint32_t i = 0; i < recs.field_count[record]; i++) {
    uint32_t f = recs.first_field[record] + i;
    if (mem::eq(sema::module_token_text(c->st, module, fields.name[f]), name)) {
      return static_cast<int32_t>(f);
    }
  }
  return -1;
}

uint32_t field_type_by_name(FnCtx* c, uint32_t record, mem::Bytes name) {
  int32_t f = find_record_field(c, record, name);
  return f < 0 ? kNoValue : c->st->decls.fields.type[static_cast<uint32_t>(f)];
}

void diag_rollback(FnCtx* c, uint64_t count, uint64_t text_length) {
  sema::diag_truncate(c->st, count, text_length);
}

bool is_vector_type_id(const FnCtx* c, uint32_t t) {
  return is_known_type(t) && sema::is_vector_type(c->st, t);
}

bool is_mask_type_id(const FnCtx* c, uint32_t t) {
  return is_known_type(t) && sema::is_mask_type(c->st, t);
}

uint32_t vector_operand_pair_type(FnCtx* c, uint32_t left_type, NodeIndex right) {
  if (left_type == kNoValue) return kNoValue;
  if (is_known_type(left_type) && sema::is_vector_or_mask(c->st, left_type)) return left_type;
  // A literal is never a vector: most right operands are answered here.
  if (is_literal_kind(node_kind_at(c, right))) return kNoValue;
  uint32_t rt = expr_type(c, right);
  return is_known_type(rt) && sema::is_vector_or_mask(c->st, rt) ? rt : kNoValue;
}

uint32_t comparison_result_type(FnCtx* c, uint32_t left_type) {
  if (is_vector_type_id(c, left_type)) return sema::mask_type_of(c->st, left_type);
  return sema::kTypeBool;
}

uint32_t not_result_type(FnCtx* c, uint32_t operand_type) {
  return is_mask_type_id(c, operand_type) ? operand_type : sema::kTypeBool;
}

}  // namespace check
