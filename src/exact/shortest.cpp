/*
 * Turns a float's bit pattern into its decimal text with integers alone. float_bits splits the
 * pattern, settles NaN, infinity and zero at once, and otherwise passes f * 2^e to
 * shortest_digits, then lays out the digits it gets back in plain or exponent notation.
 * shortest_digits holds the value as a ratio of Big integers and peels off digits until the rest
 * fits inside the rounding interval. The Big operations depend on limbs above n being zero and on
 * the top limb in use being non-zero.
 */
#include "exact/shortest.h"

#include <cstring>

#include "runtime/fmt.h"

namespace consts::floats {

namespace {

constexpr uint32_t POW10_SMALL[BILLION_DIGITS] = {1,      10,      100,      1000,     10000,
                                                  100000, 1000000, 10000000, 100000000};

// Zeroes all limbs, not just those below n, because big_add and big_sub read the shorter operand
// past its own n.
void big_clear(Big* a) {
  for (uint32_t i = 0; i < BIG_LIMBS; i++) a->w[i] = 0;
  a->n = 0;
}

// The number of times s goes into r, subtracting it each time.
uint8_t take_digit(Big* r, const Big& s) {
  // shortest_digits keeps r < 10 * s here, so at most nine subtractions happen and d is a decimal
  // digit.
  uint8_t d = 0;
  while (big_cmp(*r, s) >= 0) {
    big_sub(r, s);
    d++;
  }
  return d;
}

}  // namespace

void big_trim(Big* a) {
  while (a->n > 0 && a->w[a->n - 1] == 0) a->n--;
}

void big_set(Big* a, uint64_t v) {
  big_clear(a);
  a->w[0] = uint32_t(v);
  a->w[1] = uint32_t(v >> 32);
  a->n = 2;
  big_trim(a);
}

void big_mul_small(Big* a, uint32_t m) {
  uint64_t carry = 0;
  for (uint64_t i = 0; i < a->n; i++) {
    // The product plus carry is at most (2^32 - 1) * 2^32, so it fits 64 bits. A carry left after
    // the loop takes a new limb, which must still lie below BIG_LIMBS.
    uint64_t p = uint64_t(a->w[i]) * m + carry;
    a->w[i] = uint32_t(p);
    carry = p >> LIMB_BITS;
  }
  if (carry != 0) a->w[a->n++] = uint32_t(carry);
}

void big_shl(Big* a, uint64_t bits) {
  if (a->n == 0) return;
  uint64_t whole = bits / LIMB_BITS;
  uint32_t part = uint32_t(bits % LIMB_BITS);
  Big t;
  big_clear(&t);
  t.n = a->n + whole + 1;
  for (uint64_t i = 0; i < a->n; i++) {
    // Widening first lets one shifted limb spill into two result limbs; with part = 0 the upper
    // half is just 0. A shift of 35 gives whole = 1 and part = 3.
    uint64_t v = uint64_t(a->w[i]) << part;
    t.w[i + whole] |= uint32_t(v);
    t.w[i + whole + 1] |= uint32_t(v >> LIMB_BITS);
  }
  big_trim(&t);
  *a = t;
}

void big_mul_pow10(Big* a, uint64_t k) {
  while (k >= BILLION_DIGITS) {
    big_mul_small(a, BILLION);
    k -= BILLION_DIGITS;
  }
  big_mul_small(a, POW10_SMALL[k]);
}

int big_cmp(const Big& a, const Big& b) {
  // Comparing lengths first is valid only because both operands are trimmed.
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (uint64_t i = a.n; i-- > 0;) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

void big_add(Big* a, const Big& b) {
  uint64_t n = a->n > b.n ? a->n : b.n;
  uint64_t carry = 0;
  for (uint64_t i = 0; i < n; i++) {
    uint64_t s = uint64_t(a->w[i]) + b.w[i] + carry;
    a->w[i] = uint32_t(s);
    carry = s >> LIMB_BITS;
  }
  a->n = n;
  if (carry != 0) a->w[a->n++] = uint32_t(carry);
}

void big_sub(Big* a, const Big& b) {
  uint64_t borrow = 0;
  for (uint64_t i = 0; i < a->n; i++) {
    // Lending 2^32 up front keeps d non-negative; a result below 2^32 means the loan was used and
    // the next limb owes 1. For limbs 3 - 5, d is 4294967294 and borrow is 1.
    uint64_t d = uint64_t(a->w[i]) + LIMB_RANGE - b.w[i] - borrow;
    a->w[i] = uint32_t(d);
    borrow = d < LIMB_RANGE ? 1 : 0;
  }
  big_trim(a);
}

uint32_t bit_length(uint64_t v) { return v == 0 ? 0 : 64 - uint32_t(__builtin_clzll(v)); }

bool reaches(const Big& r, const Big& m, const Big& s, bool inclusive) {
  Big t = r;
  big_add(&t, m);
  int c = big_cmp(t, s);
  return inclusive ? c >= 0 : c > 0;
}

uint32_t shortest_digits(uint64_t f, int32_t e, bool narrow, bool inclusive,
                         uint8_t (&digits)[DIGIT_CAP], int32_t* point) {
  // The value is r / s; its rounding interval is (r - m-, r + m+) / s.
  Big r, s, mp, mm;
  big_set(&r, f);
  // Everything is scaled by 2, or by 4 when narrow, so that half a gap is a whole number: mp is
  // half the gap above the value and mm half the gap below it, in units of 1 / s.
  if (e >= 0) {
    big_shl(&r, uint64_t(e) + (narrow ? 2 : 1));
    big_set(&s, narrow ? 4 : 2);
    big_set(&mp, 1);
    big_shl(&mp, uint64_t(e) + (narrow ? 1 : 0));
    big_set(&mm, 1);
    big_shl(&mm, uint64_t(e));
  } else {
    big_shl(&r, narrow ? 2 : 1);
    big_set(&s, 1);
    big_shl(&s, uint64_t(-int64_t(e)) + (narrow ? 2 : 1));
    big_set(&mp, narrow ? 2 : 1);
    big_set(&mm, 1);
  }
  // The estimate never exceeds the decimal exponent of the value: the ratio is
  // below log10(2) and the shift rounds negative products down.
  int64_t k = ((int64_t(bit_length(f)) + e - 1) * LOG10_2_NUM) >> LOG10_2_SHIFT;
  // Divides the ratio by 10^k. For negative k the numerator and both half gaps are multiplied
  // instead, which keeps all of them integers.
  if (k >= 0) {
    big_mul_pow10(&s, uint64_t(k));
  } else {
    big_mul_pow10(&r, uint64_t(-k));
    big_mul_pow10(&mp, uint64_t(-k));
    big_mul_pow10(&mm, uint64_t(-k));
  }
  // Raises a low estimate until the upper end of the interval falls below 10^k. For 1.0 the
  // estimate is 0, r equals s, and one pass gives k = 1, that is 0.1 * 10^1.
  while (reaches(r, mp, s, inclusive)) {
    big_mul_small(&s, 10);
    k++;
  }
  *point = int32_t(k);
  big_mul_small(&r, 10);
  big_mul_small(&mp, 10);
  big_mul_small(&mm, 10);
  uint32_t count = 0;
  // Stops at the first digit where cutting off (low) or rounding up (high) stays inside the
  // interval. Rounding up cannot turn a 9 into 10, since the step before would then already have
  // been high. The smallest binary64 subnormal yields digit 4 with both true, and the closer 5 is
  // taken.
  for (;;) {
    uint8_t d = take_digit(&r, s);
    int c = big_cmp(r, mm);
    bool low = inclusive ? c <= 0 : c < 0;
    bool high = reaches(r, mp, s, inclusive);
    if (!low && !high) {
      digits[count++] = d;
      big_mul_small(&r, 10);
      big_mul_small(&mp, 10);
      big_mul_small(&mm, 10);
      continue;
    }
    if (low && high) {
      // Both neighbours of the last digit read back: take the closer one,
      // the even one when the value lies exactly halfway.
      Big twice = r;
      big_shl(&twice, 1);
      int h = big_cmp(twice, s);
      if (h > 0 || (h == 0 && (d & 1) != 0)) d++;
    } else if (high) {
      d++;
    }
    digits[count++] = d;
    return count;
  }
}

uint64_t put_digits(uint8_t* out, uint64_t pos, const uint8_t* digits, uint32_t from,
                    uint32_t to) {
  for (uint32_t i = from; i < to; i++) out[pos++] = uint8_t('0' + digits[i]);
  return pos;
}

uint64_t put_zeros(uint8_t* out, uint64_t pos, uint64_t count) {
  for (uint64_t i = 0; i < count; i++) out[pos++] = '0';
  return pos;
}

uint64_t put_text(uint8_t* out, uint64_t pos, mem::Bytes text) {
  for (uint64_t i = 0; i < text.len; i++) out[pos++] = text.ptr[i];
  return pos;
}

uint64_t put_exponent(uint8_t* out, uint64_t pos, int32_t exponent) {
  out[pos++] = 'e';
  if (exponent < 0) out[pos++] = '-';
  // Widening before the negation keeps even the lowest int32_t value representable.
  uint64_t mag = exponent < 0 ? uint64_t(-int64_t(exponent)) : uint64_t(exponent);
  uint8_t scratch[EXP_DIGITS];
  return put_text(out, pos, fmt::dec(mag, scratch));
}

mem::Bytes float_bits(uint64_t bits, uint64_t mant_bits, uint64_t exp_bits,
                      uint8_t (&buf)[FLOAT_MAX]) {
  uint64_t exp_all = (uint64_t(1) << exp_bits) - 1;
  uint64_t field = (bits >> mant_bits) & exp_all;
  uint64_t mant = bits & ((uint64_t(1) << mant_bits) - 1);
  bool negative = ((bits >> (mant_bits + exp_bits)) & 1) != 0;
  uint64_t pos = 0;
  if (field == exp_all) {
    if (mant != 0) return mem::Bytes{buf, put_text(buf, 0, mem::lit("NaN"))};
    if (negative) buf[pos++] = '-';
    return mem::Bytes{buf, put_text(buf, pos, mem::lit("inf"))};
  }
  // The sign goes out before the zero test, so negative zero prints as "-0.0"; NaN has already
  // returned without a sign.
  if (negative) buf[pos++] = '-';
  if (field == 0 && mant == 0) return mem::Bytes{buf, put_text(buf, pos, mem::lit("0.0"))};
  int32_t bias = int32_t(exp_all >> 1);
  uint64_t f = field == 0 ? mant : mant | uint64_t(1) << mant_bits;
  // Subnormals have no hidden bit and share the exponent of field 1. For binary64 1.0, field is
  // 1023, so f = 2^52 and e = -52.
  int32_t e = (field == 0 ? 1 : int32_t(field)) - bias - int32_t(mant_bits);
  // A power of two above the smallest normal: the gap below is half the gap
  // above. An even f: an input exactly halfway rounds to this value.
  bool narrow = mant == 0 && field > 1;
  bool inclusive = (f & 1) == 0;
  uint8_t digits[DIGIT_CAP];
  int32_t point = 0;
  uint32_t n = shortest_digits(f, e, narrow, inclusive, digits, &point);
  int32_t x = point - 1;
  if (x >= PLAIN_LOW && x <= PLAIN_HIGH) {
    if (x >= 0) {
      uint32_t whole = uint32_t(x) + 1;
      // For 100.0 the only digit is 1 and whole is 3, so two zeros pad it before ".0".
      if (n <= whole) {
        pos = put_digits(buf, pos, digits, 0, n);
        pos = put_zeros(buf, pos, whole - n);
        pos = put_text(buf, pos, mem::lit(".0"));
      } else {
        pos = put_digits(buf, pos, digits, 0, whole);
        buf[pos++] = '.';
        pos = put_digits(buf, pos, digits, whole, n);
      }
    } else {
      pos = put_text(buf, pos, mem::lit("0."));
      // For 0.00123, x is -3, so two zeros stand between the point and the digits 123.
      pos = put_zeros(buf, pos, uint64_t(-x - 1));
      pos = put_digits(buf, pos, digits, 0, n);
    }
    return mem::Bytes{buf, pos};
  }
  pos = put_digits(buf, pos, digits, 0, 1);
  if (n > 1) {
    buf[pos++] = '.';
    pos = put_digits(buf, pos, digits, 1, n);
  }
  pos = put_exponent(buf, pos, x);
  return mem::Bytes{buf, pos};
}

mem::Bytes f64_bits(uint64_t bits, uint8_t (&buf)[FLOAT_MAX]) {
  return float_bits(bits, 52, 11, buf);
}

mem::Bytes f32_bits(uint32_t bits, uint8_t (&buf)[FLOAT_MAX]) {
  return float_bits(bits, 23, 8, buf);
}

// memcpy copies the representation without breaking the aliasing rules that a pointer cast would.
uint64_t bits64(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

uint32_t bits32(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double from_bits64(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

float from_bits32(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

mem::Bytes format64(double v, uint8_t (&buf)[FLOAT_MAX]) { return f64_bits(bits64(v), buf); }

mem::Bytes format32(float v, uint8_t (&buf)[FLOAT_MAX]) { return f32_bits(bits32(v), buf); }

}  // namespace consts::floats
