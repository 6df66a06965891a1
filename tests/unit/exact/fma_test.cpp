// Software fused multiply-add against glibc's fma and fmaf (the host's fused
// instruction, or glibc's exact emulation).
#include <gtest/gtest.h>

#include <cmath>

#include "exact/fma.h"
#include "float_testing.h"

namespace exact_fma_test {
namespace {

using namespace consts::fmacore;
using namespace float_testing;

bool check64(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t want = bits64(std::fma(f64(a), f64(b), f64(c)));
  uint64_t got = fused64(a, b, c);
  if (got != want) {
    ADD_FAILURE() << std::hex << "fma64(0x" << a << ", 0x" << b << ", 0x" << c << ") gave 0x" << got
                  << ", glibc 0x" << want;
  }
  return got == want;
}

bool check32(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t want = bits32(std::fma(f32(uint32_t(a)), f32(uint32_t(b)), f32(uint32_t(c))));
  uint64_t got = fused32(a, b, c);
  if (got != want) {
    ADD_FAILURE() << std::hex << "fma32(0x" << a << ", 0x" << b << ", 0x" << c << ") gave 0x" << got
                  << ", glibc 0x" << want;
  }
  return got == want;
}

// A triple of one of the shapes where fused arithmetic differs from two
// roundings: c cancelling the rounded product (exposing its rounding error),
// products and sums in the subnormal range, sums that overflow by rounding,
// and c far above or below the product.
struct TripleGen {
  PatternGen g;
  bool wide;

  TripleGen(uint64_t seed, bool is64) : g(seed, is64 ? 52 : 23, is64 ? 11 : 8), wide(is64) {}

  uint64_t with_field(uint64_t x, int64_t field) {
    if (field < 0) field = 0;
    if (field > int64_t(g.exp_max()) - 1) field = int64_t(g.exp_max()) - 1;
    return (x & ~(g.exp_max() << g.mant)) | uint64_t(field) << g.mant;
  }

  uint64_t host_mul(uint64_t a, uint64_t b) {
    return wide ? bits64(hw_mul64(f64(a), f64(b))) : bits32(hw_mul32(f32(uint32_t(a)), f32(uint32_t(b))));
  }

  void next(uint64_t* a, uint64_t* b, uint64_t* c) {
    *a = g.next(), *b = g.next(), *c = g.next();
    int64_t bias = int64_t(g.bias());
    uint64_t sign = uint64_t(1) << (g.mant + g.exp);
    switch (g.below(6)) {
      case 0: {
        // c = -(a * b) rounded, perhaps nudged by a few units.
        uint64_t p = host_mul(*a, *b);
        *c = ((p ^ sign) + g.below(3) - 1) & g.width_mask();
        break;
      }
      case 1: {
        // Product near the subnormal range.
        int64_t fa = int64_t(g.below(uint64_t(bias)));
        *a = with_field(*a, fa);
        *b = with_field(*b, bias - fa - int64_t(g.mant) + int64_t(g.below(2 * g.mant)) - int64_t(g.mant) / 2);
        *c = with_field(*c, int64_t(g.below(3)));
        break;
      }
      case 2: {
        // Product near the top of the range.
        int64_t fa = bias + int64_t(g.below(uint64_t(bias)));
        *a = with_field(*a, fa);
        *b = with_field(*b, 2 * bias - fa + int64_t(g.below(3)) - 1);
        break;
      }
      case 3: {
        // c within a few dozen binades of the product.
        int64_t fa = int64_t((*a >> g.mant) & g.exp_max()), fb = int64_t((*b >> g.mant) & g.exp_max());
        *c = with_field(*c, fa + fb - bias + int64_t(g.below(2 * g.mant + 8)) - int64_t(g.mant) - 4);
        break;
      }
      default:
        break;
    }
    // glibc's NaN choice depends on which of its code paths runs; the NaN
    // rules are checked by the table below instead, and a NaN operand here
    // becomes an infinity of its sign.
    *a = no_nan(*a), *b = no_nan(*b), *c = no_nan(*c);
  }

