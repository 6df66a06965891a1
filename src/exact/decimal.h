// Decimal text to binary float: a float literal's text is held as an exact
// decimal of up to 800 digits and multiplied or divided by powers of two, in
// decimal arithmetic, until its integer part is the significand; one rounding,
// to nearest, ties to even, for any number of digits. The sign is not part of
// the text: callers flip the sign bit of the result for a negated literal.
#pragma once

#include <cstdint>

#include "exact/softfloat.h"

namespace consts {

// Digits a SoftDecimal holds.
inline constexpr int32_t DECIMAL_DIGITS = 800;

// The value 0.d1 d2 ... dcount * 10^point.
struct SoftDecimal {
  // Digit values 0..9 (not characters), most significant first; never a
  // leading zero, and no trailing zeros after any shift.
  uint8_t digits[DECIMAL_DIGITS];
  // Digits held; 0 means the value is zero.
  int32_t count;
  int32_t point;
  // 1 when a non-zero digit was dropped beyond the last one held: the value is
  // slightly above what the digits say.
  uint8_t truncated;
};

// Converts a decimal float text ("1_000.5e-3"; no sign) to the format.
// Returns SF_OK (bits stored; +0 when every digit is zero), SF_INFINITE (it
// rounds beyond the largest finite value), SF_UNDERFLOW (a non-zero text rounds
// to zero) or SF_NOT_DECIMAL; bits is 0 unless SF_OK.
uint32_t sf_parse_decimal(const uint8_t* text, uint64_t length, FloatFormat f, uint64_t* bits);

// Reads the whole text as a decimal: 1 on success, 0 when it is not one.
int sf_decimal_read(SoftDecimal* d, const uint8_t* text, uint64_t length);
// Multiplies by 2^n (n > 0) or divides by 2^-n (n < 0), 60 bits per step.
void sf_decimal_shift(SoftDecimal* d, int32_t n);
// One step of multiplying or dividing by 2^k, 1 <= k <= 60.
void sf_decimal_shift_left(SoftDecimal* d, uint32_t k);
void sf_decimal_shift_right(SoftDecimal* d, uint32_t k);
// Drops trailing zero digits; an empty decimal gets point 0.
void sf_decimal_trim(SoftDecimal* d);
// Whether rounding to the first n digits goes up (ties to even).
int sf_decimal_round_up(const SoftDecimal& d, int32_t n);
// The integer part rounded to nearest even; all ones when point > 20.
uint64_t sf_decimal_to_u64(const SoftDecimal& d);

}  // namespace consts
