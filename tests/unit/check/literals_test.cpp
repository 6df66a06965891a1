// Literals against their expected types: the range and form messages, and
// the exact bit patterns the `const` ops carry (floats through the software
// decimal reader, never the host's).
#include <gtest/gtest.h>

#include "check/expr_harness.h"
#include "check/literals.h"

namespace check_literals_test {
namespace {

using expr_check::Case;
using expr_check::expect_case;

// The second string of a row is the start of the source text where the message stands. For a
// negated literal that is the minus sign, because sign and digits are judged together: `-128` fits
// `i8` although `128` alone does not.
TEST(Literals, RangeAndFormMessages) {
  // The `f16` rows sit on the rounding edge. 65504 is the largest finite value, and 65520 lies
  // halfway to 65536, where ties-to-even would round up to infinity, so it is refused. At the
  // other end, `1e-50` is below half the smallest `f32` subnormal and would round to zero, which
  // gets the "too small" message instead.
  const Case cases[] = {
      {"u8 v = 255;", "", ""},
      {"u8 v = 256;", "256", "`256` does not fit in `u8`"},
      {"i8 v = -128;", "", ""},
      {"i8 v = -129;", "-", "`-129` does not fit in `i8`"},
      {"u8 v = -0;", "", ""},
      {"u8 v = -1;", "-", "`-1` does not fit in `u8`"},
      {"u64 v = 18446744073709551615;", "", ""},
      {"u64 v = 18446744073709551616;", "1", "`18446744073709551616` is too large for any integer type"},
      {"i64 v = -18446744073709551616;", "-", "`-18446744073709551616` is too large for any integer type"},
      {"u16 v = 0xffff;", "", ""},
      {"u16 v = 0x1_0000;", "0", "`0x1_0000` does not fit in `u16`"},
      {"u8 v = 0b1111_1111;", "", ""},
      {"usz v = 4294967296;", "", ""},
      {"v := 1;", "1", "the type of this integer is not known here; convert it, as in `u32(1)`"},
      {"bool v = 1;", "1", "expected `bool`, found an integer"},
      {"f16 v = 65504;", "", ""},
      {"f16 v = 65520;", "65520", "`65520` does not fit in `f16`"},
      {"f16 v = -65520;", "-", "`-65520` does not fit in `f16`"},
      {"f32 v = 1e39;", "1", "`1e39` does not fit in `f32`"},
      {"f32 v = -1e39;", "-", "`-1e39` does not fit in `f32`"},
      {"f32 v = 1e-50;", "1", "`1e-50` is too small for `f32`"},
      {"f64 v = 1e-400;", "1", "`1e-400` is too small for `f64`"},
      {"v := 1.5;", "1", "the type of this float is not known here; convert it, as in `f32(1.5)`"},
      {"u32 v = 1.5;", "1", "expected `u32`, found a float"},
      {"u8 v = 'a';", "", ""},
      {"i8 v = '\\x7f';", "", ""},
      {"i8 v = '\\xff';", "'", "`'\\xff'` does not fit in `i8`"},
      {"u8 v = 'ab';", "'", "a character literal is one byte, found 2"},
      {"u8 v = '\\q';", "'", "unknown escape `\\q`"},
      {"u8 v = '\\x4';", "'", "`\\x` needs two hexadecimal digits"},
      {"v := 'a';", "'", "the type of this character is not known here; convert it, as in `u8('a')`"},
      {"f32 v = 'a';", "'", "expected `f32`, found a character"},
      {"[]u8 v = \"a\\x41\\n\";", "", ""},
      {"v := \"ok\";", "", ""},
      {"v := \"\\z\";", "\"", "unknown escape `\\z`"},
      {"v := \"\\x4\";", "\"", "`\\x` needs two hexadecimal digits"},
      {"bool v = true;", "", ""},
  };
  for (const Case& k : cases) expect_case(k);
}

// Literals of digits alone at the edges of each form and kind: the last
// value that fits and the first that does not, decimal, hexadecimal and
// binary, the longest texts of each form and the all-ones value.
TEST(Literals, PlainDigitsAtTheLimits) {
  // Leading zeros and `_` must not count towards the size: `0x0000000000000000FF` has more digits
  // than a 64-bit value needs, yet it is 255, and `1_27` is 127. Hexadecimal is a value and not a
  // bit pattern, so `0x80` is 128 and is refused for `i8`. A value past 64 bits gets the "too
  // large for any integer type" message instead of one naming the declared type.
  const Case cases[] = {
      {"i8 v = 127;", "", ""},
      {"i8 v = 128;", "128", "`128` does not fit in `i8`"},
      {"u8 v = 000255;", "", ""},
      {"u8 v = 0256;", "0", "`0256` does not fit in `u8`"},
      {"i8 v = 0x7F;", "", ""},
      {"i8 v = 0x80;", "0", "`0x80` does not fit in `i8`"},
      {"u8 v = 0b11111111;", "", ""},
      {"u8 v = 0b100000000;", "0", "`0b100000000` does not fit in `u8`"},
      {"i16 v = 32768;", "3", "`32768` does not fit in `i16`"},
      {"u32 v = 4294967296;", "4", "`4294967296` does not fit in `u32`"},
      {"i64 v = 9223372036854775807;", "", ""},
      {"i64 v = 9223372036854775808;", "9", "`9223372036854775808` does not fit in `i64`"},
      {"u64 v = 9999999999999999999;", "", ""},
      {"u64 v = 0xFFFFFFFFFFFFFFFF;", "", ""},
      {"i64 v = 0xFFFFFFFFFFFFFFFF;", "0", "`0xFFFFFFFFFFFFFFFF` does not fit in `i64`"},
      {"u64 v = 0x10000000000000000;", "0", "`0x10000000000000000` is too large for any integer type"},
      {"u64 v = 0b1111111111111111111111111111111111111111111111111111111111111111;", "", ""},
      {"u64 v = 0b10000000000000000000000000000000000000000000000000000000000000000;", "0",
       "`0b10000000000000000000000000000000000000000000000000000000000000000` is too large for any integer type"},
      {"u64 v = 0x0000000000000000FF;", "", ""},
      {"u8 v = 0b0000000000000000000000000000000000000000000000000000000000000000011;", "", ""},
      {"u64 v = 00000000000000000000000001;", "", ""},
      {"u8 v = 1_27;", "", ""},
      {"u8 v = 2_56;", "2", "`2_56` does not fit in `u8`"},
  };
  for (const Case& k : cases) expect_case(k);
}

// The constant each declaration's literal becomes.
struct Pattern {
  const char* decl;
  // The whole 64-bit constant. Signed integers are sign-extended, so `i8` -128 is
  // 0xFFFFFFFFFFFFFF80, while `f16` and `f32` patterns sit in the low bits with zeros above them.
  uint64_t bits;
};

TEST(Literals, ConstantPatterns) {
  // Some rows worked out: 16777217 is 2^24 + 1, halfway between two `f32` values, and the tie goes
  // to the even one. `-0.0` keeps its sign bit, but `-0` negates an integer zero, so its pattern
  // is plain 0. K as `f16` is 1.171875 * 2^8: exponent 8 + 15 = 23 gives 0x5C00, and the fraction
  // 0.171875 * 1024 = 176 adds 0xB0.
  const Pattern cases[] = {
      {"u8 v = 255;", 255},
      {"i8 v = -128;", 0xFFFFFFFFFFFFFF80ull},
      {"i32 v = -1;", 0xFFFFFFFFFFFFFFFFull},
      {"u32 v = 4294967295;", 0xFFFFFFFFull},
      {"f32 v = 16777217;", 0x4B800000},  // rounds to 16777216
      {"f16 v = 65504;", 0x7BFF},
      {"f64 v = -0.0;", 0x8000000000000000ull},
      {"f64 v = -0;", 0},
      {"f64 v = 0.1;", 0x3FB999999999999Aull},
      {"f32 v = 0.1;", 0x3DCCCCCD},
      {"f16 v = 0.1;", 0x2E66},
      {"f64 v = -2.5e-3;", 0xBF647AE147AE147Bull},
      {"f32 v = 3.4028235e38;", 0x7F7FFFFF},
      {"f16 v = K;", 0x5CB0},  // K = 300
      {"f64 v = -K;", 0xC072C00000000000ull},
      {"u8 v = 'a';", 97},
      {"u8 v = '\\n';", 10},
      {"Color v = .blue;", 2},
      {"*u8 v = nil;", 0},
      {"bool v = KB;", 1},
      {"u8 v = 0;", 0},
      {"i8 v = 127;", 127},
      {"u8 v = 0xfF;", 255},
      {"u16 v = 0b1010;", 10},
      {"u32 v = 007;", 7},
      {"i64 v = 1_000;", 1000},
      {"u64 v = 9999999999999999999;", 9999999999999999999ull},
      {"u64 v = 0xFFFFFFFFFFFFFFFF;", 0xFFFFFFFFFFFFFFFFull},
      {"u64 v = 0xFFFFFFFFFFFFFFFE;", 0xFFFFFFFFFFFFFFFEull},
  };
  for (const Pattern& k : cases) {
    SCOPED_TRACE(k.decl);
    expr_check::Checker ch;
    ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body(k.decl)}, {"m.zr", expr_check::kModule}}));
    ch.begin_function("f");
    // The op count before the check, so that `ops(from)` returns just what this literal emitted
    // and not what the function already held.
    uint32_t from = static_cast<uint32_t>(ch.ir()->count);
    ASSERT_NE(check::check_expr(ch.ctx(), ch.body_exprs().at(0), ch.declared_type(0)), check::kNoValue)
        << ch.messages_text();
    std::vector<check::IrOp> ops = ch.ops(from);
    // Exactly one op also for negated literals and named constants: the minus is folded into the
    // pattern and no separate negation is left behind. It must be an ASSERT, since `ops[0]` is
    // read next.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(expr_check::opcode_of(ops[0]), check::IrOpcode::Const);
    // The high half travels in `aux` and the low half in `imm`. `aux` is widened before the shift
    // so that its bits are kept; for `i32` -1 both halves are 0xFFFFFFFF.
    EXPECT_EQ((static_cast<uint64_t>(ops[0].aux) << 32) | ops[0].imm, k.bits);
  }
}

