/*
 * Folds constant expressions of the parse tree into a value of one numeric kind, and uses such
 * trial folds to report constant zero divisors, infinite results and bad float bits. const_type_of
 * finds the kind an expression brings along, and fold_const_expr then folds it in that kind or in
 * the one the caller asks for, recursing through unary, binary and call nodes while leaves go to
 * the evaluator. A failed fold returns 0 and says only "not folded", but the evaluator underneath
 * may have reported something. The check functions therefore save the diagnostic marks, fold,
 * restore the marks and only then report their own message.
 */
#include "consts/fold.h"

#include "consts/const_ops.h"
#include "exact/decimal.h"
#include "consts/eval.h"
#include "exact/fma.h"
#include "exact/softfloat.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace consts {

using sema::CompileState;
using front::NodeKind;
using front::TokenKind;

namespace {

NodeKind kind_of(const CompileState* st, front::FileIndex module, front::NodeIndex node) {
  return front::node_kind(sema::module_tree(st, module), node);
}

// Reads the kind of the node's own token, so it is meaningful for unary and binary nodes, whose
// token is the operator.
TokenKind op_of(const CompileState* st, front::FileIndex module, front::NodeIndex node) {
  return front::file_at(st, module)->tokens.kinds[sema::node_token(st, module, node)];
}

uint32_t arg_count(const CompileState* st, front::FileIndex module, uint32_t call) {
  const front::ParseTree* t = sema::module_tree(st, module);
  return front::list_count(t, front::node_c(t, call));
}

// The format of a float FoldKind.
FloatFormat format_of(uint32_t kind) { return static_cast<FloatFormat>(kind - 16); }

// The diagnostics marks of a trial: everything reported after they were
// taken is dropped again by restore().
struct Marks {
  uint64_t count;
  uint64_t text_length;
};

// Trials may nest, as when const_type_of runs inside a check: the inner pair truncates back to a
// point at or after the outer marks, so the outer restore still works.
Marks save_marks(const CompileState* st) {
  return Marks{sema::diag_row_count(st), sema::diag_text_length(st)};
}

void restore(CompileState* st, Marks m) { restore_message_marks(st, m.count, m.text_length); }

void set_int(uint32_t kind, const Int128& v, FoldedConst* out) {
  folded_const_clear(out);
  out->kind = kind;
  out->value = v;
}

void set_float(uint32_t kind, uint64_t bits, FoldedConst* out) {
  folded_const_clear(out);
  out->kind = kind;
  out->bits = bits;
}

// `a.member` where `a` is a plain identifier: the identifier's token, or 0
// when the callee has another shape.
uint32_t field_object_ident(const CompileState* st, front::FileIndex module, uint32_t callee) {
  // The result 0 doubles as "no such identifier", and callers must test for it before using it as
  // a token.
  const front::ParseTree* t = sema::module_tree(st, module);
  if (front::node_kind(t, callee) != NodeKind::FIELD) return 0;
  uint32_t object = front::node_b(t, callee);
  if (front::node_kind(t, object) != NodeKind::IDENT) return 0;
  return front::node_a(t, object);
}

// A unary operator applied to an already folded operand, in its kind.
int fold_unary_value(CompileState* st, TokenKind op, const FoldedConst& v, FoldedConst* out) {
  // Floats accept negation only. On the integer path every operator other than minus is taken as
  // `~`, so callers must pass just these two.
  if (is_float_fold_kind(v.kind)) {
    if (op != TokenKind::Minus) return 0;
    set_float(v.kind, sf_negate(v.bits, format_of(v.kind)), out);
    return 1;
  }
  uint64_t bits = op == TokenKind::Minus ? 0 - v.value.lo : ~v.value.lo;
  Int128 r;
  // The 64-bit result is cut back to the kind's width and extended again, so negation wraps. For
  // -128 in i8, 0 - lo gives 128, whose low eight bits read as i8 are -128 again.
  int_extend_to_kind(st, v.kind, bits, &r);
  set_int(v.kind, r, out);
  return 1;
}

int fold_unary(CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind, FoldedConst* out) {
  TokenKind op = op_of(st, module, node);
  uint32_t operand = front::node_b(sema::module_tree(st, module), node);
  if (op == TokenKind::Bang) {
    bool b = false;
    // fold_compare gets the `!` node itself, not its operand, and does the inversion. The truth
    // value then becomes 0 or 1 in the requested kind, which fails when that kind is unknown.
    if (!fold_compare(st, module, node, &b)) return 0;
    return fold_int_to_kind(st, Int128{b ? 1u : 0u, 0}, kind, out);
  }
  if (op != TokenKind::Minus && op != TokenKind::Tilde) return 0;
  if (is_const_leaf(st, module, operand)) {
    ConstValue v;
    // The operand is evaluated alone first, only to learn whether it is an untyped integer, the
    // one case where `~` depends on the requested kind.
    if (!eval_const_expr(st, module, operand, kNoEnum, &v)) return 0;
    if (op == TokenKind::Tilde && v.kind == kConstUntypedInt) {
      // `~0` in u8 is 255: the integer takes the kind first, then is
      // complemented within it.
      FoldedConst in_kind;
      if (!fold_int_to_kind(st, const_value_payload(v), kind, &in_kind)) return 0;
      // A float kind would have turned the integer into a float, which has no complement.
      if (!is_int_fold_kind(in_kind.kind)) return 0;
      return fold_unary_value(st, op, in_kind, out);
    }
    // Everything else as the evaluator sees it: `-1.5` folds through the
    // negation flag, `-5` stays exact (and fails in u8).
    if (!eval_const_expr(st, module, node, kNoEnum, &v)) return 0;
    return fold_const_value(st, v, kind, out);
  }
  FoldedConst v;
  // An operand that is itself an operation or a call is folded in the kind first, and the operator
  // is applied to that result within the kind's width.
  if (!fold_const_expr(st, module, operand, kind, &v)) return 0;
  return fold_unary_value(st, op, v, out);
}

// Picks one kind for the whole operation, folds both sides in it and then applies the operator.
// Comparisons and logic are handed to fold_compare instead, because their operands' kind is
// unrelated to the kind of the 0 or 1 they give.
int fold_binary(CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind, FoldedConst* out) {
  const front::ParseTree* t = sema::module_tree(st, module);
  front::TokenIndex op_token = front::node_a(t, node);
  TokenKind op = op_of(st, module, node);
  uint32_t left = front::node_b(t, node);
  uint32_t right = front::node_c(t, node);
  if (is_compare_or_logic_op(op)) {
    bool b = false;
    if (!fold_compare(st, module, node, &b)) return 0;
    return fold_int_to_kind(st, Int128{b ? 1u : 0u, 0}, kind, out);
  }
  if (!is_int_binary_op(op)) return 0;
  // The operation's kind: a typed operand's own kind, else the one asked for.
  uint8_t a = const_type_of(st, module, left);
  if (a == kFoldUnknown) a = const_type_of(st, module, right);
  if (a == kFoldUnknown) a = kind;
  // Two untyped operands with no kind asked for cannot be folded here, as there is no width or
  // format to work in. A typed operand is not converted to suit the caller: a u8 sum asked for as
  // i32 is refused.
  if (a == kFoldUnknown || (kind != kFoldUnknown && kind != a)) return 0;
  FoldedConst l, r;
  // The right side must fold in the left side's kind too, so an i32 constant plus a u8 constant
  // fails here, since typed constants keep their kind. This covers shift counts as well.
  if (!fold_const_expr(st, module, left, a, &l) || !fold_const_expr(st, module, right, a, &r)) {
    return 0;
  }
  if (is_int_fold_kind(a)) {
    ConstValue v;
    // This call can report, for example on a division by zero, which is one reason the checks wrap
    // their folds in saved marks.
    if (!const_binary_op(st, module, op_token, op, true, a, l.value, r.value, &v)) return 0;
    set_int(a, const_value_payload(v), out);
    return 1;
  }
  // is_int_binary_op also admits `%`, the bit operators and the shifts, which have no float
  // folding. The filter must come before soft_op_of_token, which maps every operator it does not
  // test for to division.
  if (op != TokenKind::Plus && op != TokenKind::Minus && op != TokenKind::Star &&
      op != TokenKind::Slash) {
    return 0;
  }
  uint64_t bits = 0;
  if (sf_arith_core(soft_op_of_token(op), format_of(a), l.bits, r.bits, &bits) != SF_OK) return 0;
  set_float(a, bits, out);
  return 1;
}

// A conversion T(x) whose target kind b is known.
int fold_conversion(CompileState* st, front::FileIndex module, uint32_t x, uint8_t b, uint8_t kind, FoldedConst* out) {
  if (kind != kFoldUnknown && kind != b) return 0;
  uint8_t e = const_type_of(st, module, x);
  // An argument without a kind of its own is folded straight into the target, so its value must
  // fit: u8(300) does not fold because 300 is above 255.
  if (e == kFoldUnknown) return fold_const_expr(st, module, x, b, out);
  FoldedConst v;
  if (!fold_const_expr(st, module, x, e, &v)) return 0;
  if (is_int_fold_kind(e)) {
    if (is_int_fold_kind(b)) {
      // Integer to integer wraps, as the conversion does at run time.
      Int128 r;
      // Only the low bits count here: an i32 constant 300 is 0x12C, and converting it to u8 keeps
      // 0x2C, which is 44.
      int_extend_to_kind(st, b, v.value.lo, &r);
      set_int(b, r, out);
      return 1;
    }
    return fold_int_to_kind(st, v.value, b, out);
  }
  // A float to an integer is not folded.
  if (is_int_fold_kind(b)) return 0;
  if (e == b) {
    *out = v;
    return 1;
  }
  uint64_t bits = 0;
  if (sf_convert_rounded(v.bits, format_of(e), format_of(b), &bits) != SF_OK) return 0;
  set_float(b, bits, out);
  return 1;
}

// from_bits64(x) / from_bits32(x) with its float kind c known.
int fold_from_bits(CompileState* st, front::FileIndex module, uint32_t x, uint8_t c, uint8_t kind, FoldedConst* out) {
  if (kind != kFoldUnknown && kind != c) return 0;
  FoldedConst v;
  // Integer fold kinds are the ScalarKind numbers, so a scalar constant can be used directly as
  // the kind. The argument is read as an unsigned integer of the float's width, and its value is
  // the bit pattern.
  uint8_t as = c == kFoldF32 ? sema::kScalarU32 : sema::kScalarU64;
  if (!fold_const_expr(st, module, x, as, &v)) return 0;
  // Folded floats made from bits are kept finite. The caller cannot tell this refusal from an
  // argument that is not constant, so check_const_float_call repeats the test itself.
  if (sf_is_inf_or_nan(v.value.lo, format_of(c))) return 0;
  set_float(c, v.value.lo, out);
  return 1;
}

}  // namespace

