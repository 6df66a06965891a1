// The `bit` builtins and the half-precision sequences run in the
// interpreter against the host: the counts of every integer width against
// the compiler's __builtin_popcountll/clzll/ctzll, `bit.crc32c` against the
// SSE4.2 crc32 instructions, and the f16 widening and narrowing against the
// F16C instructions (every f16 pattern; a sample of the f32 patterns, all
// 2^32 of them with ZARN_F16_FULL_SWEEP=1) and, from f64, against the
// compiler's _Float16 conversion. The interpreter runs the default target
// (x86-64-v1), so the checker emits the straight-line integer sequences, not
// the native `bitc` and `fop cvt`.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "interp_harness.h"

namespace ir_interp_builtins_test {
namespace {

using interp_test::Interp;

struct IntKind {
  const char* name;
  uint32_t bits;
  bool is_signed;
};

// isz and usz are 64 bits on the native targets.
constexpr IntKind kKinds[] = {
    {"i8", 8, true},   {"i16", 16, true},  {"i32", 32, true},  {"i64", 64, true},  {"isz", 64, true},
    {"u8", 8, false},  {"u16", 16, false}, {"u32", 32, false}, {"u64", 64, false}, {"usz", 64, false},
};

std::string bit_program() {
  std::string s;
  for (const IntKind& k : kKinds) {
    std::string t = k.name;
    s += "u32 popcount_" + t + "(" + t + " x) { ret bit.popcount(x); }\n";
    s += "u32 clz_" + t + "(" + t + " x) { ret bit.clz(x); }\n";
    s += "u32 ctz_" + t + "(" + t + " x) { ret bit.ctz(x); }\n";
  }
  for (const char* t : {"u8", "u16", "u32", "u64"}) {
    s += std::string("u32 crc_") + t + "(u32 c, " + t + " x) { ret bit.crc32c(c, x); }\n";
  }
  s += "f32 widen(f16 h) { ret f32(h); }\n";
  s += "f64 widen64(f16 h) { ret f64(h); }\n";
  s += "f16 narrow(f32 x) { ret f16(x); }\n";
  s += "f16 narrow64(f64 x) { ret f16(x); }\n";
  s += "f16 from_i32(i32 x) { ret f16(x); }\n";
  s += "i32 to_i32(f16 h) { ret i32(h); }\n";
  s += "i32 main() { ret 0; }\n";
  return s;
}

// The argument word of a w-bit value: sign-extended for signed kinds, as the
// interpreter holds integers extended by their class.
uint64_t argument_word(const IntKind& k, uint64_t pattern) {
  if (k.bits == 64) return pattern;
  uint64_t mask = (uint64_t{1} << k.bits) - 1;
  pattern &= mask;
  if (k.is_signed && (pattern >> (k.bits - 1)) != 0) pattern |= ~mask;
  return pattern;
}

class Runner {
 public:
  explicit Runner(Interp& in) : in_(in) {}

  void expect(const std::string& fn, const std::vector<uint64_t>& args, uint64_t want, uint64_t result_mask = ~0ull) {
    ir::InterpResult r = in_.call(fn, args);
    if (r.fault == ir::kFaultNone && r.words == 1 && (r.word0 & result_mask) == want) return;
    if (++failures_ > 8) return;
    std::string a;
    for (uint64_t x : args) a += " 0x" + hex(x);
    ADD_FAILURE() << fn << a << ": interpreter fault " << interp_test::fault_name(r.fault) << " words " << r.words
                  << " 0x" << hex(r.word0) << ", host 0x" << hex(want);
  }

  static std::string hex(uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
  }

 private:
  Interp& in_;
  uint32_t failures_ = 0;
};

class InterpBuiltins : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(in.open(bit_program(), interp_test::generous_limits())); }
  Interp in;
};

// ---------------------------------------------------------------------------
// Counts.

TEST_F(InterpBuiltins, CountsMatchTheCompilerBuiltinsOnEveryWidth) {
  Runner run{in};
  std::mt19937_64 rng(17);
  for (const IntKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::string t = k.name;
    uint64_t mask = k.bits == 64 ? ~0ull : (uint64_t{1} << k.bits) - 1;
    std::vector<uint64_t> patterns = {1, mask, uint64_t{1} << (k.bits - 1), mask >> 1, 0x80 & mask};
    for (int i = 0; i < 2000; i++) {
      // Random widths of set bits, so that every count occurs.
      uint64_t v = rng() & mask;
      v >>= rng() % k.bits;
      if (v == 0) v = 1;
      patterns.push_back(v);
    }
    for (uint64_t p : patterns) {
      uint64_t arg = argument_word(k, p);
      // The leading zeros of a w-bit value: those of the 64-bit word minus
      // the 64 - w high zeros.
      uint64_t clz = static_cast<uint64_t>(__builtin_clzll(p)) - (64 - k.bits);
      run.expect("popcount_" + t, {arg}, static_cast<uint64_t>(__builtin_popcountll(p)));
      run.expect("clz_" + t, {arg}, clz);
      run.expect("ctz_" + t, {arg}, static_cast<uint64_t>(__builtin_ctzll(p)));
    }
    // The host builtins are undefined for zero; the width is the answer.
    run.expect("popcount_" + t, {0}, 0);
    run.expect("clz_" + t, {0}, k.bits);
    run.expect("ctz_" + t, {0}, k.bits);
  }
}

