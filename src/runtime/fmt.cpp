/*
 * Turns integers into text from the last digit backwards, so no length is needed beforehand and
 * the slice starts where writing stopped.
 */
#include "runtime/fmt.h"

namespace fmt {

uint64_t digits(uint64_t v, uint8_t (&buf)[DEC_DIGITS]) {
  uint64_t at = DEC_DIGITS;
  // Testing at the end lets 0 still produce one digit; 307 fills buf[17..19] and returns 17.
  do {
    at -= 1;
    buf[at] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return at;
}

mem::Bytes dec(uint64_t v, uint8_t (&buf)[DEC_DIGITS]) {
  uint64_t at = digits(v, buf);
  return mem::Bytes{buf + at, DEC_DIGITS - at};
}

mem::Bytes dec_signed(int64_t v, uint8_t (&buf)[DEC_DIGITS]) {
  // Negating in unsigned arithmetic gives -2^63 its magnitude 2^63.
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  uint64_t at = digits(magnitude, buf);
  if (v < 0) {
    // A magnitude of at most 2^63 has 19 digits, which leaves room for the sign.
    at -= 1;
    buf[at] = '-';
  }
  return mem::Bytes{buf + at, DEC_DIGITS - at};
}

mem::Bytes hex(uint64_t v, uint8_t (&buf)[HEX_DIGITS]) {
  uint64_t at = HEX_DIGITS;
  do {
    at -= 1;
    uint64_t d = v & 15;
    buf[at] = static_cast<uint8_t>(d < 10 ? '0' + d : 'a' + d - 10);
    v >>= 4;
  } while (v != 0);
  return mem::Bytes{buf + at, HEX_DIGITS - at};
}

}  // namespace fmt
