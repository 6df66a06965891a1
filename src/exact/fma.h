// Fused multiply-add on binary32 and binary64 bit patterns: a * b + c with a
// single rounding to nearest, ties to even, in 128-bit integer arithmetic of
// its own. The folding of constant `math.fma` calls and the interpreter use
// it; compiled programs without a fused instruction run the same algorithm
// from the runtime module, so both agree bit for bit.
//
// NaN rules: the first NaN operand in the order a, b, c comes back quiet with
// its sign and payload; an invalid operation gives the default NaN (sign set).
#pragma once

#include <cstdint>

namespace consts::fmacore {

inline constexpr uint64_t MANT32 = 23;
inline constexpr uint64_t EXP32 = 8;
inline constexpr uint64_t MANT64 = 52;
inline constexpr uint64_t EXP64 = 11;
inline constexpr uint64_t WORD_BITS = 64;
inline constexpr uint64_t WIDE_BITS = 128;
inline constexpr uint64_t HALF_BITS = 32;
inline constexpr uint64_t HALF_MASK = 0xffffffff;
// Normalised operands keep their leading one at bit 126, one below the top,
// so that adding two of them can carry into bit 127.
inline constexpr uint64_t TOP_GAP = 1;
inline constexpr uint64_t MSB_INDEX = 127;

// An unsigned 128-bit integer.
struct Wide {
  uint64_t hi;
  uint64_t lo;
};
static_assert(sizeof(Wide) == 16);

// a * b + c rounded once, for binary64 patterns.
uint64_t fused64(uint64_t a, uint64_t b, uint64_t c);
// a * b + c rounded once, for binary32 patterns (zero-extended in u64).
uint64_t fused32(uint64_t a, uint64_t b, uint64_t c);
// a * b + c rounded once for a format of the given mantissa and exponent bits.
uint64_t fused(uint64_t a, uint64_t b, uint64_t c, uint64_t mant_bits, uint64_t exp_bits);

// The full 128-bit product of two words, from products of 32-bit halves.
void multiply(uint64_t a, uint64_t b, Wide* out);
// Leading zero bits of a non-zero word.
uint64_t word_zeros(uint64_t word);
// Leading zero bits of a Wide; 128 for zero.
uint64_t leading_zeros(const Wide& w);
// w <<= s (s < 128).
void shift_left(Wide* w, uint64_t s);
// w >>= s, OR-ing 1 into bit 0 when a set bit was shifted out; s >= 128
// leaves 0 or 1.
void shift_right_jam(Wide* w, uint64_t s);
void add_wide(Wide* a, const Wide& b);
void sub_wide(Wide* a, const Wide& b);
// a < b, unsigned.
bool below(const Wide& a, const Wide& b);
// The magnitude pattern m * 2^e: the mantissa field with the hidden bit when
// the exponent field is non-zero; a zero field counts as field 1.
void unpack(uint64_t magnitude, uint64_t mant_bits, int64_t bias, uint64_t* m, int64_t* e);
// r = w shifted left by shift = leading zeros - TOP_GAP, so its leading one
// is at bit 126; w is non-zero and below 2^126.
void normalize(const Wide& w, Wide* r, int64_t* shift);

}  // namespace consts::fmacore
