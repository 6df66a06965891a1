/*
 * Performs binary16, binary32 and binary64 arithmetic on bit patterns using integers only.
 * sf_unpack turns a finite pattern into sign, significand and exponent; add, multiply, divide,
 * remainder, square root and format conversion work on those parts and hand a wide result to
 * sf_round_pack, which rounds once, half to even. Since unpacking does not recognise infinities
 * and NaNs, they must be sorted out first, as sf_arith does through a table. Functions that return
 * a status leave it to their caller to build the infinity or NaN pattern.
 */
#include "exact/softfloat.h"

namespace consts {

namespace {

using u128 = unsigned __int128;

u128 to_u(const Int128& a) { return (u128(uint64_t(a.hi)) << 64) | a.lo; }

// The cast through uint64_t reads both words as unsigned, so a significand using bit 127 survives
// the round trip with to_u.
Int128 from_u(u128 v) { return Int128{uint64_t(v), int64_t(uint64_t(v >> 64))}; }

// Stored mantissa bits and exponent bits, indexed by FloatFormat.
constexpr uint8_t MANT_BITS[3] = {10, 23, 52};
constexpr uint8_t EXP_BITS[3] = {5, 8, 11};

// How sf_arith treats special operands. One row per op, x class and y class
// (index op * 9 + class x * 3 + class y): the condition that picks the second
// result code, the result code when it is false, and the one when it is true.
enum SpecialCond : uint8_t {
  COND_NEVER = 0,
  // The two sign bits differ.
  COND_SIGNS_DIFFER = 1,
  // The finite operand is a zero.
  COND_FINITE_IS_ZERO = 2,
};

enum SpecialResult : uint8_t {
  // Marks finite pairs, which sf_arith computes before it consults the table.
  RES_COMPUTED = 0,
  RES_X = 1,
  RES_Y = 2,
  // Keeps the operand's sign and payload and sets its quiet bit. When both operands are NaN, the
  // rows choose x.
  RES_X_QUIET = 3,
  RES_Y_QUIET = 4,
  RES_DEFAULT_NAN = 5,
  // The infinity whose sign is the exclusive or of both signs.
  RES_INF_XOR = 6,
  // The zero whose sign is the exclusive or of both signs.
  RES_ZERO_XOR = 7,
  // Subtracting an infinity from a finite x gives the infinity of the opposite sign.
  RES_Y_NEGATED = 8,
};

struct SpecialRow {
  uint8_t cond;
  uint8_t if_false;
  uint8_t if_true;
};

// Both result fields are the same, so the condition has no influence.
constexpr SpecialRow NEVER(uint8_t res) { return SpecialRow{COND_NEVER, res, res}; }

// Rows for x finite, infinite, NaN, each against y finite, infinite, NaN.
constexpr SpecialRow SPECIAL[4 * 9] = {
    // add
    NEVER(RES_COMPUTED), NEVER(RES_Y), NEVER(RES_Y_QUIET),
    NEVER(RES_X), {COND_SIGNS_DIFFER, RES_X, RES_DEFAULT_NAN}, NEVER(RES_Y_QUIET),
    NEVER(RES_X_QUIET), NEVER(RES_X_QUIET), NEVER(RES_X_QUIET),
    // subtract
    NEVER(RES_COMPUTED), NEVER(RES_Y_NEGATED), NEVER(RES_Y_QUIET),
    NEVER(RES_X), {COND_SIGNS_DIFFER, RES_DEFAULT_NAN, RES_X}, NEVER(RES_Y_QUIET),
    NEVER(RES_X_QUIET), NEVER(RES_X_QUIET), NEVER(RES_X_QUIET),
    // multiply
    NEVER(RES_COMPUTED), {COND_FINITE_IS_ZERO, RES_INF_XOR, RES_DEFAULT_NAN}, NEVER(RES_Y_QUIET),
    {COND_FINITE_IS_ZERO, RES_INF_XOR, RES_DEFAULT_NAN}, NEVER(RES_INF_XOR), NEVER(RES_Y_QUIET),
    NEVER(RES_X_QUIET), NEVER(RES_X_QUIET), NEVER(RES_X_QUIET),
    // divide
    NEVER(RES_COMPUTED), NEVER(RES_ZERO_XOR), NEVER(RES_Y_QUIET),
    NEVER(RES_INF_XOR), NEVER(RES_DEFAULT_NAN), NEVER(RES_Y_QUIET),
    NEVER(RES_X_QUIET), NEVER(RES_X_QUIET), NEVER(RES_X_QUIET),
};

// The outcomes less, equal, greater, unordered for each SoftFloatCompare, one
// bit each.
constexpr uint8_t COMPARE_HOLDS[6] = {
    0b0010,  // equal
    0b1101,  // not equal
    0b0001,  // less
    0b0011,  // less or equal
    0b0100,  // greater
    0b0110,  // greater or equal
};

// Without the sign bit, patterns order like the absolute values they encode, because the exponent
// field sits above the mantissa. The comparisons and sf_fmod build on this.
uint64_t magnitude(uint64_t x, FloatFormat f) { return x & ~sf_sign_bit(f); }

uint64_t quiet(uint64_t x, FloatFormat f) { return x | sf_quiet_bit(f); }

uint32_t round_wide(uint8_t negative, u128 significand, int32_t exponent, uint8_t sticky,
                    FloatFormat f, uint64_t* out) {
  return sf_round_pack(negative, from_u(significand), exponent, sticky, f, out);
}

}  // namespace

uint32_t sf_mant_bits(FloatFormat f) { return MANT_BITS[f]; }
uint32_t sf_exp_bits(FloatFormat f) { return EXP_BITS[f]; }
int32_t sf_bias(FloatFormat f) { return (int32_t(1) << (EXP_BITS[f] - 1)) - 1; }
int32_t sf_exp_max(FloatFormat f) { return (int32_t(1) << EXP_BITS[f]) - 1; }
uint64_t sf_sign_bit(FloatFormat f) { return uint64_t(1) << (MANT_BITS[f] + EXP_BITS[f]); }
uint64_t sf_quiet_bit(FloatFormat f) { return uint64_t(1) << (MANT_BITS[f] - 1); }
uint64_t sf_infinity(FloatFormat f) { return uint64_t(sf_exp_max(f)) << MANT_BITS[f]; }
// The sign bit is part of it: the binary32 pattern is 0xFFC00000.
uint64_t sf_default_nan(FloatFormat f) {
  return sf_sign_bit(f) | sf_infinity(f) | sf_quiet_bit(f);
}

uint64_t sf_negate(uint64_t x, FloatFormat f) { return x ^ sf_sign_bit(f); }

int sf_is_zero(uint64_t x, FloatFormat f) { return magnitude(x, f) == 0; }

int sf_is_inf_or_nan(uint64_t x, FloatFormat f) {
  return (x & sf_infinity(f)) == sf_infinity(f);
}

uint32_t sf_classify(uint64_t x, FloatFormat f) {
  uint64_t m = magnitude(x, f);
  // The infinity pattern is the dividing line: smaller magnitudes are finite, larger ones have a
  // non-zero mantissa under a full exponent field and are NaNs.
  if (m < sf_infinity(f)) return SF_FINITE;
  return m == sf_infinity(f) ? SF_INF : SF_NAN;
}

// The value becomes significand * 2^exponent; binary32 1.0 gives 2^23 and -23. Each non-zero
// finite result has its hidden bit set, which sf_add, sf_div and sf_fmod need. Infinities and NaNs
// would be read as ordinary numbers, so callers must exclude them.
void sf_unpack(uint64_t x, FloatFormat f, SoftFloatParts* out) {
  uint32_t mant = MANT_BITS[f];
  uint64_t hidden = uint64_t(1) << mant;
  uint64_t field = (x >> mant) & uint64_t(sf_exp_max(f));
  uint64_t frac = x & (hidden - 1);
  out->negative = (x & sf_sign_bit(f)) != 0;
  out->zero = field == 0 && frac == 0;
  if (field != 0) {
    out->significand = frac | hidden;
    out->exponent = int32_t(field) - sf_bias(f) - int32_t(mant);
    return;
  }
  out->significand = frac;
  out->exponent = 1 - sf_bias(f) - int32_t(mant);
  // Normalises a subnormal; a zero must skip the loop or it would never end. The smallest binary64
  // subnormal moves from exponent -1074 to -1126.
  while (out->significand != 0 && (out->significand & hidden) == 0) {
    out->significand <<= 1;
    out->exponent -= 1;
  }
}

uint32_t sf_bit_length(uint64_t v) { return v == 0 ? 0 : 64 - uint32_t(__builtin_clzll(v)); }

uint32_t sf_bit_length128(const Int128& v) {
  if (v.hi != 0) return 64 + sf_bit_length(uint64_t(v.hi));
  return sf_bit_length(v.lo);
}

// Rounds significand * 2^exponent to nearest, ties to even. A set sticky says that a non-zero tail
// was cut below the significand, so the significand must be long enough for low bits to be dropped
// here. On overflow the result is SF_INFINITE with *out = 0, and the caller supplies the signed
// infinity.
uint32_t sf_round_pack(uint8_t negative, const Int128& significand, int32_t exponent,
                       uint8_t sticky, FloatFormat f, uint64_t* out) {
  int32_t mant = int32_t(MANT_BITS[f]);
  uint64_t sign = negative ? sf_sign_bit(f) : 0;
  *out = sign;
  int32_t h = int32_t(sf_bit_length128(significand));
  if (h == 0) return SF_OK;
  // The unit of the last place: the normal position, never below the
  // subnormal unit.
  int32_t o = exponent + h - mant - 1;
  int32_t lowest = 1 - sf_bias(f) - mant;
  if (o < lowest) o = lowest;
  int32_t s = o - exponent;
  u128 sig = to_u(significand);
  u128 kept = 0;
  // The significand is short enough to fit exactly; the left shift is at most mant bits.
  if (s <= 0) {
    kept = sig << -s;
  } else if (s < 127) {
    kept = sig >> s;
    u128 rem = sig & ((u128(1) << s) - 1);
    u128 half = u128(1) << (s - 1);
    // A remainder of exactly half is a real tie only without sticky. For binary32, 2^24 + 1 gives
    // s = 1, kept = 2^23 and rem = half = 1; kept is even, so the result is 2^24.
    if (rem > half || (rem == half && (sticky || (kept & 1) != 0))) kept += 1;
  }
  u128 hidden = u128(1) << mant;
  // Rounding up an all-ones significand carries into one bit more, so it is halved and the
  // exponent raised.
  if (kept == hidden << 1) {
    kept >>= 1;
    o += 1;
  }
  if (kept == 0) return SF_OK;
  // A hidden bit means a normal number, including a subnormal that rounded up: there o equals
  // lowest and biased comes out as 1. Without it the exponent field stays 0.
  if ((kept & hidden) != 0) {
    int32_t biased = o + mant + sf_bias(f);
    if (biased >= sf_exp_max(f)) {
      *out = 0;
      return SF_INFINITE;
    }
    *out = sign | uint64_t(biased) << mant | uint64_t(kept & (hidden - 1));
    return SF_OK;
  }
  *out = sign | uint64_t(kept);
  return SF_OK;
}

// Signs combine by exclusive or and exponents add. A zero operand needs no case of its own,
// because a zero product packs as a signed zero.
uint32_t sf_mul(const SoftFloatParts& a, const SoftFloatParts& b, FloatFormat f, uint64_t* out) {
  Int128 x{a.significand, 0}, y{b.significand, 0}, p;
  // Two significands of at most 53 bits: the product always fits.
  i128_mul_checked(x, y, &p);
  return sf_round_pack(a.negative != b.negative, p, a.exponent + b.exponent, 0, f, out);
}

uint32_t sf_div(const SoftFloatParts& a, const SoftFloatParts& b, FloatFormat f, uint64_t* out) {
  *out = 0;
  if (b.zero) return a.zero ? SF_NOT_A_NUMBER : SF_INFINITE;
  // 70 extra bits leave a quotient of at least 69 bits: more than the 53 of a
  // binary64 significand plus the rounding bits.
  Int128 num = from_u(u128(a.significand) << 70), den{b.significand, 0}, q, rem;
  // The numerator has at most 123 bits, so it stays positive as a signed Int128 and signed
  // division is correct.
  i128_div_checked(num, den, &q);
  i128_rem(num, den, &rem);
  // The remainder's only role is to tell sf_round_pack that the quotient is not exact, so that an
  // apparent tie rounds up.
  uint8_t sticky = rem.lo != 0 || rem.hi != 0;
  return sf_round_pack(a.negative != b.negative, q, a.exponent - b.exponent - 70, sticky, f,
                       out);
}

uint32_t sf_add(const SoftFloatParts& a, const SoftFloatParts& b, FloatFormat f, uint64_t* out) {
  if (a.zero && b.zero) {
    *out = (a.negative && b.negative) ? sf_sign_bit(f) : 0;
    return SF_OK;
  }
  // Normalised significands make this a comparison of magnitudes. Zeros need their own test: in
  // binary64 a zero unpacks with exponent -1074, above the -1126 of the smallest subnormal.
  bool b_big = a.zero || (!b.zero && (b.exponent > a.exponent ||
                                      (b.exponent == a.exponent && b.significand > a.significand)));
  const SoftFloatParts& big = b_big ? b : a;
  const SoftFloatParts& small = b_big ? a : b;
  u128 r = u128(big.significand) << 64;
  u128 s = 0;
  uint8_t sticky = 0;
  if (!small.zero) {
    int64_t d = int64_t(big.exponent) - small.exponent;
    // Up to a gap of 64 no bit of the small operand is lost. Beyond it the operand is below 2^52
    // in units of r, while half a last place is at least 2^62, so only its presence matters.
    if (d <= 64) {
      s = u128(small.significand) << (64 - d);
    } else {
      sticky = 1;
    }
  }
  if (big.negative == small.negative || small.zero) {
    r += s;
  } else {
    r -= s;
    // With the sticky flag, r stands for a value just below the exact one.
    if (sticky) r -= 1;
    // Exact cancellation gives positive zero whatever the operand signs, as IEEE 754 requires when
    // rounding to nearest.
    if (r == 0) {
      *out = 0;
      return SF_OK;
    }
  }
  return round_wide(big.negative, r, big.exponent - 64, sticky, f, out);
}

// Both operands must be finite. Subtraction is addition with b's sign flipped, which also gives -0
// - +0 = -0.
uint32_t sf_arith_core(uint32_t op, FloatFormat f, uint64_t x, uint64_t y, uint64_t* r) {
  SoftFloatParts a, b;
  sf_unpack(x, f, &a);
  sf_unpack(y, f, &b);
  switch (op) {
    case SF_ADD:
      return sf_add(a, b, f, r);
    case SF_SUB:
      b.negative = !b.negative;
      return sf_add(a, b, f, r);
    case SF_MUL:
      return sf_mul(a, b, f, r);
    case SF_DIV:
      return sf_div(a, b, f, r);
  }
  *r = 0;
  return SF_NOT_A_NUMBER;
}

uint64_t sf_arith(uint32_t op, FloatFormat f, uint64_t x, uint64_t y) {
  uint32_t cx = sf_classify(x, f), cy = sf_classify(y, f);
  uint64_t sign_xor = (x ^ y) & sf_sign_bit(f);
  if (cx == SF_FINITE && cy == SF_FINITE) {
    uint64_t r = 0;
    switch (sf_arith_core(op, f, x, y, &r)) {
      case SF_OK:
        return r;
      case SF_INFINITE: {
        // A finite sum or difference overflows only when both terms pull the same way, so x
        // already has the sign of the result.
        uint64_t sign = (op == SF_ADD || op == SF_SUB) ? x & sf_sign_bit(f) : sign_xor;
        return sign | sf_infinity(f);
      }
    }
    // Reached for 0 / 0; a non-zero x over zero came back as SF_INFINITE above.
    return sf_default_nan(f);
  }
  // The index needs op codes in the table's order and class codes 0, 1, 2 for finite, infinite,
  // NaN. Infinity minus infinity of the same sign finds RES_DEFAULT_NAN in if_false.
  const SpecialRow& row = SPECIAL[op * 9 + cx * 3 + cy];
  bool cond = false;
  switch (row.cond) {
    case COND_NEVER:
      break;
    case COND_SIGNS_DIFFER:
      cond = sign_xor != 0;
      break;
    case COND_FINITE_IS_ZERO:
      cond = sf_is_zero(cx == SF_FINITE ? x : y, f);
      break;
  }
  switch (cond ? row.if_true : row.if_false) {
    case RES_COMPUTED:
      break;
    case RES_X:
      return x;
    case RES_Y:
      return y;
    case RES_X_QUIET:
      return quiet(x, f);
    case RES_Y_QUIET:
      return quiet(y, f);
    case RES_DEFAULT_NAN:
      return sf_default_nan(f);
    case RES_INF_XOR:
      return sign_xor | sf_infinity(f);
    case RES_ZERO_XOR:
      return sign_xor;
    case RES_Y_NEGATED:
      return sf_negate(y, f);
  }
  return sf_default_nan(f);
}

// Computes x - y * trunc(x / y) exactly, with the sign of x. Both must be finite and y non-zero,
// or the modulo below would divide by zero.
uint32_t sf_fmod(FloatFormat f, uint64_t x, uint64_t y, uint64_t* r) {
  *r = x;
  uint64_t mx = magnitude(x, f), my = magnitude(y, f);
  if (mx < my) return SF_OK;
  if (mx == my) {
    *r = x & sf_sign_bit(f);
    return SF_OK;
  }
  SoftFloatParts a, b;
  sf_unpack(x, f, &a);
  sf_unpack(y, f, &b);
  uint64_t rem = a.significand % b.significand;
  // rem stays below the divisor's significand (mant + 1 bits), so a step of
  // 63 - mant bits never overflows 64 bits.
  int32_t step_max = 63 - int32_t(MANT_BITS[f]);
  // Brings x down to the divisor's exponent a few bits at a time, reducing after each step. For 7
  // and 2 in binary32, gap is 1 and rem goes from 3 * 2^21 to 2^22, which at exponent -22 is 1.
  for (int32_t gap = a.exponent - b.exponent; gap > 0;) {
    int32_t step = gap < step_max ? gap : step_max;
    rem = (rem << step) % b.significand;
    gap -= step;
  }
  // Nothing is rounded off: rem is below the divisor's significand and a multiple of the format's
  // smallest unit.
  return sf_round_pack(a.negative, Int128{rem, 0}, b.exponent, 0, f, r);
}

// With wrap set, a non-zero remainder takes the sign of the divisor instead of the dividend, and a
// zero remainder becomes the divisor's signed zero. An infinite y is refused even for finite x.
uint32_t sf_fmod_wrap(int wrap, FloatFormat f, uint64_t x, uint64_t y, uint64_t* r) {
  *r = 0;
  if (sf_is_inf_or_nan(x, f) || sf_is_inf_or_nan(y, f) || sf_is_zero(y, f)) {
    return SF_NOT_A_NUMBER;
  }
  uint64_t m = 0;
  sf_fmod(f, x, y, &m);
  if (!wrap) {
    *r = m;
    return SF_OK;
  }
  uint64_t sign_y = y & sf_sign_bit(f);
  if (sf_is_zero(m, f)) {
    *r = sign_y;
    return SF_OK;
  }
  if ((m & sf_sign_bit(f)) == sign_y) {
    *r = m;
    return SF_OK;
  }
  uint64_t t = 0;
  // The signs differ and |m| < |y|, so the sum cannot overflow. Wrapping -1 by 3 has m = -1 and
  // yields 2.
  uint32_t status = sf_arith_core(SF_ADD, f, y, m, &t);
  if (status != SF_OK) return status;
  // A sum that rounded up to the divisor becomes the largest value below it.
  *r = magnitude(t, f) == magnitude(y, f) ? sign_y | (magnitude(y, f) - 1) : t;
  return SF_OK;
}

uint32_t sf_convert_rounded(uint64_t x, FloatFormat from, FloatFormat to, uint64_t* r) {
  SoftFloatParts p;
  sf_unpack(x, from, &p);
  return sf_round_pack(p.negative, Int128{p.significand, 0}, p.exponent, 0, to, r);
}

uint64_t sf_convert(uint64_t x, FloatFormat from, FloatFormat to) {
  if (from == to) return x;
  uint64_t sign = (x & sf_sign_bit(from)) ? sf_sign_bit(to) : 0;
  switch (sf_classify(x, from)) {
    case SF_FINITE: {
      uint64_t r = 0;
      if (sf_convert_rounded(x, from, to, &r) != SF_OK) return sign | sf_infinity(to);
      return r;
    }
    case SF_INF:
      return sign | sf_infinity(to);
    case SF_NAN:
      break;
  }
  // The payload is aligned at the top of the mantissa, so narrowing drops its low bits. The quiet
  // bit set below keeps a payload that shifted out to 0 from reading as infinity.
  uint64_t payload = x & ((uint64_t(1) << MANT_BITS[from]) - 1);
  if (MANT_BITS[to] > MANT_BITS[from]) {
    payload <<= MANT_BITS[to] - MANT_BITS[from];
  } else {
    payload >>= MANT_BITS[from] - MANT_BITS[to];
  }
  return sign | sf_infinity(to) | payload | sf_quiet_bit(to);
}

uint32_t sf_from_u64(uint64_t v, FloatFormat f, uint64_t* r) {
  *r = 0;
  if (v == 0) return SF_OK;
  int32_t mant = int32_t(MANT_BITS[f]);
  int32_t t = int32_t(sf_bit_length(v)) - 1;
  uint64_t kept;
  if (t > mant) {
    int32_t drop = t - mant;
    kept = v >> drop;
    uint64_t rem = v & ((uint64_t(1) << drop) - 1);
    uint64_t half = uint64_t(1) << (drop - 1);
    // Ties go to even: 2^24 + 3 in binary32 has drop = 1 and odd kept = 8388609, which rounds up
    // to give 16777220.
    if (rem > half || (rem == half && (kept & 1) != 0)) kept += 1;
    if (kept == uint64_t(2) << mant) {
      kept >>= 1;
      t += 1;
    }
  } else {
    kept = v << (mant - t);
  }
  // Tested after rounding because the carry can raise t. Only binary16 can fail: 65520 rounds to
  // 65536, so t is 16 and the biased exponent reaches 31.
  if (t + sf_bias(f) >= sf_exp_max(f)) return SF_INFINITE;
  *r = (kept & ((uint64_t(1) << mant) - 1)) | uint64_t(t + sf_bias(f)) << mant;
  return SF_OK;
}

uint64_t sf_from_int(int is_signed, uint64_t v, FloatFormat f) {
  bool negative = is_signed && int64_t(v) < 0;
  // Unsigned negation also handles -2^63, whose magnitude does not fit int64_t.
  uint64_t mag = negative ? uint64_t(0) - v : v;
  uint64_t sign = negative ? sf_sign_bit(f) : 0;
  uint64_t r = 0;
  if (sf_from_u64(mag, f, &r) != SF_OK) return sign | sf_infinity(f);
  return sign | r;
}

// Truncates toward zero and returns the pattern 2^63 for what does not convert. A negative value
// comes back in two's complement even with unsigned64 set.
uint64_t sf_to_int(uint64_t x, FloatFormat f, int unsigned64) {
  const uint64_t out_of_range = uint64_t(1) << 63;
  int32_t mant = int32_t(MANT_BITS[f]);
  int32_t field = int32_t((x >> mant) & uint64_t(sf_exp_max(f)));
  if (field < sf_bias(f)) return 0;
  // Infinities and NaNs are out of range in every format; for binary32 and
  // binary64 the exponent test below already says so.
  if (field == sf_exp_max(f)) return out_of_range;
  uint32_t e = uint32_t(field - sf_bias(f));
  bool negative = (x & sf_sign_bit(f)) != 0;
  uint64_t frac = x & ((uint64_t(1) << mant) - 1);
  // At e = 63 just two cases fit: exactly -2^63, and positive values below 2^64 when unsigned64 is
  // set.
  bool converts = e < 63 || (e == 63 && ((negative && frac == 0) || (!negative && unsigned64)));
  if (!converts) return out_of_range;
  uint64_t sig = frac | uint64_t(1) << mant;
  uint64_t v = int32_t(e) >= mant ? sig << (int32_t(e) - mant) : sig >> (mant - int32_t(e));
  return negative ? uint64_t(0) - v : v;
}

// Expects no NaN. Zeros of either sign are equal, and two negatives compare in reverse order of
// magnitude.
int sf_order(uint64_t a, uint64_t b, FloatFormat f) {
  uint64_t ma = magnitude(a, f), mb = magnitude(b, f);
  if (ma == 0 && mb == 0) return 0;
  bool na = (a & sf_sign_bit(f)) != 0, nb = (b & sf_sign_bit(f)) != 0;
  if (na != nb) return na ? -1 : 1;
  int c = ma < mb ? -1 : (ma > mb ? 1 : 0);
  return na ? -c : c;
}

int sf_compare(uint64_t a, uint64_t b, FloatFormat f) {
  if (sf_classify(a, f) == SF_NAN || sf_classify(b, f) == SF_NAN) return SF_UNORDERED;
  return sf_order(a, b, f);
}

// Only the not-equal mask has bit 3 set, so with a NaN operand every other comparison is false.
int sf_compare_holds(uint32_t comparison, int outcome) {
  // Outcomes -1, 0, 1, 2 select bits 0 to 3.
  return (COMPARE_HOLDS[comparison] >> (outcome + 1)) & 1;
}

uint64_t sf_sqrt(FloatFormat f, uint64_t x) {
  bool negative = (x & sf_sign_bit(f)) != 0;
  switch (sf_classify(x, f)) {
    case SF_NAN:
      return quiet(x, f);
    case SF_INF:
      return negative ? sf_default_nan(f) : x;
    case SF_FINITE:
      break;
  }
  // Must precede the negative test, because the root of -0 is -0 rather than NaN.
  if (sf_is_zero(x, f)) return x;
  if (negative) return sf_default_nan(f);
  SoftFloatParts p;
  sf_unpack(x, f, &p);
  u128 sig = p.significand;
  int32_t exponent = p.exponent;
  // An even exponent can be halved exactly, so an odd one lends a factor of 2 to the significand.
  if ((exponent & 1) != 0) {
    sig <<= 1;
    exponent -= 1;
  }
  // N has at most 114 bits, so its root lies below 2^57 and bit 58 is the
  // highest one to try.
  Int128 n = from_u(sig << 60);
  u128 q = 0;
  // Builds the largest q with q * q <= n, from the top bit down. For binary64 4.0, n is 2^112 and
  // q becomes 2^56; the final exponent (-50 - 60) / 2 = -55 makes that 2.
  for (int bit = 58; bit >= 0; bit--) {
    u128 t = q | u128(1) << bit;
    Int128 tt = from_u(t), sq;
    i128_mul_checked(tt, tt, &sq);
    if (i128_cmp(sq, n) <= 0) q = t;
  }
  Int128 qq = from_u(q), sq;
  i128_mul_checked(qq, qq, &sq);
  uint64_t r = 0;
  // When q * q falls short of n the true root lies above q, which the sticky argument passes on to
  // the rounding.
  sf_round_pack(0, qq, (exponent - 60) / 2, !i128_eq(sq, n), f, &r);
  return r;
}

}  // namespace consts