void folded_const_clear(FoldedConst* f) {
  f->kind = kFoldUnknown;
  f->value = Int128{0, 0};
  f->bits = 0;
}

uint8_t numeric_kind_of_type(sema::TypeId type) {
  // Integer types shift down by 2 to the kinds 0 to 9, and float types move to the range starting
  // at 16, which format_of subtracts again. Both mappings rely on the TypeId order and must change
  // together with it.
  if (type >= sema::kTypeI8 && type <= sema::kTypeUsz) return static_cast<uint8_t>(type - 2);
  if (type >= sema::kTypeF16 && type <= sema::kTypeF64) return static_cast<uint8_t>(type - 12 + 16);
  return kFoldUnknown;
}

// Finds the kind an expression fixes by itself, without folding it: a known kind does not promise
// that the fold succeeds. kFoldUnknown means the context has to supply one.
uint8_t const_type_of(CompileState* st, front::FileIndex module, front::NodeIndex node) {
  const front::ParseTree* t = sema::module_tree(st, module);
  NodeKind nk = front::node_kind(t, node);
  if (nk == NodeKind::IDENT || nk == NodeKind::FIELD) {
    Marks m = save_marks(st);
    ConstValue v;
    uint8_t r = const_value_of_name(st, module, node, &v);
    // Looking up a name can report an error, but this is only a question about its kind, so
    // whatever was reported is dropped. The code that really evaluates the name reports it again
    // if needed.
    restore(st, m);
    // Only typed integer constants bring a kind. A constant named for a float literal is still
    // unconverted text, so it adapts to its context just as the literal does.
    if (r == kNameConstant && v.kind == kConstTypedInt) return v.int_kind;
    return kFoldUnknown;
  }
  if (nk == NodeKind::CALL) {
    uint32_t callee = front::node_b(t, node);
    // The order matches fold_call: the `math` builtins first, then the bit functions, then
    // conversions, so both functions see the same call in the same way.
    uint8_t math = math_call_kind(st, module, callee);
    if (math == 3) return fma_fold_kind(st, module, node);
    if (math == 1 || math == 2) return math2_fold_kind(st, module, node);
    uint8_t bits_kind = from_bits_kind(st, module, callee);
    if (bits_kind != kFoldUnknown) return bits_kind;
    return conversion_fold_kind(st, module, node);
  }
  if (nk == NodeKind::UNARY) {
    // The result of `!` is a truth value, so the operand's numeric kind must not leak out of it.
    // The same holds for comparisons and logic below.
    if (op_of(st, module, node) == TokenKind::Bang) return kFoldUnknown;
    return const_type_of(st, module, front::node_b(t, node));
  }
  if (nk == NodeKind::BINARY) {
    if (is_compare_or_logic_op(op_of(st, module, node))) return kFoldUnknown;
    // The first typed side decides. In `1 + x` with x a u8 constant, the literal gives no kind and
    // the answer comes from x.
    uint8_t k = const_type_of(st, module, front::node_b(t, node));
    if (k != kFoldUnknown) return k;
    return const_type_of(st, module, front::node_c(t, node));
  }
  // Literals and everything else carry no kind of their own.
  return kFoldUnknown;
}

