// binary16 soft-float arithmetic. The reference widens both operands to
// binary32 with the F16C instructions, computes there in hardware and narrows
// the result with F16C: binary32 has 24 >= 2 * 11 + 2 bits, so rounding twice
// gives the correctly rounded binary16 result for + - * / and sqrt. NaNs take
// the same road, which quiets them and keeps their payloads as the soft-float
// rules do.
#include <gtest/gtest.h>

#include <cmath>

#include "exact/softfloat.h"
#include "float_testing.h"

namespace exact_softfloat16_test {
namespace {

using namespace consts;
using namespace float_testing;

class Binary16 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_f16c()) GTEST_SKIP() << "the host has no F16C conversions";
  }
};

float widen(uint64_t h) { return hw_f16_to_f32(uint16_t(h)); }
uint64_t narrow(float v) { return hw_f32_to_f16(v); }

uint64_t host_arith16(uint32_t op, uint64_t x, uint64_t y) {
  float a = widen(x), b = widen(y);
  switch (op) {
    case SF_ADD: return narrow(hw_add32(a, b));
    case SF_SUB: return narrow(hw_sub32(a, b));
    case SF_MUL: return narrow(hw_mul32(a, b));
    case SF_DIV: return narrow(hw_div32(a, b));
  }
  return 0;
}

bool check_pair16(uint64_t x, uint64_t y) {
  for (uint32_t op = SF_ADD; op <= SF_DIV; op++) {
    uint64_t got = sf_arith(op, FMT_F16, x, y), want = host_arith16(op, x, y);
    if (got != want) {
      ADD_FAILURE() << std::hex << "f16 " << x << " op " << op << " " << y << " gave " << got
                    << ", want " << want;
      return false;
    }
  }
  float a = widen(x), b = widen(y);
  int outcome = sf_compare(x, y, FMT_F16);
  bool unordered = std::isnan(a) || std::isnan(b);
  int want_outcome = unordered ? SF_UNORDERED : (a < b ? -1 : (a > b ? 1 : 0));
  if (outcome != want_outcome) {
    ADD_FAILURE() << std::hex << "f16 compare " << x << ", " << y;
    return false;
  }
  if (!std::isnan(a) && !std::isinf(a) && !std::isinf(b) && !std::isnan(b) && b != 0) {
    uint64_t r = 0;
    // fmod is exact, so the binary32 remainder narrows without rounding.
    uint64_t want = narrow(std::fmod(a, b));
    if (sf_fmod(FMT_F16, x, y, &r) != SF_OK || r != want) {
      ADD_FAILURE() << std::hex << "f16 fmod " << x << ", " << y << " gave " << r;
      return false;
    }
  }
  return true;
}

TEST_F(Binary16, UnaryOperationsOnAllPatterns) {
  for (uint64_t x = 0; x < 0x10000; x++) {
    float a = widen(x);
    ASSERT_EQ(sf_sqrt(FMT_F16, x), narrow(hw_sqrt32(a))) << std::hex << x;
    ASSERT_EQ(sf_convert(x, FMT_F16, FMT_F32), bits32(a)) << std::hex << x;
    ASSERT_EQ(sf_convert(x, FMT_F16, FMT_F64), bits64(hw_f32_to_f64(a))) << std::hex << x;
    ASSERT_EQ(sf_convert(sf_convert(x, FMT_F16, FMT_F64), FMT_F64, FMT_F16),
              sf_classify(x, FMT_F16) == SF_NAN ? x | 0x200 : x)
        << std::hex << x;
    ASSERT_EQ(sf_negate(x, FMT_F16), x ^ 0x8000);
    ASSERT_EQ(sf_is_zero(x, FMT_F16), a == 0 ? 1 : 0);
    ASSERT_EQ(sf_is_inf_or_nan(x, FMT_F16), std::isinf(a) || std::isnan(a) ? 1 : 0);
    // Integers in and out: every binary16 value's integer part fits exactly.
    if (!std::isnan(a) && !std::isinf(a)) {
      ASSERT_EQ(sf_to_int(x, FMT_F16, 0), uint64_t(int64_t(a))) << std::hex << x;
    } else {
      ASSERT_EQ(sf_to_int(x, FMT_F16, 0), 0x8000000000000000u) << std::hex << x;
    }
  }
}