// `isz` and `usz` are 32 bits wide on wasm32: a literal that fits them on a
// 64-bit target is out of range there.
TEST(Literals, PointerSizedKindsFollowTheTarget) {
  struct Row {
    const char* decl;
    uint8_t wasm32;
    bool fits;
  };
  // The limits here are 2^32 - 1 for `usz` and 2^31 - 1 for `isz`. The same text, such as
  // `0x80000000` for `isz`, appears with both targets, so only the flag can explain the different
  // answers.
  const Row cases[] = {
      {"usz v = 4294967295;", 1, true},  {"usz v = 4294967296;", 1, false}, {"usz v = 4294967296;", 0, true},
      {"isz v = 2147483647;", 1, true},  {"isz v = 2147483648;", 1, false}, {"isz v = 0x80000000;", 1, false},
      {"isz v = 0x80000000;", 0, true},  {"usz v = 200;", 1, true},
  };
  for (const Row& k : cases) {
    SCOPED_TRACE(k.decl);
    expr_check::Checker ch;
    ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body(k.decl)}, {"m.zr", expr_check::kModule}}));
    ch.begin_function("f");
    // Set after loading but before the check: the width is taken from the state when the literal
    // is checked, not when the program is loaded.
    ch.state()->wasm32 = k.wasm32;
    uint32_t t = check::check_expr(ch.ctx(), ch.body_exprs().at(0), ch.declared_type(0));
    EXPECT_EQ(t != check::kNoValue, k.fits) << ch.messages_text();
    // Both signs of a refusal are required, since `kNoValue` without a message would leave the
    // user with no explanation.
    EXPECT_EQ(ch.messages().empty(), k.fits) << ch.messages_text();
  }
}