uint8_t conversion_fold_kind(CompileState* st, front::FileIndex module, uint32_t call) {
  uint32_t callee = front::node_b(sema::module_tree(st, module), call);
  if (kind_of(st, module, callee) != NodeKind::IDENT) return kFoldUnknown;
  mem::Bytes name = sema::module_token_text(st, module, sema::node_token(st, module, callee));
  uint32_t code = sema::primitive_code(mem::short_key(name));
  // Codes below 10 are the integer types and equal their ScalarKind. The argument count is not
  // looked at here; fold_call and check_const_float_call require exactly one.
  if (code < 10) return static_cast<uint8_t>(code);
  if (code == sema::kPrimF32) return kFoldF32;
  if (code == sema::kPrimF64) return kFoldF64;
  // f16 conversions fold only where the type exists: the two x86-64 targets.
  if (code == sema::kPrimF16 && config::target_info(st->target).x86_64) {
    return kFoldF16;
  }
  return kFoldUnknown;
}

uint8_t from_bits_kind(CompileState* st, front::FileIndex module, uint32_t callee) {
  uint32_t object = field_object_ident(st, module, callee);
  if (object == 0) return kFoldUnknown;
  // The member name is the token right after the FIELD node's own token.
  mem::Bytes member = sema::module_token_text(st, module, sema::node_token(st, module, callee) + 1);
  if (!is_from_bits_name(member)) return kFoldUnknown;
  front::FileIndex file = sema::find_use_alias(st, module, sema::module_token_text(st, module, object));
  // The name alone is not enough: the alias must lead to the standard float module, so a function
  // of the same name in another module is not folded as this one.
  if (file == front::kNoFile || !mem::eq(front::file_at(st, file)->path, mem::lit("std/float.zr"))) {
    return kFoldUnknown;
  }
  return mem::eq(member, mem::lit("from_bits64")) ? kFoldF64 : kFoldF32;
}

