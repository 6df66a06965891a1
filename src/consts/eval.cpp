/*
 * Evaluates an expression node to a ConstValue at compile time, or reports why it has none.
 * eval_const_expr dispatches on the node kind to a helper, and the helpers for operators and
 * conversions call back into it, so nested expressions are evaluated by recursion. Names go
 * through const_value_of_name, which tells a constant, an already reported error and a name that
 * is no constant apart, leaving the last message to the caller. Binary operators first settle on
 * one integer kind and then use const_binary_op. Callers pass a false result on without adding a
 * message, and read `out` only after true.
 */
#include "consts/eval.h"

#include "consts/const_ops.h"
#include "exact/decimal.h"
#include "exact/literals.h"
#include "front/node_walk.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/names.h"
#include "sema/resolve.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace consts {

using sema::CompileState;
using front::NodeKind;
using front::TokenKind;

namespace {

// Unary and binary nodes store the index of their operator's token, so the operator itself is read
// from the token table of the same file.
TokenKind token_kind_at(const CompileState* st, front::FileIndex module, front::TokenIndex token) {
  return front::file_at(st, module)->tokens.kinds[token];
}

NodeKind kind_of(const CompileState* st, front::FileIndex module, front::NodeIndex node) {
  return front::node_kind(sema::module_tree(st, module), node);
}

void error_at(CompileState* st, front::FileIndex module, front::TokenIndex token, mem::Bytes text) {
  sema::diag_error(st, module, token, text);
}

// "`" + a token's text + "`" + tail, as one whole diagnostic.
void error_quoted_token(CompileState* st, front::FileIndex module, front::TokenIndex token, uint32_t quoted,
                        mem::Bytes tail) {
  // The opening backtick is written here and the closing one is not, so `tail` has to start with
  // it. `quoted` is the token shown and `token` the place of the error; they differ when size_of
  // refuses an argument, where the error points at the argument but names the callee.
  sema::diag_begin(st);
  sema::diag_byte(st, '`');
  sema::diag_token(st, module, quoted);
  sema::diag_text(st, tail);
  sema::diag_close(st, module, token);
}

void not_a_constant(CompileState* st, front::FileIndex module, front::TokenIndex token) {
  error_at(st, module, token, mem::lit("this is not a constant expression"));
}

// The declared name of an enum row.
mem::Bytes enum_name(const CompileState* st, sema::EnumIndex enum_row) {
  // The enum's row gives the module and node of its declaration, so the name is found even when
  // the enum belongs to another module than the expression.
  const sema::EnumTable& en = st->decls.enums;
  return sema::node_name(st, en.module[enum_row], en.node[enum_row]);
}

mem::Bytes op_text(TokenKind op) { return mem::cstr(front::token_kind_spelling(op)); }

bool is_int_kind(const ConstValue& v) {
  return v.kind == kConstUntypedInt || v.kind == kConstTypedInt;
}

// The argument list of a CALL node: its count and its words.
uint32_t call_arg_count(const CompileState* st, front::FileIndex module, uint32_t call) {
  const front::ParseTree* t = sema::module_tree(st, module);
  return front::list_count(t, front::node_c(t, call));
}

// The word combines the argument's node with its access mode, so it has to go through
// front::arg_node or front::arg_mode before use. `i` must be below call_arg_count for the same
// call.
uint32_t call_arg_word(const CompileState* st, front::FileIndex module, uint32_t call, uint32_t i) {
  const front::ParseTree* t = sema::module_tree(st, module);
  return front::list_item(t, front::node_c(t, call), i);
}

bool eval_int_literal(CompileState* st, front::FileIndex module, front::TokenIndex token, ConstValue* out) {
  mem::Bytes text = sema::module_token_text(st, module, token);
  uint64_t v = 0;
  // The parser delivers at most 64 bits. Larger values can only arise from operators, which
  // compute in 128 bits.
  if (!parse_int_literal(text.ptr, text.len, &v)) {
    error_quoted_token(st, module, token, token, mem::lit("` is too large for any integer type"));
    return false;
  }
  // With the high word 0 the literal stays positive even when bit 63 is set: 18446744073709551615
  // does not turn into -1.
  const_value_from_int(Int128{v, 0}, out);
  return true;
}

bool eval_char_literal(CompileState* st, front::FileIndex module, front::TokenIndex token, ConstValue* out) {
  mem::Bytes text = sema::module_token_text(st, module, token);
  uint8_t value = 0, escape = 0;
  uint64_t count = 0;
  // A character constant is just an untyped integer, so 'A' becomes 65 and can be mixed with
  // integer operands. `count` and `escape` are filled in for the messages of the failing cases.
  switch (static_cast<CharLiteralResult>(parse_char_literal(text.ptr, text.len, &value, &count, &escape))) {
  case CharOk:
    const_value_from_int(Int128{value, 0}, out);
    return true;
  case CharBadHexEscape:
    error_at(st, module, token, mem::lit("`\\x` needs two hexadecimal digits"));
    return false;
  case CharUnknownEscape:
    sema::diag_begin(st);
    sema::diag_text(st, mem::lit("unknown escape `\\"));
    sema::diag_byte(st, escape);
    sema::diag_byte(st, '`');
    sema::diag_close(st, module, token);
    return false;
  case CharNotOneByte:
    sema::diag_begin(st);
    sema::diag_text(st, mem::lit("a character literal is one byte, found "));
    sema::diag_number(st, count);
    sema::diag_close(st, module, token);
    return false;
  }
  return false;
}

// A text of digits, underscores and at most one point, with at most 308
// characters before the point, is below 10^308 and so below the largest
// f64: it cannot round to infinity, whatever else the full parse says. An
// exponent `e` followed by n (of at most six digits) moves the bound: the
// characters before the point plus n must be at most 308. Most float
// literals in programs carry an exponent or few digits, so the full parse
// is left for the rare text near the limit.
bool below_f64_max(mem::Bytes text) {
  // before_point starts as text.len, which doubles as the mark for "no point seen yet"; a second
  // point finds it changed and gives up. Giving up is harmless, since false only sends the caller
  // to the full parse.
  uint64_t i = 0;
  uint64_t before_point = text.len;
  for (; i < text.len; i++) {
    uint8_t ch = text.ptr[i];
    if (ch == '.') {
      if (before_point != text.len) return false;
      before_point = i;
    } else if (ch == 'e' || ch == 'E') {
      break;
    } else if ((ch < '0' || ch > '9') && ch != '_') {
      return false;
    }
  }
  // Without a point, the integer part ends at the exponent letter or at the end of the text.
  // Underscores are counted as digits, which can only make the estimate larger and so keeps the
  // bound valid.
  if (before_point == text.len) before_point = i;
  if (i == text.len) return before_point <= 308;
  i++;
  bool negative = i < text.len && text.ptr[i] == '-';
  if (i < text.len && (text.ptr[i] == '+' || text.ptr[i] == '-')) i++;
  int64_t exponent = 0;
  uint32_t digits = 0;
  for (; i < text.len; i++) {
    uint8_t ch = text.ptr[i];
    if (ch == '_') continue;
    // Six digits keep the exponent at 999999 or less, far from overflowing the sum below. Leading
    // zeros count too, so e0000001 goes to the full parse.
    if (ch < '0' || ch > '9' || ++digits > 6) return false;
    exponent = exponent * 10 + (ch - '0');
  }
  if (digits == 0) return false;
  // For 12.5e300 this is 2 + 300 = 302, so no full parse is needed. For 1e308 it is 1 + 308 = 309,
  // which is refused here although the value fits, and the full parse decides.
  return static_cast<int64_t>(before_point) + (negative ? -exponent : exponent) <= 308;
}

bool eval_float_literal(CompileState* st, front::FileIndex module, front::TokenIndex token, ConstValue* out) {
  mem::Bytes text = sema::module_token_text(st, module, token);
  uint64_t bits = 0;
  // Only overflow is refused here; an underflow is judged where the literal
  // gets its type.
  if (!below_f64_max(text) && sf_parse_decimal(text.ptr, text.len, FMT_F64, &bits) == SF_INFINITE) {
    error_quoted_token(st, module, token, token, mem::lit("` does not fit in `f64`"));
    return false;
  }
  const_value_clear(out);
  out->kind = kConstFloatLiteral;
  // The value is not stored, only where its text stands, so it can be parsed later in the
  // precision its type asks for without rounding twice. The file is needed as well, because a
  // token index means nothing outside its own file.
  out->lo = token;
  out->hi = module;
  return true;
}

bool eval_enum_literal(CompileState* st, front::FileIndex module, front::NodeIndex node, uint32_t enum_hint,
                       ConstValue* out) {
  front::TokenIndex token = sema::node_token(st, module, node);
  // A bare `.red` says nothing about its enum, so the surrounding expression has to supply the
  // row.
  if (enum_hint == kNoEnum) {
    error_at(st, module, token,
             mem::lit("the type of this enum value is not known here; name the enum, as in `Color.red`"));
    return false;
  }
  // `token` is the dot, and the variant's name is the token after it. The lookup gets both, the
  // name to search for and the dot as the position.
  return sema::find_enum_variant(st, module, enum_hint, token + 1, token, out);
}

// A name that const_value_of_name found to be no constant: says what it is.
void report_not_a_constant_name(CompileState* st, front::FileIndex module, front::NodeIndex node) {
  front::TokenIndex token = sema::node_token(st, module, node);
  // A field expression has no single name to describe, so it gets the general message; the checks
  // below apply to a plain identifier.
  if (kind_of(st, module, node) != NodeKind::IDENT) {
    not_a_constant(st, module, token);
    return;
  }
  // The order follows the lookup in const_value_of_name: a local variable hides a module-level
  // name, so it must be tested first or the message would describe the wrong declaration.
  if (sema::is_local_variable_name(st, module, token)) {
    error_quoted_token(st, module, token, token, mem::lit("` is a variable, not a constant"));
    return;
  }
  sema::NameRef ref;
  uint8_t r = sema::resolve_name(st, module, token, &ref);
  if (r == sema::kResolveReported) return;
  // A name that resolved to a constant never gets here, because const_value_of_name would have
  // returned its value; what did resolve is described as a type.
  if (r == sema::kResolveOk) {
    error_quoted_token(st, module, token, token, mem::lit("` is a type, not a constant"));
    return;
  }
  // Functions are looked up separately, after resolve_name has found nothing, so that a known
  // function is not called an unknown name.
  if (name_is_function(st, module, token)) {
    error_quoted_token(st, module, token, token,
                       mem::lit("` is a function; the address of a function is not a constant"));
    return;
  }
  sema::diag_begin(st);
  sema::diag_text(st, mem::lit("unknown name `"));
  sema::diag_token(st, module, token);
  sema::diag_byte(st, '`');
  sema::diag_close(st, module, token);
}

bool eval_name(CompileState* st, front::FileIndex module, front::NodeIndex node, ConstValue* out) {
  // kNameReported ends the evaluation quietly, since a message has been written already; only
  // kNameNoConst still needs one.
  switch (static_cast<NameValueResult>(const_value_of_name(st, module, node, out))) {
  case kNameConstant: return true;
  case kNameReported: return false;
  case kNameNoConst: break;
  }
  report_not_a_constant_name(st, module, node);
  return false;
}

// Evaluates an operand of `&&` or `||`, which must be a bool.
bool const_logic_operand(CompileState* st, front::FileIndex module, front::NodeIndex node, ConstValue* out) {
  // No enum is passed down: the operand must be a bool, so a bare `.variant` could not be valid
  // here.
  if (!eval_const_expr(st, module, node, kNoEnum, out)) return false;
  if (out->kind == kConstBool) return true;
  report_expected_bool(st, module, sema::node_token(st, module, node), *out);
  return false;
}

bool const_unary(CompileState* st, front::FileIndex module, front::NodeIndex node, ConstValue* out) {
  const front::ParseTree* t = sema::module_tree(st, module);
  front::TokenIndex op_token = front::node_a(t, node);
  uint32_t operand = front::node_b(t, node);
  TokenKind op = token_kind_at(st, module, op_token);
  ConstValue v;
  // The operand is evaluated before the operator is looked at, so an error inside it is reported
  // first and hides any complaint about the operator.
  if (!eval_const_expr(st, module, operand, kNoEnum, &v)) return false;
  Int128 payload = const_value_payload(v);
  if (op == TokenKind::Minus && v.kind == kConstUntypedInt) {
    Int128 r;
    // In two's complement only -2^127 has no negation in 128 bits. Literals are far below that, so
    // -9223372036854775808 is simply 2^63 negated and needs no special case.
    if (!i128_neg_checked(payload, &r)) {
      sema::diag_begin(st);
      sema::diag_text(st, mem::lit("the constant `-("));
      sema::diag_int128(st, payload);
      sema::diag_text(st, mem::lit(")` is too large to compute"));
      sema::diag_close(st, module, op_token);
      return false;
    }
    const_value_from_int(r, out);
    return true;
  }
  if (op == TokenKind::Tilde && v.kind == kConstUntypedInt) {
    Int128 r;
    i128_not(payload, &r);
    const_value_from_int(r, out);
    return true;
  }
  if (op == TokenKind::Minus && v.kind == kConstFloatLiteral) {
    *out = v;
    // A negated float literal is recorded as a flag next to its token, because the number itself
    // is not held here. Negating twice flips the flag back to 0.
    out->int_kind = v.int_kind ? 0 : 1;
    return true;
  }
  if ((op == TokenKind::Minus || op == TokenKind::Tilde) && v.kind == kConstTypedInt) {
    // Typed values wrap instead of failing. For u8(1), minus gives 255 and `~` gives 254 after the
    // reduction; i8(-128) negated is 128, which wraps back to -128.
    uint64_t bits = op == TokenKind::Minus ? 0 - v.lo : ~v.lo;
    Int128 r;
    int_extend_to_kind(st, v.int_kind, bits, &r);
    const_value_typed(v.int_kind, r, out);
    return true;
  }
  if (op == TokenKind::Bang) {
    if (v.kind == kConstBool) {
      const_value_from_bool(v.lo ? 0 : 1, out);
      return true;
    }
    report_expected_bool(st, module, sema::node_token(st, module, operand), v);
    return false;
  }
  // This point is reached with a bool or an enum value, since both integer kinds and, for minus,
  // float literals have returned above. A float under `~` also ends here.
  if (op == TokenKind::Minus || op == TokenKind::Tilde) {
    report_op_not_applicable(st, module, op_token, op_token, v);
    return false;
  }
  not_a_constant(st, module, op_token);
  return false;
}

bool const_binary(CompileState* st, front::FileIndex module, front::NodeIndex node, ConstValue* out) {
  const front::ParseTree* t = sema::module_tree(st, module);
  front::TokenIndex op_token = front::node_a(t, node);
  front::NodeIndex left_node = front::node_b(t, node);
  front::NodeIndex right_node = front::node_c(t, node);
  TokenKind op = token_kind_at(st, module, op_token);

  if (op == TokenKind::AmpAmp || op == TokenKind::PipePipe) {
    // Short circuit: the right side is not evaluated (nor reported) when the
    // left side decides.
    if (!const_logic_operand(st, module, left_node, out)) return false;
    // `out` already holds the left value, which is the whole result when it decides: true for
    // `||`, false for `&&`. Otherwise the right operand's value replaces it, as `true && x` and
    // `false || x` both equal x.
    if ((out->lo != 0) == (op == TokenKind::PipePipe)) return true;
    return const_logic_operand(st, module, right_node, out);
  }
  if (op == TokenKind::DotDot || op == TokenKind::DotDotEq) {
    sema::diag_unsupported(st, module, op_token,
                           mem::lit("a range outside `for ... in`, an index and a `match` pattern"));
    return false;
  }

  // A `.variant` on the left takes its enum from the right operand, which is
  // then evaluated first; otherwise the left operand gives the right its enum.
  ConstValue left, right;
  if (kind_of(st, module, left_node) == NodeKind::ENUMLIT) {
    // For `.red == Color.blue` the right side yields the row of Color, which then resolves `.red`.
    // With a bare variant on both sides there is no enum to pass, and the right one is reported.
    if (!eval_const_expr(st, module, right_node, kNoEnum, &right)) return false;
    uint32_t hint = right.kind == kConstEnumValue ? right.enum_type : kNoEnum;
    if (!eval_const_expr(st, module, left_node, hint, &left)) return false;
  } else {
    if (!eval_const_expr(st, module, left_node, kNoEnum, &left)) return false;
    uint32_t hint = left.kind == kConstEnumValue ? left.enum_type : kNoEnum;
    if (!eval_const_expr(st, module, right_node, hint, &right)) return false;
  }

  // Float constants carry a token instead of a number, so no operator can work on their payload.
  // The test comes before the type checks, so comparing a float with a bool also gets this
  // message.
  if (left.kind == kConstFloatLiteral || right.kind == kConstFloatLiteral) {
    sema::diag_unsupported(st, module, op_token, mem::lit("arithmetic on float constants"));
    return false;
  }
  bool both_bool = left.kind == kConstBool && right.kind == kConstBool;
  bool same_enum = left.kind == kConstEnumValue && right.kind == kConstEnumValue &&
                   left.enum_type == right.enum_type;
  if (both_bool || same_enum) {
    // Bools and values of one enum can only be tested for equality. Their payload is wholly in
    // `lo`, so comparing that word is enough.
    if (op == TokenKind::EqEq || op == TokenKind::BangEq) {
      bool equal = left.lo == right.lo;
      const_value_from_bool((op == TokenKind::EqEq) == equal, out);
      return true;
    }
    report_op_not_applicable(st, module, op_token, op_token, left);
    return false;
  }
  // This catches a bool or enum value beside an integer and values of two different enums. After
  // it both operands are integers, which the kind selection below relies on.
  if (!is_int_kind(left) || !is_int_kind(right)) {
    report_const_operand_types(st, module, op_token, left, right);
    return false;
  }

  bool typed = false;
  uint32_t kind = 0;
  if (left.kind == kConstTypedInt && right.kind == kConstTypedInt) {
    // There is no implicit conversion between typed integers: i32 with i64 is refused, even for a
    // comparison or a shift count.
    if (left.int_kind != right.int_kind) {
      report_const_operand_types(st, module, op_token, left, right);
      return false;
    }
    typed = true;
    kind = left.int_kind;
  } else if (left.kind == kConstTypedInt || right.kind == kConstTypedInt) {
    // The untyped side takes the typed side's kind and must fit it.
    bool left_typed = left.kind == kConstTypedInt;
    kind = left_typed ? left.int_kind : right.int_kind;
    front::NodeIndex untyped_node = left_typed ? right_node : left_node;
    const ConstValue& untyped = left_typed ? right : left;
    // The check applies to every operator, shift counts included: u8(1) << 300 is refused because
    // 300 does not fit u8, while u8(1) << 9 passes and later shifts by 9 % 8 = 1. The error points
    // at the untyped operand.
    if (!report_const_not_fit(st, module, sema::node_token(st, module, untyped_node), kind,
                              const_value_payload(untyped))) {
      return false;
    }
    typed = true;
  }
  // With both operands untyped, `typed` is still false and `kind` is not used, so the calculation
  // stays exact in 128 bits.
  return const_binary_op(st, module, op_token, op, typed, kind, const_value_payload(left),
                         const_value_payload(right), out);
}

bool eval_size_or_align(CompileState* st, front::FileIndex module, uint32_t call, front::TokenIndex callee_token,
                        bool is_size, ConstValue* out) {
  front::TokenIndex call_token = sema::node_token(st, module, call);
  uint32_t n = call_arg_count(st, module, call);
  // Modes are checked before the number of arguments, so a call wrong in both ways is reported for
  // its first mode. The error stands at that argument but quotes the callee.
  for (uint32_t i = 0; i < n; i++) {
    uint32_t word = call_arg_word(st, module, call, i);
    if (front::arg_mode(word) != front::kAccessPlain) {
      error_quoted_token(st, module, sema::node_token(st, module, front::arg_node(word)), callee_token,
                         mem::lit("` takes no access modes"));
      return false;
    }
  }
  if (n != 1) {
    error_quoted_token(st, module, call_token, callee_token, mem::lit("` takes one type name"));
    return false;
  }
  uint32_t arg = front::arg_node(call_arg_word(st, module, call, 0));
  front::TokenIndex arg_token = sema::node_token(st, module, arg);
  sema::TypeId type = sema::kNoType;
  // The argument is resolved as a type and never evaluated, so a constant or any other value here
  // is reported as not being a type name.
  switch (static_cast<sema::TypeExprResult>(sema::resolve_type_name_expr(st, module, arg, &type))) {
  case sema::kTypeExprType: break;
  case sema::kTypeExprReported: return false;
  case sema::kTypeExprNone:
    error_quoted_token(st, module, arg_token, callee_token, mem::lit("` takes a type name"));
    return false;
  }
  uint64_t size = 0, align = 1;
  // The layout is computed for the target. The argument's token goes along as the position for
  // errors found on the way.
  if (!sema::type_layout(st, module, type, arg_token, &size, &align)) return false;
  // The result is an untyped integer, so it takes the kind of a typed operand it meets, provided
  // it fits.
  const_value_from_int(Int128{is_size ? size : align, 0}, out);
  return true;
}

// A conversion to an integer kind.
bool convert_to_int(CompileState* st, front::FileIndex module, front::TokenIndex arg_token, uint32_t kind,
                    const ConstValue& v, ConstValue* out) {
  Int128 r;
  switch (static_cast<ConstKind>(v.kind)) {
  case kConstFloatLiteral:
    sema::diag_begin(st);
    sema::diag_text(st, mem::lit("cannot convert a float to `"));
    sema::diag_text(st, sema::scalar_name(kind));
    sema::diag_byte(st, '`');
    sema::diag_close(st, module, arg_token);
    return false;
  case kConstUntypedInt:
    // An untyped number must fit exactly, in contrast to the typed case below: u8(300) is an
    // error, but u8(i32(300)) wraps to 44.
    if (!report_const_not_fit(st, module, arg_token, kind, const_value_payload(v))) return false;
    const_value_typed(kind, const_value_payload(v), out);
    return true;
  case kConstTypedInt:
    // Wraps and reinterprets the sign: u8(i32(-1)) is 255.
    int_extend_to_kind(st, kind, v.lo, &r);
    const_value_typed(kind, r, out);
    return true;
  case kConstBool:
    // A bool's payload is 0 or 1, which every integer kind can hold, so no check is needed.
    const_value_typed(kind, Int128{v.lo, 0}, out);
    return true;
  case kConstEnumValue:
    break;
  }
  // Enum numbers are not negative, so comparing the low word with the kind's maximum is enough.
  // Number 200 converts to u8 but is refused for i8, whose maximum is 127.
  if (v.lo > int_kind_max_target(st, kind)) {
    sema::diag_begin(st);
    sema::diag_text(st, mem::lit("the enum value "));
    sema::diag_number(st, v.lo);
    sema::diag_text(st, mem::lit(" does not fit in `"));
    sema::diag_text(st, sema::scalar_name(kind));
    sema::diag_byte(st, '`');
    sema::diag_close(st, module, arg_token);
    return false;
  }
  const_value_typed(kind, Int128{v.lo, 0}, out);
  return true;
}

// A conversion to an enum: the number is not checked against the variants.
bool convert_to_enum(CompileState* st, front::FileIndex module, front::TokenIndex arg_token, sema::EnumIndex enum_row,
                     const ConstValue& v, ConstValue* out) {
  uint64_t number = 0;
  if (v.kind == kConstUntypedInt) {
    // The u32 range is the limit for enum numbers: -1 and 4294967296 are both refused when
    // untyped.
    if (!report_const_not_fit(st, module, arg_token, sema::kScalarU32, const_value_payload(v))) {
      return false;
    }
    number = v.lo;
  } else if (v.kind == kConstTypedInt) {
    // A typed number is cut to its low 32 bits instead of being checked: i32(-1) is stored
    // sign-extended and becomes 4294967295.
    number = v.lo & 0xffffffffu;
  } else {
    sema::diag_begin(st);
    sema::diag_text(st, mem::lit("cannot convert "));
    write_const_kind(st, v);
    sema::diag_text(st, mem::lit(" to `"));
    sema::diag_text(st, enum_name(st, enum_row));
    sema::diag_byte(st, '`');
    sema::diag_close(st, module, arg_token);
    return false;
  }
  const_value_clear(out);
  out->kind = kConstEnumValue;
  out->enum_type = enum_row;
  out->lo = number;
  return true;
}

bool const_conversion(CompileState* st, front::FileIndex module, uint32_t call, ConstValue* out) {
  const front::ParseTree* t = sema::module_tree(st, module);
  front::TokenIndex call_token = front::node_a(t, call);
  uint32_t callee = front::node_b(t, call);
  uint32_t n = call_arg_count(st, module, call);
  // Spread arguments are refused before the callee is examined, so size_of, align_of and
  // conversions share this message. The count checked later can then be trusted to be the real
  // number of values.
  for (uint32_t i = 0; i < n; i++) {
    uint32_t word = call_arg_word(st, module, call, i);
    if (front::arg_mode(word) == front::kAccessSpread) {
      sema::diag_unsupported(st, module, sema::node_token(st, module, front::arg_node(word)),
                             mem::lit("spread arguments"));
      return false;
    }
  }
  if (front::node_kind(t, callee) == NodeKind::IDENT) {
    front::TokenIndex callee_token = front::node_a(t, callee);
    uint64_t key = mem::short_key(sema::module_token_text(st, module, callee_token));
    // size_of and align_of are recognised by their text before any name lookup. They must branch
    // off here, because their argument is a type and evaluating it as a value below would fail.
    if (key == mem::short_key(mem::lit("size_of")) || key == mem::short_key(mem::lit("align_of"))) {
      return eval_size_or_align(st, module, call, callee_token,
                                key == mem::short_key(mem::lit("size_of")), out);
    }
  }

  uint32_t int_kind = int_kind_of_type_node(st, module, callee);
  sema::EnumIndex enum_row = kNoEnum;
  // 15 means the callee names no integer kind, which leaves an enum as the only other conversion.
  // An ordinary function call ends in kNameNoConst and is reported as not constant.
  if (int_kind == 15) {
    switch (static_cast<NameValueResult>(enum_type_of_node(st, module, callee, &enum_row))) {
    case kNameConstant: break;
    case kNameReported: return false;
    case kNameNoConst: not_a_constant(st, module, call_token); return false;
    }
  }
  for (uint32_t i = 0; i < n; i++) {
    uint32_t word = call_arg_word(st, module, call, i);
    if (front::arg_mode(word) != front::kAccessPlain) {
      error_at(st, module, sema::node_token(st, module, front::arg_node(word)),
               mem::lit("a conversion takes no access modes"));
      return false;
    }
  }
  // The count is checked only once the callee is known to be a conversion, so the message can name
  // the target type; enum_row is valid here whenever int_kind is 15.
  if (n != 1) {
    sema::diag_begin(st);
    sema::diag_text(st, mem::lit("a conversion to `"));
    sema::diag_text(st, int_kind == 15 ? enum_name(st, enum_row) : sema::scalar_name(int_kind));
    sema::diag_text(st, mem::lit("` takes one value"));
    sema::diag_close(st, module, call_token);
    return false;
  }
  uint32_t arg = front::arg_node(call_arg_word(st, module, call, 0));
  ConstValue v;
  // The target enum is not passed down, so a bare variant in Color(.red) has no enum and is
  // reported.
  if (!eval_const_expr(st, module, arg, kNoEnum, &v)) return false;
  front::TokenIndex arg_token = sema::node_token(st, module, arg);
  if (int_kind != 15) return convert_to_int(st, module, arg_token, int_kind, v, out);
  return convert_to_enum(st, module, arg_token, enum_row, v, out);
}

// `E.v` where E is the enum row: 1 with the value, 2 after the variant
// message.
uint8_t variant_value(CompileState* st, front::FileIndex module, sema::EnumIndex enum_row,
                      front::TokenIndex variant_token, uint32_t position, ConstValue* out) {
  // Reduces the lookup's yes or no to the name results. A variant that is missing is an error and
  // not merely "no constant", so the caller must not add a second message.
  return sema::find_enum_variant(st, module, enum_row, variant_token, position, out) ? kNameConstant
                                                                                      : kNameReported;
}

}  // namespace

