// The embedded `float` text run in the interpreter against the compiler's
// own copy of the same algorithm (exact/shortest), byte for byte, on the
// special values, the boundaries of plain notation and random patterns of
// both formats; the copy's digits are in turn held against std::to_chars.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "exact/shortest.h"
#include "interp_harness.h"

namespace ir_std_float_test {
namespace {

using interp_test::Interp;

// Wrappers the interpreter can call with plain words: the embedded text
// writes into an array of the caller's frame, so the comparison happens
// there. mismatch gives 0 when the text equals want, else 1 + the index of
// the first differing byte (the shorter length when one is a prefix).
const char* const kSource = R"(use float;
u64 mismatch([]u8 got, []u8 want) {
    usz i = 0;
    for i < got.len && i < want.len {
        if got[i] != want[i] { ret u64(i) + 1; }
        i += 1;
    }
    if got.len != want.len { ret u64(i) + 1; }
    ret 0;
}
u64 mismatch64(u64 bits, []u8 want) {
    [float.FLOAT_MAX]u8 buf;
    ret mismatch(float.f64_bits(bits, wr buf), want);
}
u64 mismatch32(u32 bits, []u8 want) {
    [float.FLOAT_MAX]u8 buf;
    ret mismatch(float.f32_bits(bits, wr buf), want);
}
u64 mismatch_format64(u64 bits, []u8 want) {
    [float.FLOAT_MAX]u8 buf;
    ret mismatch(float.format64(float.from_bits64(bits), wr buf), want);
}
u64 mismatch_format32(u32 bits, []u8 want) {
    [float.FLOAT_MAX]u8 buf;
    ret mismatch(float.format32(float.from_bits32(bits), wr buf), want);
}
u64 round_trip64(u64 bits) { ret float.bits64(float.from_bits64(bits)); }
u32 round_trip32(u32 bits) { ret float.bits32(float.from_bits32(bits)); }
u64 bits_of_tenth() { ret float.bits64(0.1); }
u32 bits_of_tenth32() { ret float.bits32(f32(0.1)); }
)";

std::string cxx_text64(uint64_t bits) {
  uint8_t buf[consts::floats::FLOAT_MAX];
  return test_support::str(consts::floats::f64_bits(bits, buf));
}

std::string cxx_text32(uint32_t bits) {
  uint8_t buf[consts::floats::FLOAT_MAX];
  return test_support::str(consts::floats::f32_bits(bits, buf));
}

class StdFloat : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(in_.open(kSource, interp_test::generous_limits())); }

  // The mismatch word of one wrapper with the bits and the wanted text.
  uint64_t mismatch(const char* fn, uint64_t bits, const std::string& want) {
    uint64_t p = ir::interp_put_string(in_.machine(), test_support::bytes(want));
    EXPECT_NE(p, 0u) << "out of constant data";
    ir::InterpResult r = in_.call(fn, {bits, p, want.size()}, {0, 1, 0});
    EXPECT_EQ(r.fault, 0u) << fn << " faulted: " << interp_test::fault_name(r.fault);
    return r.word0;
  }

  uint64_t word(const char* fn, const std::vector<uint64_t>& args) {
    ir::InterpResult r = in_.call(fn, args);
    EXPECT_EQ(r.fault, 0u) << fn << " faulted: " << interp_test::fault_name(r.fault);
    return r.word0;
  }

  void expect_same64(uint64_t bits) {
    std::string want = cxx_text64(bits);
    EXPECT_EQ(mismatch("mismatch64", bits, want), 0u) << std::hex << bits << " should print " << want;
  }

  void expect_same32(uint32_t bits) {
    std::string want = cxx_text32(bits);
    EXPECT_EQ(mismatch("mismatch32", bits, want), 0u) << std::hex << bits << " should print " << want;
  }

  Interp in_;
};

// The significant digits and the decimal exponent of the first one, read
// from either a text of the `float` format or a scientific std::to_chars
// text: leading and trailing zeros dropped.
struct Decimal {
  std::string digits;
  int exponent;
  bool operator==(const Decimal&) const = default;
};

Decimal decimal_of(const std::string& text) {
  std::string all;
  int point = -1;
  int exponent = 0;
  size_t i = text[0] == '-' ? 1 : 0;
  for (; i < text.size(); i++) {
    char c = text[i];
    if (c == '.') {
      point = int(all.size());
    } else if (c == 'e') {
      exponent = std::stoi(text.substr(i + 1));
      break;
    } else {
      all += c;
    }
  }
  if (point < 0) point = int(all.size());
  size_t lead = all.find_first_not_of('0');
  if (lead == std::string::npos) return Decimal{"", 0};
  size_t last = all.find_last_not_of('0');
  return Decimal{all.substr(lead, last - lead + 1), exponent + point - int(lead) - 1};
}

Decimal to_chars_decimal(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return decimal_of(std::string(buf, r.ptr));
}

Decimal to_chars_decimal(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return decimal_of(std::string(buf, r.ptr));
}

