// Constant folding and the checks on constant operands.
//
// Function bodies are lowered one operator at a time, yet a few errors are
// caught at compile time when operands are constants: a division or
// remainder by a constant zero, `math.fmod`/`math.wrap` by a constant zero,
// float arithmetic on constants whose result is infinite, a float conversion
// of a constant that overflows its format, and `from_bits64`/`from_bits32` of
// the standard `float` module applied to the bits of an infinity or a NaN.
// Folding turns a constant subexpression into a number of a FoldKind
// (integers as typed values, floats in software IEEE arithmetic). It only
// drives diagnostics: its results never replace emitted code.
//
// Folds report nothing that survives: the checks save the diagnostics marks
// before folding and restore them after (restore_message_marks), then add
// only their own message.
#pragma once

#include <cstdint>

#include "consts/const_ops.h"
#include "consts/const_value.h"
#include "front/lexer.h"
#include "front/load_state.h"
#include "sema/types.h"

namespace sema {
struct CompileState;
}

namespace consts {

// The numeric kind of a folded value: 0..9 the integer ScalarKinds, 16..18
// f16, f32, f64 (the FloatFormat is the kind minus 16), 255 unknown or not
// numeric.
using FoldKind = uint8_t;
inline constexpr FoldKind kFoldF16 = 16;
inline constexpr FoldKind kFoldF32 = 17;
inline constexpr FoldKind kFoldF64 = 18;
inline constexpr FoldKind kFoldUnknown = 255;

inline bool is_float_fold_kind(uint32_t kind) { return kind >= 16 && kind < 255; }
inline bool is_int_fold_kind(uint32_t kind) { return kind < 16; }

// A folded value: `value` for integer kinds (reduced to the kind's target
// width and extended), `bits` for float kinds (the IEEE pattern).
struct FoldedConst {
  uint32_t kind;  // FoldKind; 255 after clearing
  Int128 value;
  uint64_t bits;
};
static_assert(sizeof(FoldedConst) == 32);

void folded_const_clear(FoldedConst* f);

// ---- Kinds of types and expressions ----

// Integer type ids 2..11 give 0..9, float ids 12..14 give 16..18, every other
// id 255.
uint8_t numeric_kind_of_type(sema::TypeId type);

// The FoldKind a constant subexpression carries by itself (a typed constant's
// kind, a conversion's target, a `from_bits` call's format), or 255. Reports
// nothing.
uint8_t const_type_of(sema::CompileState* st, front::FileIndex module, front::NodeIndex node);

uint8_t conversion_fold_kind(sema::CompileState* st, front::FileIndex module, uint32_t call);
uint8_t from_bits_kind(sema::CompileState* st, front::FileIndex module, uint32_t callee);
// 1 `math.fmod`, 2 `math.wrap`, 3 `math.fma` of the builtin module, else 0.
uint8_t math_call_kind(sema::CompileState* st, front::FileIndex module, uint32_t callee);
uint8_t math2_fold_kind(sema::CompileState* st, front::FileIndex module, uint32_t call);
uint8_t fma_fold_kind(sema::CompileState* st, front::FileIndex module, uint32_t call);

// ---- Folding: 1 when folded, 0 otherwise ----

// Folds an expression in `kind`; kind 255 lets a typed constant fold in its
// own kind.
int fold_const_expr(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind,
                    FoldedConst* out);
int fold_const_value(sema::CompileState* st, const ConstValue& value, uint8_t kind,
                     FoldedConst* out);
// An exact integer into an integer kind (range-checked) or a float kind
// (rounded; an infinite result fails).
int fold_int_to_kind(sema::CompileState* st, const Int128& v, uint8_t kind, FoldedConst* out);
// A condition into a bool.
int fold_compare(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, bool* out);
int fold_call(sema::CompileState* st, front::FileIndex module, uint32_t call, uint8_t kind, FoldedConst* out);
int fold_float_arg(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind,
                   FoldedConst* out);
int fold_math2_call(sema::CompileState* st, front::FileIndex module, uint32_t call, bool is_wrap, uint8_t kind,
                    FoldedConst* out);
int fold_fma(sema::CompileState* st, front::FileIndex module, uint32_t call, uint8_t kind, FoldedConst* out);
int fold_fma_call(sema::CompileState* st, front::FileIndex module, uint32_t call, uint8_t kind, FoldedConst* out);

// Whether the expression folds to zero (+0 or -0 for floats) in `kind`, or
// in its own float kind when it has one and `kind` is a float kind.
bool is_const_zero(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind);
// For kind 255: zero both as f32 and as f64; otherwise is_const_zero.
bool is_const_zero_any(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind);

// ---- Checks: true when they reported (the caller rejects the expression) ----

// For `/ % /= %=` whose right operand folds to zero: "division by a constant
// zero" or "remainder by a constant zero" at report_token.
bool check_const_divisor(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                         uint8_t op_token_kind, front::NodeIndex divisor_node, uint8_t folding_kind);

// The divisor check; otherwise, for a float kind and `+ - * /` on two
// operands that fold, "the result of this constant operation is infinite"
// when the result is not finite.
bool check_const_binary(sema::CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                        uint8_t op_token_kind, front::NodeIndex left_node, front::NodeIndex right_node,
                        uint8_t folding_kind);

// `math.fmod(a, b)` / `math.wrap(a, b)` whose b folds to zero in the kind of
// `type`: "the divisor of `math.fmod` is a constant zero" (or `math.wrap`)
// at b.
bool check_math_divisor(sema::CompileState* st, front::FileIndex module, uint32_t call, bool is_wrap,
                        sema::TypeId type);

// A float conversion `T(x)` whose argument has another float kind of its
// own and overflows T: "this constant does not fit in `T`" at the call; a
// `from_bits64`/`from_bits32` call of the standard float module on the bits
// of an infinity or a NaN: "these bits make an infinity or a NaN, which a
// program cannot contain" at the argument.
bool check_const_float_call(sema::CompileState* st, front::FileIndex module, uint32_t call);

// `math.fma` of three arguments that fold in the kind of `type` (f32 or
// f64) with an infinite or NaN result: "the result of this constant
// operation is infinite" at the call.
bool check_const_fma(sema::CompileState* st, front::FileIndex module, uint32_t call, sema::TypeId type);

// Cuts the diagnostics back to `count` rows and the message text to
// `text_length` bytes (values taken before a trial).
void restore_message_marks(sema::CompileState* st, uint64_t count, uint64_t text_length);

// The message of check_const_divisor for the operator, at the token.
void report_const_zero_divisor(sema::CompileState* st, front::FileIndex module, front::TokenIndex token,
                               front::TokenKind op);

// ---- Predicates and call readers (compare_holds is in consts/const_ops.h) ----

// `+ - * / % & | ^ << >>`
bool is_int_binary_op(front::TokenKind op);
// `== != < > <= >= && ||`
bool is_compare_or_logic_op(front::TokenKind op);
// `/ % /= %=`
bool is_div_or_rem_op(front::TokenKind op);
// IDENT INT FLOAT CHAR TRUE FALSE FIELD
bool is_const_leaf(sema::CompileState* st, front::FileIndex module, front::NodeIndex node);
// The soft-float operation of `+` (0), `-` (1), `*` (2); 3 (divide) otherwise.
uint32_t soft_op_of_token(front::TokenKind op);
// Exactly "from_bits64" or "from_bits32".
bool is_from_bits_name(mem::Bytes text);

// Argument node i of a CALL, without its access-mode bits.
uint32_t call_arg(const sema::CompileState* st, front::FileIndex module, uint32_t call, uint32_t i);
bool call_has_two_args(const sema::CompileState* st, front::FileIndex module, uint32_t call);
bool call_has_three_args(const sema::CompileState* st, front::FileIndex module, uint32_t call);

}  // namespace consts