// Classifies a callee: 0 is no foldable builtin, 1 is `math.fmod`, 2 is `math.wrap` and 3 is
// `math.fma`. Callers compare against these numbers directly.
uint8_t math_call_kind(CompileState* st, front::FileIndex module, uint32_t callee) {
  uint32_t object = field_object_ident(st, module, callee);
  if (object == 0 || !mem::eq(sema::module_token_text(st, module, object), mem::lit("math"))) return 0;
  // A module imported as `math` hides the builtin.
  if (sema::find_use_alias(st, module, mem::lit("math")) != front::kNoFile) return 0;
  mem::Bytes member = sema::module_token_text(st, module, sema::node_token(st, module, callee) + 1);
  if (mem::eq(member, mem::lit("fmod"))) return 1;
  if (mem::eq(member, mem::lit("wrap"))) return 2;
  if (mem::eq(member, mem::lit("fma"))) return 3;
  return 0;
}

uint8_t math2_fold_kind(CompileState* st, front::FileIndex module, uint32_t call) {
  if (!call_has_two_args(st, module, call)) return kFoldUnknown;
  uint8_t c = const_type_of(st, module, call_arg(st, module, call, 0));
  uint8_t d = const_type_of(st, module, call_arg(st, module, call, 1));
  // f64 wins over the other kinds, whichever side it is on; otherwise the first known kind is
  // taken. The result can be an integer kind, which fold_math2_call then rejects.
  if (c == kFoldF64 || d == kFoldF64) return kFoldF64;
  return c != kFoldUnknown ? c : d;
}

uint8_t fma_fold_kind(CompileState* st, front::FileIndex module, uint32_t call) {
  if (!call_has_three_args(st, module, call)) return kFoldUnknown;
  uint8_t first = kFoldUnknown;
  // The loop visits all three arguments even after finding a kind, because a later f64 overrides
  // it: kinds f32, unknown, f64 give f64.
  bool any_f64 = false;
  for (uint32_t i = 0; i < 3; i++) {
    uint8_t k = const_type_of(st, module, call_arg(st, module, call, i));
    if (k == kFoldF64) any_f64 = true;
    if (first == kFoldUnknown) first = k;
  }
  return any_f64 ? kFoldF64 : first;
}

// Gives an exact integer a kind without wrapping or clamping: a value outside an integer kind's
// range is a failure. Float kinds take integers whose magnitude fits in 64 bits.
int fold_int_to_kind(CompileState* st, const Int128& v, uint8_t kind, FoldedConst* out) {
  folded_const_clear(out);
  if (kind == kFoldUnknown) return 0;
  if (is_int_fold_kind(kind)) {
    Int128 min, max;
    // The limits are asked for per target because the width of a pointer-sized kind depends on it.
    int_kind_limits_target(st, kind, &min, &max);
    if (i128_cmp(v, min) < 0 || i128_cmp(v, max) > 0) return 0;
    set_int(kind, v, out);
    return 1;
  }
  bool negative = v.hi < 0;
  Int128 magnitude;
  // The conversion works on an unsigned magnitude and puts the sign back afterwards: -5 becomes 5,
  // is converted and then negated. Integer zero does not count as negative, so it gives +0.0.
  if (!i128_neg_checked(v, &magnitude)) return 0;
  if (!negative) magnitude = v;
  if (magnitude.hi != 0) return 0;
  uint64_t bits = 0;
  if (sf_from_u64(magnitude.lo, format_of(kind), &bits) != SF_OK) return 0;
  if (negative) bits = sf_negate(bits, format_of(kind));
  set_float(kind, bits, out);
  return 1;
}

