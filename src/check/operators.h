// Operators: unary `-` and `~`, and every binary operator of scalar
// operands, checked, typed and lowered in the walk of check_expr: `&&` and
// `||` with their short-circuit branch, comparisons with signed or unsigned
// conditions, integer and float arithmetic, pointer arithmetic, and the
// typing of the two operands of a binary operator. Results are the value's
// type or kNoValue after one message at the operator; the value is the
// context's current value.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/load_state.h"
#include "sema/types.h"

namespace check {

// What a BINARY node's operator token does.
enum class BinaryClass : uint8_t {
  Logic,       // && ||
  Comparison,  // == != < <= > >=
  Arithmetic,  // + - * / % & | ^ << >>
  Range,       // .. ..=
  None,        // no binary operator
};
BinaryClass binary_class(front::TokenKind op);

// What a UNARY node's operator token does.
enum class UnaryClass : uint8_t {
  Negate,      // -
  Complement,  // ~
  Not,         // !
  Address,     // &
  Deref,       // *
  None,        // no prefix operator
};
UnaryClass unary_class(front::TokenKind op);

// `-x` and `~x`.
uint32_t check_unary(FnCtx* c, NodeIndex node, uint32_t expected);

// `-K` / `-m.K` for a name of an untyped integer constant: the negated
// constant emitted against the expected type (or kNoValue after a message);
// kNoOwnType when the operand names no such constant (nothing emitted or
// reported).
uint32_t fold_negation(FnCtx* c, NodeIndex node, NodeIndex operand, uint32_t expected);

uint32_t check_binary(FnCtx* c, NodeIndex node, uint32_t expected);

// Decides the type both operands are checked in, checks the left and then
// the right one, and leaves the left value as the current value and the
// right one as the current high word; the common type or kNoValue. Pointer
// `+` and `-` are done whole here (*done set; the result is then the
// operator's type).
uint32_t check_binary_operands(FnCtx* c, front::TokenIndex op_token, front::TokenKind op, NodeIndex left,
                               NodeIndex right, uint32_t expected, bool* done);

// Pointer plus or minus an offset, pointer minus pointer; the pointer (of
// type `pointer`) is the current value.
uint32_t check_pointer_arith(FnCtx* c, front::TokenIndex op_token, front::TokenKind op, TypeId pointer,
                             NodeIndex right);

// Whether the binary operator is defined on the type.
bool operator_applies(const FnCtx* c, front::TokenKind op, sema::TypeId type);

// Appends "`op` cannot be applied to `T`" to the message being built.
void msg_operator_type(FnCtx* c, front::TokenIndex op_token, TypeId type);

// "`op` cannot be applied to `T`" at the operator; 0.
int report_operator_type(FnCtx* c, front::TokenIndex op_token, TypeId type);

// `fop arith` / `fop cmp` of the current value and high word in the float
// type's format (f32 or f64).
void emit_float_binary(FnCtx* c, front::TokenKind op, TypeId type);
void emit_float_compare(FnCtx* c, front::TokenKind op, TypeId type);

}  // namespace check
