// 128-bit integers against the compiler's native __int128 and its overflow
// builtins, on random values and on the values where carries, signs and
// overflow flags change.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "exact/int128.h"
#include "float_testing.h"

namespace exact_int128_test {
namespace {

using namespace consts;
using i128 = __int128;
using u128 = unsigned __int128;

// Both words are joined as unsigned, so no negative value is shifted; hi = -1 with lo = 2^64 - 5
// comes back as -5.
i128 native(const Int128& a) { return i128((u128(uint64_t(a.hi)) << 64) | a.lo); }
Int128 make(i128 v) { return Int128{uint64_t(u128(v)), int64_t(uint64_t(u128(v) >> 64))}; }

// All ones shifted right as unsigned gives 2^127 - 1. MIN is reached from -MAX because 2^127
// itself does not fit in i128.
const i128 MAX = i128(~u128(0) >> 1);
const i128 MIN = -MAX - 1;

// Digits come out lowest first and go in at the front. The magnitude is taken in unsigned
// arithmetic, so MIN gives 2^127 without overflow, and the do loop still prints one digit for 0.
std::string native_decimal(i128 v) {
  u128 mag = v < 0 ? u128(0) - u128(v) : u128(v);
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(mag % 10)));
    mag /= 10;
  } while (mag != 0);
  if (v < 0) s.insert(s.begin(), '-');
  return s;
}

std::vector<i128> edge_values() {
  std::vector<i128> v = {0,   1,   -1,  2,   -2,  3,   -3,  7,   -7,  10,  -10, 1000000000, -1000000000,
                         MAX, MIN, MAX - 1, MIN + 1};
  // The powers stop at 2^126 so that p + 1 and -p - 1 stay in range when the loops below form
  // them.
  const i128 powers[] = {i128(1) << 31, i128(1) << 32, i128(1) << 62, i128(1) << 63,
                         i128(1) << 64, i128(1) << 65, i128(1) << 126};
  for (i128 p : powers) {
    for (i128 d : {i128(-1), i128(0), i128(1)}) {
      v.push_back(p + d);
      v.push_back(-p + d);
    }
  }
  return v;
}

// Random values spread over every magnitude: a random bit length, random bits
// below it, random sign.
i128 random_value(std::mt19937_64& rng) {
  u128 bits = (u128(rng()) << 64) | rng();
  unsigned len = unsigned(rng() % 129);
  // A shift by 128 is undefined, so the full length takes the bits unmasked. Length 0 gives an
  // empty mask and the value 0.
  u128 v = len == 128 ? bits : bits & ((u128(1) << len) - 1);
  return (rng() & 1) ? i128(u128(0) - v) : i128(v);
}

std::vector<std::pair<i128, i128>> operand_pairs(uint64_t seed, uint64_t random_count) {
  std::vector<i128> edges = edge_values();
  std::vector<std::pair<i128, i128>> pairs;
  // Each edge meets each edge in both orders, so b can be 0 and callers that divide must skip
  // those pairs.
  for (i128 a : edges) {
    for (i128 b : edges) pairs.push_back({a, b});
  }
  std::mt19937_64 rng(seed);
  for (uint64_t i = 0; i < random_count; i++) {
    i128 a = random_value(rng);
    // One random pair in four takes an edge as b, setting arbitrary values against operands such
    // as 0, -1 and MIN.
    i128 b = (i % 4 == 0) ? edges[rng() % edges.size()] : random_value(rng);
    pairs.push_back({a, b});
  }
  return pairs;
}

TEST(Int128, ComparisonsAndBitwiseMatchNative) {
  for (auto [a, b] : operand_pairs(11, float_testing::samples(200000))) {
    Int128 x = make(a), y = make(b), r;
    ASSERT_EQ(i128_cmp(x, y), a < b ? -1 : (a > b ? 1 : 0));
    ASSERT_EQ(i128_eq(x, y), a == b ? 1 : 0);
    i128_and(x, y, &r);
    ASSERT_TRUE(native(r) == (a & b));
    i128_or(x, y, &r);
    ASSERT_TRUE(native(r) == (a | b));
    i128_xor(x, y, &r);
    ASSERT_TRUE(native(r) == (a ^ b));
    i128_not(x, &r);
    ASSERT_TRUE(native(r) == ~a);
  }
}

