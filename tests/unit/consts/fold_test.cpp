// Constant folding and the checks on constant operands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "consts/fold.h"
#include "exact/softfloat.h"
#include "program.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace consts_fold_test {
namespace {

using namespace consts;
using test_support::Program;
using front::TokenKind;

// The constants K0, K1, ... of one program, one per line, each holding one
// expression to fold or check. Collection has run (its diagnostics, from
// names that stand for variables here, are dropped); the folds and checks
// then work on the value nodes.
class Exprs {
 public:
  // Builds the root file as the prefix followed by one constant per expression, so expression i is
  // the value of Ki and sits on line i + 1 after the prefix. That fixed layout lets node() find an
  // expression by its index and messages() turn a line number back into one.
  Exprs(const std::vector<std::string>& exprs, uint32_t target = 0,
        const std::map<std::string, std::string>& modules = {}, const std::string& prefix = "") {
    std::map<std::string, std::string> files = modules;
    std::string text = prefix;
    prefix_lines_ = 0;
    // Counts line ends, so a prefix must finish with a newline; otherwise K0 would be glued to its
    // last line and the numbering in messages() would be off.
    for (char c : prefix) prefix_lines_ += c == '\n';
    for (size_t i = 0; i < exprs.size(); i++) text += "K" + std::to_string(i) + " :: " + exprs[i] + ";\n";
    files["main.zr"] = text;
    p_.set_target(static_cast<config::TargetKind>(target));
    ok_ = p_.load(files);
    // A module loaded from disk as `float` stands in for the standard one,
    // which the `from_bits` rules recognise by its path.
    for (uint32_t f = 1; ok_ && f < p_.st()->file_count; f++) {
      // File 0 is the root, so the search for the float module starts at 1. The path is copied
      // into a string before the field is pointed at a literal, and nine characters is the length
      // of the suffix compared.
      front::SourceFile* sf = front::file_at(p_.st(), f);
      std::string path(reinterpret_cast<const char*>(sf->path.ptr), sf->path.len);
      if (path.size() >= 9 && path.substr(path.size() - 9) == "/float.zr") sf->path = mem::lit("std/float.zr");
    }
    if (ok_) ok_ = sema::collect_declarations(p_.st());
    p_.clear_diagnostics();
  }
  bool ok() const { return ok_; }
  sema::CompileState* st() { return p_.st(); }
  Program& program() { return p_; }
  uint32_t node(size_t i) { return p_.const_node("K" + std::to_string(i)); }
  const front::ParseTree* tree() { return &front::file_at(p_.st(), 0)->tree; }
  // The node's own token, which for a binary expression is the operator. The expected columns rely
  // on this: in `K0 :: x / 0` the slash is at column 9.
  uint32_t token(uint32_t n) { return front::node_a(tree(), n); }
  TokenKind op(uint32_t n) { return front::file_at(p_.st(), 0)->tokens.kinds[token(n)]; }
  uint32_t left(uint32_t n) { return front::node_b(tree(), n); }
  uint32_t right(uint32_t n) { return front::node_c(tree(), n); }
  // Diagnostics as "column: text" of line i of the expressions.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const std::string& m : p_.messages()) {
      size_t colon = m.find(':');
      size_t line = std::stoul(m.substr(0, colon)) - prefix_lines_ - 1;
      out.push_back("K" + std::to_string(line) + ":" + m.substr(colon + 1));
    }
    return out;
  }
  void clear() { p_.clear_diagnostics(); }

 private:
  Program p_;
  // A constructor cannot return a result, and the ASSERT macros cannot be used in one, so the
  // outcome is kept here. A test must assert ok() before it asks for nodes, because looking up a
  // constant that was not collected gives a row outside the table.
  bool ok_ = false;
  size_t prefix_lines_ = 0;
};

