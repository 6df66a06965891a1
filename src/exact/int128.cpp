/*
 * Does signed 128-bit arithmetic on a low unsigned and a high signed word, mostly by converting to
 * the compiler's unsigned 128-bit type, where overflow wraps. Functions that can overflow return 1
 * when the result is exact and 0 when it is not. Multiplication, division, remainder and decimal
 * output work on magnitudes and put the sign back afterwards.
 */
#include "exact/int128.h"

namespace consts {

namespace {

using u128 = unsigned __int128;

u128 to_u(const Int128& a) { return (u128(uint64_t(a.hi)) << 64) | a.lo; }

Int128 from_u(u128 v) { return Int128{uint64_t(v), int64_t(uint64_t(v >> 64))}; }

bool is_negative(const Int128& a) { return a.hi < 0; }

}  // namespace

void i128_from_i64(int64_t v, Int128* r) { *r = Int128{uint64_t(v), v < 0 ? -1 : 0}; }

int i128_cmp(const Int128& a, const Int128& b) {
  // The high words compare as signed and the low words as unsigned, which also orders two negative
  // values correctly.
  if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  return 0;
}

int i128_eq(const Int128& a, const Int128& b) { return a.lo == b.lo && a.hi == b.hi; }

void i128_not(const Int128& a, Int128* r) { *r = Int128{~a.lo, ~a.hi}; }

void i128_and(const Int128& a, const Int128& b, Int128* r) {
  *r = Int128{a.lo & b.lo, a.hi & b.hi};
}

void i128_or(const Int128& a, const Int128& b, Int128* r) {
  *r = Int128{a.lo | b.lo, a.hi | b.hi};
}

void i128_xor(const Int128& a, const Int128& b, Int128* r) {
  *r = Int128{a.lo ^ b.lo, a.hi ^ b.hi};
}

void i128_neg(const Int128& a, Int128* r) { *r = from_u(u128(0) - to_u(a)); }

int i128_neg_checked(const Int128& a, Int128* r) {
  // The sign is saved first, so r may be the same object as a. Only -2^127 fails, since it negates
  // to itself.
  bool was_negative = is_negative(a);
  i128_neg(a, r);
  return !was_negative || !is_negative(*r);
}

int i128_add(const Int128& a, const Int128& b, Int128* r) {
  *r = from_u(to_u(a) + to_u(b));
  // Overflow needs operands of equal sign and a result of the other sign. The operands are read
  // after r is stored, so r must be a separate object.
  return is_negative(a) != is_negative(b) || is_negative(*r) == is_negative(a);
}

int i128_sub(const Int128& a, const Int128& b, Int128* r) {
  *r = from_u(to_u(a) - to_u(b));
  return is_negative(a) == is_negative(b) || is_negative(*r) == is_negative(a);
}

// -2^127 keeps its bit pattern, which is the right magnitude only when read as unsigned.
void i128_abs(const Int128& a, Int128* r) {
  if (is_negative(a)) {
    i128_neg(a, r);
  } else {
    *r = a;
  }
}

void mul_64x64_128(uint64_t x, uint64_t y, Int128* r) { *r = from_u(u128(x) * y); }

int i128_mul_checked(const Int128& a, const Int128& b, Int128* r) {
  bool negative = is_negative(a) != is_negative(b);
  Int128 ma, mb;
  i128_abs(a, &ma);
  i128_abs(b, &mb);
  // Two magnitudes of 2^64 or more multiply to at least 2^128.
  if (ma.hi != 0 && mb.hi != 0) {
    *r = Int128{0, 0};
    return 0;
  }
  // After the swap mb fits one word, so two partial products suffice.
  if (mb.hi != 0) {
    Int128 t = ma;
    ma = mb;
    mb = t;
  }
  Int128 p0, p1;
  mul_64x64_128(ma.lo, mb.lo, &p0);
  mul_64x64_128(uint64_t(ma.hi), mb.lo, &p1);
  uint64_t q_hi = uint64_t(p0.hi) + p1.lo;
  // False when the upper partial product exceeds 64 bits or adding it to the high word wraps.
  bool exact = p1.hi == 0 && q_hi >= uint64_t(p0.hi);
  Int128 q{p0.lo, int64_t(q_hi)};
  if (!negative) {
    *r = q;
    return exact && q_hi < (uint64_t(1) << 63);
  }
  i128_neg(q, r);
  uint64_t top = uint64_t(1) << 63;
  // A negative result may reach a magnitude of exactly 2^127, one more than a positive one.
  return exact && (q_hi < top || (q_hi == top && q.lo == 0));
}

void u128_divmod(const Int128& a, const Int128& d, Int128* q, Int128* m) {
  u128 x = to_u(a), y = to_u(d);
  *q = from_u(x / y);
  *m = from_u(x % y);
}

// Truncates toward zero, so -7 / 2 gives -3; b must not be zero. Only -2^127 / -1 overflows, its
// quotient 2^127 reading as negative.
int i128_div_checked(const Int128& a, const Int128& b, Int128* r) {
  Int128 ma, mb, q, m;
  i128_abs(a, &ma);
  i128_abs(b, &mb);
  u128_divmod(ma, mb, &q, &m);
  if (is_negative(a) == is_negative(b)) {
    *r = q;
    return !is_negative(q);
  }
  i128_neg(q, r);
  return 1;
}

void i128_rem(const Int128& a, const Int128& b, Int128* r) {
  Int128 ma, mb, q, m;
  i128_abs(a, &ma);
  i128_abs(b, &mb);
  u128_divmod(ma, mb, &q, &m);
  // The remainder takes the sign of the dividend: -7 by 2 leaves -1.
  if (is_negative(a)) {
    i128_neg(m, r);
  } else {
    *r = m;
  }
}

void i128_shl(const Int128& a, uint64_t n, Int128* r) { *r = from_u(to_u(a) << n); }

void i128_sar(const Int128& a, uint64_t n, Int128* r) {
  __int128 v = __int128(to_u(a));
  *r = from_u(u128(v >> n));
}

// Shifting back restores a only if no significant bit or sign was lost: 1 shifted by 127 comes
// back as -1 and returns 0. n must be below 128, and r must not be a.
int i128_shl_checked(const Int128& a, uint64_t n, Int128* r) {
  i128_shl(a, n, r);
  Int128 back;
  i128_sar(*r, n, &back);
  return i128_eq(back, a);
}

// Fills buf from its end and returns a view into it, so the text lives only as long as buf. For
// 10^9 the first round writes nine zeros and the second writes the 1.
mem::Bytes i128_to_decimal(const Int128& a, uint8_t (&buf)[I128_DECIMAL_MAX]) {
  Int128 mag;
  i128_abs(a, &mag);
  // Four 32-bit limbs, least significant first, divided by 10^9 per round so
  // every step stays within 64-bit arithmetic.
  uint32_t limb[4] = {uint32_t(mag.lo), uint32_t(mag.lo >> 32), uint32_t(uint64_t(mag.hi)),
                      uint32_t(uint64_t(mag.hi) >> 32)};
  uint64_t pos = I128_DECIMAL_MAX;
  for (;;) {
    uint64_t rem = 0;
    for (int i = 3; i >= 0; i--) {
      uint64_t cur = (rem << 32) | limb[i];
      limb[i] = uint32_t(cur / 1000000000u);
      rem = cur % 1000000000u;
    }
    bool last = (limb[0] | limb[1] | limb[2] | limb[3]) == 0;
    // Inner chunks keep their leading zeros; the top chunk writes at least one
    // digit, so zero prints as "0".
    int written = 0;
    do {
      buf[--pos] = uint8_t('0' + rem % 10);
      rem /= 10;
      written++;
    } while (last ? rem != 0 : written < 9);
    if (last) break;
  }
  if (is_negative(a)) buf[--pos] = '-';
  return mem::Bytes{buf + pos, I128_DECIMAL_MAX - pos};
}

}  // namespace consts