TEST(Int128, AddSubMulAgreeWithOverflowBuiltins) {
  for (auto [a, b] : operand_pairs(12, float_testing::samples(300000))) {
    Int128 x = make(a), y = make(b), r;
    i128 want;
    // The builtin stores the wrapped result even when it reports overflow, so want holds either
    // way: MAX + 1 sets the flag and stores MIN. The tested functions return the opposite sense, 1
    // when the result fits.
    bool overflow = __builtin_add_overflow(a, b, &want);
    ASSERT_EQ(i128_add(x, y, &r), overflow ? 0 : 1) << native_decimal(a) << " + " << native_decimal(b);
    ASSERT_TRUE(native(r) == want) << native_decimal(a) << " + " << native_decimal(b);

    overflow = __builtin_sub_overflow(a, b, &want);
    ASSERT_EQ(i128_sub(x, y, &r), overflow ? 0 : 1) << native_decimal(a) << " - " << native_decimal(b);
    ASSERT_TRUE(native(r) == want) << native_decimal(a) << " - " << native_decimal(b);

    overflow = __builtin_mul_overflow(a, b, &want);
    ASSERT_EQ(i128_mul_checked(x, y, &r), overflow ? 0 : 1)
        << native_decimal(a) << " * " << native_decimal(b);
    // On overflow the result is the wrapped product, except that two
    // magnitudes of 2^64 or more give 0.
    u128 ma = a < 0 ? u128(0) - u128(a) : u128(a), mb = b < 0 ? u128(0) - u128(b) : u128(b);
    // For example, (2^64 + 1) squared wraps to 2^65 + 1, but 0 is expected here.
    if (overflow && (ma >> 64) != 0 && (mb >> 64) != 0) want = 0;
    ASSERT_TRUE(native(r) == want) << native_decimal(a) << " * " << native_decimal(b);
  }
}

TEST(Int128, DivRemAndNegationAgreeWithNative) {
  for (auto [a, b] : operand_pairs(13, float_testing::samples(300000))) {
    Int128 x = make(a), y = make(b), r;
    // Negating in unsigned arithmetic keeps MIN defined: it wraps to MIN, which the unchecked,
    // checked and absolute forms must all store.
    i128 neg = i128(u128(0) - u128(a));
    i128_neg(x, &r);
    ASSERT_TRUE(native(r) == neg);
    ASSERT_EQ(i128_neg_checked(x, &r), a == MIN ? 0 : 1);
    ASSERT_TRUE(native(r) == neg);
    i128_abs(x, &r);
    ASSERT_TRUE(native(r) == (a < 0 ? neg : a));
    // Native division by zero is undefined, so these pairs stop here, after their negation checks.
    if (b == 0) continue;
    // MIN / -1 would be 2^127, which does not fit. The conditionals below also keep the native /
    // and % from being evaluated on this pair, where they are undefined.
    bool overflow = a == MIN && b == -1;
    ASSERT_EQ(i128_div_checked(x, y, &r), overflow ? 0 : 1);
    ASSERT_TRUE(native(r) == (overflow ? MIN : a / b)) << native_decimal(a) << " / " << native_decimal(b);
    i128_rem(x, y, &r);
    ASSERT_TRUE(native(r) == (overflow ? 0 : a % b)) << native_decimal(a) << " % " << native_decimal(b);
    Int128 q, m;
    // The same bits are now read as unsigned, so a = -1 stands for 2^128 - 1.
    u128_divmod(x, y, &q, &m);
    ASSERT_TRUE(u128(native(q)) == u128(a) / u128(b));
    ASSERT_TRUE(u128(native(m)) == u128(a) % u128(b));
  }
}

TEST(Int128, WideProductOfWords) {
  std::mt19937_64 rng(14);
  for (uint64_t i = 0; i < float_testing::samples(200000); i++) {
    // The random right shifts vary the operand lengths from 1 to 64 bits or down to zero; the
    // first round instead uses the largest product, 2^128 - 2^65 + 1.
    uint64_t x = rng() >> (rng() % 64), y = rng() >> (rng() % 64);
    if (i == 0) x = y = ~uint64_t(0);
    Int128 r;
    mul_64x64_128(x, y, &r);
    ASSERT_TRUE(u128(native(r)) == u128(x) * y);
  }
}

