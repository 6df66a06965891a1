// Literals and constant values in expressions. Literals have no type of
// their own: integer, float and character literals take the expected type
// and are range-checked against it at once, with no expected type they are
// refused. A unary minus in front of a number literal is folded into it, so
// `-128` fits `i8`. Every literal becomes one `const` (floats as their IEEE
// pattern, read by the software decimal reader), except a string literal,
// which becomes a `rodata` slice of the function's constant data.
//
// Each check returns the value's type or kNoValue after its message, which
// is closed at `pos` (the `-` of a negated literal, else the literal).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "consts/const_value.h"
#include "front/load_state.h"

namespace check {

uint32_t check_integer_literal(FnCtx* c, uint32_t pos, front::TokenIndex token, bool negated, uint32_t expected);

// A float literal token of the current module as a value of `expected`;
// what its text parses to is remembered for checked_float_literal.
uint32_t check_float_token(FnCtx* c, uint32_t pos, front::TokenIndex token, bool negated, uint32_t expected);
// The pattern (before any negation) that the float literal token of the
// current module became as the float type `type` when a check parsed it
// (as a literal or as the text of a float constant) and the context still
// holds it; false otherwise. It is what consts::fold_const_expr makes of
// the literal's node in that type's FoldKind.
bool checked_float_literal(const FnCtx* c, front::TokenIndex token, TypeId type, uint64_t* bits);
// checked_float_literal of a token of any module (a float constant's text).
bool checked_float_text(const FnCtx* c, front::FileIndex module, front::TokenIndex token, TypeId type,
                        uint64_t* bits);

uint32_t check_char_literal(FnCtx* c, NodeIndex node, uint32_t expected);

// The `[]u8` type with the slice as the current value (and high word).
uint32_t check_string_literal(FnCtx* c, NodeIndex node);

// Emits a compile-time constant under the literal rules: `node`'s token is
// the position, `expr` the expression named in a range message.
uint32_t emit_const_value(FnCtx* c, NodeIndex node, NodeIndex expr, const consts::ConstValue& value,
                          uint32_t expected);

// An untyped integer constant expected as a float type.
uint32_t convert_constant(FnCtx* c, uint32_t pos, const consts::ConstValue& value,
                          uint32_t float_type);

// The integer-to-float conversion of an integer literal or constant of the
// given magnitude; refused only when the result would be infinite.
uint32_t report_does_not_fit(FnCtx* c, uint32_t pos, uint64_t magnitude, bool negated,
                             uint32_t float_type);

// Results of decode_string_literal.
enum DecodeResult : int {
  kDecodeOk = 0,
  kDecodeBadHex = 1,          // `\x` without two hexadecimal digits
  kDecodeUnknownEscape = 2,   // `\` + a letter that is no escape (in *escape)
  kDecodeOutOfMemory = 3,     // the byte Buffer could not grow
};

// Decodes a string literal's whole token text (quotes included) into the
// byte Buffer.
int decode_string_literal(mem::Bytes text, mem::Buffer* bytes, uint8_t* escape);

// Appends the escape message of a decode result (1 or 2) to the message
// being built.
void check_escape(FnCtx* c, int code, uint8_t escape);

// For a STR node: 1 with the decoded bytes copied to `out` (at most 64;
// *length is the decoded count, 0xFFFF after an escape error that was
// reported); 0 when the node is no string literal.
int read_string_literal(FnCtx* c, NodeIndex node, uint8_t (&out)[64], uint32_t* length);

// The most bytes of constant data a function may have: 4 GiB - 1 in the
// IR, 1 GiB - 1 on wasm (whose data addresses are patched below 2^31).
uint64_t const_data_limit(const FnCtx* c);
// The message of that limit at a token; kNoValue.
uint32_t report_const_data_limit(FnCtx* c, front::TokenIndex at);

}  // namespace check
