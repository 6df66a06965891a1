// Shortest float printing: the digits and decimal exponent must be those of
// std::to_chars in its shortest scientific form (shortest, then closest), the
// notation must switch at the stated exponents, and every text must read back
// to its pattern.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "exact/shortest.h"
#include "float_testing.h"

namespace exact_shortest_test {
namespace {

using consts::floats::f32_bits;
using consts::floats::f64_bits;
using consts::floats::FLOAT_MAX;
using consts::floats::PLAIN_HIGH;
using consts::floats::PLAIN_LOW;
using namespace float_testing;

struct Digits {
  std::string digits;
  int exponent;  // of the first digit
  bool operator==(const Digits& o) const { return digits == o.digits && exponent == o.exponent; }
};

// Splits a finite, non-zero text (either notation, sign dropped) into its
// significant digits and the decimal exponent of the first one.
Digits split(const std::string& text) {
  std::string s = text[0] == '-' ? text.substr(1) : text;
  size_t e = s.find('e');
  int exp = e == std::string::npos ? 0 : std::atoi(s.c_str() + e + 1);
  std::string mant = s.substr(0, e);
  size_t point = mant.find('.');
  std::string digits = mant;
  if (point != std::string::npos) digits.erase(point, 1);
  int whole = int(point == std::string::npos ? mant.size() : point);
  int x = whole - 1 + exp;
  size_t first = digits.find_first_not_of('0');
  x -= int(first);
  digits = digits.substr(first);
  digits.erase(digits.find_last_not_of('0') + 1);
  return Digits{digits, x};
}

template <class T>
std::string reference_text(T v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return std::string(buf, res.ptr);
}

std::string text64(uint64_t bits) {
  uint8_t buf[FLOAT_MAX];
  mem::Bytes t = f64_bits(bits, buf);
  return std::string(reinterpret_cast<const char*>(t.ptr), t.len);
}

std::string text32(uint32_t bits) {
  uint8_t buf[FLOAT_MAX];
  mem::Bytes t = f32_bits(bits, buf);
  return std::string(reinterpret_cast<const char*>(t.ptr), t.len);
}

// The digits match the reference, the notation is plain exactly for first
// digits at 10^-5 to 10^15, and the text reads back.
template <class T>
bool check_value(T v, const std::string& text) {
  if (std::isnan(v)) return text == "NaN";
  if (std::isinf(v)) return text == (v < 0 ? "-inf" : "inf");
  if (v == 0) return text == (std::signbit(v) ? "-0.0" : "0.0");
  Digits got = split(text), want = split(reference_text(v));
  bool plain = text.find('e') == std::string::npos;
  bool ok = got == want && plain == (got.exponent >= PLAIN_LOW && got.exponent <= PLAIN_HIGH) &&
            (text[0] == '-') == std::signbit(v);
  if (plain) ok = ok && text.find('.') != std::string::npos && text.back() != '.';
  T back;
  if constexpr (sizeof(T) == 8) {
    back = std::strtod(text.c_str(), nullptr);
  } else {
    back = std::strtof(text.c_str(), nullptr);
  }
  ok = ok && back == v;
  if (!ok) ADD_FAILURE() << "printed " << text << ", reference " << reference_text(v);
  return ok;
}

bool check32(uint64_t bits) { return check_value(f32(uint32_t(bits)), text32(uint32_t(bits))); }

TEST(ShortestPrinting, Binary64MatchesToChars) {
  PatternGen g(501, 52, 11);
  for (uint64_t i = 0; i < samples(200000); i++) {
    uint64_t bits = g.next();
    ASSERT_TRUE(check_value(f64(bits), text64(bits))) << std::hex << bits;
  }
  // Every power of two and its neighbours: the narrow intervals and the
  // first estimate of the decimal exponent across the whole range.
  for (uint64_t field = 0; field < 2047; field++) {
    for (uint64_t m : {uint64_t(0), uint64_t(1), (uint64_t(1) << 52) - 1}) {
      uint64_t bits = field << 52 | m;
      ASSERT_TRUE(check_value(f64(bits), text64(bits))) << std::hex << bits;
    }
  }
}

TEST(ShortestPrinting, Binary32MatchesToChars) {
  PatternGen g(502, 23, 8);
  for (uint64_t i = 0; i < samples(300000); i++) ASSERT_TRUE(check32(g.next()));
  for (uint64_t field = 0; field < 255; field++) {
    for (uint64_t m : {0, 1, 0x7fffff}) ASSERT_TRUE(check32(field << 23 | m));
  }
}

TEST(ShortestPrinting, Binary32AllPatternsLong) {
  SKIP_UNLESS_LONG_TESTS();
  EXPECT_EQ(parallel_count_failures(uint64_t(1) << 32, check32), 0u);
}

TEST(ShortestPrinting, Binary64RandomLong) {
  SKIP_UNLESS_LONG_TESTS();
  uint64_t failures = parallel_count_failures(256, [](uint64_t task) {
    PatternGen g(600 + task, 52, 11);
    for (int i = 0; i < 1000000; i++) {
      uint64_t bits = g.next();
      if (!check_value(f64(bits), text64(bits))) return false;
    }
    return true;
  });
  EXPECT_EQ(failures, 0u);
}

struct TextCase {
  uint64_t bits;
  const char* text;
};

TEST(ShortestPrinting, TextForms) {
  const TextCase f64_cases[] = {
      {0, "0.0"},
      {0x8000000000000000, "-0.0"},
      {0x7ff8000000000000, "NaN"},
      {0xfff0000000000001, "NaN"},
      {0x7ff0000000000000, "inf"},
      {0xfff0000000000000, "-inf"},
      {bits64(1.0), "1.0"},
      {bits64(1.5), "1.5"},
      {bits64(100.0), "100.0"},
      {bits64(0.001), "0.001"},
      {bits64(1e15), "1000000000000000.0"},
      {bits64(1e16), "1e16"},
      {bits64(1e-5), "0.00001"},
      {bits64(1e-6), "1e-6"},
      {bits64(-2.5e-7), "-2.5e-7"},
      {bits64(0x1p53), "9007199254740992.0"},
      {bits64(0.1), "0.1"},
      {bits64(123456.789), "123456.789"},
      {1, "5e-324"},
      {0x7fefffffffffffff, "1.7976931348623157e308"},
      {0x0010000000000000, "2.2250738585072014e-308"},
  };
  for (const TextCase& c : f64_cases) EXPECT_EQ(text64(c.bits), c.text);
  const TextCase f32_cases[] = {
      {bits32(0.1f), "0.1"},
      {0x7f7fffff, "3.4028235e38"},
      {1, "1e-45"},
      {bits32(0x1p24f), "16777216.0"},
      {0xffc00001, "NaN"},
  };
  for (const TextCase& c : f32_cases) EXPECT_EQ(text32(uint32_t(c.bits)), c.text);
  // The value forms print the pattern of the value.
  uint8_t buf[FLOAT_MAX];
  mem::Bytes t = consts::floats::format64(-2.5e-7, buf);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.ptr), t.len), "-2.5e-7");
  t = consts::floats::format32(0.1f, buf);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.ptr), t.len), "0.1");
  EXPECT_EQ(consts::floats::bits32(consts::floats::from_bits32(0xffc00001)), 0xffc00001u);
  EXPECT_EQ(consts::floats::bits64(consts::floats::from_bits64(0x7ff8000000000001)),
            0x7ff8000000000001u);
}

}  // namespace
}  // namespace exact_shortest_test
