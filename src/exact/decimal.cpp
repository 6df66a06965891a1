#include "exact/decimal.h"

namespace consts {

namespace {

// Bits to divide or multiply by so that the decimal point at position 0..8
// moves toward 0 without overshooting; 27 for positions from 9 on.
constexpr uint8_t POINT_SHIFT[9] = {1, 3, 6, 9, 13, 16, 19, 23, 26};
constexpr uint32_t POINT_SHIFT_FAR = 27;

// The largest shift of one step: a carry or accumulator stays below
// 10 * 2^60 + 10, inside 64 bits.
constexpr uint32_t MAX_STEP = 60;

// A left shift of 800 digits by 60 bits produces at most 819 digits.
constexpr int32_t SCRATCH_DIGITS = 832;

// Exponent digits are taken only while the value is below this, so the
// exponent never exceeds 99999.
constexpr int32_t EXPONENT_CAP = 10000;

// The points beyond which a value is certainly too large (10^310) or too small
// (10^-330) for binary64, and so for every format.
constexpr int32_t POINT_HIGH = 310;
constexpr int32_t POINT_LOW = -330;

uint32_t point_shift(int32_t position) {
  return position <= 8 ? POINT_SHIFT[position] : POINT_SHIFT_FAR;
}

using u128 = unsigned __int128;

// The short path takes texts of at most 19 digits (their integer fits 64
// bits) scaled by at most 10^19 either way (the power fits 64 bits too).
constexpr int32_t SHORT_DIGITS = 19;
constexpr int32_t SHORT_POWER = 19;

// 10^0 .. 10^SHORT_POWER.
constexpr uint64_t POWERS_OF_TEN[SHORT_POWER + 1] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

uint32_t bit_length(u128 v) {
  uint64_t hi = uint64_t(v >> 64);
  if (hi != 0) return 128 - uint32_t(__builtin_clzll(hi));
  uint64_t lo = uint64_t(v);
  return lo == 0 ? 0 : 64 - uint32_t(__builtin_clzll(lo));
}

// Keeps the top `keep` bits of v (which has `length` bits, length > keep),
// rounded to nearest, ties to even; `sticky` says a non-zero part lies below
// v. The result may have keep + 1 bits when it rounds up to a power of two.
uint64_t round_top_bits(u128 v, uint32_t length, uint32_t keep, bool sticky) {
  uint32_t drop = length - keep;
  uint64_t m = uint64_t(v >> drop);
  u128 rest = v & ((u128(1) << drop) - 1);
  u128 half = u128(1) << (drop - 1);
  if (rest > half || (rest == half && (sticky || (m & 1) != 0))) m++;
  return m;
}

// Most literals have a few digits and a small exponent: their value is an
// integer times or over a power of ten that fit 64 bits, and one 128-bit
// product or quotient with its remainder rounds exactly as the digit-by-digit
// path does, at a fraction of the cost. False when the text has another
// shape or the result is not a normal number; the exact path then decides.
// The value digits x 10^scale, |scale| <= SHORT_POWER, digits non-zero.
bool scaled_short(uint64_t digits, int32_t scale, FloatFormat f, uint64_t* bits) {
  uint64_t power = POWERS_OF_TEN[scale < 0 ? -scale : scale];
  uint32_t mant = sf_mant_bits(f);
  uint32_t keep = mant + 1;
  uint64_t m = 0;
  // The value is m x 2^(x - mant) once m has keep bits.
  int32_t x = 0;
  if (scale >= 0) {
    // Below 10^38 < 2^127: exact.
    u128 v = u128(digits) * power;
    uint32_t length = bit_length(v);
    if (length <= keep) {
      m = uint64_t(v) << (keep - length);
    } else {
      m = round_top_bits(v, length, keep, false);
    }
    x = int32_t(length) - 1;
  } else {
    // The digits moved up to bit 126, so the quotient keeps at least 63
    // bits, more than any format needs, and the remainder is the sticky part.
    uint32_t up = 127 - bit_length(digits);
    u128 num = u128(digits) << up;
    u128 q = num / power;
    bool sticky = num - q * power != 0;
    uint32_t length = bit_length(q);
    m = round_top_bits(q, length, keep, sticky);
    x = int32_t(length) - 1 - int32_t(up);
  }
  uint64_t hidden = uint64_t(1) << mant;
  if (m == hidden << 1) {
    m >>= 1;
    x += 1;
  }
  int32_t field = x + sf_bias(f);
  if (field < 1 || field >= sf_exp_max(f)) return false;
  *bits = (m & (hidden - 1)) | uint64_t(field) << mant;
  return true;
}

bool parse_short(const SoftDecimal& d, FloatFormat f, uint64_t* bits) {
  if (d.count > SHORT_DIGITS || d.truncated) return false;
  int32_t scale = d.point - d.count;
  if (scale > SHORT_POWER || scale < -SHORT_POWER) return false;
  uint64_t digits = 0;
  for (int32_t i = 0; i < d.count; i++) digits = digits * 10 + d.digits[i];
  return scaled_short(digits, scale, f, bits);
}

// The exponent of a plain text: after `e` or `E`, an optional sign and one or
// two digits; the exponent digits are text[i..length).
bool plain_exponent(const uint8_t* text, uint64_t i, uint64_t length, int32_t* exponent) {
  bool negative = i < length && text[i] == '-';
  if (i < length && (text[i] == '+' || text[i] == '-')) i++;
  if (i == length || length - i > 2) return false;
  int32_t e = 0;
  for (; i < length; i++) {
    uint32_t digit = uint32_t(text[i]) - '0';
    if (digit > 9) return false;
    e = e * 10 + int32_t(digit);
  }
  *exponent = negative ? -e : e;
  return true;
}

// The most common texts, such as "1.5", "250.0" or "8.2e2", read without the
// decimal array: digits with at most one point, no separator, at most
// SHORT_DIGITS digits in all, an exponent of at most two digits. False for
// any other text, and when the short path turns the value down; the general
// path then reads it again.
bool parse_plain(const uint8_t* text, uint64_t length, FloatFormat f, uint64_t* bits) {
  uint64_t digits = 0;
  int32_t count = 0;
  int32_t scale = 0;
  bool seen_point = false;
  for (uint64_t i = 0; i < length; i++) {
    uint32_t digit = uint32_t(text[i]) - '0';
    if (digit <= 9) {
      digits = digits * 10 + digit;
      count++;
      scale -= seen_point ? 1 : 0;
      continue;
    }
    if (text[i] == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (count == 0 || (text[i] != 'e' && text[i] != 'E')) return false;
    int32_t exponent = 0;
    if (!plain_exponent(text, i + 1, length, &exponent)) return false;
    scale += exponent;
    break;
  }
  if (count == 0 || count > SHORT_DIGITS || scale > SHORT_POWER || scale < -SHORT_POWER) return false;
  if (digits == 0) {
    *bits = 0;
    return true;
  }
  return scaled_short(digits, scale, f, bits);
}

}  // namespace

int sf_decimal_read(SoftDecimal* d, const uint8_t* text, uint64_t length) {
  d->count = 0;
  d->point = 0;
  d->truncated = 0;
  bool seen_point = false, seen_digit = false;
  int32_t n = 0;
  uint64_t i = 0;
  for (; i < length; i++) {
    uint8_t c = text[i];
    if (c == '_') continue;
    if (c == '.') {
      if (seen_point) return 0;
      seen_point = true;
      d->point = n;
      continue;
    }
    if (c < '0' || c > '9') break;
    seen_digit = true;
    if (c == '0' && n == 0) {
      d->point -= 1;
      continue;
    }
    if (d->count < DECIMAL_DIGITS) {
      d->digits[d->count++] = uint8_t(c - '0');
    } else if (c != '0') {
      d->truncated = 1;
    }
    n++;
  }
  if (!seen_digit) return 0;
  if (!seen_point) d->point = n;
  if (i == length) return 1;
  if (text[i] != 'e' && text[i] != 'E') return 0;
  i++;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    i++;
  }
  if (i >= length || text[i] < '0' || text[i] > '9') return 0;
  int32_t exponent = 0;
  for (; i < length; i++) {
    uint8_t c = text[i];
    if (c == '_') continue;
    if (c < '0' || c > '9') return 0;
    if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (c - '0');
  }
  d->point += negative ? -exponent : exponent;
  return 1;
}

void sf_decimal_trim(SoftDecimal* d) {
  while (d->count > 0 && d->digits[d->count - 1] == 0) d->count--;
  if (d->count == 0) d->point = 0;
}

void sf_decimal_shift_right(SoftDecimal* d, uint32_t k) {
  if (d->count == 0) return;
  uint64_t limit = uint64_t(1) << k, mask = limit - 1;
  uint64_t acc = 0;
  int32_t read = 0;
  while (acc < limit) {
    acc = acc * 10 + (read < d->count ? d->digits[read] : 0);
    read++;
  }
  d->point -= read - 1;
  // Digits are written behind the read position, so the array is reused.
  int32_t write = 0;
  for (; read < d->count; read++) {
    d->digits[write++] = uint8_t(acc >> k);
    acc = (acc & mask) * 10 + d->digits[read];
  }
  while (acc != 0) {
    uint8_t digit = uint8_t(acc >> k);
    acc = (acc & mask) * 10;
    if (write < DECIMAL_DIGITS) {
      d->digits[write++] = digit;
    } else if (digit != 0) {
      d->truncated = 1;
    }
  }
  d->count = write;
  sf_decimal_trim(d);
}

void sf_decimal_shift_left(SoftDecimal* d, uint32_t k) {
  if (d->count == 0) return;
  uint8_t scratch[SCRATCH_DIGITS];
  int32_t start = SCRATCH_DIGITS;
  uint64_t carry = 0;
  for (int32_t i = d->count - 1; i >= 0; i--) {
    carry += uint64_t(d->digits[i]) << k;
    scratch[--start] = uint8_t(carry % 10);
    carry /= 10;
  }
  while (carry != 0) {
    scratch[--start] = uint8_t(carry % 10);
    carry /= 10;
  }
  int32_t produced = SCRATCH_DIGITS - start;
  int32_t kept = produced < DECIMAL_DIGITS ? produced : DECIMAL_DIGITS;
  for (int32_t i = kept; i < produced; i++) {
    if (scratch[start + i] != 0) d->truncated = 1;
  }
  for (int32_t i = 0; i < kept; i++) d->digits[i] = scratch[start + i];
  d->point += produced - d->count;
  d->count = kept;
  sf_decimal_trim(d);
}

void sf_decimal_shift(SoftDecimal* d, int32_t n) {
  while (n > 0) {
    uint32_t step = n > int32_t(MAX_STEP) ? MAX_STEP : uint32_t(n);
    sf_decimal_shift_left(d, step);
    n -= int32_t(step);
  }
  while (n < 0) {
    uint32_t step = -n > int32_t(MAX_STEP) ? MAX_STEP : uint32_t(-n);
    sf_decimal_shift_right(d, step);
    n += int32_t(step);
  }
}

int sf_decimal_round_up(const SoftDecimal& d, int32_t n) {
  if (n < 0 || n >= d.count) return 0;
  if (d.digits[n] == 5 && n + 1 == d.count) {
    // Exactly half, unless dropped digits put the value above it.
    if (d.truncated) return 1;
    return n > 0 && (d.digits[n - 1] & 1) != 0;
  }
  return d.digits[n] >= 5;
}

uint64_t sf_decimal_to_u64(const SoftDecimal& d) {
  if (d.point > 20) return ~uint64_t(0);
  uint64_t v = 0;
  int32_t i = 0;
  for (; i < d.point && i < d.count; i++) v = v * 10 + d.digits[i];
  for (; i < d.point; i++) v *= 10;
  return v + uint64_t(sf_decimal_round_up(d, d.point));
}

uint32_t sf_parse_decimal(const uint8_t* text, uint64_t length, FloatFormat f, uint64_t* bits) {
  *bits = 0;
  if (parse_plain(text, length, f, bits)) return SF_OK;
  SoftDecimal d;
  if (!sf_decimal_read(&d, text, length)) return SF_NOT_DECIMAL;
  if (d.count == 0) return SF_OK;
  if (d.point > POINT_HIGH) return SF_INFINITE;
  if (d.point < POINT_LOW) return SF_UNDERFLOW;
  if (parse_short(d, f, bits)) return SF_OK;
  int32_t mant = int32_t(sf_mant_bits(f));
  int32_t bias = sf_bias(f);
  int32_t e = 0;
  while (d.point > 0) {
    uint32_t s = point_shift(d.point);
    sf_decimal_shift_right(&d, s);
    e += int32_t(s);
  }
  while (d.point < 0 || (d.point == 0 && d.digits[0] < 5)) {
    uint32_t s = point_shift(-d.point);
    sf_decimal_shift_left(&d, s);
    e -= int32_t(s);
  }
  // The decimal lies in [0.5, 1): the value is d * 2^e, so x is the exponent
  // of a significand in [1, 2).
  int32_t x = e - 1;
  if (x < 1 - bias) {
    sf_decimal_shift(&d, -(1 - bias - x));
    x = 1 - bias;
  }
  if (x + bias >= sf_exp_max(f)) return SF_INFINITE;
  sf_decimal_shift(&d, mant + 1);
  uint64_t m = sf_decimal_to_u64(d);
  uint64_t hidden = uint64_t(1) << mant;
  if (m == hidden << 1) {
    m >>= 1;
    x += 1;
    if (x + bias >= sf_exp_max(f)) return SF_INFINITE;
  }
  if (m == 0) return SF_UNDERFLOW;
  uint64_t field = (m & hidden) != 0 ? uint64_t(x + bias) : 0;
  *bits = (m & (hidden - 1)) | field << mant;
  return SF_OK;
}

}  // namespace consts