// "i32 -3", "f32 0x40400000", "fail".
std::string folded(int ok, const FoldedConst& f) {
  // On failure f is not read, so callers may pass a FoldedConst that was never initialised.
  if (!ok) return "fail";
  char buf[64];
  // Floats are compared by their bit pattern, not as decimals, so a result that is off by one unit
  // in the last place or has the wrong sign of zero still shows up.
  if (is_float_fold_kind(f.kind)) {
    snprintf(buf, sizeof buf, "%s 0x%llx", f.kind == kFoldF16 ? "f16" : f.kind == kFoldF32 ? "f32" : "f64",
             static_cast<unsigned long long>(f.bits));
    return buf;
  }
  mem::Bytes n = sema::scalar_name(f.kind);
  uint8_t dec[I128_DECIMAL_MAX];
  // The digits are made in the local buffer, so they are copied into the returned string before
  // this function ends.
  mem::Bytes d = i128_to_decimal(f.value, dec);
  return std::string(reinterpret_cast<const char*>(n.ptr), n.len) + " " +
         std::string(reinterpret_cast<const char*>(d.ptr), d.len);
}

// One expression, the kind asked of the fold, and the text that folded() must give for the
// outcome.
struct FoldCase {
  const char* expr;
  uint8_t kind;
  const char* result;
};

// Puts all the expressions into a single program and folds each by its index, so one expression
// that does not parse stops the whole table at the assertion rather than failing one case.
void run_fold_cases(const FoldCase* cases, size_t n, uint32_t target = 0) {
  std::vector<std::string> exprs;
  for (size_t i = 0; i < n; i++) exprs.push_back(cases[i].expr);
  Exprs e(exprs, target);
  ASSERT_TRUE(e.ok());
  for (size_t i = 0; i < n; i++) {
    FoldedConst f;
    int ok = fold_const_expr(e.st(), 0, e.node(i), cases[i].kind, &f);
    EXPECT_EQ(folded(ok, f), cases[i].result) << cases[i].expr << " in kind " << int(cases[i].kind);
  }
}

constexpr uint8_t kI32 = sema::kScalarI32;
constexpr uint8_t kU8 = sema::kScalarU8;
constexpr uint8_t kU16 = sema::kScalarU16;
// Asks for no particular kind, so the expression has to bring one itself: `3 * 4` fails here but
// gives 12 in i32, while `u16(300)` folds as u16.
constexpr uint8_t kAny = kFoldUnknown;

