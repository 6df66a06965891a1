// The evaluator of constant expressions: one expression of a module's parse
// tree to a ConstValue, or one diagnostic saying why it is not a constant.
//
// Untyped integers are exact in 128 bits with overflow reported; typed
// integers wrap to their kind's width on the target; float literals are held
// unconverted as (token, module) until a float format is known; arithmetic on
// float constants is refused. The first failure ends an evaluation, and a
// named constant that failed earlier makes its users fail silently. Names
// resolve through sema/names.h.
#pragma once

#include <cstdint>

#include "consts/const_value.h"
#include "front/load_state.h"
#include "sema/decls.h"
// The folding checks (check_const_divisor, ...) come with the evaluator for
// the callers that use both.
#include "consts/fold.h"
#include "front/lexer.h"

namespace sema {
struct CompileState;
}

namespace consts {

// "No enum": the enum context of an expression that has none.
inline constexpr sema::EnumIndex kNoEnum = 0xffffffff;

// Evaluates the constant expression `node` of `module`. enum_context is the
// enum row that a bare `.variant` refers to, or kNoEnum. A float literal
// gives kind 4 unevaluated. Returns false after an error whose message is
// already given (or silently when a named constant failed earlier).
bool eval_const_expr(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint32_t enum_context,
                     ConstValue* out);

// Results of const_value_of_name and enum_type_of_node.
enum NameValueResult : uint8_t {
  kNameNoConst = 0,    // no constant (enum); nothing reported
  kNameConstant = 1,   // the value (enum row) is filled
  kNameReported = 2,   // a diagnostic was reported, or the constant failed earlier
};

// Whether an IDENT or FIELD node names a constant (`x`, `m.x`, `E.v`,
// `m.E.v`, local constants included): a NameValueResult.
uint8_t const_value_of_name(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, ConstValue* out);

// The integer ScalarKind 0..9 when the node is an IDENT naming an integer
// type, else 15.
uint32_t int_kind_of_type_node(const sema::CompileState* st, front::FileIndex module, front::NodeIndex node);

// Whether the node names an enum (`E`, or `m.E` through a `use` alias): a
// NameValueResult, with *enum_row its row (preset to kNoEnum).
uint8_t enum_type_of_node(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint32_t* enum_row);

// One integer operation on two payloads, typed (wrapping in int_kind) or
// untyped (exact); comparisons give a bool. False after "division by zero in
// a constant expression", a shift count outside 0 to 127 or an untyped
// overflow, reported at (module, op_token).
bool const_binary_op(sema::CompileState* st, front::FileIndex module, front::TokenIndex op_token, front::TokenKind op,
                     bool typed, uint32_t int_kind, const Int128& left, const Int128& right, ConstValue* out);

// Whether the name resolves to a function declaration (namespace 0, with the
// prelude fallback).
bool name_is_function(const sema::CompileState* st, front::FileIndex module, front::TokenIndex token);

// "expected `bool`, found " + what the value is.
void report_expected_bool(sema::CompileState* st, front::FileIndex module, front::TokenIndex token,
                          const ConstValue& value);
// "`<op>` cannot be applied to " + what the value is.
void report_op_not_applicable(sema::CompileState* st, front::FileIndex module, uint32_t position,
                              front::TokenIndex op_token, const ConstValue& value);
// "`<op>` needs operands of the same type, found <left> and <right>".
void report_const_operand_types(sema::CompileState* st, front::FileIndex module, front::TokenIndex op_token,
                                const ConstValue& left, const ConstValue& right);

}  // namespace consts