bool eval_const_expr(CompileState* st, front::FileIndex module, front::NodeIndex node, uint32_t enum_context,
                     ConstValue* out) {
  // Clearing first means that a failed evaluation does not leave the caller's previous value
  // behind in fields the helpers have not reached.
  const_value_clear(out);
  front::TokenIndex token = sema::node_token(st, module, node);
  NodeKind kind = kind_of(st, module, node);
  // Only expressions can be constants; any other class is not one.
  switch (front::node_class(kind)) {
  case front::NodeClass::Expr: break;
  case front::NodeClass::None:
  case front::NodeClass::Type:
  case front::NodeClass::Stmt:
  case front::NodeClass::Decl:
  case front::NodeClass::Part:
  case front::NodeClass::Model:
    not_a_constant(st, module, token);
    return false;
  }
  // Without a default case, a compiler that warns about unhandled enumerators points here when an
  // expression kind is added.
  switch (front::as_expr(kind)) {
  case front::ExprNode::INT: return eval_int_literal(st, module, token, out);
  case front::ExprNode::CHAR: return eval_char_literal(st, module, token, out);
  case front::ExprNode::FLOAT: return eval_float_literal(st, module, token, out);
  case front::ExprNode::TRUE: const_value_from_bool(1, out); return true;
  case front::ExprNode::FALSE: const_value_from_bool(0, out); return true;
  // The only case that reads enum_context. Operators do not hand it on to their operands, so
  // `.variant` gets an enum only directly from its caller.
  case front::ExprNode::ENUMLIT: return eval_enum_literal(st, module, node, enum_context, out);
  case front::ExprNode::IDENT:
  // An identifier and a field access share one path, because `E.v`, `m.c` and `m.E.v` are all
  // names of constants as far as evaluation is concerned.
  case front::ExprNode::FIELD: return eval_name(st, module, node, out);
  case front::ExprNode::UNARY: return const_unary(st, module, node, out);
  case front::ExprNode::BINARY: return const_binary(st, module, node, out);
  case front::ExprNode::CALL: return const_conversion(st, module, node, out);
  case front::ExprNode::STR:
  case front::ExprNode::NIL:
  case front::ExprNode::TUPLE:
  case front::ExprNode::INDEX:
  case front::ExprNode::T_GENLEN: break;
  }
  not_a_constant(st, module, token);
  return false;
}