// A constant with a kind of its own is not converted to the kind asked for, so `u16(300)` fails in
// u8. Literals must fit before any arithmetic: `u8(300 - 100)` fails although 200 would fit.
// Arithmetic on typed values wraps, so `-(u8(3))` is 256 - 3 = 253, and a remainder takes the sign
// of the dividend, so -7 % 2 is -1. Conditions give 1 or 0 in the kind asked for.
TEST(FoldConstExpr, IntegersTakeTheKindAndTypedConstantsKeepTheirs) {
  const FoldCase cases[] = {
      {"~0", kU8, "u8 255"},
      {"-5", kU8, "fail"},
      {"300", kU8, "fail"},
      {"255", kU8, "u8 255"},
      {"u16(300)", kU8, "fail"},
      {"u16(300)", kAny, "u16 300"},
      {"u8(100 + 100)", kAny, "u8 200"},
      // Each operand is folded in u8 and the sum wraps.
      {"u8(200 + 100)", kAny, "u8 44"},
      {"u8(300 - 100)", kAny, "fail"},
      {"-(u8(3))", kAny, "u8 253"},
      {"~(i8(5) + 1)", kAny, "i8 -7"},
      {"i32(7) / 0", kAny, "fail"},
      {"i32(-7) % 2", kAny, "i32 -1"},
      {"3 * 4", kI32, "i32 12"},
      {"3 * 4", kAny, "fail"},
      {"u8(i32(-1))", kAny, "u8 255"},
      {"i16(u16(65535))", kAny, "i16 -1"},
      {"1 < 2", kI32, "i32 1"},
      {"!(1 < 2) || false", kU8, "u8 0"},
      {"true", kU16, "u16 1"},
      {"'a'", kU8, "u8 97"},
      {"size_of(u64) + 1", kI32, "i32 9"},
      {"unknown + 1", kI32, "fail"},
      {"\"text\"", kI32, "fail"},
  };
  run_fold_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

// A result must be finite, so overflow and division by zero fail, and so does a literal such as
// 1e-50 that would underflow to zero in f32. Rounding is that of the format: 16777217 is 2^24 + 1
// and becomes 2^24 in f32, and 65520 lies halfway between the largest f16, 65504, and 65536, so it
// rounds up out of range. `f64(f32(0.1))` keeps the error of the f32 step.
TEST(FoldConstExpr, FloatsInSoftwareArithmetic) {
  const FoldCase cases[] = {
      {"1.5", kFoldF32, "f32 0x3fc00000"},
      {"-1.5", kFoldF64, "f64 0xbff8000000000000"},
      {"-(-1.5)", kFoldF32, "f32 0x3fc00000"},
      {"1.5", kAny, "fail"},
      {"1.5", kI32, "fail"},
      {"1e39", kFoldF32, "fail"},
      {"1e-50", kFoldF32, "fail"},
      {"3", kFoldF32, "f32 0x40400000"},
      {"-3", kFoldF64, "f64 0xc008000000000000"},
      {"f32(1.5) + f32(2.5)", kAny, "f32 0x40800000"},
      {"f32(1.5) * 2", kAny, "f32 0x40400000"},
      {"f32(3e38) * f32(10.0)", kAny, "fail"},
      {"f32(1.0) / f32(0.0)", kAny, "fail"},
      {"f32(1.0) % f32(2.0)", kAny, "fail"},
      {"-f32(2.0)", kAny, "f32 0xc0000000"},
      {"~f32(2.0)", kAny, "fail"},
      {"f64(f32(0.1))", kAny, "f64 0x3fb99999a0000000"},
      {"f32(f64(1e300))", kAny, "fail"},
      {"f32(16777217)", kAny, "f32 0x4b800000"},
      {"f32(i32(-2))", kAny, "f32 0xc0000000"},
      {"i32(f32(1.0))", kAny, "fail"},
      {"f16(65520)", kAny, "fail"},
      {"f16(1.5)", kAny, "f16 0x3e00"},
      {"f64(1.5) < f64(2.5)", kU8, "u8 1"},
      {"f64(-0.0) == f64(0.0)", kU8, "u8 1"},
  };
  run_fold_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

// The first expression gives 0x3e00 under the default target in the test above. Target 4, Linux
// AArch64, must refuse it, while the f32 conversion beside it still folds, which shows that the
// refusal concerns the half format and not conversions as such.
TEST(FoldConstExpr, HalfPrecisionConversionsFoldOnlyOnX86Targets) {
  const FoldCase cases[] = {
      {"f16(1.5)", kAny, "fail"},
      {"f32(1.5)", kAny, "f32 0x3fc00000"},
  };
  run_fold_cases(cases, sizeof(cases) / sizeof(cases[0]), /*target=*/4);
}

// The right side may be an unknown name when the left side already decides: `false && nothing` and
// `true || nothing` fold, `true && nothing` does not. Negative zero equals zero, so `<` between
// them is false, and `1 + 1` is refused because it is not a condition.
TEST(FoldCompare, ConditionsAndShortCircuit) {
  Exprs e({"1 < 2", "i8(-1) < i8(0)", "u8(255) > 1", "!(3 == 3)", "false && nothing", "true || nothing",
           "true && nothing", "f32(1.0) >= f32(1.0)", "f32(-0.0) < f32(0.0)", "1 + 1"});
  ASSERT_TRUE(e.ok());
  const int expected_ok[] = {1, 1, 1, 1, 1, 1, 0, 1, 1, 0};
  // The entries at indexes 6 and 9 are placeholders, as those folds fail and their result is not
  // compared.
  const bool expected[] = {true, true, true, false, false, true, false, true, false, false};
  for (size_t i = 0; i < 10; i++) {
    // Starts as the opposite of the expected value, so a fold that reports success without storing
    // a result is caught.
    bool b = !expected[i];
    int ok = fold_compare(e.st(), 0, e.node(i), &b);
    EXPECT_EQ(ok, expected_ok[i]) << i;
    if (ok) {
      EXPECT_EQ(b, expected[i]) << i;
    }
  }
}

// An untyped operand takes the kind of the typed one, as in `2 * i64(1)`. A comparison carries no
// kind even when an operand does, and a name carries that of its constant, here T from the prefix.
// In the mixed fma call the f64 second argument wins over the f32 third.
TEST(ConstTypeOf, KindsCarriedByExpressions) {
  Exprs e({"i16(3)", "3", "1.5", "-u8(1)", "2 * i64(1)", "1 < u8(2)", "!true", "f32(1)", "T", "f16(1)",
           "math.fmod(f32(1.0), 2.0)", "math.fma(1.0, f64(2.0), f32(1.0))", "math.fma(1.0, 2.0, 3.0)"},
          0, {}, "T :: u32(7);\n");
  ASSERT_TRUE(e.ok());
  const uint8_t expected[] = {sema::kScalarI16, kAny, kAny, kU8, sema::kScalarI64, kAny, kAny, kFoldF32,
                              sema::kScalarU32, kFoldF16, kFoldF32, kFoldF64, kAny};
  // The elements are single bytes, so sizeof is also their number.
  for (size_t i = 0; i < sizeof(expected); i++) {
    EXPECT_EQ(const_type_of(e.st(), 0, e.node(i)), expected[i]) << i;
  }
  // Asking for a kind is a pure query and must leave no diagnostic behind, whatever the
  // expression.
  EXPECT_TRUE(e.messages().empty());
}

TEST(IsConstZero, BothFloatFormatsForUnknownKinds) {
  Exprs e({"0", "2 - 2", "-0.0", "0.0", "1e-50", "i32(0)", "1"});
  ASSERT_TRUE(e.ok());
  // 1e-50 is zero in neither format: it underflows f32 and is not zero in f64.
  const bool any[] = {true, true, true, true, false, false, false};
  // In i32 the float literals are not zeros, since they do not fold in an integer kind. `i32(0)`
  // goes the other way: it counts here but not for the unknown kind, where the value is tried as a
  // float.
  const bool in_i32[] = {true, true, false, false, false, true, false};
  for (size_t i = 0; i < 7; i++) {
    EXPECT_EQ(is_const_zero_any(e.st(), 0, e.node(i), kAny), any[i]) << i;
    EXPECT_EQ(is_const_zero_any(e.st(), 0, e.node(i), kI32), in_i32[i]) << i;
  }
}

// The kind decides whether a result overflows: 3e38 * 10.0 is 3e39, beyond the f32 limit of about
// 3.4e38 but well inside f64, so only the f32 case is reported. A zero divisor is reported even
// when the dividend is a variable, while an infinite result needs both operands constant.
TEST(CheckConstBinary, ZeroDivisorsAndInfiniteResults) {
  struct Case {
    const char* expr;
    uint8_t kind;
    const char* message;  // "Kn:col: text", "" when nothing is reported
  };
  const Case cases[] = {
      {"x / 0", kI32, "K0:9: division by a constant zero"},
      {"x % 0", kI32, "K1:9: remainder by a constant zero"},
      {"x / (2 - 2)", kI32, "K2:9: division by a constant zero"},
      {"x / y", kI32, ""},
      // The divisor itself does not fold: its own division by zero fails it.
      {"x / (1 / 0)", kI32, ""},
      {"y / 0.0", kFoldF32, "K5:9: division by a constant zero"},
      {"y / -0.0", kFoldF32, "K6:9: division by a constant zero"},
      {"y % 0", kAny, "K7:9: remainder by a constant zero"},
      {"y / 1e-50", kAny, ""},
      {"f32(3e38) * f32(10.0)", kFoldF32, "K9:17: the result of this constant operation is infinite"},
      {"f32(1.5) + f32(2.5)", kFoldF32, ""},
      {"f64(1e308) + f64(1e308)", kFoldF64, "K11:19: the result of this constant operation is infinite"},
      {"f64(1e308) + f64(1e308)", kI32, ""},
      {"3e38 * 10.0", kFoldF32, "K13:13: the result of this constant operation is infinite"},
      {"3e38 * 10.0", kFoldF64, ""},
      {"x + 0", kI32, ""},
  };
  // The position in the table becomes the number in Kn, so inserting a case shifts the messages
  // below it. From K10 on the name is one character longer and the columns move right by one as
  // well.
  std::vector<std::string> exprs;
  for (const Case& c : cases) exprs.push_back(c.expr);
  Exprs e(exprs);
  ASSERT_TRUE(e.ok());
  for (size_t i = 0; i < exprs.size(); i++) {
    // Dropping the messages of the previous case keeps the comparison below to what this one call
    // reported.
    e.clear();
    uint32_t n = e.node(i);
    // The check takes the operator and operands separately, not the binary node, so the node is
    // taken apart here. The message lands on the token passed in.
    bool reported = check_const_binary(e.st(), 0, e.token(n), uint8_t(e.op(n)), e.left(n), e.right(n),
                                       cases[i].kind);
    std::vector<std::string> expected;
    if (cases[i].message[0] != 0) expected.push_back(cases[i].message);
    EXPECT_EQ(e.messages(), expected) << cases[i].expr;
    // The return value must agree with the diagnostics: true exactly when one was recorded.
    EXPECT_EQ(reported, !expected.empty()) << cases[i].expr;
  }
}

// The constants are bare divisors and the operator comes from the table, so a compound assignment
// can be checked without writing a statement. It shares the wording of the plain operator, and an
// operator that does not divide reports nothing even for a zero.
TEST(CheckConstDivisor, CompoundOperatorsAndNonDivisions) {
  Exprs e({"0", "2 - 2", "1"});
  ASSERT_TRUE(e.ok());
  struct Case {
    TokenKind op;
    size_t divisor;
    const char* message;
  };
  const Case cases[] = {
      {TokenKind::SlashEq, 0, "K0:7: division by a constant zero"},
      {TokenKind::PercentEq, 1, "K1:9: remainder by a constant zero"},
      {TokenKind::Plus, 0, ""},
      {TokenKind::SlashEq, 2, ""},
  };
  for (const Case& c : cases) {
    e.clear();
    uint32_t n = e.node(c.divisor);
    // Reported at the divisor's own token here, for the test's convenience.
    bool reported = check_const_divisor(e.st(), 0, e.token(n), uint8_t(c.op), n, kI32);
    std::vector<std::string> expected;
    if (c.message[0] != 0) expected.push_back(c.message);
    EXPECT_EQ(e.messages(), expected);
    EXPECT_EQ(reported, !expected.empty());
  }
}

// The checks of calls: math divisors, float conversions, from_bits, fma.
struct CallCase {
  const char* expr;
  // 0 math divisor (f32), 1 math divisor (f64), 2 float call, 3 fma (f32), 4 fma (f64).
  int check;
  const char* message;
};

// Runs the check chosen by each case on the call node Ki and compares both the messages and the
// returned flag. The modules and prefix allow calls into a module loaded from disk.
void run_call_cases(const CallCase* cases, size_t n, const std::map<std::string, std::string>& modules,
                    const std::string& prefix) {
  std::vector<std::string> exprs;
  for (size_t i = 0; i < n; i++) exprs.push_back(cases[i].expr);
  Exprs e(exprs, 0, modules, prefix);
  ASSERT_TRUE(e.ok());
  for (size_t i = 0; i < n; i++) {
    e.clear();
    uint32_t call = e.node(i);
    // The code below reads the callee out of the node, which makes sense only for a call, so a
    // case of another shape stops the run here.
    ASSERT_EQ(front::node_kind(e.tree(), call), front::NodeKind::CALL) << cases[i].expr;
    bool reported = false;
    switch (cases[i].check) {
    case 0:
    case 1: {
      uint32_t callee = front::node_b(e.tree(), call);
      // Kind 2 is `math.wrap`; `math.fmod` gives 1, and a call that is not one of the built-ins
      // gives 0. The flag lets the message name the right function.
      bool is_wrap = math_call_kind(e.st(), 0, callee) == 2;
      reported = check_math_divisor(e.st(), 0, call, is_wrap, cases[i].check == 0 ? sema::kTypeF32 : sema::kTypeF64);
      break;
    }
    case 2: reported = check_const_float_call(e.st(), 0, call); break;
    default:
      reported = check_const_fma(e.st(), 0, call, cases[i].check == 3 ? sema::kTypeF32 : sema::kTypeF64);
      break;
    }
    std::vector<std::string> expected;
    if (cases[i].message[0] != 0) expected.push_back(cases[i].message);
    EXPECT_EQ(e.messages(), expected) << cases[i].expr;
    EXPECT_EQ(reported, !expected.empty()) << cases[i].expr;
  }
}

// Messages on divisors point at the argument, the others at the opening parenthesis: in `K5 ::
// f32(f64(1e300))` that is column 10. A conversion is reported when its typed operand folds but
// the result does not fit, so the bare literal in `f32(1e300)` gives nothing here. Calls with a
// wrong number of arguments are passed over silently.
TEST(CheckConstCalls, MathDivisorsConversionsAndFma) {
  const CallCase cases[] = {
      {"math.fmod(a, 0.0)", 0, "K0:20: the divisor of `math.fmod` is a constant zero"},
      {"math.wrap(a, 0.0)", 1, "K1:20: the divisor of `math.wrap` is a constant zero"},
      {"math.fmod(a, -0.0)", 1, "K2:20: the divisor of `math.fmod` is a constant zero"},
      {"math.fmod(a, 2.0)", 0, ""},
      {"math.fmod(a)", 0, ""},
      {"f32(f64(1e300))", 2, "K5:10: this constant does not fit in `f32`"},
      {"f32(1e300)", 2, ""},
      {"f16(f32(1e10))", 2, "K7:10: this constant does not fit in `f16`"},
      {"f64(f32(3e38))", 2, ""},
      {"f32(f64(1.0), 2)", 2, ""},
      {"math.fma(f32(3e38), f32(10.0), f32(0.0))", 3, "K10:16: the result of this constant operation is infinite"},
      {"math.fma(f32(1.0), f32(2.0), f32(3.0))", 3, ""},
      {"math.fma(1e308, 10.0, 0.0)", 4, "K12:16: the result of this constant operation is infinite"},
      {"math.fma(1e308, 10.0, 0.0)", 3, ""},
      {"math.fma(x, 10.0, 0.0)", 4, ""},
  };
  run_call_cases(cases, sizeof(cases) / sizeof(cases[0]), {}, "");
}

// Bits with all exponent bits set are refused, whether they stand for an infinity of either sign
// or a NaN. A variable argument, or a function that turns a float into bits, reports nothing.
TEST(CheckConstCalls, FromBitsOfTheStandardFloatModule) {
  const CallCase cases[] = {
      {"float.from_bits64(0x7FF0_0000_0000_0000)", 2,
       "K0:25: these bits make an infinity or a NaN, which a program cannot contain"},
      {"float.from_bits32(0x7FC0_0000)", 2,
       "K1:25: these bits make an infinity or a NaN, which a program cannot contain"},
      {"float.from_bits32(0xFF80_0000)", 2,
       "K2:25: these bits make an infinity or a NaN, which a program cannot contain"},
      {"float.from_bits64(0x3FF0_0000_0000_0000)", 2, ""},
      {"float.from_bits64(bits)", 2, ""},
      // A value that does not fit u32 does not fold at all.
      {"float.from_bits32(0x1_7F80_0000)", 2, ""},
      {"float.bits64(1.0)", 2, ""},
  };
  run_call_cases(cases, sizeof(cases) / sizeof(cases[0]),
                 {{"float.zr", "pub f64 from_bits64(u64 b) { ret 0.0; }\n"
                               "pub f32 from_bits32(u32 b) { ret 0.0; }\n"
                               "pub u64 bits64(f64 v) { ret 0; }\n"}},
                 "use float;\n");
}

// The results can be checked by hand: 7.5 mod 2 is 1.5, and 2 * 3 + 1 is 7. Wrapping -1 into a
// range of 3 gives 2, where fmod would keep the sign and give -1. One typed argument is enough to
// settle the kind of the untyped ones.
TEST(FoldCall, FromBitsAndMathBuiltins) {
  const FoldCase cases[] = {
      {"float.from_bits64(0x3FF0_0000_0000_0000)", kAny, "f64 0x3ff0000000000000"},
      {"float.from_bits32(0x3FC0_0000)", kAny, "f32 0x3fc00000"},
      {"float.from_bits32(0x3FC0_0000)", kFoldF64, "fail"},
      {"float.from_bits64(0x7FF0_0000_0000_0000)", kAny, "fail"},
      {"math.fmod(f64(7.5), 2.0)", kAny, "f64 0x3ff8000000000000"},
      {"math.wrap(f32(-1.0), 3.0)", kAny, "f32 0x40000000"},
      {"math.fmod(7.5, 0.0)", kFoldF64, "fail"},
      {"math.fma(f32(2.0), 3.0, 1.0)", kAny, "f32 0x40e00000"},
      {"math.fma(2.0, 3.0, 1.0)", kFoldF64, "f64 0x401c000000000000"},
      {"math.fma(2.0, 3.0, 1.0)", kAny, "fail"},
  };
  std::vector<std::string> exprs;
  for (const FoldCase& c : cases) exprs.push_back(c.expr);
  // The module's functions return 0.0, so the expected nonzero results can come only from the
  // argument bits and not from running these bodies.
  Exprs e(exprs, 0,
          {{"float.zr", "pub f64 from_bits64(u64 b) { ret 0.0; }\npub f32 from_bits32(u32 b) { ret 0.0; }\n"}},
          "use float;\n");
  ASSERT_TRUE(e.ok());
  for (size_t i = 0; i < exprs.size(); i++) {
    FoldedConst f;
    int ok = fold_const_expr(e.st(), 0, e.node(i), cases[i].kind, &f);
    EXPECT_EQ(folded(ok, f), cases[i].result) << cases[i].expr;
  }
}

// The same expression is folded in two programs that differ only in the `use math` line and its
// module. With the alias, the name leads to the user's function, so the call is no longer a
// built-in and does not fold.
TEST(MathCallKind, AUseAliasNamedMathHidesTheBuiltin) {
  Exprs plain({"math.fmod(7.5, 2.0)"});
  ASSERT_TRUE(plain.ok());
  uint32_t call = plain.node(0);
  EXPECT_EQ(math_call_kind(plain.st(), 0, front::node_b(plain.tree(), call)), 1);
  FoldedConst f;
  // The order in which the two arguments are evaluated does not matter: folded() takes f by
  // reference and reads it only after the fold has filled it.
  EXPECT_EQ(folded(fold_const_expr(plain.st(), 0, call, kFoldF64, &f), f), "f64 0x3ff8000000000000");

  Exprs hidden({"math.fmod(7.5, 2.0)"}, 0, {{"math.zr", "pub f64 fmod(f64 a, f64 b) { ret a; }\n"}},
               "use math;\n");
  ASSERT_TRUE(hidden.ok());
  // Node indexes belong to one program's tree, so the call has to be looked up again.
  call = hidden.node(0);
  EXPECT_EQ(math_call_kind(hidden.st(), 0, front::node_b(hidden.tree(), call)), 0);
  EXPECT_EQ(folded(fold_const_expr(hidden.st(), 0, call, kFoldF64, &f), f), "fail");
}

}  // namespace
}  // namespace consts_fold_test
