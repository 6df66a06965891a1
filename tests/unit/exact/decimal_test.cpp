// Decimal text to binary float against glibc's strtod and strtof, which round
// correctly for any number of digits, and binary16 against exact references.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exact/decimal.h"
#include "float_testing.h"

namespace exact_decimal_test {
namespace {

using namespace consts;
using namespace float_testing;

uint32_t parse(const std::string& text, FloatFormat f, uint64_t* bits) {
  return sf_parse_decimal(reinterpret_cast<const uint8_t*>(text.data()), text.size(), f, bits);
}

// Converts with the soft code and with glibc; true when they agree: SF_OK
// with the same bits, SF_INFINITE where glibc gives infinity, SF_UNDERFLOW
// where glibc gives zero for a text that is not all zeros.
bool agrees_with_glibc(const std::string& text, FloatFormat f) {
  uint64_t bits = 1;
  uint32_t status = parse(text, f, &bits);
  uint64_t want;
  bool inf, zero;
  if (f == FMT_F64) {
    double d = std::strtod(text.c_str(), nullptr);
    want = bits64(d), inf = std::isinf(d), zero = d == 0;
  } else {
    float v = std::strtof(text.c_str(), nullptr);
    want = bits32(v), inf = std::isinf(v), zero = v == 0;
  }
  bool ok;
  if (inf) {
    ok = status == SF_INFINITE && bits == 0;
  } else if (zero) {
    bool all_zero = text.find_first_of("123456789") == std::string::npos ||
                    text.find_first_of("123456789") > text.find_first_of("eE");
    ok = (all_zero ? status == SF_OK : status == SF_UNDERFLOW) && bits == 0;
  } else {
    ok = status == SF_OK && bits == want;
  }
  if (!ok) {
    ADD_FAILURE() << "format " << f << " text " << text << ": status " << status << " bits 0x"
                  << std::hex << bits << ", glibc 0x" << want;
  }
  return ok;
}

std::string random_digits(std::mt19937_64& rng, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += char('0' + rng() % 10);
  return s;
}

// Decimal texts of every shape: a few or many digits, a point anywhere, and
// exponents across the whole range of both formats and past it.
std::string random_text(std::mt19937_64& rng) {
  int n = 1 + int(rng() % (rng() % 4 == 0 ? 40 : 19));
  std::string digits = random_digits(rng, n);
  if (digits[0] == '0' && rng() % 2) digits[0] = '1';
  size_t point = rng() % (digits.size() + 1);
  std::string text = digits.substr(0, point) + "." + digits.substr(point);
  if (text[0] == '.') text = "0" + text;
  int exp_range = rng() % 3 == 0 ? 60 : 700;
  int e = int(rng() % (2 * exp_range + 1)) - exp_range;
  return text + "e" + std::to_string(e);
}

// The exact decimal text of a long double (64-bit significand, wide
// exponent), which holds every binary64 and binary32 midpoint; glibc prints
// it exactly. binary64 midpoints need about 770 digits, binary32 ones about
// 110, binary16 ones about 25.
std::string exact_text(long double v, int digits = 1100) {
  char buf[1400];
  std::snprintf(buf, sizeof buf, "%.*Le", digits, v);
  std::string s = buf;
  // Trim the trailing zeros of the mantissa.
  size_t e = s.find('e');
  size_t last = s.find_last_not_of('0', e - 1);
  if (s[last] == '.') last--;
  return s.substr(0, last + 1) + s.substr(e);
}

// The exact text with more mantissa digits after its last one.
std::string with_more_digits(const std::string& exact, const std::string& more) {
  size_t e = exact.find('e');
  std::string m = exact.substr(0, e);
  if (m.find('.') == std::string::npos) m += '.';
  return m + more + exact.substr(e);
}

// Moves the last mantissa digit of an exact text down by one and appends
// nines: a value just below the exact one, by less than any binary gap.
std::string just_below(const std::string& exact) {
  size_t e = exact.find('e');
  std::string m = exact.substr(0, e);
  size_t i = m.size() - 1;
  while (m[i] == '0' || m[i] == '.') {
    if (m[i] == '0') m[i] = '9';
    i--;
  }
  m[i] -= 1;
  if (m.find('.') == std::string::npos) m += '.';
  return m + "999999999" + exact.substr(e);
}

TEST(DecimalToBinary, RandomTextsMatchGlibc) {
  std::mt19937_64 rng(301);
  for (uint64_t i = 0; i < samples(100000); i++) {
    std::string text = random_text(rng);
    ASSERT_TRUE(agrees_with_glibc(text, FMT_F64));
    ASSERT_TRUE(agrees_with_glibc(text, FMT_F32));
  }
}

TEST(DecimalToBinary, PrintedValuesReadBack) {
  PatternGen g(302, 52, 11);
  for (uint64_t i = 0; i < samples(30000); i++) {
    double d = std::fabs(f64(g.next()));
    if (std::isnan(d) || std::isinf(d)) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", int(g.below(19)), d);
    ASSERT_TRUE(agrees_with_glibc(buf, FMT_F64));
    ASSERT_TRUE(agrees_with_glibc(buf, FMT_F32));
  }
}

// The common shape, at most 19 digits scaled by at most 10^19 either way,
// has a short path of its own: random texts on both sides of its edges, and
// exact ties among integers and halves, which must round to even.
TEST(DecimalToBinary, ShortTextsMatchGlibc) {
  const char* ties[] = {
      "9007199254740993",  "9007199254740995",  "4503599627370496.5", "4503599627370497.5",
      "16777217",          "16777219",          "8388608.5",          "8388609.5",
      "9999999999999999999", "1e19",            "1e-19",              "9999999999999999999e-19",
      "18446744073709551615", "340282356779733661637539395458142568448", "3.4028235e38",
      "1.1754943508222875e-38", "2.2250738585072014e-308", "123456789012345678.9e-20",
  };
  for (const char* text : ties) {
    ASSERT_TRUE(agrees_with_glibc(text, FMT_F64));
    ASSERT_TRUE(agrees_with_glibc(text, FMT_F32));
  }
  std::mt19937_64 rng(305);
  for (uint64_t i = 0; i < samples(100000); i++) {
    int n = 1 + int(rng() % 20);
    std::string digits = random_digits(rng, n);
    if (digits[0] == '0') digits[0] = char('1' + rng() % 9);
    size_t point = rng() % (digits.size() + 1);
    std::string text = digits.substr(0, point) + "." + digits.substr(point);
    if (text[0] == '.') text = "0" + text;
    text += "e" + std::to_string(int(rng() % 51) - 25);
    ASSERT_TRUE(agrees_with_glibc(text, FMT_F64));
    ASSERT_TRUE(agrees_with_glibc(text, FMT_F32));
  }
  // Midpoints between neighbouring binary64 values below 1 printed to 19
  // digits: the text lies within 10^-19 of the midpoint, so only the
  // remainder of the division tells on which side.
  PatternGen g(306, 52, 11);
  for (uint64_t i = 0; i < samples(20000); i++) {
    double v = std::ldexp(1.0 + std::ldexp(double(g.next() & ((uint64_t{1} << 52) - 1)), -52), -1 - int(g.below(3)));
    long double mid = (static_cast<long double>(v) + std::nextafter(v, 1.0)) / 2;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.18Le", mid);
    ASSERT_TRUE(agrees_with_glibc(buf, FMT_F64));
  }
}

// Midpoints between neighbouring values need up to ~770 significant digits;
// they must round to even, and anything above or below them, even beyond the
// 800th digit, must round the other way.
TEST(DecimalToBinary, ExactHalfwayAndLongTexts) {
  PatternGen g(303, 52, 11);
  PatternGen g32(304, 23, 8);
  for (uint64_t i = 0; i < samples(1500); i++) {
    bool narrow32 = i % 2 == 1;
    long double lo, hi;
    if (narrow32) {
      float v = std::fabs(f32(uint32_t(g32.next())));
      if (std::isnan(v) || std::isinf(v)) continue;
      lo = v, hi = std::nextafter(v, INFINITY);
    } else {
      double v = std::fabs(f64(g.next()));
      if (std::isnan(v) || std::isinf(v)) continue;
      lo = v, hi = std::nextafter(v, double(INFINITY));
    }
    FloatFormat f = narrow32 ? FMT_F32 : FMT_F64;
    if (std::isinf(hi)) continue;
    std::string mid = exact_text((lo + hi) / 2);
    // Appended in place: gcc's -O1 bounds check misreads `string(850, '0') + "1"`.
    std::string zeros_then_one(850, '0');
    zeros_then_one += '1';
    std::string above = with_more_digits(mid, zeros_then_one);
    std::string above_long = with_more_digits(mid, random_digits(g.rng, 900));
    for (const std::string& text : {mid, above, above_long, just_below(mid), exact_text(lo)}) {
      ASSERT_TRUE(agrees_with_glibc(text, f)) << "midpoint " << mid;
    }
  }
}

TEST(DecimalToBinary, RandomTextsLong) {
  SKIP_UNLESS_LONG_TESTS();
  uint64_t failures = parallel_count_failures(64, [](uint64_t task) {
    std::mt19937_64 rng(400 + task);
    for (int i = 0; i < 200000; i++) {
      std::string text = random_text(rng);
      if (!agrees_with_glibc(text, FMT_F64) || !agrees_with_glibc(text, FMT_F32)) return false;
    }
    return true;
  });
  EXPECT_EQ(failures, 0u);
}

// binary16 has no library reader: every binary16 value and every midpoint
// between neighbours is a short exact decimal, so the texts of the value, of
// the midpoint, and just above and below the midpoint have known results.
TEST(DecimalToBinary, Binary16AgainstExactMidpoints) {
  for (uint64_t x = 0; x < 0x7c00; x++) {
    _Float16 hv, hn;
    uint16_t xb = uint16_t(x), nb = uint16_t(x + 1);
    std::memcpy(&hv, &xb, 2);
    std::memcpy(&hn, &nb, 2);
    // Past the largest value the next step would be 2^16.
    double v = double(hv), next = x + 1 == 0x7c00 ? 65536.0 : double(hn);
    uint64_t bits = 9;
    std::string value_text = exact_text(v, 40);
    ASSERT_EQ(parse(value_text, FMT_F16, &bits), SF_OK);
    ASSERT_EQ(bits, x) << value_text;
    std::string mid = exact_text((v + next) / 2, 40);
    uint64_t even = (x & 1) == 0 ? x : x + 1;
    uint32_t status = parse(mid, FMT_F16, &bits);
    if (even == 0x7c00) {
      ASSERT_EQ(status, SF_INFINITE) << mid;
    } else {
      ASSERT_EQ(status, x == 0 ? SF_UNDERFLOW : SF_OK) << mid;
      ASSERT_EQ(bits, x == 0 ? 0 : even) << mid;
    }
    status = parse(with_more_digits(mid, "0001"), FMT_F16, &bits);
    if (x + 1 == 0x7c00) {
      ASSERT_EQ(status, SF_INFINITE) << mid;
    } else {
      ASSERT_EQ(status, SF_OK) << mid;
      ASSERT_EQ(bits, x + 1) << mid;
    }
    status = parse(just_below(mid), FMT_F16, &bits);
    ASSERT_EQ(status, x == 0 ? SF_UNDERFLOW : SF_OK) << just_below(mid);
    ASSERT_EQ(bits, x) << just_below(mid);
  }
}

struct TextCase {
  const char* text;
  uint32_t status;
  uint64_t bits;
};

TEST(DecimalToBinary, TextsAndStatuses) {
  const TextCase cases[] = {
      {"0", SF_OK, 0},
      {"0.0", SF_OK, 0},
      {"000.000", SF_OK, 0},
      {"0e999", SF_OK, 0},
      {".", SF_NOT_DECIMAL, 0},
      {"e5", SF_NOT_DECIMAL, 0},
      {"1.2.3", SF_NOT_DECIMAL, 0},
      {"1e", SF_NOT_DECIMAL, 0},
      {"1e+", SF_NOT_DECIMAL, 0},
      {"1e_5", SF_NOT_DECIMAL, 0},
      {"1x", SF_NOT_DECIMAL, 0},
      {"1e5x", SF_NOT_DECIMAL, 0},
      {"", SF_NOT_DECIMAL, 0},
      {"1e5_", SF_OK, 0x40f86a0000000000},
      {"1_000.5e-3", SF_OK, 0x3ff0020c49ba5e35},
      {"1.7976931348623157e308", SF_OK, 0x7fefffffffffffff},
      {"1.7976931348623158e308", SF_OK, 0x7fefffffffffffff},
      {"1.7976931348623159e308", SF_INFINITE, 0},
      {"1e309", SF_INFINITE, 0},
      {"1e310", SF_INFINITE, 0},
      {"4.9e-324", SF_OK, 1},
      {"2.4703282292062328e-324", SF_OK, 1},
      {"2.4703282292062327e-324", SF_UNDERFLOW, 0},
      {"2e-324", SF_UNDERFLOW, 0},
      {"1e-400", SF_UNDERFLOW, 0},
      {"9007199254740993", SF_OK, 0x4340000000000000},
      {"2.2250738585072011e-308", SF_OK, 0x000fffffffffffff},
      {"2.2250738585072012e-308", SF_OK, 0x0010000000000000},
      {"0.1", SF_OK, 0x3fb999999999999a},
      {"0.000_001", SF_OK, 0x3eb0c6f7a0b5ed8d},
      {"1e99999999", SF_INFINITE, 0},
  };
  for (const TextCase& c : cases) {
    uint64_t bits = 77;
    EXPECT_EQ(parse(c.text, FMT_F64, &bits), c.status) << c.text;
    EXPECT_EQ(bits, c.bits) << c.text;
  }
}

// The short texts as literals are written: underscores anywhere among the
// digits, leading zeros before and after the point, `E` and a `+` in the
// exponent. The answer must be glibc's for the text without underscores
// (and for the same text read by the full path, which glibc checks too).
TEST(DecimalToBinary, ShortLiteralSpellingsMatchGlibc) {
  std::mt19937_64 rng(307);
  for (uint64_t i = 0; i < samples(50000); i++) {
    int n = 1 + int(rng() % 19);
    std::string digits = std::string(rng() % 3, '0') + random_digits(rng, n);
    size_t point = rng() % (digits.size() + 1);
    std::string plain = digits.substr(0, point) + "." + digits.substr(point);
    if (plain[0] == '.') plain = "0" + plain;
    if (rng() % 2) {
      int e = int(rng() % 41) - 20;
      plain += (rng() % 2 ? "E" : "e") + std::string(e >= 0 && rng() % 2 ? "+" : "") + std::to_string(e);
    }
    std::string spelled;
    for (char ch : plain) {
      spelled += ch;
      if (ch >= '0' && ch <= '9' && rng() % 4 == 0) spelled += '_';
    }
    for (FloatFormat f : {FMT_F64, FMT_F32}) {
      uint64_t a = 1, b = 1;
      uint32_t sa = parse(spelled, f, &a);
      uint32_t sb = parse(plain, f, &b);
      ASSERT_EQ(sa, sb) << spelled << " and " << plain;
      ASSERT_EQ(a, b) << spelled << " and " << plain;
      ASSERT_TRUE(agrees_with_glibc(plain, f));
    }
  }
  const TextCase malformed[] = {
      {"1.2.3", SF_NOT_DECIMAL, 0}, {"1e", SF_NOT_DECIMAL, 0},   {"1E+", SF_NOT_DECIMAL, 0},
      {"1e5x", SF_NOT_DECIMAL, 0},  {"_", SF_NOT_DECIMAL, 0},    {"._", SF_NOT_DECIMAL, 0},
      {"1.5f", SF_NOT_DECIMAL, 0},  {"1e-_1", SF_NOT_DECIMAL, 0}, {"_1.5", SF_OK, 0x3ff8000000000000},
      {"1._5", SF_OK, 0x3ff8000000000000}, {"1.5E+0_1", SF_OK, 0x402e000000000000},
  };
  for (const TextCase& c : malformed) {
    uint64_t bits = 77;
    EXPECT_EQ(parse(c.text, FMT_F64, &bits), c.status) << c.text;
    EXPECT_EQ(bits, c.bits) << c.text;
  }
}

// Reads `plain` and the same text with an underscore after its first digit
// (which takes the general way) in f16, f32 and f64: empty when status and
// bits agree in each, else the text, the format and both results.
std::string plain_against_general(const std::string& plain) {
  std::string general = plain.substr(0, 1) + "_" + plain.substr(1);
  for (FloatFormat f : {FMT_F16, FMT_F32, FMT_F64}) {
    uint64_t a = 1, b = 1;
    uint32_t sa = parse(plain, f, &a);
    uint32_t sb = parse(general, f, &b);
    if (sa != sb || a != b) {
      return plain + " format " + std::to_string(static_cast<int>(f)) + ": status " + std::to_string(sa) + " bits " +
             std::to_string(a) + " against status " + std::to_string(sb) + " bits " + std::to_string(b);
    }
  }
  return "";
}

// Texts of digits, one point and a short exponent are read without the
// decimal array; an underscore after the first digit sends the same value
// the general way. Both must give the same status and bits in every format,
// at the edges of the plain shape (19 and 20 digits, two- and three-digit
// exponents, scales past 10^19) and where the value is not a normal number.
TEST(DecimalToBinary, PlainTextsReadAsTheGeneralPath) {
  const char* texts[] = {
      "0",         "0.0",       "0e99",       "0.000e-5",   "1",          "1.",         "1.5",
      "0.1",       "00012.50",  "250.0",      "8.2e2",      "8.2E2",      "8.2e+2",     "8.2e-2",
      "1e19",      "1e20",      "1e-19",      "1e-20",      "1e99",       "1e-99",      "1e100",
      "123.4e-17", "123.4e-18", "123.4e17",   "9e18",       "65504",      "65520",      "6.1e-5",
      "5.9e-8",    "3e-8",      "3.4028235e38", "1e38",     "1e39",       "1e-38",      "1e-45",
      "9999999999999999999",    "99999999999999999999",     "9007199254740993",       "16777217",
      "1234567890.123456789",   "1234567890.1234567890",    "0.0000000000000000001",  "4503599627370497.5",
  };
  for (const char* text : texts) EXPECT_EQ(plain_against_general(text), "");
  std::mt19937_64 rng(308);
  for (uint64_t i = 0; i < samples(50000); i++) {
    std::string digits = random_digits(rng, 1 + int(rng() % 21));
    size_t point = rng() % (digits.size() + 1);
    std::string plain = digits.substr(0, point) + "." + digits.substr(point);
    if (plain[0] == '.') plain = "0" + plain;
    if (rng() % 2) plain += "e" + std::to_string(int(rng() % 61) - 30);
    ASSERT_EQ(plain_against_general(plain), "");
  }
}

}  // namespace
}  // namespace exact_decimal_test