// Turns a result of the evaluator into the requested kind. Only a typed integer can be folded with
// kFoldUnknown, since it is the only one that carries a kind.
int fold_const_value(CompileState* st, const ConstValue& value, uint8_t kind, FoldedConst* out) {
  folded_const_clear(out);
  switch (static_cast<ConstKind>(value.kind)) {
  case kConstUntypedInt: return fold_int_to_kind(st, const_value_payload(value), kind, out);
  case kConstTypedInt:
    // A typed constant keeps its own kind and value; it never converts.
    if (kind != kFoldUnknown && kind != value.int_kind) return 0;
    set_int(value.int_kind, const_value_payload(value), out);
    return 1;
  case kConstBool:
  // Truth values and enum values count as plain integers here, with the low word as an unsigned
  // payload.
  case kConstEnumValue: return fold_int_to_kind(st, Int128{value.lo, 0}, kind, out);
  case kConstFloatLiteral: {
    if (!is_float_fold_kind(kind)) return 0;
    // A float literal is stored as its place in the source, with the module in hi and the token in
    // lo. Its text is parsed now, directly in the final format, so 0.1 wanted as f32 is rounded
    // once and not by way of f64.
    mem::Bytes text = sema::module_token_text(st, static_cast<uint32_t>(value.hi), static_cast<uint32_t>(value.lo));
    uint64_t bits = 0;
    if (sf_parse_decimal(text.ptr, text.len, format_of(kind), &bits) != SF_OK) return 0;
    // For a float literal int_kind is not a kind but the negation flag.
    if (value.int_kind) bits = sf_negate(bits, format_of(kind));
    set_float(kind, bits, out);
    return 1;
  }
  }
  return 0;
}

// The entry point of the recursion. On failure *out stays cleared with kind kFoldUnknown, and
// diagnostics may have been added, so a caller that is only trying must save and restore the
// marks.
int fold_const_expr(CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind, FoldedConst* out) {
  folded_const_clear(out);
  if (is_const_leaf(st, module, node)) {
    ConstValue v;
    if (!eval_const_expr(st, module, node, kNoEnum, &v)) return 0;
    return fold_const_value(st, v, kind, out);
  }
  NodeKind nk = kind_of(st, module, node);
  if (nk == NodeKind::UNARY) return fold_unary(st, module, node, kind, out);
  if (nk == NodeKind::BINARY) return fold_binary(st, module, node, kind, out);
  if (nk == NodeKind::CALL) return fold_call(st, module, node, kind, out);
  return 0;
}

// Folds an expression to a truth value. The return value says whether the truth is known and *out
// holds it, so a result of 1 with *out false is a successful "false".
int fold_compare(CompileState* st, front::FileIndex module, front::NodeIndex node, bool* out) {
  *out = false;
  const front::ParseTree* t = sema::module_tree(st, module);
  NodeKind nk = front::node_kind(t, node);
  if (nk == NodeKind::UNARY && op_of(st, module, node) == TokenKind::Bang) {
    bool b = false;
    if (!fold_compare(st, module, front::node_b(t, node), &b)) return 0;
    *out = !b;
    return 1;
  }
  if (nk == NodeKind::BINARY) {
    TokenKind op = op_of(st, module, node);
    uint32_t left = front::node_b(t, node);
    uint32_t right = front::node_c(t, node);
    if (op == TokenKind::AmpAmp || op == TokenKind::PipePipe) {
      bool l = false;
      if (!fold_compare(st, module, left, &l)) return 0;
      // Short circuit: the left side decides when it is false for `&&` or true for `||`. The right
      // side is then not folded, so `false && r` is known even if r is not constant. Otherwise the
      // result is that of the right side.
      if (l == (op == TokenKind::PipePipe)) {
        *out = l;
        return 1;
      }
      return fold_compare(st, module, right, out);
    }
    if (is_comparison_op(op)) {
      uint8_t a = const_type_of(st, module, left);
      if (a == kFoldUnknown) a = const_type_of(st, module, right);
      // With a typed side, both are folded in that kind and must fit it. With none, the code falls
      // through to the evaluator, which compares untyped integers exactly.
      if (a != kFoldUnknown) {
        FoldedConst l, r;
        if (!fold_const_expr(st, module, left, a, &l) || !fold_const_expr(st, module, right, a, &r)) {
          return 0;
        }
        int sign = is_int_fold_kind(a) ? i128_cmp(l.value, r.value)
                                       : sf_order(l.bits, r.bits, format_of(a));
        *out = compare_holds(op, sign);
        return 1;
      }
    }
  }
  ConstValue v;
  // A constant that is not a `bool` has no truth value here: the integer 1 does not count as true.
  if (!eval_const_expr(st, module, node, kNoEnum, &v) || v.kind != kConstBool) return 0;
  *out = v.lo != 0;
  return 1;
}