uint8_t const_value_of_name(CompileState* st, front::FileIndex module, front::NodeIndex node, ConstValue* out) {
  const_value_clear(out);
  const front::ParseTree* t = sema::module_tree(st, module);
  NodeKind kind = front::node_kind(t, node);
  sema::NameRef ref;
  if (kind == NodeKind::IDENT) {
    front::TokenIndex token = front::node_a(t, node);
    // A local variable hides a module-level constant of the same name. Without this test the
    // hidden constant's value would be used.
    if (sema::is_local_variable_name(st, module, token)) return kNameNoConst;
    uint8_t r = sema::resolve_name(st, module, token, &ref);
    if (r == sema::kResolveReported) return kNameReported;
    if (r == sema::kResolveOk && ref.kind == sema::kNameConst) {
      *out = ref.value;
      return kNameConstant;
    }
    return kNameNoConst;
  }
  if (kind != NodeKind::FIELD) return kNameNoConst;

  // The member name is the token after the ".".
  uint32_t dot = front::node_a(t, node);
  uint32_t member = dot + 1;
  uint32_t base = front::node_b(t, node);
  NodeKind base_kind = front::node_kind(t, base);
  if (base_kind == NodeKind::IDENT) {
    // `a.b`: a constant of the module imported as `a`, or variant `b` of enum `a`.
    uint32_t a = front::node_a(t, base);
    if (sema::is_local_variable_name(st, module, a)) return kNameNoConst;
    // `a` is first tried as a name visible in this module. Only if nothing is found is it taken as
    // an import, so a declared name wins over an import of the same name.
    uint8_t r = sema::resolve_name(st, module, a, &ref);
    if (r == sema::kResolveReported) return kNameReported;
    if (r == sema::kResolveNotFound) {
      r = sema::resolve_qualified_name(st, module, a, member, dot, &ref);
      if (r == sema::kResolveReported) return kNameReported;
      if (r == sema::kResolveOk && ref.kind == sema::kNameConst) {
        *out = ref.value;
        return kNameConstant;
      }
      return kNameNoConst;
    }
    // Among names that resolve directly, only an enum has members that are constants; `b` after a
    // constant or another type is left to the caller to report.
    if (ref.kind != sema::kNameEnum) return kNameNoConst;
    return variant_value(st, module, ref.index, member, dot, out);
  }
  // The tree nests to the left: the outer field holds `v` and its base is the field `m.E`, whose
  // own base is `m`. Anything deeper, or a base that is a call or an index, is no constant name.
  if (base_kind == NodeKind::FIELD &&
      front::node_kind(t, front::node_b(t, base)) == NodeKind::IDENT) {
    // `m.E.v`: variant `v` of enum `E` of the module imported as `m`.
    uint32_t m = front::node_a(t, front::node_b(t, base));
    // node_a of the inner field is its dot, so the enum's name is the token after it. Errors are
    // placed at the outer dot.
    uint32_t e = front::node_a(t, base) + 1;
    if (sema::is_local_variable_name(st, module, m)) return kNameNoConst;
    uint8_t r = sema::resolve_name(st, module, m, &ref);
    if (r == sema::kResolveReported) return kNameReported;
    // If `m` names a declaration it is not an import, and no declaration has an enum inside it
    // that could be reached this way.
    if (r == sema::kResolveOk) return kNameNoConst;
    r = sema::resolve_qualified_name(st, module, m, e, dot, &ref);
    if (r == sema::kResolveReported) return kNameReported;
    if (r != sema::kResolveOk || ref.kind != sema::kNameEnum) return kNameNoConst;
    return variant_value(st, module, ref.index, member, dot, out);
  }
  return kNameNoConst;
}