// A float literal that checks is kept with the pattern of its text (before
// a negation) under the float type it was checked as; one that fails,
// another type or another module's token finds nothing.
TEST(Literals, CheckedFloatLiteralsAreKeptPerType) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("f32 v = 0.1; f64 w = -2.5e-3; f64 z = 1e-400; f16 u = 2.5;")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  check::FnCtx* c = ch.ctx();
  std::vector<front::NodeIndex> es = ch.body_exprs();
  ASSERT_EQ(es.size(), 4u);
  // Gives the token of the digits themselves. For `-2.5e-3` the expression is a UNARY node whose
  // `b` is the operand, and the kept pattern belongs to that operand's token, not to the minus.
  auto literal_token = [&](front::NodeIndex e) {
    return check::node_kind_at(c, e) == front::NodeKind::UNARY ? check::node_tok(c, check::node_b_at(c, e))
                                                               : check::node_tok(c, e);
  };
  uint64_t bits = 0;
  // Nothing is kept before the first check, so the hits below can come only from `check_expr`.
  EXPECT_FALSE(check::checked_float_literal(c, literal_token(es[0]), sema::kTypeF32, &bits));
  // The results are ignored on purpose: `1e-400` has to fail here so that its lookup can be shown
  // to find nothing.
  for (uint32_t i = 0; i < es.size(); i++) check::check_expr(c, es[i], ch.declared_type(i));
  struct Kept {
    uint32_t expr;
    sema::TypeId type;
    bool kept;
    uint64_t bits;
  };
  // The pattern for expression 1 is positive, 0x3F64..., where the emitted constant of the same
  // text in ConstantPatterns is 0xBF64...: they differ in the sign bit alone. For 2.5 as `f16`,
  // 1.25 * 2 gives exponent 16, hence 0x4000, plus 0.25 * 1024 = 0x100.
  const Kept cases[] = {
      {0, sema::kTypeF32, true, 0x3DCCCCCD},
      {0, sema::kTypeF64, false, 0},
      {1, sema::kTypeF64, true, 0x3F647AE147AE147Bull},
      {2, sema::kTypeF64, false, 0},
      {3, sema::kTypeF16, true, 0x4100},
      {3, sema::kTypeF32, false, 0},
  };
  for (const Kept& k : cases) {
    SCOPED_TRACE(k.expr);
    // Cleared for each row, so a miss that still wrote a pattern would show up in the comparison
    // below.
    bits = 0;
    EXPECT_EQ(check::checked_float_literal(c, literal_token(es[k.expr]), k.type, &bits), k.kept);
    EXPECT_EQ(bits, k.bits);
  }
  // The same token index is asked for under another module number, then the number is put back.
  // Token indices repeat between modules, so a lookup by index alone would return a foreign
  // literal's pattern.
  c->module += 1;
  EXPECT_FALSE(check::checked_float_literal(c, literal_token(es[0]), sema::kTypeF32, &bits));
  c->module -= 1;
}

