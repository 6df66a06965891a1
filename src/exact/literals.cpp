#include "exact/literals.h"

namespace consts {

uint32_t hex_digit_value(uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return 16;
}

int parse_int_literal(const uint8_t* text, uint64_t length, uint64_t* value) {
  *value = 0;
  uint64_t base = 10;
  uint64_t i = 0;
  // Only the lower-case prefixes name a base; "0X12" is not a literal.
  if (length >= 2 && text[0] == '0' && text[1] == 'x') {
    base = 16;
    i = 2;
  } else if (length >= 2 && text[0] == '0' && text[1] == 'b') {
    base = 2;
    i = 2;
  }
  uint64_t acc = 0;
  // Most literals are short decimals: at most 19 digits stay below
  // 10^19 < 2^64, so they need no overflow test.
  if (base == 10 && length <= 19) {
    for (; i < length; i++) {
      uint8_t c = text[i];
      if (c == '_') continue;
      uint32_t d = static_cast<uint32_t>(c) - '0';
      if (d > 9) return 0;
      acc = acc * 10 + d;
    }
    *value = acc;
    return 1;
  }
  for (; i < length; i++) {
    uint8_t c = text[i];
    if (c == '_') continue;
    uint64_t d = hex_digit_value(c);
    if (d >= base) return 0;
    // The overflow tests of the builtins, not a division per digit: the
    // literal is too large exactly when acc * base + d passes UINT64_MAX.
    if (__builtin_mul_overflow(acc, base, &acc) || __builtin_add_overflow(acc, d, &acc)) return 0;
  }
  *value = acc;
  return 1;
}

uint32_t parse_char_literal(const uint8_t* text, uint64_t length, uint8_t* value,
              uint64_t* count, uint8_t* escape) {
  *value = 0;
  *count = 0;
  *escape = 0;
  // The characters lie between the quotes: indexes 1 to length - 2.
  uint64_t end = length >= 1 ? length - 1 : 0;
  uint64_t i = 1;
  uint8_t last = 0;
  while (i < end) {
    uint8_t c = text[i];
    if (c != '\\') {
      last = c;
      i += 1;
    } else {
      uint8_t e = i + 1 < length ? text[i + 1] : 0;
      switch (e) {
      case '"': last = 34; break;
      case '\'': last = 39; break;
      case '0': last = 0; break;
      case '\\': last = 92; break;
      case 'n': last = 10; break;
      case 'r': last = 13; break;
      case 't': last = 9; break;
      case 'x': {
        // Both digits must lie before the closing quote.
        if (!(i + 3 < end) || hex_digit_value(text[i + 2]) >= 16 ||
          hex_digit_value(text[i + 3]) >= 16) {
          *value = last;
          return CharBadHexEscape;
        }
        last = uint8_t(hex_digit_value(text[i + 2]) * 16 + hex_digit_value(text[i + 3]));
        *count += 1;
        i += 4;
        continue;
      }
      default:
        *escape = e;
        *value = last;
        return CharUnknownEscape;
      }
      i += 2;
    }
    *count += 1;
  }
  *value = last;
  return *count == 1 ? CharOk : CharNotOneByte;
}

}  // namespace consts