int fold_call(CompileState* st, front::FileIndex module, uint32_t call, uint8_t kind, FoldedConst* out) {
  folded_const_clear(out);
  uint32_t callee = front::node_b(sema::module_tree(st, module), call);
  uint8_t math = math_call_kind(st, module, callee);
  if (math == 3) return fold_fma_call(st, module, call, kind, out);
  if (math == 1 || math == 2) return fold_math2_call(st, module, call, math == 2, kind, out);
  uint8_t b = conversion_fold_kind(st, module, call);
  uint8_t c = from_bits_kind(st, module, callee);
  // At most one of b and c is known, since a conversion needs a plain identifier as callee and a
  // bit function needs a field.
  if (b == kFoldUnknown && c == kFoldUnknown) {
    // Enum conversions, size_of and align_of: through the evaluator.
    ConstValue v;
    if (!eval_const_expr(st, module, call, kNoEnum, &v)) return 0;
    return fold_const_value(st, v, kind, out);
  }
  // The count must be checked before call_arg, which does not check its index.
  if (arg_count(st, module, call) != 1) return 0;
  uint32_t x = call_arg(st, module, call, 0);
  if (b != kFoldUnknown) return fold_conversion(st, module, x, b, kind, out);
  return fold_from_bits(st, module, x, c, kind, out);
}

// Folds an argument of a `math` call whose float kind may differ from the call's. fold_const_expr
// would refuse the mismatch, so the argument is folded in its own format and converted: f32(0.1)
// in an f64 call is rounded to f32 first and then widened.
int fold_float_arg(CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind, FoldedConst* out) {
  uint8_t a = const_type_of(st, module, node);
  if (!is_float_fold_kind(a) || a == kind) return fold_const_expr(st, module, node, kind, out);
  FoldedConst v;
  if (!fold_const_expr(st, module, node, a, &v)) return 0;
  uint64_t bits = 0;
  if (sf_convert_rounded(v.bits, format_of(a), format_of(kind), &bits) != SF_OK) return 0;
  set_float(kind, bits, out);
  return 1;
}

int fold_math2_call(CompileState* st, front::FileIndex module, uint32_t call, bool is_wrap, uint8_t kind,
                    FoldedConst* out) {
  folded_const_clear(out);
  if (!call_has_two_args(st, module, call)) return 0;
  uint8_t b = math2_fold_kind(st, module, call);
  if (b == kFoldUnknown) b = kind;
  // A call with its own kind is not converted to the requested one, and a call whose arguments are
  // all untyped takes the requested kind, which must be a float.
  if (!is_float_fold_kind(b) || (kind != kFoldUnknown && kind != b)) return 0;
  FoldedConst x, y;
  if (!fold_float_arg(st, module, call_arg(st, module, call, 0), b, &x) ||
      !fold_float_arg(st, module, call_arg(st, module, call, 1), b, &y)) {
    return 0;
  }
  uint64_t bits = 0;
  if (sf_fmod_wrap(is_wrap ? 1 : 0, format_of(b), x.bits, y.bits, &bits) != SF_OK) return 0;
  set_float(b, bits, out);
  return 1;
}

// Folds the three arguments and fuses them. The caller must already have checked that there are
// three. An infinite result still counts as success here, because check_const_fma has to see it;
// fold_fma_call turns it into a failure.
int fold_fma(CompileState* st, front::FileIndex module, uint32_t call, uint8_t kind, FoldedConst* out) {
  folded_const_clear(out);
  if (kind != kFoldF32 && kind != kFoldF64) return 0;
  FoldedConst a[3];
  for (uint32_t i = 0; i < 3; i++) {
    if (!fold_float_arg(st, module, call_arg(st, module, call, i), kind, &a[i])) return 0;
  }
  uint64_t bits = kind == kFoldF32 ? fmacore::fused32(a[0].bits, a[1].bits, a[2].bits)
                                   : fmacore::fused64(a[0].bits, a[1].bits, a[2].bits);
  set_float(kind, bits, out);
  return 1;
}

int fold_fma_call(CompileState* st, front::FileIndex module, uint32_t call, uint8_t kind, FoldedConst* out) {
  folded_const_clear(out);
  if (!call_has_three_args(st, module, call)) return 0;
  uint8_t b = fma_fold_kind(st, module, call);
  if (b == kFoldUnknown) b = kind;
  if ((b != kFoldF32 && b != kFoldF64) || (kind != kFoldUnknown && kind != b)) return 0;
  if (!fold_fma(st, module, call, b, out)) return 0;
  if (sf_is_inf_or_nan(out->bits, format_of(b))) {
    folded_const_clear(out);
    return 0;
  }
  return 1;
}

bool is_const_zero(CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind) {
  if (is_float_fold_kind(kind)) {
    // The divisor's own float kind replaces the given one, since folding in another format would
    // be refused. It also keeps the answer exact: f64(1e-50) is tested as f64, where it is not
    // zero, even if f32 was passed.
    uint8_t own = const_type_of(st, module, node);
    if (is_float_fold_kind(own)) kind = own;
  }
  FoldedConst v;
  if (!fold_const_expr(st, module, node, kind, &v)) return false;
  if (is_float_fold_kind(v.kind)) return sf_is_zero(v.bits, format_of(v.kind)) != 0;
  return v.value.lo == 0 && v.value.hi == 0;
}

