// Signed 128-bit integers: the exact integer of compile-time arithmetic.
// Untyped integer constants live in it, typed constants are range-checked
// through it, and the soft-float code carries its wide significands in it.
//
// Every operation is a pure function of its operands: operands by reference,
// result through an out-parameter, no allocation, no state. Checked operations
// return 1 when the exact result is representable and 0 on overflow; the
// out-parameter then holds the value each function states.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace consts {

// The two's-complement number hi * 2^64 + lo, from -2^127 to 2^127 - 1. The
// same pair read with hi as u64 is the unsigned 128-bit number of
// u128_divmod, mul_64x64_128 and the soft-float significands.
struct Int128 {
  uint64_t lo;
  int64_t hi;
};
static_assert(sizeof(Int128) == 16);

// Bytes of the buffer of i128_to_decimal: "-" and the 39 digits of 2^127.
inline constexpr uint64_t I128_DECIMAL_MAX = 40;

// r = v sign-extended.
void i128_from_i64(int64_t v, Int128* r);
// -1, 0 or 1: hi compared signed, then lo unsigned.
int i128_cmp(const Int128& a, const Int128& b);
// 1 when both words are equal.
int i128_eq(const Int128& a, const Int128& b);

void i128_not(const Int128& a, Int128* r);
void i128_and(const Int128& a, const Int128& b, Int128* r);
void i128_or(const Int128& a, const Int128& b, Int128* r);
void i128_xor(const Int128& a, const Int128& b, Int128* r);

// r = -a modulo 2^128 (-2^127 stays -2^127).
void i128_neg(const Int128& a, Int128* r);
// r = -a; returns 0 only for a = -2^127.
int i128_neg_checked(const Int128& a, Int128* r);
// r = a + b modulo 2^128; returns 0 when the signed sum overflows.
int i128_add(const Int128& a, const Int128& b, Int128* r);
// r = a - b modulo 2^128; returns 0 when the signed difference overflows.
int i128_sub(const Int128& a, const Int128& b, Int128* r);
// r = |a|; -2^127 stays -2^127, which read unsigned is its magnitude.
void i128_abs(const Int128& a, Int128* r);
// The full unsigned product of two 64-bit words.
void mul_64x64_128(uint64_t x, uint64_t y, Int128* r);
// r = a * b; returns 0 on overflow, with r = 0 when both magnitudes reach
// 2^64 and otherwise the product modulo 2^128.
int i128_mul_checked(const Int128& a, const Int128& b, Int128* r);
// Unsigned quotient and remainder of a / d, both read unsigned; d != 0.
void u128_divmod(const Int128& a, const Int128& d, Int128* q, Int128* m);
// Signed quotient truncated toward zero; returns 0 only for -2^127 / -1
// (r = -2^127). b != 0.
int i128_div_checked(const Int128& a, const Int128& b, Int128* r);
// Remainder with the sign of the dividend, a - b * trunc(a / b); b != 0.
void i128_rem(const Int128& a, const Int128& b, Int128* r);
// a << n for 0 <= n <= 127; bits shifted out of hi are lost.
void i128_shl(const Int128& a, uint64_t n, Int128* r);
// a >> n arithmetically for 0 <= n <= 127.
void i128_sar(const Int128& a, uint64_t n, Int128* r);
// r = a << n; returns 1 when shifting r back arithmetically gives a.
int i128_shl_checked(const Int128& a, uint64_t n, Int128* r);
// The decimal text of a, "-" first when negative, right-aligned at the end of
// the buffer; never fails. -2^127 fills all 40 bytes.
mem::Bytes i128_to_decimal(const Int128& a, uint8_t (&buf)[I128_DECIMAL_MAX]);

}  // namespace consts
