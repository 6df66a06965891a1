// The embedded fused multiply-add (`__zarn_fmacore` and `__zarn_fma`) run in
// the interpreter: bit for bit against std::fma on random non-NaN triples
// (close exponents, cancellation, subnormal and overflowing results) and
// against the compiler's own copy (exact/fma) on every pattern, NaNs
// included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "exact/fma.h"
#include "interp_harness.h"

namespace ir_std_fma_test {
namespace {

using interp_test::Interp;

const char* const kSource = R"(use __zarn_fma;
use __zarn_fmacore;
u64 fused64(u64 a, u64 b, u64 c) { ret __zarn_fmacore.fused64(a, b, c); }
u64 fused32(u64 a, u64 b, u64 c) { ret __zarn_fmacore.fused32(a, b, c); }
f64 fma64(f64 a, f64 b, f64 c) { ret __zarn_fma.fma64(a, b, c); }
f32 fma32(f32 a, f32 b, f32 c) { ret __zarn_fma.fma32(a, b, c); }
)";

class StdFma : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(in_.open(kSource, interp_test::generous_limits())); }

  uint64_t run(const char* fn, uint64_t a, uint64_t b, uint64_t c) {
    ir::InterpResult r = in_.call(fn, {a, b, c});
    EXPECT_EQ(r.fault, 0u) << fn << " faulted: " << interp_test::fault_name(r.fault);
    return r.word0;
  }

  Interp in_;
};

// Random binary64 patterns whose exponent fields lie within spread of
// centre; the sign and fraction are random.
uint64_t near64(std::mt19937_64& rng, int64_t centre, int64_t spread) {
  int64_t field = centre + int64_t(rng() % uint64_t(2 * spread + 1)) - spread;
  if (field < 0) field = 0;
  if (field > 2046) field = 2046;
  return (rng() & 0x800fffffffffffff) | (uint64_t(field) << 52);
}

uint32_t near32(std::mt19937_64& rng, int32_t centre, int32_t spread) {
  int32_t field = centre + int32_t(rng() % uint64_t(2 * spread + 1)) - spread;
  if (field < 0) field = 0;
  if (field > 254) field = 254;
  return (uint32_t(rng()) & 0x807fffff) | (uint32_t(field) << 23);
}

struct Triple64 {
  uint64_t a, b, c;
};

// Triples of the kinds that exercise the alignment, cancellation and
// rounding paths, none of them NaN.
std::vector<Triple64> triples64(std::mt19937_64& rng, int n) {
  std::vector<Triple64> out;
  for (int i = 0; i < n; i++) {
    switch (i % 6) {
      case 0:  // Anything finite or infinite.
        out.push_back({near64(rng, 1023, 1023), near64(rng, 1023, 1023), near64(rng, 1023, 1023)});
        break;
      case 1:  // Product and addend of similar size.
        out.push_back({near64(rng, 1023, 20), near64(rng, 1023, 20), near64(rng, 1023, 40)});
        break;
      case 2: {  // c cancels the rounded product: the result is its error.
        uint64_t a = near64(rng, 1023, 30), b = near64(rng, 1023, 30);
        double p = std::bit_cast<double>(a) * std::bit_cast<double>(b);
        out.push_back({a, b, std::bit_cast<uint64_t>(-p)});
        break;
      }
      case 3:  // Subnormal and underflowing results.
        out.push_back({near64(rng, 400, 100), near64(rng, 400, 100), near64(rng, 0, 3)});
        break;
      case 4: {  // Exact ties: an integer of 53 bits times 2^j plus or minus 2^(j-1).
        int64_t j = int64_t(rng() % 21) - 10;
        uint64_t a = (uint64_t(1075) << 52) | (rng() & 0x000fffffffffffff);
        uint64_t b = uint64_t(1023 + j) << 52;
        uint64_t c = (rng() & 0x8000000000000000) | (uint64_t(1023 + j - 1) << 52);
        out.push_back({a, b, c});
        break;
      }
      default:  // Results near overflow.
        out.push_back({near64(rng, 1800, 200), near64(rng, 1250, 20), near64(rng, 2040, 6)});
        break;
    }
  }
  return out;
}