uint32_t int_kind_of_type_node(const CompileState* st, front::FileIndex module, front::NodeIndex node) {
  // A qualified name such as `m.T` is a field node, so it never counts as an integer kind.
  if (kind_of(st, module, node) != NodeKind::IDENT) return 15;
  mem::Bytes name = sema::module_token_text(st, module, sema::node_token(st, module, node));
  uint32_t code = sema::primitive_code(mem::short_key(name));
  // The codes below 10 are the ten integer kinds. Every other code becomes 15, the value
  // const_conversion tests to go on to enums.
  return code < 10 ? code : 15;
}

uint8_t enum_type_of_node(CompileState* st, front::FileIndex module, front::NodeIndex node, uint32_t* enum_row) {
  *enum_row = kNoEnum;
  const front::ParseTree* t = sema::module_tree(st, module);
  sema::NameRef ref;
  uint8_t r = sema::kResolveNotFound;
  NodeKind kind = front::node_kind(t, node);
  if (kind == NodeKind::IDENT) {
    // Accepts `E` and `m.E`. For any other node `r` keeps its initial "not found", which ends as
    // kNameNoConst without a message.
    r = sema::resolve_name(st, module, front::node_a(t, node), &ref);
  } else if (kind == NodeKind::FIELD && front::node_kind(t, front::node_b(t, node)) == NodeKind::IDENT) {
    uint32_t dot = front::node_a(t, node);
    r = sema::resolve_qualified_name(st, module, front::node_a(t, front::node_b(t, node)), dot + 1,
                                     dot, &ref);
  }
  if (r == sema::kResolveReported) return kNameReported;
  // A name that resolves to something other than an enum is treated like one that is not found.
  // enum_row then stays kNoEnum, so it may be used only after kNameConstant.
  if (r != sema::kResolveOk || ref.kind != sema::kNameEnum) return kNameNoConst;
  *enum_row = ref.index;
  return kNameConstant;
}