  uint64_t no_nan(uint64_t x) {
    uint64_t inf = g.exp_max() << g.mant;
    return (x & inf) == inf ? x & ~g.mant_mask() : x;
  }
};

TEST(FusedMultiplyAdd, Binary64MatchesGlibc) {
  TripleGen t(701, true);
  for (uint64_t i = 0; i < samples(600000); i++) {
    uint64_t a, b, c;
    t.next(&a, &b, &c);
    ASSERT_TRUE(check64(a, b, c));
  }
}

TEST(FusedMultiplyAdd, Binary32MatchesGlibc) {
  TripleGen t(702, false);
  for (uint64_t i = 0; i < samples(600000); i++) {
    uint64_t a, b, c;
    t.next(&a, &b, &c);
    ASSERT_TRUE(check32(a, b, c));
  }
}

TEST(FusedMultiplyAdd, RandomLong) {
  SKIP_UNLESS_LONG_TESTS();
  uint64_t failures = parallel_count_failures(256, [](uint64_t task) {
    TripleGen t(800 + task, task % 2 == 0);
    for (int i = 0; i < 1000000; i++) {
      uint64_t a, b, c;
      t.next(&a, &b, &c);
      if (!(task % 2 == 0 ? check64(a, b, c) : check32(a, b, c))) return false;
    }
    return true;
  });
  EXPECT_EQ(failures, 0u);
}

struct FmaCase {
  uint64_t a, b, c, want;
};

TEST(FusedMultiplyAdd, SpecialOperandsAndZeroSums) {
  const uint64_t inf = 0x7ff0000000000000, ninf = 0xfff0000000000000;
  const uint64_t one = bits64(1.0), two = bits64(2.0), none = bits64(-1.0);
  const uint64_t snan = 0x7ff0000000000001, qnan_b = 0xfff8000000000002, qnan_c = 0x7ff8000000000003;
  const FmaCase cases[] = {
      {inf, 0, one, 0xfff8000000000000},
      {inf, one, ninf, 0xfff8000000000000},
      {inf, two, inf, inf},
      {one, one, inf, inf},
      {snan, qnan_b, qnan_c, 0x7ff8000000000001},
      {one, qnan_b, qnan_c, qnan_b},
      {one, two, qnan_c, qnan_c},
      {inf, 0, qnan_c, qnan_c},
      {0x8000000000000000, one, 0, 0},
      {0x8000000000000000, one, 0x8000000000000000, 0x8000000000000000},
      {one, one, none, 0},
      {0, bits64(5.0), bits64(-3.25), bits64(-3.25)},
  };
  for (const FmaCase& c : cases) {
    EXPECT_EQ(fused64(c.a, c.b, c.c), c.want) << std::hex << c.a << " " << c.b << " " << c.c;
  }
  // The exact rounding error of a product: 0.1 * 0.1 - round(0.1 * 0.1).
  double x = 0.1, p = hw_mul64(x, x);
  uint64_t err = fused64(bits64(x), bits64(x), bits64(-p));
  EXPECT_NE(err, 0u);
  EXPECT_EQ(err, bits64(std::fma(x, x, -p)));
}

TEST(FusedMultiplyAdd, WideHelpers) {
  Wide w{0, 0};
  EXPECT_EQ(leading_zeros(w), 128u);
  multiply(~uint64_t(0), ~uint64_t(0), &w);
  EXPECT_EQ(w.hi, ~uint64_t(0) - 1);
  EXPECT_EQ(w.lo, 1u);
  EXPECT_EQ(word_zeros(1), 63u);
  EXPECT_EQ(word_zeros(uint64_t(1) << 63), 0u);
  Wide j{0x8000000000000000, 1};
  shift_right_jam(&j, 200);
  EXPECT_EQ(j.hi, 0u);
  EXPECT_EQ(j.lo, 1u);
  j = Wide{1, 1};
  shift_right_jam(&j, 64);
  EXPECT_EQ(j.lo, 1u);
  j = Wide{4, 0};
  shift_right_jam(&j, 65);
  EXPECT_EQ(j.lo, 2u);
  j = Wide{5, 0};
  shift_right_jam(&j, 65);
  EXPECT_EQ(j.lo, 3u);
}

}  // namespace
}  // namespace exact_fma_test