bool is_const_zero_any(CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t kind) {
  if (kind == kFoldUnknown) {
    // With no kind known, the divisor must be zero in both formats. 1e-50 is nonzero in f64, so it
    // is not called zero whatever f32 makes of it, while a literal 0 is zero in both.
    return is_const_zero(st, module, node, kFoldF32) && is_const_zero(st, module, node, kFoldF64);
  }
  return is_const_zero(st, module, node, kind);
}

void restore_message_marks(CompileState* st, uint64_t count, uint64_t text_length) {
  sema::diag_truncate(st, count, text_length);
}

void report_const_zero_divisor(CompileState* st, front::FileIndex module, front::TokenIndex token, TokenKind op) {
  bool remainder = op == TokenKind::Percent || op == TokenKind::PercentEq;
  sema::diag_error(st, module, token,
                   remainder ? mem::lit("remainder by a constant zero")
                             : mem::lit("division by a constant zero"));
}

// Returns true when it has reported an error. A divisor that cannot be folded counts as not zero.
bool check_const_divisor(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                         uint8_t op_token_kind, front::NodeIndex divisor_node, uint8_t folding_kind) {
  TokenKind op = static_cast<TokenKind>(op_token_kind);
  if (!is_div_or_rem_op(op)) return false;
  Marks m = save_marks(st);
  bool zero = is_const_zero_any(st, module, divisor_node, folding_kind);
  // The marks must be restored before the report below, or the new message would be truncated
  // together with the trial's.
  restore(st, m);
  if (!zero) return false;
  report_const_zero_divisor(st, module, report_token, op);
  return true;
}

bool check_const_binary(CompileState* st, front::FileIndex module, front::TokenIndex report_token,
                        uint8_t op_token_kind, front::NodeIndex left_node, front::NodeIndex right_node,
                        uint8_t folding_kind) {
  // The divisor goes first, so a division by a constant zero gets its own message and is not also
  // reported as an infinite result.
  if (check_const_divisor(st, module, report_token, op_token_kind, right_node, folding_kind)) {
    return true;
  }
  TokenKind op = static_cast<TokenKind>(op_token_kind);
  if (!is_float_fold_kind(folding_kind)) return false;
  if (op != TokenKind::Plus && op != TokenKind::Minus && op != TokenKind::Star &&
      op != TokenKind::Slash) {
    return false;
  }
  Marks m = save_marks(st);
  FoldedConst l, r;
  bool infinite = false;
  // Both sides have to fold before the status means anything. In f32, 3e38 * 10 exceeds the
  // largest finite value of about 3.4e38 and is reported, while a side that is not constant leaves
  // infinite false.
  if (fold_const_expr(st, module, left_node, folding_kind, &l) &&
      fold_const_expr(st, module, right_node, folding_kind, &r)) {
    uint64_t bits = 0;
    infinite = sf_arith_core(soft_op_of_token(op), format_of(folding_kind), l.bits, r.bits, &bits) != SF_OK;
  }
  restore(st, m);
  if (!infinite) return false;
  sema::diag_error(st, module, report_token, mem::lit("the result of this constant operation is infinite"));
  return true;
}

bool check_math_divisor(CompileState* st, front::FileIndex module, uint32_t call, bool is_wrap, sema::TypeId type) {
  if (!call_has_two_args(st, module, call)) return false;
  uint32_t divisor = call_arg(st, module, call, 1);
  Marks m = save_marks(st);
  // A type that is not numeric gives kFoldUnknown, in which a literal does not fold, so nothing is
  // reported for it.
  bool zero = is_const_zero(st, module, divisor, numeric_kind_of_type(type));
  restore(st, m);
  if (!zero) return false;
  sema::diag_error(st, module, sema::node_token(st, module, divisor),
                   is_wrap ? mem::lit("the divisor of `math.wrap` is a constant zero")
                           : mem::lit("the divisor of `math.fmod` is a constant zero"));
  return true;
}

