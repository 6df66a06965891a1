// Constant values, integer limits and the readers of literal text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "consts/const_value.h"
#include "exact/literals.h"
#include "sema/compile_state.h"
#include "sema/scalar.h"

namespace consts_const_value_test {
namespace {

using namespace consts;

struct IntLiteralCase {
  const char* text;
  int ok;
  uint64_t value;
};

TEST(ParseIntLiteral, ReadsBasesSeparatorsAndRejectsOverflow) {
  // The edges are 2^64 - 1 and the value after it, written in each base: twenty decimal digits,
  // sixteen or seventeen hexadecimal ones, and 64 or 65 binary ones.
  const IntLiteralCase cases[] = {
      {"0", 1, 0},
      {"1_000", 1, 1000},
      {"18446744073709551615", 1, UINT64_MAX},
      {"18446744073709551616", 0, 0},
      {"99999999999999999999", 0, 0},
      {"0xFFFF_FFFF_FFFF_FFFF", 1, UINT64_MAX},
      {"0x1_0000_0000_0000_0000", 0, 0},
      {"0xfF", 1, 255},
      {"0b1011", 1, 11},
      {"0b102", 0, 0},
      {"12a", 0, 0},
      // Upper-case prefixes name no base: the X is no decimal digit.
      {"0X12", 0, 0},
      {"0B1", 0, 0},
      // A prefix with no digits reads as zero; so does a lone separator.
      {"0x", 1, 0},
      {"_", 1, 0},
      {"007", 1, 7},
      // 19 digits and fewer take the short path; a byte past '9' or below
      // '0' is no digit on either path.
      {"9999999999999999999", 1, 9999999999999999999u},
      {"10000000000000000000", 1, 10000000000000000000u},
      {"12:", 0, 0},
      {"1/2", 0, 0},
      {"1_2_3_4_5_6_7_8_9_0", 1, 1234567890},
      {"0b1111111111111111111111111111111111111111111111111111111111111111", 1, UINT64_MAX},
      {"0b11111111111111111111111111111111111111111111111111111111111111111", 0, 0},
  };
  for (const IntLiteralCase& c : cases) {
    // No row expects 12345, so the check of v also proves that a rejected literal writes 0 instead
    // of leaving the output alone.
    uint64_t v = 12345;
    int ok = parse_int_literal(reinterpret_cast<const uint8_t*>(c.text), strlen(c.text), &v);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// For a literal of several bytes, value is the last one and count the number read: 'ab' gives 98
// and 2. On a bad hexadecimal escape count holds the bytes read before it, as in the row with one
// byte and then `\x`.
struct CharLiteralCase {
  const char* text;
  uint32_t code;
  uint8_t value;
  uint64_t count;
  uint8_t escape;
};

TEST(ParseCharLiteral, EscapesAndCounts) {
  const CharLiteralCase cases[] = {
      {"'a'", CharOk, 97, 1, 0},
      {"'\\n'", CharOk, 10, 1, 0},
      {"'\\r'", CharOk, 13, 1, 0},
      {"'\\t'", CharOk, 9, 1, 0},
      {"'\\0'", CharOk, 0, 1, 0},
      {"'\\\\'", CharOk, 92, 1, 0},
      {"'\\''", CharOk, 39, 1, 0},
      {"'\\\"'", CharOk, 34, 1, 0},
      {"'\\x41'", CharOk, 65, 1, 0},
      {"'\\xfF'", CharOk, 255, 1, 0},
      // One digit before the closing quote, and a bad second digit.
      {"'\\x4'", CharBadHexEscape, 0, 0, 0},
      {"'\\x4g'", CharBadHexEscape, 0, 0, 0},
      {"'a\\x'", CharBadHexEscape, 97, 1, 0},
      {"'\\q'", CharUnknownEscape, 0, 0, 'q'},
      {"'ab'", CharNotOneByte, 98, 2, 0},
      {"''", CharNotOneByte, 0, 0, 0},
      {"'\\x41b'", CharNotOneByte, 'b', 2, 0},
  };
  for (const CharLiteralCase& c : cases) {
    uint8_t value = 7, escape = 7;
    uint64_t count = 7;
    uint32_t code = parse_char_literal(reinterpret_cast<const uint8_t*>(c.text), strlen(c.text),
                                       &value, &count, &escape);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    // The value is compared only for the two codes that come from reading the literal to its end.
    // The value column of the other rows is not checked.
    if (c.code == CharOk || c.code == CharNotOneByte) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    if (c.code == CharUnknownEscape) {
      EXPECT_EQ(escape, c.escape) << c.text;
    }
  }
}


// The payload of an Int128 as a signed 128-bit number of the host, to compare.
__int128 host(const Int128& v) {
  // The high word passes through an unsigned type before the shift, so a negative one is moved as
  // a bit pattern and does not spread ones over the low word. The final cast restores the sign.
  return static_cast<__int128>((static_cast<unsigned __int128>(static_cast<uint64_t>(v.hi)) << 64) | v.lo);
}

// The shift is done in unsigned form. The 128-bit result matters for n = 64, the limit of u64 plus
// one, which no 64-bit type holds.
__int128 pow2(int n) { return static_cast<__int128>(static_cast<unsigned __int128>(1) << n); }

// A zeroed state is enough for the target forms: they read the wasm32 flag.
struct TargetStates {
  sema::CompileState* wide;
  sema::CompileState* narrow;
  TargetStates() {
    wide = new sema::CompileState{};
    narrow = new sema::CompileState{};
    narrow->wasm32 = 1;
  }
  ~TargetStates() {
    delete wide;
    delete narrow;
  }
};

TEST(IntLimits, EveryKindOnBothTargets) {
  // Only isz and usz differ between the two pairs of columns: they are 64 bits wide on the first
  // and 32 on wasm32.
  struct Row {
    uint32_t kind;
    __int128 min, max;            // 64-bit targets
    __int128 min_narrow, max_narrow;  // wasm32
  };
  const Row rows[] = {
      {sema::kScalarI8, -128, 127, -128, 127},
      {sema::kScalarI16, -32768, 32767, -32768, 32767},
      {sema::kScalarI32, -pow2(31), pow2(31) - 1, -pow2(31), pow2(31) - 1},
      {sema::kScalarI64, -pow2(63), pow2(63) - 1, -pow2(63), pow2(63) - 1},
      {sema::kScalarIsz, -pow2(63), pow2(63) - 1, -pow2(31), pow2(31) - 1},
      {sema::kScalarU8, 0, 255, 0, 255},
      {sema::kScalarU16, 0, 65535, 0, 65535},
      {sema::kScalarU32, 0, pow2(32) - 1, 0, pow2(32) - 1},
      {sema::kScalarU64, 0, pow2(64) - 1, 0, pow2(64) - 1},
      {sema::kScalarUsz, 0, pow2(64) - 1, 0, pow2(32) - 1},
  };
  TargetStates s;
  for (const Row& r : rows) {
    Int128 mn, mx;
    // The form without a target gives the 64-bit answers, so it is compared with the same columns
    // as the wide state below.
    int_kind_limits(r.kind, &mn, &mx);
    EXPECT_EQ(host(mn), r.min) << r.kind;
    EXPECT_EQ(host(mx), r.max) << r.kind;
    // Even the maximum of u64 fits in the low word, so the high word must be zero. This is also
    // what lets int_kind_max return a plain uint64_t.
    EXPECT_EQ(mx.hi, 0) << r.kind;
    EXPECT_EQ(int_kind_max(r.kind), static_cast<uint64_t>(r.max)) << r.kind;
    int_kind_limits_target(s.wide, r.kind, &mn, &mx);
    EXPECT_EQ(host(mn), r.min) << r.kind;
    EXPECT_EQ(host(mx), r.max) << r.kind;
    int_kind_limits_target(s.narrow, r.kind, &mn, &mx);
    EXPECT_EQ(host(mn), r.min_narrow) << r.kind;
    EXPECT_EQ(host(mx), r.max_narrow) << r.kind;
    EXPECT_EQ(int_kind_max_target(s.narrow, r.kind), static_cast<uint64_t>(r.max_narrow)) << r.kind;
  }
  // The minimum of i64 has its high word all ones.
  Int128 mn, mx;
  int_kind_limits(sema::kScalarI64, &mn, &mx);
  EXPECT_EQ(mn.hi, -1);
  EXPECT_EQ(mn.lo, 0x8000000000000000ull);
}

TEST(IntExtendToKind, WrapsAndExtends) {
  struct Case {
    bool narrow;
    uint32_t kind;
    uint64_t bits;
    __int128 value;
    uint32_t width;
  };
  const Case cases[] = {
      {false, sema::kScalarI8, 0x80, -128, 8},
      {false, sema::kScalarI8, 0x17f, 127, 8},
      {false, sema::kScalarU16, 0x12345, 0x2345, 16},
      {false, sema::kScalarI32, 0xffffffff, -1, 32},
      {false, sema::kScalarU32, 0xffffffffffffffffull, 0xffffffff, 32},
      {false, sema::kScalarI64, 0x8000000000000000ull, -pow2(63), 64},
      {false, sema::kScalarU64, 0xffffffffffffffffull, pow2(64) - 1, 64},
      {false, sema::kScalarIsz, 0x80000000ull, 0x80000000ll, 64},
      {true, sema::kScalarIsz, 0x80000000ull, -pow2(31), 32},
      {true, sema::kScalarUsz, 0x1ffffffffull, 0xffffffffll, 32},
  };
  TargetStates s;
  for (const Case& c : cases) {
    // Both words start at 7, so an extension that writes only the low word leaves a wrong high
    // word behind and fails.
    Int128 out{7, 7};
    uint32_t w = int_extend_to_kind(c.narrow ? s.narrow : s.wide, c.kind, c.bits, &out);
    EXPECT_EQ(w, c.width) << c.kind << " " << c.bits;
    EXPECT_EQ(host(out), c.value) << c.kind << " " << c.bits;
  }
}

TEST(ConstValueBuilders, FlagsAndPayloads) {
  ConstValue v;
  const_value_from_bool(0x100, &v);  // only the low byte counts
  EXPECT_EQ(v.kind, kConstBool);
  EXPECT_EQ(v.lo, 0u);
  // A byte other than zero is normalised: 2 is stored as 1, so two true values have the same
  // payload.
  const_value_from_bool(2, &v);
  EXPECT_EQ(v.lo, 1u);
  // The low word comes first. -2 in two's complement has all bits set except the lowest, so its
  // high word is -1.
  Int128 minus_two{0xfffffffffffffffeull, -1};
  const_value_from_int(minus_two, &v);
  EXPECT_EQ(v.kind, kConstUntypedInt);
  EXPECT_EQ(host(const_value_payload(v)), -2);
}

}  // namespace
}  // namespace consts_const_value_test
