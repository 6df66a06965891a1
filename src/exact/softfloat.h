// IEEE 754 binary16, binary32 and binary64 arithmetic in integer code.
//
// The compiler never computes with the host's floating-point unit: a float is
// its bit pattern in a u64 (f16 and f32 patterns zero-extended, the bits above
// the sign bit clear), and every operation here rounds to nearest, ties to
// even, and raises no flags. NaN results follow the x86 SSE rules: an invalid
// operation gives the default NaN (sign bit set, quiet bit set, empty
// payload); a NaN operand comes back quiet with its sign and payload, the
// first operand's NaN winning.
#pragma once

#include <cstdint>

#include "exact/int128.h"

namespace consts {

// The format number a float type carries: 0 binary16, 1 binary32, 2 binary64.
// Every table of this module is indexed by it.
using FloatFormat = uint32_t;
inline constexpr FloatFormat FMT_F16 = 0;
inline constexpr FloatFormat FMT_F32 = 1;
inline constexpr FloatFormat FMT_F64 = 2;

// Results of the rounding and arithmetic steps (and of the decimal reader).
enum SoftFloatStatus : uint32_t {
  // The result was stored.
  SF_OK = 0,
  // The result is infinite: overflow, or a non-zero dividend over zero.
  SF_INFINITE = 1,
  // A non-zero decimal text rounds to zero (decimal conversion only).
  SF_UNDERFLOW = 2,
  // The text is not a decimal float (decimal conversion only).
  SF_NOT_DECIMAL = 3,
  // Not a number (0 / 0), or for sf_fmod_wrap an operand it does not compute.
  SF_NOT_A_NUMBER = 4,
};

// Operation codes of sf_arith_core and sf_arith.
enum SoftFloatOp : uint32_t { SF_ADD = 0, SF_SUB = 1, SF_MUL = 2, SF_DIV = 3 };

// Classes of sf_classify.
enum SoftFloatClass : uint32_t { SF_FINITE = 0, SF_INF = 1, SF_NAN = 2 };

// Comparison codes of sf_compare_holds; sf_compare gives -1, 0, 1 or
// SF_UNORDERED.
enum SoftFloatCompare : uint32_t {
  SF_CMP_EQ = 0,
  SF_CMP_NE = 1,
  SF_CMP_LT = 2,
  SF_CMP_LE = 3,
  SF_CMP_GT = 4,
  SF_CMP_GE = 5,
};
inline constexpr int SF_UNORDERED = 2;

// An unpacked finite value: significand * 2^exponent. A non-zero significand
// is normalised so its top set bit is the hidden bit 1 << mant bits (a
// subnormal is shifted up and its exponent lowered); zero has significand 0
// and exponent 1 - bias - mant bits.
struct SoftFloatParts {
  uint8_t negative;
  uint8_t zero;
  int32_t exponent;
  uint64_t significand;
};
static_assert(sizeof(SoftFloatParts) == 16);

// Format properties: stored mantissa bits {10, 23, 52}, exponent bits
// {5, 8, 11}, and what follows from them.
uint32_t sf_mant_bits(FloatFormat f);
uint32_t sf_exp_bits(FloatFormat f);
int32_t sf_bias(FloatFormat f);
// The all-ones exponent field.
int32_t sf_exp_max(FloatFormat f);
uint64_t sf_sign_bit(FloatFormat f);
uint64_t sf_quiet_bit(FloatFormat f);
uint64_t sf_infinity(FloatFormat f);
// Sign bit, infinity and quiet bit together.
uint64_t sf_default_nan(FloatFormat f);

// The pattern with its sign bit flipped.
uint64_t sf_negate(uint64_t x, FloatFormat f);
// 1 for +0 and -0.
int sf_is_zero(uint64_t x, FloatFormat f);
// 1 when the exponent field is all ones.
int sf_is_inf_or_nan(uint64_t x, FloatFormat f);
// A SoftFloatClass.
uint32_t sf_classify(uint64_t x, FloatFormat f);
// Unpacks a finite pattern.
void sf_unpack(uint64_t x, FloatFormat f, SoftFloatParts* out);

// Significant bits of a u64 (0 for 0) and of a non-negative 128-bit value.
uint32_t sf_bit_length(uint64_t v);
uint32_t sf_bit_length128(const Int128& v);

// Rounds significand * 2^exponent (plus a non-zero remainder below the lowest
// bit when sticky is set) to the format. SF_OK, or SF_INFINITE with out = 0.
uint32_t sf_round_pack(uint8_t negative, const Int128& significand, int32_t exponent,
                       uint8_t sticky, FloatFormat f, uint64_t* out);

// Building blocks on unpacked finite values; each returns a status and leaves
// out = 0 unless SF_OK.
uint32_t sf_mul(const SoftFloatParts& a, const SoftFloatParts& b, FloatFormat f, uint64_t* out);
uint32_t sf_div(const SoftFloatParts& a, const SoftFloatParts& b, FloatFormat f, uint64_t* out);
uint32_t sf_add(const SoftFloatParts& a, const SoftFloatParts& b, FloatFormat f, uint64_t* out);

// x op y for finite x and y (zeros included): SF_OK, SF_INFINITE or
// SF_NOT_A_NUMBER. Constant folding refuses to fold on a non-zero status.
uint32_t sf_arith_core(uint32_t op, FloatFormat f, uint64_t x, uint64_t y, uint64_t* r);
// The IEEE result pattern of x op y for any operands.
uint64_t sf_arith(uint32_t op, FloatFormat f, uint64_t x, uint64_t y);

// x - y * trunc(x / y), exact, with the sign of x; x and y finite, y != 0.
uint32_t sf_fmod(FloatFormat f, uint64_t x, uint64_t y, uint64_t* r);
// SF_NOT_A_NUMBER (r = 0) when x or y is infinite or NaN or y is zero; else
// the fmod result, or with wrap = 1 the remainder taken toward the sign of y
// and kept strictly below |y|.
uint32_t sf_fmod_wrap(int wrap, FloatFormat f, uint64_t x, uint64_t y, uint64_t* r);

// Rounds finite x into another format: SF_OK or SF_INFINITE (r = 0).
uint32_t sf_convert_rounded(uint64_t x, FloatFormat from, FloatFormat to, uint64_t* r);
// Converts any pattern: overflow gives the infinity, a NaN keeps its sign and
// the top of its payload and comes back quiet.
uint64_t sf_convert(uint64_t x, FloatFormat from, FloatFormat to);
// The rounded pattern of v: SF_OK, or SF_INFINITE (r = 0) when it rounds past
// the largest finite value (only binary16 can).
uint32_t sf_from_u64(uint64_t v, FloatFormat f, uint64_t* r);
// The rounded pattern of v, read as signed when is_signed is 1; overflow
// (binary16 only) gives the infinity.
uint64_t sf_from_int(int is_signed, uint64_t v, FloatFormat f);
// x truncated toward zero as a 64-bit integer; 0x8000000000000000 when it is
// out of range, infinite or NaN. With unsigned64 = 1 the values from 2^63 up
// to 2^64 convert too. For binary32 and binary64.
uint64_t sf_to_int(uint64_t x, FloatFormat f, int unsigned64);

// -1, 0 or 1 for two patterns that are not NaN; +0 equals -0.
int sf_order(uint64_t a, uint64_t b, FloatFormat f);
// SF_UNORDERED when either is a NaN, else sf_order.
int sf_compare(uint64_t a, uint64_t b, FloatFormat f);
// Whether the SoftFloatCompare holds for an outcome of sf_compare.
int sf_compare_holds(uint32_t comparison, int outcome);

// The correctly rounded square root; negative non-zero operands give the
// default NaN.
uint64_t sf_sqrt(FloatFormat f, uint64_t x);

}  // namespace consts
