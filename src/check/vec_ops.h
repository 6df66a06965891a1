// The operators on vector and mask values: which operators apply to which
// vector and mask types, the mask a comparison yields, scalar operands
// splatted to the vector type, and compound and whole-vector assignment.
// Each operator becomes one VecOp through lower_vector_op.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/place.h"
#include "check/vec.h"
#include "front/lexer.h"

namespace check {

// A binary operator whose operand type t is a vector or mask type: the
// result type (t, or its mask type for a comparison), kNoValue after a
// message.
uint32_t lower_vector_binary(FnCtx* c, NodeIndex node, front::TokenKind op, TypeId t);
// `-`, `~` or `!` on a vector or mask: t, or kNoValue.
uint32_t lower_vector_unary(FnCtx* c, NodeIndex node, front::TokenKind op, TypeId t);
// The mask of a comparison of two vectors of type t into r.
void lower_vector_compare(FnCtx* c, front::TokenKind op, TypeId t, VecRef a, VecRef b, IrVarIndex r);
// The arithmetic of `target op= right` (the right side is the current
// value) into a fresh temporary, which becomes the current value; 1, or 0
// after "`op` cannot be applied to `T`" at the token.
int lower_vector_compound(FnCtx* c, front::TokenIndex token, front::TokenKind op, TypeId t, VecRef target);
// The type the right side of a compound assignment is checked against.
TypeId compound_operand_type(FnCtx* c, TypeId t, front::TokenKind compound);
// The constant checks of a float vector's compound right side; true when
// one reported.
bool check_vector_compound_constants(FnCtx* c, front::TokenIndex token, front::TokenKind op, NodeIndex right, TypeId t);
// The binary operator of a compound assignment operator (itself for any
// other token).
front::TokenKind compound_binary_op(front::TokenKind op);
// VecOp of an operator token; 63 for none.
uint8_t vector_operator_op(front::TokenKind op);
uint8_t vector_binary_op(FnCtx* c, front::TokenKind op, TypeId t);
bool vector_operator_applies(FnCtx* c, front::TokenKind op, TypeId t);

// Whether an operand may be splatted to a vector type.
bool is_scalar_operand(FnCtx* c, NodeIndex node);
// The scalar operand splatted into a fresh temporary of type t.
int splat_operand_ref(FnCtx* c, NodeIndex node, TypeId t, VecRef* out);
// One operand of an arithmetic vector operator.
int check_arith_vector_operand(FnCtx* c, NodeIndex node, TypeId t, bool copy, front::TokenKind op, VecRef* out);
// The right side of an assignment to type t (target a vector: a scalar is
// splatted for `+= -= *= /=`); the value is the current value. 1 or 0.
int check_assigned_value(FnCtx* c, NodeIndex node, TypeId t, bool target_is_vector, front::TokenKind op);

// `place = w` and `place op= w` where the place (its address the current
// value) holds a whole vector or mask: 1, or 0 after a message.
int check_vector_assignment(FnCtx* c, NodeIndex assign, const Place* place);

}  // namespace check
