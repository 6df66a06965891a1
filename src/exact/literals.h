// Readers of integer and character literal text. They report nothing: the
// callers word the diagnostics (the constant evaluator, the checkers' literal
// code).
#pragma once

#include <cstdint>

namespace consts {

// Result codes of parse_char_literal.
enum CharLiteralResult : uint8_t {
  // Exactly one character was read.
  CharOk = 0,
  // A `\x` escape without two hexadecimal digits before the closing quote.
  CharBadHexEscape = 1,
  // A backslash followed by a letter that is no escape; the letter is kept.
  CharUnknownEscape = 2,
  // No character, or more than one; the count read is kept.
  CharNotOneByte = 3,
};

// 0..15 for `0`-`9`, `a`-`f`, `A`-`F`; 16 for any other byte.
uint32_t hex_digit_value(uint8_t byte);

// Reads the text of an integer literal: "0x" (base 16) or "0b" (base 2)
// prefixes, `_` skipped anywhere. Returns 1 with the value, or 0 with value 0
// when a byte is no digit of the base or the value exceeds 2^64 - 1.
int parse_int_literal(const uint8_t* text, uint64_t length, uint64_t* value);

// Reads a character literal; `text` is the whole token, both quotes included.
// Returns a CharLiteralResult; `value` is the last character read, `count` the
// number of characters read, `escape` the letter of an unknown escape.
uint32_t parse_char_literal(const uint8_t* text, uint64_t length, uint8_t* value,
              uint64_t* count, uint8_t* escape);

}  // namespace consts