bool check_const_float_call(CompileState* st, front::FileIndex module, uint32_t call) {
  uint32_t callee = front::node_b(sema::module_tree(st, module), call);
  // A quick way out for ordinary member calls. Passing it proves only the name; from_bits_kind
  // below still checks the module.
  if (kind_of(st, module, callee) == NodeKind::FIELD &&
      !is_from_bits_name(sema::module_token_text(st, module, sema::node_token(st, module, callee) + 1))) {
    return false;
  }
  if (math_call_kind(st, module, callee) != 0 || arg_count(st, module, call) != 1) return false;
  uint32_t x = call_arg(st, module, call, 0);

  Marks m = save_marks(st);
  uint8_t b = conversion_fold_kind(st, module, call);
  uint8_t e = const_type_of(st, module, x);
  bool overflows = false;
  // Only arguments that already have a float format are judged: f32(f64(1e300)) is reported, as
  // 1e300 is beyond f32. A plain literal argument has no kind and is passed over here.
  if (is_float_fold_kind(b) && is_float_fold_kind(e) && e != b) {
    FoldedConst v;
    uint64_t bits = 0;
    overflows = fold_const_expr(st, module, x, e, &v) &&
                sf_convert_rounded(v.bits, format_of(e), format_of(b), &bits) != SF_OK;
  }
  bool bad_bits = false;
  // The two cases exclude each other, so the lookup is skipped once an overflow is known.
  uint8_t c = overflows ? kFoldUnknown : from_bits_kind(st, module, callee);
  if (c != kFoldUnknown) {
    FoldedConst v;
    uint8_t as = c == kFoldF32 ? sema::kScalarU32 : sema::kScalarU64;
    // Folds the integer argument itself, not the whole call, to separate "not constant" from "bad
    // bits". For example from_bits32(0x7f800000) folds to a valid u32, but that pattern is
    // infinity in f32.
    bad_bits = fold_const_expr(st, module, x, as, &v) && sf_is_inf_or_nan(v.value.lo, format_of(c));
  }
  restore(st, m);

  if (overflows) {
    sema::diag_begin(st);
    sema::diag_text(st, mem::lit("this constant does not fit in `"));
    sema::diag_text(st, sema::float_name(format_of(b)));
    sema::diag_byte(st, '`');
    sema::diag_close(st, module, sema::node_token(st, module, call));
    return true;
  }
  if (bad_bits) {
    sema::diag_error(st, module, sema::node_token(st, module, x),
                     mem::lit("these bits make an infinity or a NaN, which a program cannot contain"));
    return true;
  }
  return false;
}

bool check_const_fma(CompileState* st, front::FileIndex module, uint32_t call, sema::TypeId type) {
  uint32_t callee = front::node_b(sema::module_tree(st, module), call);
  if (math_call_kind(st, module, callee) != 3 || !call_has_three_args(st, module, call)) return false;
  Marks m = save_marks(st);
  FoldedConst v;
  uint8_t kind = numeric_kind_of_type(type);
  // Uses fold_fma, because fold_fma_call would hide an infinite result as a failed fold. For kinds
  // other than f32 and f64 the fold returns 0, so format_of is not reached with kFoldUnknown.
  bool infinite = fold_fma(st, module, call, kind, &v) && sf_is_inf_or_nan(v.bits, format_of(kind));
  restore(st, m);
  if (!infinite) return false;
  sema::diag_error(st, module, sema::node_token(st, module, call),
                   mem::lit("the result of this constant operation is infinite"));
  return true;
}

bool is_int_binary_op(TokenKind op) {
  return op == TokenKind::Plus || op == TokenKind::Minus || op == TokenKind::Star ||
         op == TokenKind::Slash || op == TokenKind::Percent || op == TokenKind::Amp ||
         op == TokenKind::Pipe || op == TokenKind::Caret || op == TokenKind::Shl ||
         op == TokenKind::Shr;
}

bool is_compare_or_logic_op(TokenKind op) {
  return is_comparison_op(op) || op == TokenKind::AmpAmp || op == TokenKind::PipePipe;
}

bool is_div_or_rem_op(TokenKind op) {
  return op == TokenKind::Slash || op == TokenKind::Percent || op == TokenKind::SlashEq ||
         op == TokenKind::PercentEq;
}

// Leaves are the nodes passed whole to the evaluator. Adding a node kind here takes it away from
// the unary, binary and call folding in fold_const_expr.
bool is_const_leaf(CompileState* st, front::FileIndex module, front::NodeIndex node) {
  NodeKind nk = kind_of(st, module, node);
  return nk == NodeKind::IDENT || nk == NodeKind::INT || nk == NodeKind::FLOAT ||
         nk == NodeKind::CHAR || nk == NodeKind::TRUE || nk == NodeKind::FALSE ||
         nk == NodeKind::FIELD;
}

// Every token other than `+`, `-` and `*` becomes a division, so callers must first make sure the
// operator is one of the four.
uint32_t soft_op_of_token(TokenKind op) {
  if (op == TokenKind::Plus) return SF_ADD;
  if (op == TokenKind::Minus) return SF_SUB;
  if (op == TokenKind::Star) return SF_MUL;
  return SF_DIV;
}

bool is_from_bits_name(mem::Bytes text) {
  return mem::eq(text, mem::lit("from_bits64")) || mem::eq(text, mem::lit("from_bits32"));
}

// Returns the expression of argument i. The index is not checked, so i must be below the argument
// count.
uint32_t call_arg(const CompileState* st, front::FileIndex module, uint32_t call, uint32_t i) {
  const front::ParseTree* t = sema::module_tree(st, module);
  return front::arg_node(front::list_item(t, front::node_c(t, call), i));
}

bool call_has_two_args(const CompileState* st, front::FileIndex module, uint32_t call) {
  return arg_count(st, module, call) == 2;
}

bool call_has_three_args(const CompileState* st, front::FileIndex module, uint32_t call) {
  return arg_count(st, module, call) == 3;
}

}  // namespace consts