TEST_F(StdFma, Binary64MatchesTheHostAndTheCompilersCopy) {
  std::mt19937_64 rng(0xf00d);
  for (const Triple64& t : triples64(rng, 1500)) {
    double want = std::fma(std::bit_cast<double>(t.a), std::bit_cast<double>(t.b), std::bit_cast<double>(t.c));
    uint64_t want_bits = std::bit_cast<uint64_t>(want);
    if (std::isnan(want)) {
      // Invalid operations (inf x 0, inf - inf) give the default NaN.
      want_bits = 0xfff8000000000000;
    }
    EXPECT_EQ(run("fused64", t.a, t.b, t.c), want_bits) << std::hex << t.a << " " << t.b << " " << t.c;
    EXPECT_EQ(consts::fmacore::fused64(t.a, t.b, t.c), want_bits) << std::hex << t.a << " " << t.b << " " << t.c;
  }
}

TEST_F(StdFma, Binary32MatchesTheHostAndTheCompilersCopy) {
  std::mt19937_64 rng(0xbeef);
  for (int i = 0; i < 1500; i++) {
    uint32_t a = near32(rng, 127, i % 2 == 0 ? 127 : 20);
    uint32_t b = near32(rng, 127, i % 2 == 0 ? 127 : 20);
    uint32_t c = near32(rng, 127, i % 2 == 0 ? 127 : 40);
    if (i % 4 == 3) c = std::bit_cast<uint32_t>(-(std::bit_cast<float>(a) * std::bit_cast<float>(b)));
    if (i % 4 == 1) {
      // An exact tie: a 24-bit integer plus or minus one half.
      a = (uint32_t(150) << 23) | (uint32_t(rng()) & 0x7fffff);
      b = std::bit_cast<uint32_t>(1.0f);
      c = (uint32_t(rng()) & 0x80000000) | (uint32_t(126) << 23);
    }
    float want = std::fma(std::bit_cast<float>(a), std::bit_cast<float>(b), std::bit_cast<float>(c));
    uint64_t want_bits = std::isnan(want) ? 0xffc00000 : std::bit_cast<uint32_t>(want);
    EXPECT_EQ(run("fused32", a, b, c), want_bits) << std::hex << a << " " << b << " " << c;
    EXPECT_EQ(run("fma32", a, b, c), want_bits) << std::hex << a << " " << b << " " << c;
  }
}

TEST_F(StdFma, AnyPatternsMatchTheCompilersCopyNaNsIncluded) {
  std::mt19937_64 rng(5);
  const uint64_t specials[] = {0x0, 0x8000000000000000, 0x7ff0000000000000, 0xfff0000000000000,
                               0x7ff8000000000001, 0xfff0000000000002, 0x0000000000000001, 0x3ff0000000000000};
  for (uint64_t a : specials) {
    for (uint64_t b : specials) {
      for (uint64_t c : specials) {
        EXPECT_EQ(run("fused64", a, b, c), consts::fmacore::fused64(a, b, c)) << std::hex << a << " " << b << " " << c;
        uint64_t a32 = a >> 32, b32 = b >> 32, c32 = c >> 32;
        EXPECT_EQ(run("fused32", a32, b32, c32), consts::fmacore::fused32(a32, b32, c32))
            << std::hex << a32 << " " << b32 << " " << c32;
      }
    }
  }
  for (int i = 0; i < 300; i++) {
    uint64_t a = rng(), b = rng(), c = rng();
    EXPECT_EQ(run("fused64", a, b, c), consts::fmacore::fused64(a, b, c)) << std::hex << a << " " << b << " " << c;
  }
}

TEST_F(StdFma, ValueFormsRoundOnce) {
  // The product's rounding error survives where a separate multiply and add
  // would give 0.
  EXPECT_EQ(run("fma64", std::bit_cast<uint64_t>(0.1), std::bit_cast<uint64_t>(10.0), std::bit_cast<uint64_t>(-1.0)),
            std::bit_cast<uint64_t>(5.551115123125783e-17));
  // The largest f32 times 2 minus the largest stays finite.
  EXPECT_EQ(run("fma32", 0x7f7fffff, std::bit_cast<uint32_t>(2.0f), 0xff7fffff), 0x7f7fffffu);
}

}  // namespace
}  // namespace ir_std_fma_test