TEST(Int128, ShiftsAndCheckedLeftShift) {
  std::vector<i128> values = edge_values();
  std::mt19937_64 rng(15);
  for (uint64_t i = 0; i < float_testing::samples(20000); i++) values.push_back(random_value(rng));
  for (i128 a : values) {
    for (uint64_t n = 0; n < 128; n++) {
      Int128 x = make(a), r;
      i128_shl(x, n, &r);
      i128 shifted = i128(u128(a) << n);
      ASSERT_TRUE(native(r) == shifted);
      i128_sar(x, n, &r);
      ASSERT_TRUE(native(r) == (a >> n));
      // The shift is exact when a * 2^n is representable; 2^127 itself is
      // not, but -1 * 2^127 is.
      bool fits;
      // The builtin cannot decide this case: i128(1) << 127 is -2^127, so it would accept a = 1
      // and reject a = -1, the reverse of the truth.
      if (n == 127) {
        fits = a == 0 || a == -1;
      } else {
        i128 product;
        fits = !__builtin_mul_overflow(a, i128(1) << n, &product);
      }
      ASSERT_EQ(i128_shl_checked(x, n, &r), fits ? 1 : 0) << native_decimal(a) << " << " << n;
      // The shifted bits must be stored even when the check reports a loss.
      ASSERT_TRUE(native(r) == shifted);
    }
  }
}

TEST(Int128, DecimalTextMatchesNative) {
  std::vector<i128> values = edge_values();
  const i128 e9 = 1000000000;
  // Powers of 10^9 give long runs of zeros that must all be printed; 10^36 is still below MAX,
  // about 1.7 * 10^38.
  for (i128 v : {e9, e9 * e9, e9 * e9 * e9, e9 * e9 * e9 * e9, e9 - 1, -e9 * e9}) values.push_back(v);
  std::mt19937_64 rng(16);
  for (uint64_t i = 0; i < float_testing::samples(100000); i++) values.push_back(random_value(rng));
  for (i128 v : values) {
    uint8_t buf[I128_DECIMAL_MAX];
    mem::Bytes text = i128_to_decimal(make(v), buf);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(text.ptr), text.len), native_decimal(v));
    // The text must end exactly at the end of the buffer, so its start moves with its length.
    ASSERT_EQ(text.ptr + text.len, buf + I128_DECIMAL_MAX);
  }
  uint8_t buf[I128_DECIMAL_MAX];
  // MIN has the longest text, a sign and 39 digits, and must fill the buffer from its first byte.
  EXPECT_EQ(i128_to_decimal(make(MIN), buf).ptr, buf);
}

// The cases the callers depend on by name, written out.
TEST(Int128, StatedEdgeCases) {
  Int128 r;
  // The high words decide first: 2^64 - 1 is below 2^64 although its low word is larger.
  EXPECT_EQ(i128_cmp(Int128{~uint64_t(0), 0}, Int128{0, 1}), -1);
  EXPECT_EQ(i128_cmp(make(-1), make(0)), -1);
  EXPECT_EQ(i128_neg_checked(make(MIN), &r), 0);
  EXPECT_TRUE(native(r) == MIN);
  EXPECT_EQ(i128_mul_checked(make(MIN), make(1), &r), 1);
  EXPECT_TRUE(native(r) == MIN);
  // 2^126 fits, while the 2^127 tried next is one past MAX.
  EXPECT_EQ(i128_mul_checked(make(i128(1) << 64), make(i128(1) << 62), &r), 1);
  EXPECT_TRUE(native(r) == (i128(1) << 126));
  EXPECT_EQ(i128_mul_checked(make(i128(1) << 64), make(i128(1) << 63), &r), 0);
  Int128 q, m;
  u128_divmod(make((i128(1) << 64) + 5), make(2), &q, &m);
  EXPECT_TRUE(native(q) == (i128(1) << 63) + 2);
  EXPECT_TRUE(native(m) == 1);
  // A shift by 64 moves the high word into the low one and fills the high word with the sign.
  i128_sar(make(MIN), 64, &r);
  EXPECT_EQ(r.hi, -1);
  EXPECT_EQ(r.lo, uint64_t(1) << 63);
  i128_from_i64(-5, &r);
  EXPECT_TRUE(native(r) == -5);
  i128_from_i64(INT64_MIN, &r);
  EXPECT_TRUE(native(r) == INT64_MIN);
}

}  // namespace
}  // namespace exact_int128_test
