// Literals and constant values. The checks run in the order no expectation,
// wrong family, then the text: a literal in a wrong place is never parsed.
#include "check/literals.h"

#include "check/convert.h"
#include "exact/decimal.h"
#include "exact/int128.h"
#include "exact/literals.h"
#include "exact/softfloat.h"
#include "sema/compile_state.h"
#include "sema/diag.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/values.h"

namespace check {

using front::NodeKind;

namespace {

// Relies on the float type ids following one another from kTypeF16 in the order of the soft-float
// format numbers, f16 being 0.
uint32_t float_format_of(uint32_t t) { return t - sema::kTypeF16; }

// "`" + ("-") + text + tail, at pos; kNoValue.
uint32_t literal_error(FnCtx* c, uint32_t pos, bool negated, mem::Bytes text, mem::Bytes tail, sema::TypeId type) {
  msg_begin(c);
  msg_text(c, mem::lit("`"));
  if (negated) msg_text(c, mem::lit("-"));
  msg_text(c, text);
  msg_text(c, tail);
  // With a type, the tail must end in an opening backquote, which is closed here after the type
  // name. With kNoValue the tail has to finish the message itself.
  if (type != kNoValue) {
    msg_type(c, type);
    msg_text(c, mem::lit("`"));
  }
  msg_end(c, pos);
  return kNoValue;
}

// "expected `E`, found " + what, at pos; kNoValue.
uint32_t expected_found_literal(FnCtx* c, uint32_t pos, uint32_t expected, mem::Bytes what) {
  // `what` starts with the backquote that closes the one opened before the type.
  return error_text_type_text_value(c, mem::lit("expected `"), expected, what, pos);
}

mem::Bytes integer_unknown() {
  return mem::lit("the type of this integer is not known here; convert it, as in `u32(1)`");
}

// A float literal's text as a value of `expected`: the token `token` of
// `module` whose text is `text`. What the text parses to is kept in the
// context's float-literal cache (a pure function of the text and the type:
// a float constant used many times is parsed once).
uint32_t check_float_text(FnCtx* c, uint32_t pos, front::FileIndex module, front::TokenIndex token, mem::Bytes text,
                          bool negated, uint32_t expected) {
  if (expected == kNoValue) {
    return error_at_value(c, pos,
                          mem::lit("the type of this float is not known here; convert it, as in `f32(1.5)`"));
  }
  if (!is_float_type(expected)) return expected_found_literal(c, pos, expected, mem::lit("`, found a float"));
  uint32_t format = float_format_of(expected);
  // Each token has one slot, picked by its low bits, so kFloatLiteralEntries must be a power of
  // two. Tokens that share a slot simply displace one another.
  FloatLiteralEntry* e = &c->float_literals[token & (kFloatLiteralEntries - 1)];
  uint64_t bits = e->bits;
  // All three keys count: different tokens share a slot, token indexes repeat between modules, and
  // the same text rounds differently for f32 and f64.
  if (e->token != token || e->module != module || e->type != expected) {
    // Each failure returns from the switch before the entry is written, so the cache holds only
    // values that parsed without error. They are stored without the sign, which lets `1.5` and
    // `-1.5` from the same token share an entry.
    switch (static_cast<consts::SoftFloatStatus>(consts::sf_parse_decimal(text.ptr, text.len, format, &bits))) {
    case consts::SF_OK: break;
    case consts::SF_UNDERFLOW:
      return literal_error(c, pos, negated, text, mem::lit("` is too small for `"), expected);
    case consts::SF_INFINITE:
    case consts::SF_NOT_DECIMAL:
    case consts::SF_NOT_A_NUMBER:
      return literal_error(c, pos, negated, text, mem::lit("` does not fit in `"), expected);
    }
    *e = FloatLiteralEntry{bits, module, token, expected, 0};
  }
  // The sign is not part of the text: `-0.0` is negative zero.
  if (negated) bits = consts::sf_negate(bits, format);
  emit_typed_const(c, expected, bits);
  return expected;
}

// The value of a literal of digits alone, without separators: decimal with
// at most 19 digits, or after `0x` at most 16 hexadecimal digits, or after
// `0b` at most 64 binary digits (none of them can pass 2^64 - 1);
// kNotPlainLiteral for any other text. A literal whose value is all ones
// answers kNotPlainLiteral too, which only sends it the general way.
constexpr uint64_t kNotPlainLiteral = ~uint64_t{0};

uint64_t plain_literal_value(mem::Bytes text) {
  uint64_t value = 0;
  // A bare `0x` fails the length test and drops to the decimal loop, where the `x` is refused and
  // the text goes the general way.
  if (text.len > 2 && text.ptr[0] == '0' && text.ptr[1] == 'x') {
    if (text.len > 2 + 16) return kNotPlainLiteral;
    for (uint64_t i = 2; i < text.len; i++) {
      uint32_t digit = consts::hex_digit_value(text.ptr[i]);
      if (digit > 15) return kNotPlainLiteral;
      value = value << 4 | digit;
    }
    return value;
  }
  if (text.len > 2 && text.ptr[0] == '0' && text.ptr[1] == 'b') {
    if (text.len > 2 + 64) return kNotPlainLiteral;
    for (uint64_t i = 2; i < text.len; i++) {
      // The subtraction is unsigned, so a character below '0' wraps to a huge number and one
      // comparison rejects both sides. A `_` separator is refused the same way.
      uint32_t digit = static_cast<uint32_t>(text.ptr[i]) - '0';
      if (digit > 1) return kNotPlainLiteral;
      value = value << 1 | digit;
    }
    return value;
  }
  // The largest 19-digit number, 9999999999999999999, is below 2^64 = 18446744073709551616, so the
  // loop cannot wrap. Some 20-digit numbers would still fit, but they are left to the general
  // parser.
  if (text.len > 19) return kNotPlainLiteral;
  for (uint64_t i = 0; i < text.len; i++) {
    uint32_t digit = static_cast<uint32_t>(text.ptr[i]) - '0';
    if (digit > 9) return kNotPlainLiteral;
    value = value * 10 + digit;
  }
  return value;
}

// check_integer_literal for every text, expectation and sign.
[[gnu::noinline]] uint32_t check_any_integer_literal(FnCtx* c, uint32_t pos, front::TokenIndex token, bool negated,
                                                     uint32_t expected) {
  // The order of the tests decides which message the user sees, and the text is parsed only once
  // the expected type is known to be numeric.
  if (expected == kNoValue) return error_at_value(c, pos, integer_unknown());
  if (!is_integer_type(expected) && !is_float_type(expected)) {
    return expected_found_literal(c, pos, expected, mem::lit("`, found an integer"));
  }
  mem::Bytes text = token_text_at(c, token);
  uint64_t value = 0;
  if (consts::parse_int_literal(text.ptr, text.len, &value) == 0) {
    return literal_error(c, pos, negated, text, mem::lit("` is too large for any integer type"),
                         kNoValue);
  }
  // Despite its name, this call also handles success: it emits the converted constant and reports
  // only when the conversion fails.
  if (is_float_type(expected)) return report_does_not_fit(c, pos, value, negated, expected);
  uint32_t kind = expected - sema::kTypeI8;
  uint64_t max = consts::int_kind_max_target(c->st, kind);
  // A negated literal of magnitude m fits a signed kind when m - 1 <= max;
  // -0 fits every kind.
  bool fits = !negated ? value <= max
                       : value == 0 || (consts::int_kind_is_signed(kind) && value - 1 <= max);
  if (!fits) return literal_error(c, pos, negated, text, mem::lit("` does not fit in `"), expected);
  // For `-128` as i8 the magnitude is 128, and 128 - 1 <= 127 lets it through; the emitted word is
  // 0 - 128, the sign-extended 0xFFFFFFFFFFFFFF80. For `-129`, 128 exceeds 127 and the literal is
  // refused above.
  emit_typed_const(c, expected, negated ? 0 - value : value);
  return expected;
}

}  // namespace

uint32_t check_integer_literal(FnCtx* c, uint32_t pos, front::TokenIndex token, bool negated, uint32_t expected) {
  // Most literals are plain digits where an integer is expected, and fit.
  // Any value up to 127 fits every integer kind (i8 is the narrowest). A
  // literal that does not fit, or of another form, takes the whole way.
  if (!negated && is_integer_type(expected)) {
    uint64_t value = plain_literal_value(token_text_at(c, token));
    // The test against kNotPlainLiteral cannot be dropped: that marker equals the largest u64, so
    // for a 64-bit unsigned type it would pass the range test and be emitted as a value.
    if (value <= 127 ||
        (value != kNotPlainLiteral && value <= consts::int_kind_max_target(c->st, expected - sema::kTypeI8))) {
      emit_typed_const(c, expected, value);
      return expected;
    }
  }
  return check_any_integer_literal(c, pos, token, negated, expected);
}

[[gnu::noinline]] uint32_t check_float_token(FnCtx* c, uint32_t pos, front::TokenIndex token, bool negated,
                                             uint32_t expected) {
  // The token belongs to the module being checked. A float constant, which may come from another
  // module, enters through emit_const_value with its own module index instead.
  return check_float_text(c, pos, c->module, token, token_text_at(c, token), negated, expected);
}

bool checked_float_literal(const FnCtx* c, front::TokenIndex token, TypeId type, uint64_t* bits) {
  return checked_float_text(c, c->module, token, type, bits);
}

// Looks up a value that check_float_text has already parsed for this token, module and type. False
// does not mean the literal is bad: it may not have been checked yet, or another token may have
// taken its slot. The bits come without a sign, so a caller that has a minus must apply it itself.
bool checked_float_text(const FnCtx* c, front::FileIndex module, front::TokenIndex token, TypeId type,
                        uint64_t* bits) {
  const FloatLiteralEntry* e = &c->float_literals[token & (kFloatLiteralEntries - 1)];
  if (e->token != token || e->module != module || e->type != type) return false;
  *bits = e->bits;
  return true;
}

// Converts an integer magnitude to a float type and emits it; the message appears only when the
// format cannot hold the value. The sign travels separately, so the unsigned conversion covers the
// full 64-bit range in both directions. Returns float_type or kNoValue.
uint32_t report_does_not_fit(FnCtx* c, uint32_t pos, uint64_t magnitude, bool negated,
                             uint32_t float_type) {
  uint32_t format = float_format_of(float_type);
  uint64_t bits = 0;
  if (consts::sf_from_u64(magnitude, format, &bits) != consts::SF_OK) {
    msg_begin(c);
    msg_text(c, mem::lit("`"));
    if (negated) msg_text(c, mem::lit("-"));
    msg_number(c, magnitude);
    msg_text(c, mem::lit("` does not fit in `"));
    msg_type(c, float_type);
    msg_text(c, mem::lit("`"));
    msg_end(c, pos);
    return kNoValue;
  }
  // An integer has no negative zero: `-0` stays +0.
  if (negated && magnitude != 0) bits = consts::sf_negate(bits, format);
  emit_typed_const(c, float_type, bits);
  return float_type;
}

[[gnu::noinline]] uint32_t check_char_literal(FnCtx* c, NodeIndex node, uint32_t expected) {
  front::TokenIndex token = node_tok(c, node);
  if (expected == kNoValue) {
    return error_at_value(c, token,
                          mem::lit("the type of this character is not known here; convert it, as in `u8('a')`"));
  }
  if (!is_integer_type(expected)) {
    return expected_found_literal(c, token, expected, mem::lit("`, found a character"));
  }
  mem::Bytes text = token_text_at(c, token);
  uint8_t byte = 0, escape = 0;
  uint64_t count = 0;
  uint32_t code = consts::parse_char_literal(text.ptr, text.len, &byte, &count, &escape);
  switch (static_cast<consts::CharLiteralResult>(code)) {
  case consts::CharOk: break;
  case consts::CharBadHexEscape:
  case consts::CharUnknownEscape:
    msg_begin(c);
    // check_escape only adds text to the open message, so the begin and end have to surround it
    // here.
    check_escape(c, code == consts::CharBadHexEscape ? kDecodeBadHex : kDecodeUnknownEscape, escape);
    msg_end(c, token);
    return kNoValue;
  case consts::CharNotOneByte:
    msg_begin(c);
    msg_text(c, mem::lit("a character literal is one byte, found "));
    msg_number(c, count);
    msg_end(c, token);
    return kNoValue;
  }
  // Among the integer types only i8 can refuse a byte: '\xff' is 255, above its maximum of 127,
  // while u8 and the wider types hold it.
  if (byte > consts::int_kind_max(expected - sema::kTypeI8)) {
    return literal_error(c, token, false, text, mem::lit("` does not fit in `"), expected);
  }
  emit_typed_const(c, expected, byte);
  return expected;
}

// Appends the decoded bytes of a quoted literal to `bytes` without clearing it first. On failure
// the bytes decoded so far stay there, so the caller must restore the length if it keeps the
// buffer. `escape` gets a value only with kDecodeUnknownEscape.
int decode_string_literal(mem::Bytes text, mem::Buffer* bytes, uint8_t* escape) {
  *escape = 0;
  uint64_t n = text.len;
  // Index 0 is the opening quote and n - 1 the closing one; the content lies between them. A text
  // shorter than two bytes decodes to nothing.
  uint64_t i = 1;
  while (n >= 2 && i < n - 1) {
    uint8_t b = text.ptr[i];
    if (b != '\\') {
      if (!mem::buffer_push_byte(bytes, b)) return kDecodeOutOfMemory;
      i += 1;
      continue;
    }
    uint8_t e = i + 1 < n - 1 ? text.ptr[i + 1] : text.ptr[n - 1];
    uint8_t out = 0;
    switch (e) {
    case 'n': out = 10; break;
    case 't': out = 9; break;
    case 'r': out = 13; break;
    case '0': out = 0; break;
    case '\\': out = 92; break;
    case '"': out = 34; break;
    case '\'': out = 39; break;
    case 'x': {
      // Both digits must come before the closing quote. In `"\x4"` n is 5 and i is 1, so i + 3 = 4
      // reaches the quote and is refused; `"\x41"` has n = 6 and gives 4 * 16 + 1 = 65.
      if (i + 3 >= n - 1) return kDecodeBadHex;
      uint32_t hi = consts::hex_digit_value(text.ptr[i + 2]);
      uint32_t lo = consts::hex_digit_value(text.ptr[i + 3]);
      if (hi > 15 || lo > 15) return kDecodeBadHex;
      if (!mem::buffer_push_byte(bytes, static_cast<uint8_t>(hi * 16 + lo))) return kDecodeOutOfMemory;
      // Four source bytes are used up here, so `continue` skips the shared step of two below.
      i += 4;
      continue;
    }
    default: *escape = e; return kDecodeUnknownEscape;
    }
    if (!mem::buffer_push_byte(bytes, out)) return kDecodeOutOfMemory;
    i += 2;
  }
  return kDecodeOk;
}

void check_escape(FnCtx* c, int code, uint8_t escape) {
  if (code == kDecodeBadHex) {
    msg_text(c, mem::lit("`\\x` needs two hexadecimal digits"));
    return;
  }
  msg_text(c, mem::lit("unknown escape `\\"));
  msg_text(c, mem::Bytes{&escape, 1});
  msg_text(c, mem::lit("`"));
}

[[gnu::noinline]] uint32_t check_string_literal(FnCtx* c, NodeIndex node) {
  front::TokenIndex token = node_tok(c, node);
  // Literals are decoded straight into the function's constant data; the old length marks where
  // this one starts and what to cut back to on failure.
  uint64_t start = c->const_data.length;
  uint8_t escape = 0;
  int r = decode_string_literal(token_text_at(c, token), &c->const_data, &escape);
  if (r != kDecodeOk) {
    // A refused literal leaves no bytes behind.
    c->const_data.length = start;
    if (r == kDecodeOutOfMemory) {
      c->st->out_of_memory = 1;
      return kNoValue;
    }
    msg_begin(c);
    check_escape(c, r, escape);
    msg_end(c, token);
    return kNoValue;
  }
  // The literal is named by offset and length, not by pointer, so later growth of const_data does
  // not disturb it.
  emit_rodata(c, static_cast<uint32_t>(start), static_cast<uint32_t>(c->const_data.length - start));
  TypeId t = slice_type_of(c, sema::kTypeU8);
  // A type id of 0 means no slice type could be had, and is turned into the failure value the
  // callers test for.
  return t == 0 ? kNoValue : t;
}

// Returns 0, reporting nothing, when the node is no string literal, and 1 when it is one. Only a
// length of at most 64 means that `out` is filled: a longer string gives its true length with
// `out` untouched, and a failed decode gives 0xFFFF. The caller must therefore check the length
// before reading. The contents of text_a are overwritten.
int read_string_literal(FnCtx* c, NodeIndex node, uint8_t (&out)[64], uint32_t* length) {
  *length = 0;
  if (node_kind_at(c, node) != NodeKind::STR) return 0;
  front::TokenIndex token = node_tok(c, node);
  c->text_a.length = 0;
  uint8_t escape = 0;
  int r = decode_string_literal(token_text_at(c, token), &c->text_a, &escape);
  if (r == kDecodeOutOfMemory) {
    c->st->out_of_memory = 1;
    *length = 0xFFFF;
    return 1;
  }
  if (r != kDecodeOk) {
    msg_begin(c);
    check_escape(c, r, escape);
    msg_end(c, token);
    *length = 0xFFFF;
    return 1;
  }
  uint64_t n = c->text_a.length;
  *length = static_cast<uint32_t>(n);
  if (n > 64) return 1;
  mem::Items<uint8_t> text = mem::items<uint8_t>(c->text_a);
  for (uint64_t i = 0; i < n; i++) out[i] = text[i];
  return 1;
}

// Emits a constant that was evaluated earlier, at the place where it is used. Booleans, enum
// values and typed integers keep their own type and ignore `expected`, so the caller has to
// compare the returned type. Floats and untyped integers take their type from `expected` and fail
// without one.
uint32_t emit_const_value(FnCtx* c, NodeIndex node, NodeIndex expr, const consts::ConstValue& value,
                          uint32_t expected) {
  uint32_t pos = node_tok(c, node);
  switch (static_cast<consts::ConstKind>(value.kind)) {
  case consts::kConstBool: emit_typed_const(c, sema::kTypeBool, value.lo); return sema::kTypeBool;
  // The emitted word is typed u32, but the expression's type is the enum, which is what the caller
  // gets back.
  case consts::kConstEnumValue: emit_typed_const(c, sema::kTypeU32, value.lo); return c->st->decls.enums.type[value.enum_type];
  case consts::kConstFloatLiteral: {
    // A float constant is carried as its source text, not as bits: hi is the module, lo the token
    // and a nonzero int_kind the minus sign. It can thus be rounded directly to whichever float
    // type each use expects.
    front::FileIndex module = static_cast<uint32_t>(value.hi);
    front::TokenIndex token = static_cast<uint32_t>(value.lo);
    mem::Bytes text = sema::module_token_text(c->st, module, token);
    return check_float_text(c, pos, module, token, text, value.int_kind != 0, expected);
  }
  case consts::kConstTypedInt: emit_typed_const(c, value.int_kind + 2u, value.lo); return value.int_kind + 2u;
  case consts::kConstUntypedInt: break;
  }
  if (expected == kNoValue) return error_at_value(c, pos, integer_unknown());
  if (is_float_type(expected)) return convert_constant(c, pos, value, expected);
  if (!is_integer_type(expected)) {
    return expected_found_literal(c, pos, expected, mem::lit("`, found an integer"));
  }
  // The comparison uses 128 bits so that one signed test serves both i64 and u64 limits: -1 for
  // u64 falls below 0 instead of looking like 2^64 - 1.
  consts::Int128 v = consts::const_value_payload(value);
  consts::Int128 lo, hi;
  consts::int_kind_limits_target(c->st, expected - sema::kTypeI8, &lo, &hi);
  if (consts::i128_cmp(v, lo) < 0 || consts::i128_cmp(v, hi) > 0) {
    msg_begin(c);
    // The form of `expr` only changes the wording, a call result against a named constant; the
    // message is placed at `node` in both cases.
    if (node_kind_at(c, expr) == NodeKind::CALL) {
      msg_text(c, mem::lit("`"));
      format_signature(c, expr);
      msg_text(c, mem::lit("` is "));
      msg_constant(c, v);
      msg_text(c, mem::lit(" and does not fit in `"));
    } else {
      msg_text(c, mem::lit("constant `"));
      format_signature(c, expr);
      msg_text(c, mem::lit("` = "));
      msg_constant(c, v);
      msg_text(c, mem::lit(" does not fit in `"));
    }
    msg_type(c, expected);
    msg_text(c, mem::lit("`"));
    msg_end(c, pos);
    return kNoValue;
  }
  // The low word is enough once the range test has passed: -1 as i8 has all ones there, the same
  // sign-extended form a negated literal gets.
  emit_typed_const(c, expected, value.lo);
  return expected;
}

uint32_t convert_constant(FnCtx* c, uint32_t pos, const consts::ConstValue& value,
                          uint32_t float_type) {
  consts::Int128 v = consts::const_value_payload(value);
  bool negative = v.hi < 0;
  consts::Int128 magnitude = v;
  // Negation fails only for -2^127, whose positive counterpart does not fit in 128 signed bits.
  // For a value that is not negative the call is skipped and magnitude stays v.
  bool has_magnitude = !negative || consts::i128_neg_checked(v, &magnitude) != 0;
  // A nonzero high word means a magnitude of 2^64 or more, which the 64-bit conversion cannot
  // take. For -5 the magnitude is 5, and report_does_not_fit puts the sign back.
  if (!has_magnitude || magnitude.hi != 0) {
    return error_text_type_text_value(c, mem::lit("this constant is too large to convert to `"),
                                      float_type, mem::lit("`"), pos);
  }
  return report_does_not_fit(c, pos, magnitude.lo, negative, float_type);
}

uint64_t const_data_limit(const FnCtx* c) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      // The largest value of the 32-bit offset and length that emit_rodata is given.
      return 0xffffffffull;
    case CodeKind::Wasm:
      return wasmcode::kMaxWasmConstData;
  }
  return 0;
}

uint32_t report_const_data_limit(FnCtx* c, front::TokenIndex at) {
  switch (code_kind(c)) {
    case CodeKind::Ir:
      return error_at_value(c, at, mem::lit("the constant data of this function is larger than 4 GiB"));
    case CodeKind::Wasm:
      msg_begin(c);
      msg_text(c, mem::lit("the constant data of this function is larger than the "));
      msg_text(c, wasmcode::wasm_target_name(c));
      // The limit is spelt out in the text, whereas const_data_limit takes it from
      // kMaxWasmConstData; a change to the constant needs a change here too.
      msg_text(c, mem::lit(" limit of 1 GiB"));
      msg_end(c, at);
      return kNoValue;
  }
  return kNoValue;
}

}  // namespace check
