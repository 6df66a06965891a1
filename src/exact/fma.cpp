/*
 * Computes a * b + c on raw bit patterns with one rounding at the end. The two fixed-width entry
 * points only choose field widths for the shared routine, which settles NaN, infinity and zero
 * operands first. The remaining operands are unpacked, the product is formed in 128 bits, and
 * product and addend are normalised to the same leading bit. The smaller one is then aligned to
 * the larger, and the sum or difference is rounded and packed. No state outlives a call.
 */
#include "exact/fma.h"

namespace consts::fmacore {

uint64_t fused64(uint64_t a, uint64_t b, uint64_t c) { return fused(a, b, c, MANT64, EXP64); }

uint64_t fused32(uint64_t a, uint64_t b, uint64_t c) { return fused(a, b, c, MANT32, EXP32); }

void multiply(uint64_t a, uint64_t b, Wide* out) {
  uint64_t a0 = a & HALF_MASK, a1 = a >> HALF_BITS;
  uint64_t b0 = b & HALF_MASK, b1 = b >> HALF_BITS;
  uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // Sums three values below 2^32, so it cannot overflow; its upper half is the carry into the high
  // word.
  uint64_t mid = (p00 >> HALF_BITS) + (p01 & HALF_MASK) + (p10 & HALF_MASK);
  out->lo = (p00 & HALF_MASK) | (mid << HALF_BITS);
  out->hi = p11 + (p01 >> HALF_BITS) + (p10 >> HALF_BITS) + (mid >> HALF_BITS);
}

// Halves the tested width from 32 to 1, skipping each all-zero top part. A zero word would give
// 63, so leading_zeros tests for zero first.
uint64_t word_zeros(uint64_t word) {
  uint64_t n = 0;
  for (uint64_t width = HALF_BITS; width != 0; width >>= 1) {
    if ((word >> (WORD_BITS - width)) == 0) {
      n += width;
      word <<= width;
    }
  }
  return n;
}

uint64_t leading_zeros(const Wide& w) {
  if (w.hi != 0) return word_zeros(w.hi);
  if (w.lo != 0) return WORD_BITS + word_zeros(w.lo);
  return WIDE_BITS;
}

void shift_left(Wide* w, uint64_t s) {
  // Shifting a 64-bit word by 64 is undefined, so a zero shift must not reach the code below.
  if (s == 0) return;
  if (s >= WORD_BITS) {
    w->hi = w->lo << (s - WORD_BITS);
    w->lo = 0;
    return;
  }
  w->hi = (w->hi << s) | (w->lo >> (WORD_BITS - s));
  w->lo <<= s;
}

void shift_right_jam(Wide* w, uint64_t s) {
  if (s == 0) return;
  if (s >= WIDE_BITS) {
    uint64_t any = (w->hi | w->lo) != 0;
    w->hi = 0;
    w->lo = any;
    return;
  }
  uint64_t lost;
  if (s >= WORD_BITS) {
    uint64_t t = s - WORD_BITS;
    lost = w->lo | (t == 0 ? 0 : w->hi << (WORD_BITS - t));
    w->lo = t == 0 ? w->hi : w->hi >> t;
    w->hi = 0;
  } else {
    lost = w->lo << (WORD_BITS - s);
    w->lo = (w->lo >> s) | (w->hi << (WORD_BITS - s));
    w->hi >>= s;
  }
  if (lost != 0) w->lo |= 1;
}

void add_wide(Wide* a, const Wide& b) {
  uint64_t lo = a->lo + b.lo;
  a->hi += b.hi + (lo < a->lo ? 1 : 0);
  a->lo = lo;
}

void sub_wide(Wide* a, const Wide& b) {
  // The borrow has to be read before the low word is overwritten.
  uint64_t borrow = a->lo < b.lo ? 1 : 0;
  a->lo -= b.lo;
  a->hi -= b.hi + borrow;
}

bool below(const Wide& a, const Wide& b) {
  return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}

void unpack(uint64_t magnitude, uint64_t mant_bits, int64_t bias, uint64_t* m, int64_t* e) {
  uint64_t hidden = uint64_t(1) << mant_bits;
  uint64_t field = magnitude >> mant_bits;
  *m = magnitude & (hidden - 1);
  if (field != 0) {
    *m |= hidden;
  } else {
    field = 1;
  }
  *e = int64_t(field) - bias - int64_t(mant_bits);
}

void normalize(const Wide& w, Wide* r, int64_t* shift) {
  *shift = int64_t(leading_zeros(w)) - int64_t(TOP_GAP);
  *r = w;
  shift_left(r, uint64_t(*shift));
}

uint64_t fused(uint64_t a, uint64_t b, uint64_t c, uint64_t mant_bits, uint64_t exp_bits) {
  uint64_t sign_bit = uint64_t(1) << (mant_bits + exp_bits);
  uint64_t exp_all = (uint64_t(1) << exp_bits) - 1;
  uint64_t infinity = exp_all << mant_bits;
  uint64_t quiet = uint64_t(1) << (mant_bits - 1);
  uint64_t am = a & ~sign_bit, bm = b & ~sign_bit, cm = c & ~sign_bit;
  // A magnitude above the infinity pattern is a NaN.
  if (am > infinity) return a | quiet;
  if (bm > infinity) return b | quiet;
  if (cm > infinity) return c | quiet;
  uint64_t sp = (a ^ b) & sign_bit, sc = c & sign_bit;
  if (am == infinity || bm == infinity) {
    bool zero_factor = am == 0 || bm == 0;
    // Infinity times zero and infinity minus infinity are the invalid cases.
    if (zero_factor || (cm == infinity && sc != sp)) return sign_bit | infinity | quiet;
    return sp | infinity;
  }
  if (cm == infinity) return c;
  int64_t bias = int64_t(exp_all >> 1);
  uint64_t ma, mb, mc;
  int64_t ea, eb, ec;
  unpack(am, mant_bits, bias, &ma, &ea);
  unpack(bm, mant_bits, bias, &mb, &eb);
  unpack(cm, mant_bits, bias, &mc, &ec);
  if (ma == 0 || mb == 0) {
    if (mc != 0) return c;
    // An exact zero sum: -0 only when both zeros are negative.
    return sp == sc ? sp : 0;
  }
  Wide product, r;
  int64_t shift;
  multiply(ma, mb, &product);
  normalize(product, &r, &shift);
  // The product is now r * 2^x. For binary64 1.0 * 1.0, ea and eb are -52 and the shift is 22, so
  // x is -126.
  int64_t x = ea + eb - shift;
  uint64_t sign = sp;
  if (mc != 0) {
    Wide d;
    normalize(Wide{0, mc}, &d, &shift);
    int64_t xc = ec - shift;
    Wide small = d;
    int64_t gap = x - xc;
    // Both leading ones sit at bit 126, so the exponents decide which is larger and the words
    // matter only on a tie. Keeping the larger in r stops the subtraction from wrapping and gives
    // the result its sign.
    if (xc > x || (xc == x && below(r, d))) {
      small = r;
      r = d;
      gap = xc - x;
      x = xc;
      sign = sc;
    }
    // A gap of 1 loses nothing, because normalising left the low bits zero. Deep cancellation
    // needs a gap of at most 1, so the jammed bit stays well below the rounding position.
    shift_right_jam(&small, uint64_t(gap));
    if (sp == sc) {
      add_wide(&r, small);
    } else {
      sub_wide(&r, small);
    }
    if (r.hi == 0 && r.lo == 0) return 0;
  }
  uint64_t lead = leading_zeros(r);
  shift_left(&r, lead);
  // With the leading one at bit 127, this is its exponent field: 1.0 * 1.0 + 0 gives -126 - 1 +
  // 127 + 1023 = 1023.
  int64_t biased = x - int64_t(lead) + int64_t(MSB_INDEX) + bias;
  if (biased >= int64_t(exp_all)) return sign | infinity;
  // A subnormal result keeps fewer bits.
  int64_t keep = biased < 1 ? int64_t(mant_bits) + biased : int64_t(mant_bits) + 1;
  // The value is below half the smallest subnormal, so it rounds to a signed zero.
  if (keep < 0) return sign;
  uint64_t q, guard, rest;
  if (keep == 0) {
    q = 0;
    guard = r.hi >> (WORD_BITS - 1);
    rest = (r.hi << 1) | r.lo;
  } else {
    uint64_t below_guard = WORD_BITS - 1 - uint64_t(keep);
    q = r.hi >> (WORD_BITS - uint64_t(keep));
    guard = (r.hi >> below_guard) & 1;
    rest = (r.hi & ((uint64_t(1) << below_guard) - 1)) | r.lo;
  }
  if (guard != 0 && (rest != 0 || (q & 1) != 0)) q += 1;
  // A carry into the hidden bit gives the smallest normal, whose encoding is
  // the same.
  if (biased < 1) return sign | q;
  // q still holds the hidden bit, which adds the missing one to the exponent field. A round-up to
  // the next power of two carries into the field in the same way.
  uint64_t mag = (uint64_t(biased - 1) << mant_bits) + q;
  if (mag >= infinity) return sign | infinity;
  return sign | mag;
}

}  // namespace consts::fmacore