TEST_F(StdFloat, TextsOfSpecialValuesAndNotationBoundaries) {
  struct Row {
    uint64_t bits;
    const char* text;
  };
  const Row rows[] = {
      {0x0000000000000000, "0.0"},
      {0x8000000000000000, "-0.0"},
      {0x7ff0000000000000, "inf"},
      {0xfff0000000000000, "-inf"},
      {0x7ff8000000000000, "NaN"},
      {0xfff8000000000001, "NaN"},
      {0x7ff0000000000001, "NaN"},
      {0x0000000000000001, "5e-324"},
      {0x000fffffffffffff, "2.225073858507201e-308"},
      {0x0010000000000000, "2.2250738585072014e-308"},
      {0x7fefffffffffffff, "1.7976931348623157e308"},
      {0x3fb999999999999a, "0.1"},
      {0x3ff0000000000000, "1.0"},
      {0xbff8000000000000, "-1.5"},
      {std::bit_cast<uint64_t>(123.0), "123.0"},
      {std::bit_cast<uint64_t>(1e15), "1000000000000000.0"},
      {std::bit_cast<uint64_t>(1e16), "1e16"},
      {std::bit_cast<uint64_t>(9007199254740993.0), "9007199254740992.0"},
      {std::bit_cast<uint64_t>(1e-5), "0.00001"},
      {std::bit_cast<uint64_t>(1e-6), "1e-6"},
      {std::bit_cast<uint64_t>(1.5e-7), "1.5e-7"},
      {std::bit_cast<uint64_t>(0.3), "0.3"},
      {std::bit_cast<uint64_t>(0.1 + 0.2), "0.30000000000000004"},
      {std::bit_cast<uint64_t>(5e-324 * 3), "1.5e-323"},
      {std::bit_cast<uint64_t>(0x1p-1022 * 2), "4.450147717014403e-308"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cxx_text64(row.bits), row.text) << std::hex << row.bits;
    EXPECT_EQ(mismatch("mismatch64", row.bits, row.text), 0u) << std::hex << row.bits << " should print " << row.text;
  }
  const Row rows32[] = {
      {0x00000000, "0.0"},
      {0x80000000, "-0.0"},
      {0x7f800000, "inf"},
      {0xff800000, "-inf"},
      {0x7fc00000, "NaN"},
      {0x00000001, "1e-45"},
      {0x7f7fffff, "3.4028235e38"},
      {std::bit_cast<uint32_t>(0.1f), "0.1"},
      {std::bit_cast<uint32_t>(16777217.0f), "16777216.0"},
      {std::bit_cast<uint32_t>(1e-5f), "0.00001"},
  };
  for (const Row& row : rows32) {
    EXPECT_EQ(cxx_text32(uint32_t(row.bits)), row.text) << std::hex << row.bits;
    EXPECT_EQ(mismatch("mismatch32", row.bits, row.text), 0u) << std::hex << row.bits << " should print "
                                                              << row.text;
  }
}

// The float nearest 10^k (from_chars accepts the subnormal range too).
template <typename F>
F power_of_ten(int k) {
  std::string text = "1e" + std::to_string(k);
  F v{};
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

TEST_F(StdFloat, PowersOfTenAndTheirNeighboursMatchTheCompilersCopy) {
  // Every power of ten in range and the floats either side of it, where the
  // first-digit estimate and the plain/exponent switch are decided.
  for (int k = -323; k <= 308; k += 7) {
    uint64_t b = std::bit_cast<uint64_t>(power_of_ten<double>(k));
    for (uint64_t n : {b - 1, b, b + 1}) expect_same64(n);
  }
  for (int k = -6; k <= 17; k++) {
    uint64_t b = std::bit_cast<uint64_t>(power_of_ten<double>(k));
    for (uint64_t n : {b - 1, b, b + 1}) expect_same64(n);
    uint32_t b32 = std::bit_cast<uint32_t>(power_of_ten<float>(k));
    for (uint32_t n : {b32 - 1, b32, b32 + 1}) expect_same32(n);
  }
}

TEST_F(StdFloat, RandomPatternsMatchTheCompilersCopyAndToChars) {
  std::mt19937_64 rng(0x5eed'f10a);
  for (int i = 0; i < 1000; i++) {
    uint64_t bits = rng();
    expect_same64(bits);
    double v = std::bit_cast<double>(bits);
    if (std::isfinite(v)) {
      EXPECT_EQ(decimal_of(cxx_text64(bits)), to_chars_decimal(v)) << std::hex << bits;
    }
  }
  // Subnormals, whose digit counts vary most.
  for (int i = 0; i < 40; i++) expect_same64(rng() >> (12 + rng() % 52));
  for (int i = 0; i < 1000; i++) {
    uint32_t bits = uint32_t(rng());
    expect_same32(bits);
    float v = std::bit_cast<float>(bits);
    if (std::isfinite(v)) {
      EXPECT_EQ(decimal_of(cxx_text32(bits)), to_chars_decimal(v)) << std::hex << bits;
    }
  }
}

TEST_F(StdFloat, FormatAndBitReinterpretation) {
  std::mt19937_64 rng(77);
  for (int i = 0; i < 20; i++) {
    uint64_t bits = rng();
    // NaNs travel through f64 values too: the load of the pattern keeps it.
    EXPECT_EQ(word("round_trip64", {bits}), bits);
    EXPECT_EQ(word("round_trip32", {bits & 0xffffffff}), bits & 0xffffffff);
    EXPECT_EQ(mismatch("mismatch_format64", bits, cxx_text64(bits)), 0u) << std::hex << bits;
    EXPECT_EQ(mismatch("mismatch_format32", bits & 0xffffffff, cxx_text32(uint32_t(bits))), 0u) << std::hex << bits;
  }
  EXPECT_EQ(word("bits_of_tenth", {}), std::bit_cast<uint64_t>(0.1));
  EXPECT_EQ(word("bits_of_tenth32", {}), std::bit_cast<uint32_t>(0.1f));
}

}  // namespace
}  // namespace ir_std_float_test