// A float constant used as several types in one context: each use gets the
// pattern of its own type, whatever an earlier use parsed.
TEST(Literals, FloatConstantUsesTakeThePatternOfTheirType) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("f64 v = KF; f32 w = KF; f16 u = KF; f64 z = KF; f32 y = 0.1; f64 x = 0.1;")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  std::vector<front::NodeIndex> es = ch.body_exprs();
  // The first four are 1.5 as `f64`, `f32`, `f16` and `f64` again; the repeat would expose a
  // pattern left over from the narrower uses. In the last two, widening the `f32` pattern of 0.1
  // would give 0x3FB99999A0000000, not the correctly rounded `f64`.
  const uint64_t patterns[] = {0x3FF8000000000000ull, 0x3FC00000, 0x3E00, 0x3FF8000000000000ull, 0x3DCCCCCD,
                               0x3FB999999999999Aull};
  ASSERT_EQ(es.size(), 6u);
  for (uint32_t i = 0; i < es.size(); i++) {
    SCOPED_TRACE(i);
    // Taken anew for each use, because all six add their ops to the same function.
    uint32_t from = static_cast<uint32_t>(ch.ir()->count);
    ASSERT_NE(check::check_expr(ch.ctx(), es[i], ch.declared_type(i)), check::kNoValue) << ch.messages_text();
    std::vector<check::IrOp> ops = ch.ops(from);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ((static_cast<uint64_t>(ops[0].aux) << 32) | ops[0].imm, patterns[i]);
  }
}