bool const_binary_op(CompileState* st, front::FileIndex module, front::TokenIndex op_token, TokenKind op, bool typed,
                     uint32_t int_kind, const Int128& left, const Int128& right, ConstValue* out) {
  const_value_clear(out);
  // Comparisons are handled before the arithmetic, because int_op_typed and int_op_untyped know no
  // comparison and would answer kIntOpNotArithmetic. The result is a bool even for typed operands.
  if (is_comparison_op(op)) {
    // Typed unsigned payloads are zero-extended, so one signed 128-bit
    // comparison is right for every kind.
    const_value_from_bool(compare_holds(op, i128_cmp(left, right)) ? 1 : 0, out);
    return true;
  }
  Int128 r;
  // The typed path sees only the low words, which is enough since a typed payload is its 64-bit
  // word extended. The width comes from the target, so usz wraps at 32 bits where the target makes
  // it that wide.
  uint32_t status = typed ? int_op_typed(op, int_kind, sema::scalar_bits_on_target(st, int_kind),
                                         left.lo, right.lo, &r)
                          : int_op_untyped(op, left, right, &r);
  // kIntOpOverflow and kIntOpShiftCount come from the untyped path alone: typed results wrap and
  // typed shift counts are taken modulo the width. Division by zero can come from either.
  switch (static_cast<IntOpStatus>(status)) {
  case kIntOpOk:
    if (typed) const_value_typed(int_kind, r, out);
    else const_value_from_int(r, out);
    return true;
  case kIntOpDivideByZero:
    error_at(st, module, op_token, mem::lit("division by zero in a constant expression"));
    return false;
  case kIntOpShiftCount:
    sema::diag_begin(st);
    sema::diag_text(st, mem::lit("the shift count "));
    sema::diag_int128(st, right);
    sema::diag_text(st, mem::lit(" is outside 0 to 127"));
    sema::diag_close(st, module, op_token);
    return false;
  case kIntOpOverflow:
    sema::diag_begin(st);
    sema::diag_text(st, mem::lit("the constant `"));
    sema::diag_int128(st, left);
    sema::diag_byte(st, ' ');
    sema::diag_text(st, op_text(op));
    sema::diag_byte(st, ' ');
    sema::diag_int128(st, right);
    sema::diag_text(st, mem::lit("` is too large to compute"));
    sema::diag_close(st, module, op_token);
    return false;
  case kIntOpNotArithmetic: break;
  }
  // Operators that are neither comparisons nor arithmetic have no constant meaning here and are
  // reported at the operator.
  not_a_constant(st, module, op_token);
  return false;
}

