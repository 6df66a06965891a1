// Implicit conversions and operand typing. A value converts implicitly only
// where nothing can change: an integer to a wider integer that holds all its
// values, an integer to a float that represents it exactly, a float to a
// wider float, an array to a slice of its element type. Everything else
// needs an explicit `T(x)`, and a mismatch between numeric types says so
// ("; write `T(x)`").
//
// Results: 1/0 (success / failure after a message) or a type id / kNoValue.
// Conversions apply to the context's current value. Also here: the message
// pieces and parse-tree readers the expression checkers share.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/load_state.h"

namespace check {

// Results of convert_numeric.
enum ConvertResult : int {
  kConvertNone = 0,  // no implicit conversion (nothing appended)
  // converted (IR appended for int -> float and float widening; the f16
  // ones through check/f16.h)
  kConvertDone = 1,
};

// Converts the current value from `source` to `target` when the implicit
// conversion table allows it. Reports nothing.
int convert_numeric(FnCtx* c, TypeId target, TypeId source);

// Puts the value just checked (type `found`, the current value) into the
// `expected` type: array to slice, numeric widening, or equal types. 1, or
// 0 after the mismatch message at the node's token.
int convert_to_slot(FnCtx* c, NodeIndex node, TypeId expected, TypeId found);

// check_expr with the expected type, then convert_to_slot; 1 or 0.
int check_expr_as(FnCtx* c, NodeIndex node, TypeId expected);

// 1 when equal; otherwise report_type_mismatch at the node's token and 0.
int check_same_type(FnCtx* c, NodeIndex node, TypeId expected, TypeId found);

// The node checked as a `bool`; 1 or 0.
int check_condition(FnCtx* c, NodeIndex node);

// The second half of check_condition, for a node already checked with the
// `bool` expectation and found to be of type t (kNoValue after its error).
int condition_of_type(FnCtx* c, NodeIndex node, uint32_t t);

// The node checked as a `usz` with implicit widening; 1, or 0 after
// noun + " must be a `usz`, found `T`" (and a hint for numeric T).
int check_usz_operand(FnCtx* c, NodeIndex node, mem::Bytes noun);

// The type the right operand of a binary operator is checked in, given the
// checked left operand (type `left`, the current value, which may be widened
// to the common numeric type); kNoValue after a message.
uint32_t unify_operand_types(FnCtx* c, front::TokenIndex op_token, front::TokenKind op, TypeId left, NodeIndex right);

// The checked right operand (type `right`, the current value) converted to
// `wanted`; kNoValue after "`op` needs operands of the same type, ...".
uint32_t report_operand_types(FnCtx* c, front::TokenIndex op_token, front::TokenKind op, TypeId wanted, TypeId right);

// "expected `A`, found `B`" (+ "; write `A(x)`" between numeric types) at
// the token; 0.
int report_type_mismatch(FnCtx* c, front::TokenIndex token, TypeId expected, TypeId found);

// "`op` on a pointer needs a `usz`" (+ " or a pointer of the same type"
// with minus) + ", found `T`" (+ "; write `usz(x)`" for numeric T) at the
// operator; 0.
int report_pointer_operand(FnCtx* c, front::TokenIndex op_token, TypeId found, bool minus);

// Appends "`T(x)`".
void msg_type_call(FnCtx* c, TypeId t);
// Appends "; write `usz(x)`" when the found type is numeric.
void msg_write_conversion(FnCtx* c, TypeId found);
// "a pointer cannot be the right operand of `+`; write `p + n`"
mem::Bytes msg_pointer_right_operand();
// Appends "`wr`", "`out`" or "no access mode".
void access_mode_name(FnCtx* c, uint32_t mode);
// Appends the source text of a name, member access or call ("this" for any
// other expression).
void format_signature(FnCtx* c, NodeIndex node);

// Parse-tree readers of the current module.
// An IDENT's name as a short key (names of 1 to 8 bytes), else 0.
uint64_t ident_key(const FnCtx* c, NodeIndex node);
// The count of the node's list (named by its third operand).
uint32_t node_child_count(const FnCtx* c, NodeIndex node);
// Item i of that list without its access-mode bits, and those bits.
NodeIndex node_child(const FnCtx* c, NodeIndex node, uint32_t i);
uint32_t node_child_mode(const FnCtx* c, NodeIndex node, uint32_t i);
// A BINARY node of `..` or `..=`.
bool is_range_expr(const FnCtx* c, NodeIndex node);
// The token of the expression's first primary (following the first child
// of BINARY, CALL, INDEX and FIELD nodes).
front::TokenIndex expr_start_token(const FnCtx* c, NodeIndex node);
// The module imported under the `use` alias named by the token, or -1.
int32_t find_module_alias(FnCtx* c, front::TokenIndex token);

}  // namespace check
