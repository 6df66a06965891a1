// Implicit conversions and operand typing: what converts silently, the
// conversion ops appended, and the mismatch messages with their hints.
#include <gtest/gtest.h>

#include "check/convert.h"
#include "check/expr_harness.h"

namespace check_convert_test {
namespace {

using expr_check::Case;
using expr_check::expect_case;

// Each row is one statement placed in the body of `f`, whose parameters (`a` is u8, `c` is u32,
// `z` is usz and so on) supply the source types. An empty anchor means the conversion must pass
// silently.
TEST(Convert, SlotsAndConditions) {
  // The anchor is searched for in the body and its first match is taken, so it must not occur
  // earlier in the row. The `if` row uses "i {" because a plain "i" would match at offset 0,
  // inside the keyword, instead of at 3.
  const Case cases[] = {
      {"u16 v = a;", "", ""},
      {"i64 v = c;", "", ""},
      {"isz v = c;", "c", "expected `isz`, found `u32`; write `isz(x)`"},
      {"u8 v = c;", "c", "expected `u8`, found `u32`; write `u8(x)`"},
      {"u64 v = z;", "", ""},
      {"usz v = w;", "w", "expected `usz`, found `u64`; write `usz(x)`"},
      {"i32 v = c;", "c", "expected `i32`, found `u32`; write `i32(x)`"},
      {"f64 v = i;", "", ""},
      {"f32 v = i;", "i", "expected `f32`, found `i32`; write `f32(x)`"},
      {"f64 v = x;", "", ""},
      {"f32 v = y;", "y", "expected `f32`, found `f64`; write `f32(x)`"},
      {"f32 v = h;", "", ""},
      {"f64 v = h;", "", ""},
      {"f16 v = a;", "", ""},
      {"f16 v = x;", "x", "expected `f16`, found `f32`; write `f16(x)`"},
      {"[]u8 v = arr;", "", ""},
      {"[]u16 v = arr;", "arr", "expected `[]u16`, found `[8]u8`"},
      {"*u16 v = p;", "p", "expected `*u16`, found `*u8`"},
      {"u8 v = t;", "t", "expected `u8`, found `bool`"},
      {"bool v = t && a;", "a", "expected `bool`, found `u8`"},
      {"if i { }", "i {", "expected `bool`, found `i32`"},
      {"Color v = a;", "a", "expected `Color`, found `u8`"},
  };
  for (const Case& k : cases) expect_case(k);
}

// The conversion each declaration appends after reading its source.
TEST(Convert, ConversionOps) {
  struct Row {
    const char* decl;
    // Also decides whether the last three fields are read: with 0 they are only fillers.
    int ops;  // after the ldv of the source
    uint32_t aux;
    uint32_t imm;
    check::FloatOp op;
  };
  const Row rows[] = {
      {"u16 v = a;", 0, 0, 0, check::FloatOp::Neg},
      {"i64 v = c;", 0, 0, 0, check::FloatOp::Neg},
      {"f64 v = i;", 1, 2, 2, check::FloatOp::FromInt},   // format f64, source kind i32
      {"f32 v = a;", 1, 1, 5, check::FloatOp::FromInt},   // format f32, source kind u8
      {"f64 v = x;", 1, 1, 2, check::FloatOp::Cvt},       // f32 -> f64
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.decl);
    expr_check::Checker ch;
    // m.zr has to be loaded too, because the shared declarations start with `use m;`.
    ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body(r.decl)}, {"m.zr", expr_check::kModule}}));
    // Must come before body_exprs and declared_type, which find the body through the context's
    // current function.
    ch.begin_function("f");
    // Taken before the check, so it is the index of the first op the expression appends.
    uint32_t from = static_cast<uint32_t>(ch.ir()->count);
    ASSERT_TRUE(check::check_expr_as(ch.ctx(), ch.body_exprs().at(0), ch.declared_type(0)));
    std::vector<check::IrOp> ops = ch.ops(from);
    // One op reads the parameter and the rest convert it: `u16 v = a;` gives 1, `f64 v = i;` gives
    // 2.
    ASSERT_EQ(ops.size(), 1u + r.ops);
    EXPECT_EQ(expr_check::opcode_of(ops[0]), check::IrOpcode::Ldv);
    // Without a conversion there is no ops[1] to look at.
    if (r.ops == 0) continue;
    EXPECT_EQ(expr_check::opcode_of(ops[1]), check::IrOpcode::Fop);
    EXPECT_EQ(ops[1].flags, static_cast<uint8_t>(r.op));
    EXPECT_EQ(ops[1].aux, r.aux);
    EXPECT_EQ(ops[1].imm, r.imm);
    // Operands are absolute op indexes, so the conversion's input is the load at `from`, not 0.
    EXPECT_EQ(ops[1].x, from);
    // The context's current value must move on to the converted result.
    EXPECT_EQ(ch.ctx()->cur, from + 1);
  }
}

