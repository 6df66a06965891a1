// The embedded software remainders (`__zarn_math`) run in the interpreter:
// fmod against std::fmod (exact on the host) and both fmod and wrap against
// the compiler's own soft-float copy on random finite patterns, subnormals
// and wide exponent gaps included; the NaN and rounding-edge rules by table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "exact/softfloat.h"
#include "interp_harness.h"

namespace ir_std_math_test {
namespace {

using interp_test::Interp;

const char* const kSource = R"(use __zarn_math;
f64 fmod64(f64 a, f64 b) { ret __zarn_math.fmod64(a, b); }
f32 fmod32(f32 a, f32 b) { ret __zarn_math.fmod32(a, b); }
f64 wrap64(f64 a, f64 b) { ret __zarn_math.wrap64(a, b); }
f32 wrap32(f32 a, f32 b) { ret __zarn_math.wrap32(a, b); }
)";

class StdMath : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(in_.open(kSource, interp_test::generous_limits())); }

  uint64_t run(const char* fn, uint64_t a, uint64_t b) {
    ir::InterpResult r = in_.call(fn, {a, b});
    EXPECT_EQ(r.fault, 0u) << fn << " faulted: " << interp_test::fault_name(r.fault);
    return r.word0;
  }

  Interp in_;
};

uint64_t b64(double v) { return std::bit_cast<uint64_t>(v); }

// A finite pattern with a random sign and fraction and an exponent field
// below limit.
uint64_t finite64(std::mt19937_64& rng, uint64_t limit) {
  return (rng() & 0x800fffffffffffff) | ((rng() % limit) << 52);
}

uint32_t finite32(std::mt19937_64& rng, uint32_t limit) {
  return (uint32_t(rng()) & 0x807fffff) | (uint32_t(rng() % limit) << 23);
}

TEST_F(StdMath, RandomFiniteOperandsMatchTheHostAndTheCompilersCopy) {
  std::mt19937_64 rng(0x3a7);
  for (int i = 0; i < 600; i++) {
    // Every other pair keeps the exponents within 60 of each other, where
    // the reduction does few steps; the rest spans the whole range.
    uint64_t a = finite64(rng, 2047), b = finite64(rng, i % 2 == 0 ? 2047 : 64);
    if (i % 2 == 1) a = (a & 0x800fffffffffffff) | (((b >> 52 & 0x7ff) + rng() % 60) << 52);
    if ((b & 0x7fffffffffffffff) == 0) continue;
    uint64_t want = b64(std::fmod(std::bit_cast<double>(a), std::bit_cast<double>(b)));
    EXPECT_EQ(run("fmod64", a, b), want) << std::hex << a << " " << b;
    uint64_t copy = 0;
    ASSERT_EQ(consts::sf_fmod_wrap(1, consts::FMT_F64, a, b, &copy), uint32_t(consts::SF_OK));
    EXPECT_EQ(run("wrap64", a, b), copy) << std::hex << a << " " << b;
  }
  for (int i = 0; i < 600; i++) {
    uint32_t a = finite32(rng, 255), b = finite32(rng, 255);
    if ((b & 0x7fffffff) == 0) continue;
    uint32_t want = std::bit_cast<uint32_t>(std::fmod(std::bit_cast<float>(a), std::bit_cast<float>(b)));
    EXPECT_EQ(run("fmod32", a, b), want) << std::hex << a << " " << b;
    uint64_t copy = 0;
    ASSERT_EQ(consts::sf_fmod_wrap(1, consts::FMT_F32, a, b, &copy), uint32_t(consts::SF_OK));
    EXPECT_EQ(run("wrap32", a, b), copy) << std::hex << a << " " << b;
  }
}

TEST_F(StdMath, SpecialOperandsAndRoundingEdges) {
  struct Row {
    const char* fn;
    uint64_t a, b, want;
  };
  const Row rows[] = {
      {"fmod64", b64(5.5), b64(2.0), b64(1.5)},
      {"fmod64", b64(-5.5), b64(2.0), b64(-1.5)},
      {"fmod64", b64(-4.0), b64(2.0), b64(-0.0)},
      {"fmod64", b64(1.0), b64(INFINITY), b64(1.0)},
      {"wrap64", b64(-5.5), b64(2.0), b64(0.5)},
      {"wrap64", b64(5.5), b64(-2.0), b64(-0.5)},
      {"wrap64", b64(-4.0), b64(2.0), b64(0.0)},
      {"wrap64", b64(4.0), b64(-2.0), b64(-0.0)},
      // The sum rounds up to the divisor: the largest value below it.
      {"wrap64", b64(-1e-300), b64(1.0), b64(std::nextafter(1.0, 0.0))},
      {"fmod64", b64(INFINITY), b64(1.0), 0xfff8000000000000},
      {"fmod64", b64(1.0), b64(0.0), 0xfff8000000000000},
      {"wrap64", b64(1.0), b64(-0.0), 0xfff8000000000000},
      // A NaN comes back quieted, the dividend's first.
      {"fmod64", 0x7ff0000000000001, b64(0.0), 0x7ff8000000000001},
      {"fmod64", b64(1.0), 0xfff0000000000005, 0xfff8000000000005},
      {"wrap64", 0x7ff4000000000000, 0x7ff0000000000002, 0x7ffc000000000000},
      {"fmod32", std::bit_cast<uint32_t>(5.5f), std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(1.5f)},
      {"wrap32", std::bit_cast<uint32_t>(-1e-30f), std::bit_cast<uint32_t>(1.0f),
       std::bit_cast<uint32_t>(std::nextafter(1.0f, 0.0f))},
      {"fmod32", 0x7f800000, std::bit_cast<uint32_t>(1.0f), 0xffc00000},
      {"fmod32", 0x7f800001, 0, 0x7fc00001},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(run(row.fn, row.a, row.b), row.want) << row.fn << " " << std::hex << row.a << " " << row.b;
  }
}

}  // namespace
}  // namespace ir_std_math_test
