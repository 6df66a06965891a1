// Shortest float printing: the text of a binary64 or binary32 pattern is the
// shortest decimal that reads back to the same pattern (round half to even on
// input), the closest one when several are that short. Digits come from exact
// big-integer arithmetic. Plain notation for decimal exponents -5 to 15
// ("100.0", "0.00001"), exponent notation otherwise ("1e16", "1e-6",
// "1.7976931348623157e308"); "NaN", "inf", "-inf", "0.0", "-0.0".
//
// This is the compiler's own copy of the standard-library module `float`;
// nothing here fails or allocates.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace consts::floats {

// Bytes of the caller's output buffer; every text fits (at most 24 are used).
inline constexpr uint64_t FLOAT_MAX = 40;
// Scratch bytes for the decimal exponent: those of fmt::dec.
inline constexpr uint64_t EXP_DIGITS = 20;
inline constexpr uint32_t BIG_LIMBS = 40;
inline constexpr uint32_t LIMB_BITS = 32;
inline constexpr uint64_t LIMB_RANGE = 0x100000000;
// Digits of one value: binary64 needs at most 17.
inline constexpr uint32_t DIGIT_CAP = 24;
// log10(2) as 78913 / 2^18, slightly below the true value, for the first
// estimate of the decimal exponent.
inline constexpr int64_t LOG10_2_NUM = 78913;
inline constexpr int64_t LOG10_2_SHIFT = 18;
// Decimal exponents of the first digit that print without an exponent.
inline constexpr int32_t PLAIN_LOW = -5;
inline constexpr int32_t PLAIN_HIGH = 15;
inline constexpr uint32_t BILLION = 1000000000;
inline constexpr uint32_t BILLION_DIGITS = 9;

// An unsigned big integer of 32-bit limbs, least significant first. After
// big_trim the top limb in use is non-zero; zero has n = 0. Limbs at and above
// n are zero. 1280 bits cover every binary16, binary32 and binary64 value.
struct Big {
  uint32_t w[BIG_LIMBS];
  uint64_t n;
};

// The text of a binary64 pattern as a slice of buf.
mem::Bytes f64_bits(uint64_t bits, uint8_t (&buf)[FLOAT_MAX]);
// The text of a binary32 pattern as a slice of buf.
mem::Bytes f32_bits(uint32_t bits, uint8_t (&buf)[FLOAT_MAX]);
// The text of a pattern with the given mantissa and exponent widths.
mem::Bytes float_bits(uint64_t bits, uint64_t mant_bits, uint64_t exp_bits,
                      uint8_t (&buf)[FLOAT_MAX]);

// Bit patterns of values and values of bit patterns (no arithmetic), and the
// texts of values. The compiler itself prints patterns only.
uint64_t bits64(double v);
uint32_t bits32(float v);
double from_bits64(uint64_t bits);
float from_bits32(uint32_t bits);
mem::Bytes format64(double v, uint8_t (&buf)[FLOAT_MAX]);
mem::Bytes format32(float v, uint8_t (&buf)[FLOAT_MAX]);

// The shortest digits of f * 2^e (f > 0): writes the digit values (0..9) and
// the decimal exponent point (value = 0.d1 d2 ... * 10^point); returns the
// digit count. narrow: the gap below the value is half the gap above it.
// inclusive: a decimal exactly halfway to a neighbour reads back to f.
uint32_t shortest_digits(uint64_t f, int32_t e, bool narrow, bool inclusive,
                         uint8_t (&digits)[DIGIT_CAP], int32_t* point);

// Big-integer operations, in place on the first operand.
void big_trim(Big* a);
void big_set(Big* a, uint64_t v);
void big_mul_small(Big* a, uint32_t m);
void big_shl(Big* a, uint64_t bits);
void big_mul_pow10(Big* a, uint64_t k);
// -1, 0 or 1.
int big_cmp(const Big& a, const Big& b);
void big_add(Big* a, const Big& b);
// a - b; a >= b required.
void big_sub(Big* a, const Big& b);
// Significant bits of a u64 (0 for 0).
uint32_t bit_length(uint64_t v);
// r + m >= s when inclusive, r + m > s otherwise.
bool reaches(const Big& r, const Big& m, const Big& s, bool inclusive);

// Output helpers; each writes at pos and returns the next write position.
uint64_t put_digits(uint8_t* out, uint64_t pos, const uint8_t* digits, uint32_t from,
                    uint32_t to);
uint64_t put_zeros(uint8_t* out, uint64_t pos, uint64_t count);
uint64_t put_text(uint8_t* out, uint64_t pos, mem::Bytes text);
// "e", "-" for a negative exponent, and the magnitude's decimal digits.
uint64_t put_exponent(uint8_t* out, uint64_t pos, int32_t exponent);

}  // namespace consts::floats