TEST(Convert, ArrayToSliceTakesTheAddressAndAConstantLength) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("[]u8 v = arr;")}, {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  uint32_t from = static_cast<uint32_t>(ch.ir()->count);
  ASSERT_TRUE(check::check_expr_as(ch.ctx(), ch.body_exprs().at(0), ch.declared_type(0)));
  std::vector<check::IrOp> ops = ch.ops(from);
  ASSERT_EQ(ops.size(), 2u);
  // A by-address parameter's data address, then the length.
  EXPECT_EQ(expr_check::opcode_of(ops[1]), check::IrOpcode::Leni);
  // The length comes from the type of `arr`, `[8]u8`.
  EXPECT_EQ(ops[1].imm, 8u);
  // A slice value takes two ops: `cur` names the address and `cur_hi` the length.
  EXPECT_EQ(ch.ctx()->cur, from);
  EXPECT_EQ(ch.ctx()->cur_hi, from + 1);
}

TEST(Convert, UszOperands) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("v := i; v2 := c; v3 := w; v4 := 3; v5 := t;")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  // Indexes follow the declarations: 0 is i, 1 is c, 2 is w, 3 is the literal and 4 is t.
  std::vector<front::NodeIndex> es = ch.body_exprs();
  uint64_t ops = ch.ir()->count;
  EXPECT_EQ(check::check_usz_operand(ch.ctx(), es[1], mem::lit("an index")), 1);
  // The single added op is the read of `c` itself.
  EXPECT_EQ(ch.ir()->count, ops + 1) << "a u32 widens to usz with no op";
  EXPECT_EQ(check::check_usz_operand(ch.ctx(), es[3], mem::lit("a bound")), 1);
  // The three rejected operands each record one message in the same state, so the order of these
  // calls fixes the order of `m` below. The noun passed in opens the message.
  EXPECT_EQ(check::check_usz_operand(ch.ctx(), es[0], mem::lit("an index")), 0);
  EXPECT_EQ(check::check_usz_operand(ch.ctx(), es[2], mem::lit("a length")), 0);
  EXPECT_EQ(check::check_usz_operand(ch.ctx(), es[4], mem::lit("a length")), 0);
  std::vector<expr_check::Message> m = ch.messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].text, "an index must be a `usz`, found `i32`; write `usz(x)`");
  EXPECT_EQ(m[1].text, "a length must be a `usz`, found `u64`; write `usz(x)`");
  // A bool gets no hint to write a cast, unlike the integers above.
  EXPECT_EQ(m[2].text, "a length must be a `usz`, found `bool`");
}

// Two records named alike in two modules print module-qualified.
TEST(Convert, SameNamedRecordsOfTwoModulesPrintQualified) {
  expr_check::Checker ch;
  // Both records hold a single `u8 v`, so matching fields do not make them the same type.
  ASSERT_TRUE(ch.load({{"main.zr", "use m;\nrec T { u8 v; }\nnul f(T a) { m.T b = a; }\n"},
                       {"m.zr", expr_check::kModule}}));
  EXPECT_FALSE(ch.check_fn("f"));
  std::vector<expr_check::Message> m = ch.messages();
  ASSERT_EQ(m.size(), 1u);
  // A find result of 0 means the message starts with this text.
  EXPECT_EQ(m[0].text.find("expected `m.T`, found `"), 0u) << m[0].text;
  EXPECT_NE(m[0].text.find(".T`"), std::string::npos);
}

}  // namespace
}  // namespace check_convert_test