TEST(Literals, StringBytesGoToConstantDataAndRefusedOnesLeaveNone) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("v := \"a\\x41\\n\"; w := \"\\q\"; u := \"bc\";")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  std::vector<front::NodeIndex> es = ch.body_exprs();
  uint32_t from = static_cast<uint32_t>(ch.ir()->count);
  // `kNoValue` as the expected type means that none is given, as in `v := ...`; a string literal
  // then has the type `[]u8` by itself.
  EXPECT_EQ(ch.type_text(check::check_expr(ch.ctx(), es[0], check::kNoValue)), "[]u8");
  std::vector<check::IrOp> ops = ch.ops(from);
  // A slice takes two ops: `Rodata` holds the offset into the constant data in `imm` and the
  // decoded length in `aux`, and `Hi` is the second half, whose position is left in `cur_hi`. The
  // seven source characters `a\x41\n` decode to three bytes.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(expr_check::opcode_of(ops[0]), check::IrOpcode::Rodata);
  EXPECT_EQ(ops[0].imm, 0u);
  EXPECT_EQ(ops[0].aux, 3u);
  EXPECT_EQ(expr_check::opcode_of(ops[1]), check::IrOpcode::Hi);
  EXPECT_EQ(ch.ctx()->cur_hi, from + 1);
  ASSERT_EQ(ch.ctx()->const_data.length, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ch.ctx()->const_data.region.base), 3), "aA\n");
  EXPECT_EQ(check::check_expr(ch.ctx(), es[1], check::kNoValue), check::kNoValue);
  // Still 3: the refused string adds no bytes, so the next one starts right behind the first.
  EXPECT_EQ(ch.ctx()->const_data.length, 3u);
  check::check_expr(ch.ctx(), es[2], check::kNoValue);
  EXPECT_EQ(ch.ctx()->const_data.length, 5u);
  // The last two ops are `Rodata` and `Hi`, so count - 2 is the `Rodata` of "bc". Its offset 3
  // follows directly after "aA\n", and the total is 3 + 2 = 5.
  EXPECT_EQ(check::ir_op(ch.ir(), static_cast<uint32_t>(ch.ir()->count) - 2)->imm, 3u);
}

// The decoded bytes of a string literal for callers that read it as data
// (at most 64 are copied; the count is told either way).
TEST(Literals, ReadStringLiteral) {
  std::string long_text(70, 'x');
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("v := \"\\x01\\x02z\"; w := \"" + long_text +
                                                                   "\"; u := \"\\q\"; k := a;")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  std::vector<front::NodeIndex> es = ch.body_exprs();
  uint8_t out[64] = {};
  uint32_t length = 0;
  // The result tells only whether the expression is a string literal. Whether the bytes in `out`
  // can be used depends on `length`, as the cases below show.
  ASSERT_EQ(check::read_string_literal(ch.ctx(), es[0], out, &length), 1);
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 'z');
  // Clears the 1 left by the first read, so that a copied 'x' would be noticed. A string over the
  // limit is not cut to its first 64 bytes; none of it is copied.
  out[0] = 0;
  EXPECT_EQ(check::read_string_literal(ch.ctx(), es[1], out, &length), 1);
  EXPECT_EQ(length, 70u);
  EXPECT_EQ(out[0], 0) << "nothing is copied past 64 bytes";
  EXPECT_TRUE(ch.messages().empty());
  EXPECT_EQ(check::read_string_literal(ch.ctx(), es[2], out, &length), 1);
  // A string with a bad escape still returns 1, reports its message and sets a length of 0xFFFF.
  // That is above 64 as well, so a caller that tests for a length over 64 turns away both this and
  // a string that is too long.
  EXPECT_EQ(length, 0xFFFFu);
  ASSERT_EQ(ch.messages().size(), 1u);
  EXPECT_EQ(ch.messages()[0].text, "unknown escape `\\q`");
  EXPECT_EQ(check::read_string_literal(ch.ctx(), es[3], out, &length), 0);
  // For an expression that is not a string literal the length is set to 0, so the 0xFFFF of the
  // previous call does not linger.
  EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace check_literals_test