TEST_F(Binary16, IntegersRoundIntoBinary16) {
  for (uint64_t v = 0; v < 70000; v++) {
    uint64_t r = 0;
    uint32_t status = sf_from_u64(v, FMT_F16, &r);
    uint64_t want = narrow(float(v));
    bool overflow = want == 0x7c00;
    ASSERT_EQ(status, overflow ? SF_INFINITE : SF_OK) << v;
    ASSERT_EQ(r, overflow ? 0 : want) << v;
    if (v != 0) {
      ASSERT_EQ(sf_from_int(1, uint64_t(0) - v, FMT_F16), narrow(-float(v))) << v;
    }
  }
  uint64_t r = 0;
  EXPECT_EQ(sf_from_u64(65520, FMT_F16, &r), SF_INFINITE);
  EXPECT_EQ(sf_from_u64(65519, FMT_F16, &r), SF_OK);
  EXPECT_EQ(r, 0x7bffu);
  EXPECT_EQ(sf_from_u64(~uint64_t(0), FMT_F16, &r), SF_INFINITE);
}

TEST_F(Binary16, PairsMatchWiderReference) {
  PatternGen g(201, 10, 5);
  // Every pattern against a set of partners, then random pairs.
  for (uint64_t x = 0; x < 0x10000; x++) {
    for (int k = 0; k < int(samples(8)); k++) ASSERT_TRUE(check_pair16(x, g.partner(x)));
  }
  for (uint64_t i = 0; i < samples(500000); i++) {
    uint64_t x = g.next();
    ASSERT_TRUE(check_pair16(x, g.partner(x)));
  }
}

// Narrowing from the wider formats, against F16C for binary32 and against
// the compiler's own correctly rounded double -> _Float16 conversion.
bool check_narrow32(uint64_t x) {
  uint64_t got = sf_convert(x, FMT_F32, FMT_F16), want = narrow(f32(uint32_t(x)));
  if (got != want) ADD_FAILURE() << std::hex << "f32 " << x << " -> f16 " << got << ", want " << want;
  return got == want;
}

TEST_F(Binary16, NarrowingSample) {
  PatternGen g32(202, 23, 8), g64(203, 52, 11);
  for (uint64_t i = 0; i < samples(1000000); i++) ASSERT_TRUE(check_narrow32(g32.next()));
  for (uint64_t i = 0; i < samples(300000); i++) {
    uint64_t x = g64.next();
    double d = f64(x);
    if (std::isnan(d)) {
      // Payload bits 42..51 survive; the quiet bit is set.
      uint64_t want = ((x >> 48) & 0x8000) | 0x7e00 | ((x >> 42) & 0x3ff);
      ASSERT_EQ(sf_convert(x, FMT_F64, FMT_F16), want) << std::hex << x;
      continue;
    }
    _Float16 h = static_cast<_Float16>(d);
    uint16_t want;
    std::memcpy(&want, &h, 2);
    ASSERT_EQ(sf_convert(x, FMT_F64, FMT_F16), want) << std::hex << x;
  }
}

TEST_F(Binary16, NarrowingAllBinary32PatternsLong) {
  SKIP_UNLESS_LONG_TESTS();
  EXPECT_EQ(parallel_count_failures(uint64_t(1) << 32, check_narrow32), 0u);
}

TEST_F(Binary16, PairsLong) {
  SKIP_UNLESS_LONG_TESTS();
  // Every pattern against every pattern.
  uint64_t failures = parallel_count_failures(0x10000, [](uint64_t x) {
    for (uint64_t y = 0; y < 0x10000; y++) {
      if (!check_pair16(x, y)) return false;
    }
    return true;
  });
  EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace exact_softfloat16_test