// ---------------------------------------------------------------------------
// CRC-32C.

__attribute__((target("sse4.2"))) uint64_t host_crc(uint32_t bytes, uint32_t crc, uint64_t x) {
  switch (bytes) {
  case 1: return _mm_crc32_u8(crc, static_cast<uint8_t>(x));
  case 2: return _mm_crc32_u16(crc, static_cast<uint16_t>(x));
  case 4: return _mm_crc32_u32(crc, static_cast<uint32_t>(x));
  default: return _mm_crc32_u64(crc, x);
  }
}

TEST_F(InterpBuiltins, CrcCheckValueWithoutComplement) {
  // The published check value of "123456789": start from all ones and
  // complement at the end, which the builtin leaves to the program.
  const char* text = "123456789";
  uint64_t crc = 0xFFFFFFFF;
  for (int i = 0; i < 9; i++) {
    ir::InterpResult r = in.call("crc_u8", {crc, static_cast<uint64_t>(static_cast<uint8_t>(text[i]))});
    ASSERT_EQ(r.fault, ir::kFaultNone);
    crc = r.word0;
  }
  EXPECT_EQ(crc ^ 0xFFFFFFFF, 0xE3069283u);
  uint64_t head = 0;
  for (int i = 7; i >= 0; i--) head = (head << 8) | static_cast<uint8_t>(text[i]);
  ir::InterpResult r = in.call("crc_u64", {0xFFFFFFFF, head});
  ASSERT_EQ(r.fault, ir::kFaultNone);
  r = in.call("crc_u8", {r.word0, static_cast<uint8_t>('9')});
  ASSERT_EQ(r.fault, ir::kFaultNone);
  EXPECT_EQ(r.word0 ^ 0xFFFFFFFF, 0xE3069283u);
}

TEST_F(InterpBuiltins, CrcMatchesSse42OnRandomBuffers) {
  if (!__builtin_cpu_supports("sse4.2")) GTEST_SKIP() << "the host has no SSE4.2";
  Runner run{in};
  std::mt19937_64 rng(42);
  const struct {
    const char* fn;
    uint32_t bytes;
  } widths[] = {{"crc_u8", 1}, {"crc_u16", 2}, {"crc_u32", 4}, {"crc_u64", 8}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.fn);
    uint64_t mask = w.bytes == 8 ? ~0ull : (uint64_t{1} << (8 * w.bytes)) - 1;
    // A running CRC over a random buffer, word by word, on both sides.
    uint32_t crc = static_cast<uint32_t>(rng());
    for (int i = 0; i < 3000; i++) {
      uint64_t x = rng() & mask;
      uint64_t want = host_crc(w.bytes, crc, x);
      run.expect(w.fn, {crc, x}, want);
      crc = static_cast<uint32_t>(want);
    }
  }
}

// ---------------------------------------------------------------------------
// Half precision.

__attribute__((target("f16c"))) uint32_t host_widen(uint16_t h) {
  return std::bit_cast<uint32_t>(_cvtsh_ss(h));
}

__attribute__((target("f16c"))) uint16_t host_narrow(uint32_t x) {
  return _cvtss_sh(std::bit_cast<float>(x), _MM_FROUND_TO_NEAREST_INT);
}

