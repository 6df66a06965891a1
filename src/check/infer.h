// Type-only inference: the type an expression would have, asked before it
// is checked, without appending IR and without reporting. The checker needs
// it to type an untyped left operand from the right one (`1 + x`), to see
// whether an operator works on vectors, and to choose how operands are
// checked.
//
// Results are a type id, kNoOwnType (-2: the expression has no type of its
// own and takes the expected one: literals, `nil`, `.x`, untyped constants
// and arithmetic made only of them) or kNoValue (-1: it cannot be told
// without checking). For an expression that check_expr accepts the answer is
// its type, -2 or -1. The only lasting effect is that pointer, slice and
// function types may be interned in the function's private type table.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace check {

// "No type of its own" (-2 as a u32).
inline constexpr uint32_t kNoOwnType = 0xfffffffe;

// True for a type id, false for kNoValue and kNoOwnType.
inline bool is_known_type(uint32_t t) { return t != kNoValue && t != kNoOwnType; }

// expr_type past the memo: infers the type and keeps the answer.
uint32_t expr_type_slow(FnCtx* c, NodeIndex node);
// The type of an expression node, kNoOwnType or kNoValue. Inline for the
// memo hit: the checker asks most nodes more than once, and a call with
// the inference's frame cost more than the test.
inline uint32_t expr_type(FnCtx* c, NodeIndex node) {
  const sema::ScopeTables* scopes = &c->st->scopes;
  const TypeMemoEntry* e = &c->type_memo[node & (kTypeMemoEntries - 1)];
  uint64_t heights = scopes->locals.length | scopes->local_consts.length << 32;
  if (e->node == node && e->epoch == c->local_epoch && e->heights == heights && e->pushes == scopes->pushes) {
    return e->type;
  }
  return expr_type_slow(c, node);
}

// The type of a BINARY node whose left operand has the type-only type `lt`
// (the rule expr_type applies; the right operand is inferred when needed).
uint32_t binary_type_from_left(FnCtx* c, NodeIndex node, uint32_t lt);

// The type of the constant an IDENT or FIELD node names, without reporting:
// kNoValue when it names none, kNoOwnType for an untyped integer or a float
// literal, else the typed integer's, `bool`'s or the enum's type.
uint32_t const_type_of_name(FnCtx* c, NodeIndex node);

// The function type of the program function an IDENT or FIELD node names;
// kNoValue when it names none or an imported one, or when interning the
// type failed (the out-of-memory flag is then set).
uint32_t fn_value_type(FnCtx* c, NodeIndex node);

// The type of the field `name` of a record row, or kNoValue.
uint32_t field_type_by_name(FnCtx* c, uint32_t record, mem::Bytes name);

// The field-table row of the field `name` of a record row, or -1.
int32_t find_record_field(FnCtx* c, uint32_t record, mem::Bytes name);

// Cuts the state's diagnostics back to `count` rows and `text_length`
// message bytes.
void diag_rollback(FnCtx* c, uint64_t count, uint64_t text_length);

// Typing rules of operators on vector and mask operands (type-only).
// The left type when it is a vector or mask; kNoValue when it is unknown;
// otherwise the right operand's type when that is a vector or mask, else
// kNoValue. The right operand is inferred only when needed.
uint32_t vector_operand_pair_type(FnCtx* c, uint32_t left_type, NodeIndex right);
// The type of a comparison: the mask of a vector left type, else `bool`.
uint32_t comparison_result_type(FnCtx* c, uint32_t left_type);
// The type of `!x`: x's type when it is a mask, else `bool`.
uint32_t not_result_type(FnCtx* c, uint32_t operand_type);

// Predicates that accept kNoValue and kNoOwnType (and answer false).
bool is_vector_type_id(const FnCtx* c, uint32_t t);
bool is_mask_type_id(const FnCtx* c, uint32_t t);

}  // namespace check