bool name_is_function(const CompileState* st, front::FileIndex module, front::TokenIndex token) {
  sema::DeclEntry e = sema::find_decl(st, module, sema::kNamespaceDecls, sema::module_token_text(st, module, token));
  // kNoEntry has to be ruled out first, because `e` is then used as an index into the declaration
  // index.
  return e != sema::kNoEntry && static_cast<sema::DeclKind>(st->decl_index.kind[e]) == sema::DeclKind::Fn;
}

void report_expected_bool(CompileState* st, front::FileIndex module, front::TokenIndex token, const ConstValue& value) {
  sema::diag_begin(st);
  sema::diag_text(st, mem::lit("expected `bool`, found "));
  write_const_kind(st, value);
  sema::diag_close(st, module, token);
}

void report_op_not_applicable(CompileState* st, front::FileIndex module, uint32_t position, front::TokenIndex op_token,
                              const ConstValue& value) {
  // write_const_kind appends to the open diagnostic, so it must be called between diag_begin and
  // diag_close. `position` is separate from the quoted operator to let a caller place the error
  // elsewhere.
  sema::diag_begin(st);
  sema::diag_byte(st, '`');
  sema::diag_token(st, module, op_token);
  sema::diag_text(st, mem::lit("` cannot be applied to "));
  write_const_kind(st, value);
  sema::diag_close(st, module, position);
}

void report_const_operand_types(CompileState* st, front::FileIndex module, front::TokenIndex op_token,
                                const ConstValue& left, const ConstValue& right) {
  sema::diag_begin(st);
  sema::diag_byte(st, '`');
  sema::diag_token(st, module, op_token);
  sema::diag_text(st, mem::lit("` needs operands of the same type, found "));
  // The operands are described in source order. For i32(1) + true the message ends "found `i32`
  // and `bool`".
  write_const_kind(st, left);
  sema::diag_text(st, mem::lit(" and "));
  write_const_kind(st, right);
  sema::diag_close(st, module, op_token);
}

}  // namespace consts