TEST_F(InterpBuiltins, WideningMatchesF16cOnEveryPattern) {
  if (!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "the host has no F16C";
  Runner run{in};
  for (uint32_t h = 0; h < 0x10000; h++) run.expect("widen", {h}, host_widen(static_cast<uint16_t>(h)), 0xFFFFFFFF);
}

TEST_F(InterpBuiltins, WideningToF64GoesThroughF32) {
  if (!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "the host has no F16C";
  Runner run{in};
  for (uint32_t h = 0; h < 0x10000; h += 7) {
    double d = static_cast<double>(std::bit_cast<float>(host_widen(static_cast<uint16_t>(h))));
    run.expect("widen64", {h}, std::bit_cast<uint64_t>(d));
  }
}

// The f32 patterns every narrowing case depends on: each exponent with the
// mantissas around the rounding point (ties, just below and above) and the
// NaNs; then random patterns.
std::vector<uint32_t> narrowing_samples() {
  std::vector<uint32_t> out;
  for (uint32_t sign = 0; sign < 2; sign++) {
    for (uint32_t e = 0; e < 256; e++) {
      for (uint32_t m : {0u, 1u, 0xFFFu, 0x1000u, 0x1001u, 0x2000u, 0x3000u, 0x7FFFFFu, 0x400000u, 0x1FFFu,
                         0x7FE000u, 0x7FF000u, 0x7FEFFFu, 0x5FF000u}) {
        out.push_back((sign << 31) | (e << 23) | m);
      }
    }
  }
  std::mt19937 rng(16);
  for (int i = 0; i < 200000; i++) out.push_back(static_cast<uint32_t>(rng()));
  return out;
}

TEST_F(InterpBuiltins, NarrowingMatchesF16cOnSampledPatterns) {
  if (!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "the host has no F16C";
  Runner run{in};
  for (uint32_t x : narrowing_samples()) run.expect("narrow", {x}, host_narrow(x), 0xFFFF);
}

TEST_F(InterpBuiltins, NarrowingMatchesF16cOnAllPatternsWhenAsked) {
  const char* sweep = std::getenv("ZARN_F16_FULL_SWEEP");
  if (sweep == nullptr || std::string(sweep) != "1") GTEST_SKIP() << "set ZARN_F16_FULL_SWEEP=1 for all 2^32 patterns";
  if (!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "the host has no F16C";
  Runner run{in};
  uint32_t fn = in.fn("narrow");
  uint64_t failures = 0;
  for (uint64_t x = 0; x <= 0xFFFFFFFFull; x++) {
    ir::InterpResult r = in.call(fn, {x});
    uint16_t want = host_narrow(static_cast<uint32_t>(x));
    if (r.fault == ir::kFaultNone && (r.word0 & 0xFFFF) == want) continue;
    if (++failures <= 8) ADD_FAILURE() << "narrow 0x" << Runner::hex(x) << ": 0x" << Runner::hex(r.word0);
  }
  EXPECT_EQ(failures, 0u);
}

// From f64 the sequence rounds once; the compiler's own _Float16 conversion
// is the reference for the finite values and infinities, and a NaN must
// come out a quiet f16 NaN with its sign.
TEST_F(InterpBuiltins, NarrowingFromF64RoundsOnce) {
  Runner run{in};
  std::mt19937_64 rng(64);
  std::vector<uint64_t> samples = {0x3FF0020000001000ull, 0x3FF0020000000000ull, 0x40EFFC0000000000ull,
                                   0x40EFFE0000000000ull, 0x3E70000000000000ull, 0x3E70000000000001ull,
                                   0x0000000000000001ull, 0x7FF0000000000000ull, 0x8000000000000000ull};
  for (int i = 0; i < 100000; i++) {
    // Exponents near the binary16 range, where the rounding happens.
    uint64_t e = 1023 - 30 + rng() % 50;
    samples.push_back((rng() & 0x800FFFFFFFFFFFFFull) | (e << 52));
  }
  for (uint64_t x : samples) {
    _Float16 h = static_cast<_Float16>(std::bit_cast<double>(x));
    run.expect("narrow64", {x}, std::bit_cast<uint16_t>(h), 0xFFFF);
  }
  for (uint64_t nan : {0x7FF0000000000001ull, 0xFFF8000000000000ull, 0x7FF8000000000123ull}) {
    ir::InterpResult r = in.call("narrow64", {nan});
    ASSERT_EQ(r.fault, ir::kFaultNone);
    EXPECT_EQ(r.word0 & 0x7E00, 0x7E00u) << Runner::hex(nan);
    EXPECT_EQ((r.word0 >> 15) & 1, nan >> 63) << Runner::hex(nan);
  }
}

// Integers go to f16 through f32 (exact for every integer f16 can tell
// apart) and back through a widening.
TEST_F(InterpBuiltins, IntegerConversionsThroughF32) {
  if (!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "the host has no F16C";
  Runner run{in};
  for (int32_t v : {0, 1, -1, 2047, 2049, 65504, 65519, 65520, -70000, 123456789, 4097}) {
    uint16_t want = host_narrow(std::bit_cast<uint32_t>(static_cast<float>(v)));
    run.expect("from_i32", {static_cast<uint64_t>(static_cast<int64_t>(v))}, want, 0xFFFF);
  }
  for (uint32_t h : {0x3C00u, 0xBC00u, 0x7BFFu, 0x3800u, 0x4248u, 0xC248u}) {
    int32_t want = static_cast<int32_t>(std::bit_cast<float>(host_widen(static_cast<uint16_t>(h))));
    run.expect("to_i32", {h}, static_cast<uint32_t>(want), 0xFFFFFFFF);
  }
}

}  // namespace
}  // namespace ir_interp_builtins_test
