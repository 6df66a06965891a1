// binary32 and binary64 soft-float arithmetic, bit for bit against the host's
// SSE instructions and glibc's fmod, on edge-biased random patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "exact/softfloat.h"
#include "float_testing.h"

namespace exact_softfloat_test {
namespace {

using namespace consts;
using namespace float_testing;

// The longest output is "0x", sixteen digits and the terminator, 19 bytes, so the 24-byte buffer
// never truncates a pattern.
std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// The host's result of x op y in one format, as a bit pattern.
uint64_t host_arith(uint32_t op, FloatFormat f, uint64_t x, uint64_t y) {
  if (f == FMT_F64) {
    double a = f64(x), b = f64(y);
    switch (op) {
      case SF_ADD: return bits64(hw_add64(a, b));
      case SF_SUB: return bits64(hw_sub64(a, b));
      case SF_MUL: return bits64(hw_mul64(a, b));
      case SF_DIV: return bits64(hw_div64(a, b));
    }
  }
  // A binary32 pattern sits in the low 32 bits of the 64-bit carrier, and the cast takes just
  // those.
  float a = f32(uint32_t(x)), b = f32(uint32_t(y));
  switch (op) {
    case SF_ADD: return bits32(hw_add32(a, b));
    case SF_SUB: return bits32(hw_sub32(a, b));
    case SF_MUL: return bits32(hw_mul32(a, b));
    case SF_DIV: return bits32(hw_div32(a, b));
  }
  return 0;
}

// Indexed directly by the op code, so the order here must follow SF_ADD to SF_DIV, with SF_ADD
// being 0.
const char* const OP_NAMES[] = {"+", "-", "*", "/"};

// Checks every operation on one pair; returns false after the first mismatch
// (reported through gtest).
bool check_pair(FloatFormat f, uint64_t x, uint64_t y) {
  for (uint32_t op = SF_ADD; op <= SF_DIV; op++) {
    uint64_t want = host_arith(op, f, x, y);
    uint64_t got = sf_arith(op, f, x, y);
    if (got != want) {
      ADD_FAILURE() << "format " << f << ": " << hex(x) << " " << OP_NAMES[op] << " " << hex(y)
                    << " gave " << hex(got) << ", host " << hex(want);
      return false;
    }
    // Infinite and NaN operands end here with the full operation checked; the core form is asked
    // only about finite pairs.
    if (sf_classify(x, f) != SF_FINITE || sf_classify(y, f) != SF_FINITE) continue;
    // For finite operands the core reports what the full operation turns into
    // an infinity or a NaN.
    uint64_t r = 7;
    // r starts at 7 because a failing status must also store 0: a core that left r untouched would
    // be caught.
    uint32_t status = sf_arith_core(op, f, x, y, &r);
    // The expected status comes from the host's result. For example 1.0 / 0.0 is an infinity on
    // the host, so the core must return SF_INFINITE with r = 0, while 0.0 / 0.0 must return
    // SF_NOT_A_NUMBER.
    uint32_t want_status = sf_classify(want, f) == SF_INF   ? SF_INFINITE
                           : sf_classify(want, f) == SF_NAN ? SF_NOT_A_NUMBER
                                                            : SF_OK;
    if (status != want_status || r != (want_status == SF_OK ? want : 0)) {
      ADD_FAILURE() << "core " << hex(x) << " " << OP_NAMES[op] << " " << hex(y) << " status "
                    << status << " r " << hex(r);
      return false;
    }
  }
  return true;
}

bool check_compare(FloatFormat f, uint64_t x, uint64_t y) {
  bool lt, eq, gt;
  if (f == FMT_F64) {
    double a = f64(x), b = f64(y);
    lt = a < b, eq = a == b, gt = a > b;
  } else {
    float a = f32(uint32_t(x)), b = f32(uint32_t(y));
    lt = a < b, eq = a == b, gt = a > b;
  }
  // With a NaN on either side all three host relations are false. Zeros of opposite sign compare
  // equal, so they count as ordered.
  bool unordered = !lt && !eq && !gt;
  // Indexed by predicate code, so the entries must keep the order SF_CMP_EQ to SF_CMP_GE: equal,
  // not equal, less, less or equal, greater, greater or equal. For an unordered pair only the
  // second entry is true.
  const bool holds[6] = {eq, !eq, lt, lt || eq, gt, gt || eq};
  int outcome = sf_compare(x, y, f);
  for (uint32_t c = SF_CMP_EQ; c <= SF_CMP_GE; c++) {
    if (sf_compare_holds(c, outcome) != int(holds[c])) {
      ADD_FAILURE() << "compare " << c << " of " << hex(x) << ", " << hex(y);
      return false;
    }
  }
  // sf_order has no expected answer for a NaN, so it is checked on ordered pairs alone.
  if (!unordered && sf_order(x, y, f) != (lt ? -1 : (gt ? 1 : 0))) {
    ADD_FAILURE() << "order of " << hex(x) << ", " << hex(y);
    return false;
  }
  return unordered == (outcome == SF_UNORDERED);
}

bool check_fmod(FloatFormat f, uint64_t x, uint64_t y) {
  uint64_t r = 1;
  // r starts at 1 so that a refusal has to overwrite it with 0 to pass.
  uint32_t status = sf_fmod_wrap(0, f, x, y, &r);
  // An infinite y counts as not computed here, although C's fmod would return a finite x
  // unchanged. The reference is therefore consulted only after this case has been dealt with.
  bool computed = sf_classify(x, f) == SF_FINITE && sf_classify(y, f) == SF_FINITE &&
                  !sf_is_zero(y, f);
  if (!computed) {
    if (status != SF_NOT_A_NUMBER || r != 0) {
      ADD_FAILURE() << "fmod of " << hex(x) << ", " << hex(y) << " should not compute";
      return false;
    }
    return true;
  }
  uint64_t want = f == FMT_F64 ? bits64(std::fmod(f64(x), f64(y)))
                               : bits32(std::fmod(f32(uint32_t(x)), f32(uint32_t(y))));
  uint64_t direct = 0;
  sf_fmod(f, x, y, &direct);
  if (status != SF_OK || r != want || direct != want) {
    ADD_FAILURE() << "fmod of " << hex(x) << ", " << hex(y) << " gave " << hex(r) << ", glibc "
                  << hex(want);
    return false;
  }
  // wrap: the remainder moved to y's sign, strictly below |y|. When fmod has
  // the other sign it is y + fmod, or the value just below |y| where that
  // sum rounds up to y.
  uint32_t status_wrap = sf_fmod_wrap(1, f, x, y, &r);
  // With the sign bit cleared, finite patterns order as integers the way their magnitudes do, so
  // the unsigned comparison below tests |r| < |y|.
  uint64_t sign = sf_sign_bit(f), mag_y = y & ~sign;
  bool ok = status_wrap == SF_OK && (r & sign) == (y & sign) && (r & ~sign) < mag_y;
  // For x = -1, y = 3 the remainder is -1 and the sum 2 is the answer. For x = -0x1p-60, y = 1 the
  // sum rounds to 1.0, which is not below |y|, so the pattern one less than that of 1.0 is
  // required. The subtraction cannot pass zero, since a zero y was turned away earlier.
  if (ok && !sf_is_zero(want, f) && (want & sign) != (y & sign)) {
    uint64_t sum = host_arith(SF_ADD, f, y, want);
    ok = (sum & ~sign) == mag_y ? r == ((y & sign) | (mag_y - 1)) : r == sum;
  } else if (ok) {
    // A zero remainder takes y's sign: -4 by 2 leaves -0.0 from fmod but must wrap to +0.0. A
    // nonzero one that already has y's sign stays as it is.
    ok = r == (sf_is_zero(want, f) ? (y & sign) : want);
  }
  if (!ok) ADD_FAILURE() << "wrap of " << hex(x) << ", " << hex(y) << " gave " << hex(r);
  return ok;
}

bool check_unary(FloatFormat f, uint64_t x) {
  if (f == FMT_F64) {
    double d = f64(x);
    uint64_t s = bits64(hw_sqrt64(d));
    uint64_t n = bits32(hw_f64_to_f32(d));
    // The cast keeps the two's complement bits, so -1.0 becomes all ones. Negative inputs are held
    // to this same pattern in the unsigned mode as well, because tu falls back to t for them.
    uint64_t t = uint64_t(hw_trunc64(d));
    // Unsigned conversion differs from the signed one only on [2^63, 2^64).
    uint64_t tu = (d >= 0x1p63 && d < 0x1p64) ? uint64_t(d) : t;
    if (sf_sqrt(f, x) != s || sf_convert(x, FMT_F64, FMT_F32) != n ||
        sf_to_int(x, f, 0) != t || sf_to_int(x, f, 1) != tu) {
      ADD_FAILURE() << "unary f64 " << hex(x) << ": sqrt " << hex(sf_sqrt(f, x)) << " host "
                    << hex(s) << ", to f32 " << hex(sf_convert(x, FMT_F64, FMT_F32)) << " host "
                    << hex(n) << ", to int " << hex(sf_to_int(x, f, 0)) << " host " << hex(t);
      return false;
    }
    return true;
  }
  float v = f32(uint32_t(x));
  uint64_t s = bits32(hw_sqrt32(v));
  uint64_t w = bits64(hw_f32_to_f64(v));
  uint64_t t = uint64_t(hw_trunc32(v));
  // The range test also keeps the C++ cast defined: converting a NaN or a value outside the
  // unsigned range would be undefined behaviour.
  uint64_t tu = (v >= 0x1p63f && v < 0x1p64f) ? uint64_t(v) : t;
  if (sf_sqrt(f, x) != s || sf_convert(x, FMT_F32, FMT_F64) != w || sf_to_int(x, f, 0) != t ||
      sf_to_int(x, f, 1) != tu) {
    ADD_FAILURE() << "unary f32 " << hex(x) << ": sqrt " << hex(sf_sqrt(f, x)) << " host " << hex(s)
                  << ", to f64 " << hex(sf_convert(x, FMT_F32, FMT_F64)) << ", to int "
                  << hex(sf_to_int(x, f, 0)) << " host " << hex(t);
    return false;
  }
  return true;
}

// Finite patterns also go through the status form of narrowing.
bool check_convert_rounded(uint64_t x) {
  // Infinities and NaNs are left to check_unary, which narrows them through sf_convert.
  if (sf_classify(x, FMT_F64) != SF_FINITE) return true;
  uint64_t r = 3;
  uint32_t status = sf_convert_rounded(x, FMT_F64, FMT_F32, &r);
  uint64_t want = bits32(hw_f64_to_f32(f64(x)));
  // A finite input can still overflow binary32: 1e300 narrows to an infinity on the host, so the
  // status must be SF_INFINITE and r must be 0 instead of the infinity's pattern.
  bool overflow = sf_classify(want, FMT_F32) == SF_INF;
  bool ok = status == (overflow ? SF_INFINITE : SF_OK) && r == (overflow ? 0 : want);
  if (!ok) ADD_FAILURE() << "convert_rounded " << hex(x);
  return ok;
}

// The first argument of sf_from_int selects a signed (1) or unsigned (0) reading of the same 64
// bits. All ones, for instance, is -1 when signed, but when unsigned it rounds up to 2^64 in both
// formats.
bool check_from_int(uint64_t v) {
  bool ok = sf_from_int(1, v, FMT_F64) == bits64(hw_from_i64_64(int64_t(v))) &&
            sf_from_int(1, v, FMT_F32) == bits32(hw_from_i64_32(int64_t(v))) &&
            sf_from_int(0, v, FMT_F64) == bits64(double(v)) &&
            sf_from_int(0, v, FMT_F32) == bits32(float(v));
  uint64_t r = 0;
  // No 64-bit integer comes near the binary64 limit, so SF_OK is the only acceptable status here.
  ok = ok && sf_from_u64(v, FMT_F64, &r) == SF_OK && r == bits64(double(v));
  if (!ok) ADD_FAILURE() << "from int " << hex(v);
  return ok;
}

// Integers of every bit length, with runs of ones and zeros around the
// rounding position.
uint64_t random_integer(PatternGen& g) {
  // The random shift varies the bit length; without it nearly all values would have their top bits
  // in use and small integers would hardly occur.
  uint64_t v = g.rng() >> g.below(64);
  switch (g.below(4)) {
    // A set top bit makes the value negative when signed and at least 2^63 when unsigned, where
    // the two conversions part.
    case 0: return v | (uint64_t(1) << 63);
    // Negating a short value gives a long run of leading ones, a small negative number when
    // signed.
    case 1: return uint64_t(0) - v;
    // Clears a random number of low bits, which makes exact results and ties more frequent. With
    // three bits cleared, 0x1f becomes 0x18.
    case 2: return v & ~((uint64_t(1) << g.below(40)) - 1);
    default: return v;
  }
}

// The fixed seed makes a failing run repeatable. Each ASSERT_TRUE returns from this function, so
// the run ends at the first mismatch and its report is not buried under later ones.
void run_differential(FloatFormat f, uint64_t seed, uint64_t pairs) {
  uint32_t mant = sf_mant_bits(f), exp = sf_exp_bits(f);
  PatternGen g(seed, mant, exp);
  for (uint64_t i = 0; i < pairs; i++) {
    uint64_t x = g.next(), y = g.partner(x);
    ASSERT_TRUE(check_pair(f, x, y));
    ASSERT_TRUE(check_compare(f, x, y));
    ASSERT_TRUE(check_fmod(f, x, y));
    ASSERT_TRUE(check_unary(f, x));
    if (f == FMT_F64) {
      ASSERT_TRUE(check_convert_rounded(x));
    }
    ASSERT_TRUE(check_from_int(random_integer(g)));
  }
}

TEST(SoftFloat, Binary64MatchesHost) { run_differential(FMT_F64, 101, samples(600000)); }

TEST(SoftFloat, Binary32MatchesHost) { run_differential(FMT_F32, 102, samples(600000)); }

// One operand has only 2^32 patterns, so the binary32 unary checks can cover them all; pairs would
// need 2^64 and are sampled instead.
TEST(SoftFloat, Binary32UnaryAllPatternsLong) {
  SKIP_UNLESS_LONG_TESTS();
  uint64_t failures = parallel_count_failures(uint64_t(1) << 32, [](uint64_t x) {
    return check_unary(FMT_F32, x);
  });
  EXPECT_EQ(failures, 0u);
}

TEST(SoftFloat, Binary64AndBinary32PairsLong) {
  SKIP_UNLESS_LONG_TESTS();
  const uint64_t per_task = 1000000;
  uint64_t failures = parallel_count_failures(400, [&](uint64_t task) {
    FloatFormat f = task % 2 == 0 ? FMT_F64 : FMT_F32;
    // Every task builds its own generator from its own number, so tasks share no random state and
    // the inputs do not depend on scheduling. Even tasks take binary64 and odd ones binary32, 200
    // million pairs for each format.
    PatternGen g(1000 + task, sf_mant_bits(f), sf_exp_bits(f));
    for (uint64_t i = 0; i < per_task; i++) {
      uint64_t x = g.next(), y = g.partner(x);
      // A task gives up at its first mismatch, so a failure stands for a task and not for a single
      // pair.
      if (!check_pair(f, x, y) || !check_fmod(f, x, y) || !check_compare(f, x, y)) return false;
    }
    return true;
  });
  EXPECT_EQ(failures, 0u);
}

// The operands are written as doubles but the result as a bit pattern, so the sign of a zero and
// the bits of a NaN count in the comparison.
struct ArithCase {
  uint32_t op;
  double x, y;
  uint64_t want;
};

// Rounding at the edges of the alignment window and at ties, stated as
// expected bit patterns.
TEST(SoftFloat, RoundingCornerCases) {
  // 1 + 0x1p-53 lies halfway between 1 and the next double and goes to the even 1.0; an extra
  // 0x1p-105 breaks the tie upward. Below 1 the spacing is halved, so there 0x1p-54 is the tie.
  // The smallest subnormal times 0.5 ties to 0, while times 0.75 it rounds to 1. The largest
  // subnormal times the double after 1 rounds up into the smallest normal number, so the carry
  // must reach the exponent field.
  const ArithCase cases[] = {
      {SF_ADD, 1.0, 0x1p-53, 0x3ff0000000000000},
      {SF_ADD, 1.0, 0x1p-53 + 0x1p-105, 0x3ff0000000000001},
      {SF_ADD, 1.0, 0x1p-70, 0x3ff0000000000000},
      {SF_SUB, 1.0, 0x1p-70, 0x3ff0000000000000},
      {SF_SUB, 1.0, 0x1p-54, 0x3ff0000000000000},
      {SF_SUB, 1.0, 0x1p-53 + 0x1p-110, 0x3fefffffffffffff},
      {SF_SUB, 3.5, 3.5, 0},
      {SF_ADD, -0.0, -0.0, 0x8000000000000000},
      {SF_SUB, -0.0, 0.0, 0x8000000000000000},
      {SF_ADD, 0.0, -0.0, 0},
      {SF_MUL, 0x1p-1074, 0.5, 0},
      {SF_MUL, 0x1p-1074, 0.75, 1},
      {SF_MUL, 0x0.fffffffffffffp-1022, 0x1.0000000000001p0, 0x0010000000000000},
      {SF_DIV, 1.0, 0.0, 0x7ff0000000000000},
      {SF_DIV, -1.0, 0.0, 0xfff0000000000000},
      {SF_DIV, 0.0, 0.0, 0xfff8000000000000},
      {SF_MUL, 0x1.fffffffffffffp1023, 2.0, 0x7ff0000000000000},
  };
  for (const ArithCase& c : cases) {
    EXPECT_EQ(sf_arith(c.op, FMT_F64, bits64(c.x), bits64(c.y)), c.want)
        << c.x << " " << OP_NAMES[c.op] << " " << c.y;
  }
  uint64_t r = 0;
  EXPECT_EQ(sf_arith_core(SF_MUL, FMT_F64, bits64(0x1.fffffffffffffp1023), bits64(2.0), &r),
            SF_INFINITE);
  EXPECT_EQ(sf_arith_core(SF_DIV, FMT_F64, 0, 0, &r), SF_NOT_A_NUMBER);
}

// A NaN in the first operand wins over one in the second, and the result keeps its sign and
// payload with the quiet bit set: 0xfff0000000000123 becomes 0xfff8000000000123. A signaling NaN
// in the second place is quieted the same way when the first operand is a number.
TEST(SoftFloat, NaNOperandsFollowTheFirstOperand) {
  const uint64_t snan_x = 0xfff0000000000123, qnan_y = 0x7ff8000000000456, inf = 0x7ff0000000000000;
  for (uint32_t op = SF_ADD; op <= SF_DIV; op++) {
    EXPECT_EQ(sf_arith(op, FMT_F64, snan_x, qnan_y), 0xfff8000000000123);
    EXPECT_EQ(sf_arith(op, FMT_F64, bits64(1.0), 0x7ff0000000000001), 0x7ff8000000000001);
  }
  EXPECT_EQ(sf_arith(SF_SUB, FMT_F64, inf, inf), sf_default_nan(FMT_F64));
  EXPECT_EQ(sf_arith(SF_MUL, FMT_F64, 0, inf), 0xfff8000000000000);
  EXPECT_EQ(sf_sqrt(FMT_F64, bits64(-1.0)), 0xfff8000000000000);
  EXPECT_EQ(sf_sqrt(FMT_F64, 0x8000000000000000), 0x8000000000000000);
  EXPECT_EQ(sf_sqrt(FMT_F64, bits64(2.0)), 0x3ff6a09e667f3bcd);
  // Pattern 1 is the smallest subnormal, 0x1p-1074, whose root is an exact normal number.
  EXPECT_EQ(sf_sqrt(FMT_F64, 1), bits64(0x1p-537));
  EXPECT_EQ(sf_compare(snan_x, snan_x, FMT_F64), SF_UNORDERED);
  EXPECT_EQ(sf_compare(0x8000000000000000, 0, FMT_F64), 0);
}

struct ModCase {
  int wrap;
  double x, y, want;
};

TEST(SoftFloat, RemainderAndWrap) {
  // The expected zeros differ in sign: fmod keeps the sign of x, giving -0.0 for -4 by 2, while
  // wrap gives the zero the sign of y.
  const ModCase cases[] = {
      {0, 5.5, 2, 1.5},  {0, -5.5, 2, -1.5}, {0, 4, 2, 0.0},  {0, -4, 2, -0.0},
      {0, 1, 3, 1},      {1, -1, 3, 2},      {1, 1, -3, -2},  {1, -4, 2, 0.0},
      {1, -0x1p-60, 1.0, 0x1.fffffffffffffp-1},
  };
  for (const ModCase& c : cases) {
    uint64_t r = 0;
    EXPECT_EQ(sf_fmod_wrap(c.wrap, FMT_F64, bits64(c.x), bits64(c.y), &r), SF_OK);
    EXPECT_EQ(r, bits64(c.want)) << (c.wrap ? "wrap " : "fmod ") << c.x << ", " << c.y;
  }
  uint64_t r = 9;
  // A divisor of -0.0 must be refused just like +0.0, and the 9 in r replaced by 0.
  EXPECT_EQ(sf_fmod_wrap(1, FMT_F64, bits64(1.0), 0x8000000000000000, &r), SF_NOT_A_NUMBER);
  EXPECT_EQ(r, 0u);
}

TEST(SoftFloat, ConversionCornerCases) {
  EXPECT_EQ(sf_convert(bits64(1e300), FMT_F64, FMT_F32), 0x7f800000u);
  // A NaN's payload moves with the mantissa; the quiet bit is set.
  EXPECT_EQ(sf_convert(0x7f800001, FMT_F32, FMT_F64), 0x7ff8000020000000u);
  // Narrowing drops the low 29 mantissa bits. The payload here is only bit 0, so it vanishes and
  // the quiet bit alone keeps the result a NaN.
  EXPECT_EQ(sf_convert(0x7ff0000000000001, FMT_F64, FMT_F32), 0x7fc00000u);
  // The same answer has different causes: -0x1p63 and the unsigned 0x1p63 convert exactly, whereas
  // the signed 0x1p63 and the unsigned 0x1p64 are out of range and yield this pattern as the error
  // value.
  EXPECT_EQ(sf_to_int(bits64(-0x1p63), FMT_F64, 0), 0x8000000000000000u);
  EXPECT_EQ(sf_to_int(bits64(0x1p63), FMT_F64, 0), 0x8000000000000000u);
  EXPECT_EQ(sf_to_int(bits64(0x1p63), FMT_F64, 1), 0x8000000000000000u);
  EXPECT_EQ(sf_to_int(bits64(0x1p64), FMT_F64, 1), 0x8000000000000000u);
  EXPECT_EQ(sf_to_int(bits64(0x1.8p63), FMT_F64, 1), 0xc000000000000000u);
  EXPECT_EQ(sf_to_int(bits64(-0.9), FMT_F64, 0), 0u);
  EXPECT_EQ(sf_to_int(0x7ff8000000000000, FMT_F64, 1), 0x8000000000000000u);
  EXPECT_EQ(sf_from_int(1, 0x8000000000000000, FMT_F64), bits64(-0x1p63));
  // 2^53 + 1 needs 54 bits and is halfway between two doubles, so it rounds to the even 2^53.
  EXPECT_EQ(sf_from_int(1, (uint64_t(1) << 53) + 1, FMT_F64), bits64(0x1p53));
}

}  // namespace
}  // namespace exact_softfloat_test
