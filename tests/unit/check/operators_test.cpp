// Operators: the operand typing messages, and the IR shapes of
// short-circuit operators, comparisons, arithmetic and pointer arithmetic.
#include <gtest/gtest.h>

#include <random>

#include "check/expr_harness.h"
#include "check/operators.h"
#include "consts/fold.h"
#include "sema/scalar.h"

namespace check_operators_test {
namespace {

using check::IrOpcode;
using expr_check::Case;
using expr_check::expect_case;
using expr_check::opcode_of;

// The tests feed small expressions to the checker and look at two results, the message it reports
// and the IR ops it appends. The table here runs whole declarations through expect_case. The tests
// of op shapes go through Lowered, whose run loads a program, starts the function, checks one
// expression and keeps the ops appended from then on. Operand fields in those ops are indices into
// the whole IR, so they are compared through Lowered::at. The last test sets the checker's
// messages against direct calls to the folding service on random constant chains.
TEST(Operators, OperandTypingMessages) {
  // A row holds a declaration, the piece of its text that the message belongs to, and the message;
  // the last two are empty where the declaration is accepted. The piece has to single out one
  // place: in `1e38 + 1e38 + 1e38 + 1e38` the text `+ 1e38;` with its semicolon matches only the
  // last operator. That is where the sum reaches 4e38, above the f32 maximum of about 3.4e38,
  // while three terms give 3e38 and pass.
  const Case cases[] = {
      {"v := i + c;", "+", "`+` needs operands of the same type, found `i32` and `u32`; write `i32(x)` or `u32(x)`"},
      {"v := a + i;", "", ""},
      {"v := i + a;", "", ""},
      {"u8 v = a + 300;", "300", "`300` does not fit in `u8`"},
      {"u8 v = 1 + a;", "", ""},
      {"v := a << c;", "<<", "`<<` needs operands of the same type, found `u8` and `u32`; write `u8(x)`"},
      {"v := c << a;", "", ""},
      {"v := 1 == 2;", "1", "the type of this integer is not known here; convert it, as in `u32(1)`"},
      {"v := 1 + 2;", "1", "the type of this integer is not known here; convert it, as in `u32(1)`"},
      {"u32 v = 1 + 2;", "", ""},
      {"v := 1 + xx;", "xx", "unknown name `xx`"},
      {"v := -true;", "-", "`-` cannot be applied to `bool`"},
      {"f64 v = ~1.5;", "~", "`~` cannot be applied to `f64`"},
      {"v := ~y;", "~", "`~` cannot be applied to `f64`"},
      {"v := y % y;", "%", "`%` cannot be applied to `f64`"},
      {"v := j % x;", "%", "`%` cannot be applied to `f32`"},
      {"v := col < col;", "<", "`<` cannot be applied to `Color`"},
      {"v := col == col;", "", ""},
      {"v := t == t;", "", ""},
      {"v := t + t;", "+", "`+` cannot be applied to `bool`"},
      {"v := r == r;", "==", "`==` cannot be applied to `R`"},
      {"v := p == nil;", "", ""},
      {"v := nil == p;", "", ""},
      {"i8 v = -K;", "-", "constant `K` = -300 does not fit in `i8`"},
      {"i16 v = -K;", "", ""},
      {"v := -KMIN;", "-", "the constant `-(-170141183460469231731687303715884105728)` is too large to compute"},
      {"u8 v = -KU;", "", ""},
      {"u8 v = -a;", "", ""},
      {"v := a / 0;", "/", "division by a constant zero"},
      {"v := a % 0;", "%", "remainder by a constant zero"},
      // Literal divisors of every spelling of zero, and ones that are not.
      {"v := a / 0x0;", "/", "division by a constant zero"},
      {"v := a % 0b0_0;", "%", "remainder by a constant zero"},
      {"v := a / -0;", "/", "division by a constant zero"},
      {"v := a / 0x10;", "", ""},
      {"v := a / 0b0_1;", "", ""},
      {"v := a % 0_0;", "%", "remainder by a constant zero"},
      {"v := y / 0.0;", "/", "division by a constant zero"},
      {"v := y / 0e5;", "/", "division by a constant zero"},
      {"v := y / -0.0;", "/", "division by a constant zero"},
      {"v := y / 0;", "/", "division by a constant zero"},
      {"v := y / 1e-300;", "", ""},
      {"v := y / 3;", "", ""},
      {"f64 v = 1e308 * 10.0;", "*", "the result of this constant operation is infinite"},
      // Each literal folds in the operation's own format: infinite in f32,
      // finite in f64; in a chain the level whose sum overflows reports.
      {"f32 v = 3e38 * 10.0;", "*", "the result of this constant operation is infinite"},
      {"f64 v = 3e38 * 10.0;", "", ""},
      {"f16 v = 6e4 + 6e4;", "+", "the result of this constant operation is infinite"},
      {"f32 v = 1e38 + 1e38 + 1e38;", "", ""},
      {"f32 v = 1e38 + 1e38 + 1e38 + 1e38;", "+ 1e38;", "the result of this constant operation is infinite"},
      {"f32 v = 3e38 + -3e38 + 3e38;", "", ""},
      // Constants fold to their values in the operation's format: `KF` is
      // 1.5 and `K` 300, unless a local constant or variable hides them.
      {"f32 v = KF * 3e38;", "*", "the result of this constant operation is infinite"},
      {"f64 v = KF * 1e308;", "", ""},
      {"f32 v = 3e38 + KF + 3e38;", "+ 3e38;", "the result of this constant operation is infinite"},
      {"f32 v = K * 2e36;", "*", "the result of this constant operation is infinite"},
      {"f64 v = K * 1e306;", "*", "the result of this constant operation is infinite"},
      {"KF :: 3e38; f32 v = KF * 2.0;", "* 2.0", "the result of this constant operation is infinite"},
      {"KF :: -3e38; f32 v = KF - 3e38;", "- 3e38", "the result of this constant operation is infinite"},
      {"KF :: -3e38; f32 v = KF + 3e38;", "", ""},
      {"f32 KF = 3e38; f32 v = KF * 3e38;", "", ""},
      {"f64 v = y * 10.0;", "", ""},
      {"v := p + i;", "+", "`+` on a pointer needs a `usz`, found `i32`; write `usz(x)`"},
      {"v := p - i;", "-", "`-` on a pointer needs a `usz` or a pointer of the same type, found `i32`; write `usz(x)`"},
      {"v := p + t;", "+", "`+` on a pointer needs a `usz`, found `bool`"},
      {"v := p + c;", "", ""},
      {"v := p + w;", "+", "`+` on a pointer needs a `usz`, found `u64`; write `usz(x)`"},
      {"v := p - q;", "-", "`-` needs pointers of the same type, found `*u8` and `*u16`"},
      {"v := 1 + p;", "+", "a pointer cannot be the right operand of `+`; write `p + n`"},
      {"v := z + p;", "+", "a pointer cannot be the right operand of `+`; write `p + n`"},
      {"v := vp + 1;", "+", "`+` cannot be applied to `*nul`; `cast` it to a typed pointer first"},
      {"v := p * 2;", "*", "`*` cannot be applied to `*u8`"},
      {"v := a .. c;", "..", "not supported by the stage-0 backend yet: a range outside `for ... in`, an index and a `match` pattern"},
      {"v := h + h;", "", ""},
      {"f16 v = -h;", "", ""},
      {"v := t && a;", "a", "expected `bool`, found `u8`"},
      {"v := t || t && t;", "", ""},
  };
  for (const Case& k : cases) expect_case(k);
}

// Checks the one expression of `v := e;` (or of `T v = e;`) and returns
// the ops it appended.
struct Lowered {
  // Kept in the struct so that a test can still read the context and the IR counters after run.
  expr_check::Checker ch;
  // Index of the first op that belongs to the expression.
  uint32_t from = 0;
  uint32_t type = check::kNoValue;
  std::vector<check::IrOp> ops;
  // With typed false the expression is checked with no expected type, even if the declaration
  // names one; typed true passes the declared type, which an untyped constant needs to settle its
  // own. The function returns void because the ASSERT macros require it. A failed ASSERT ends only
  // run, not the calling test, and leaves ops empty.
  void run(const std::string& decl, bool typed = false) {
    ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body(decl)}, {"m.zr", expr_check::kModule}}));
    ch.begin_function("f");
    // Read after begin_function and before check_expr, so that only ops of the expression itself
    // are collected.
    from = static_cast<uint32_t>(ch.ir()->count);
    type = check::check_expr(ch.ctx(), ch.body_exprs().at(0), typed ? ch.declared_type(0) : check::kNoValue);
    ASSERT_NE(type, check::kNoValue) << ch.messages_text();
    ops = ch.ops(from);
  }
  // The op index of ops[k].
  uint32_t at(size_t k) const { return from + static_cast<uint32_t>(k); }
};

TEST(Operators, ShortCircuitBranchesAroundTheRightOperand) {
  // Both operators must give the same five ops: left value, branch, right value, label, join. Only
  // the branch flag tells them apart.
  for (const char* e : {"v := t && t;", "v := t || t;"}) {
    SCOPED_TRACE(e);
    Lowered l;
    l.run(e);
    ASSERT_EQ(l.ops.size(), 5u);
    EXPECT_EQ(opcode_of(l.ops[0]), IrOpcode::Ldv);
    EXPECT_EQ(opcode_of(l.ops[1]), IrOpcode::Scbr);
    EXPECT_EQ(l.ops[1].x, l.at(0));
    EXPECT_EQ(l.ops[1].flags, std::string(e).find("||") != std::string::npos ? check::kScbrOr : 0);
    EXPECT_EQ(opcode_of(l.ops[2]), IrOpcode::Ldv);
    EXPECT_EQ(opcode_of(l.ops[3]), IrOpcode::Label);
    // The branch and the label carry the same label number, which is what makes the jump land just
    // past the right operand.
    EXPECT_EQ(l.ops[3].imm, l.ops[1].imm);
    EXPECT_EQ(opcode_of(l.ops[4]), IrOpcode::Join);
    // The join names both possible results: aux is the right operand's value and imm the left
    // one's, the value that stands when the branch skips the right side.
    EXPECT_EQ(l.ops[4].aux, l.at(2));
    EXPECT_EQ(l.ops[4].imm, l.at(0));
    // The current value must be the join, not the right operand, which is not evaluated on the
    // skipping path.
    EXPECT_EQ(l.ch.ctx()->cur, l.at(4));
    EXPECT_EQ(l.ch.ir()->labels, 1u);
  }
}

// The expression has three operators, two `&&` and one `||`, so three branches and three labels
// are expected; the parentheses add nothing of their own.
TEST(Operators, NestedShortCircuitsTakeOneLabelEach) {
  Lowered l;
  l.run("v := t && (t || t) && t;");
  int scbr = 0, labels = 0;
  for (const check::IrOp& op : l.ops) {
    scbr += opcode_of(op) == IrOpcode::Scbr;
    labels += opcode_of(op) == IrOpcode::Label;
  }
  EXPECT_EQ(scbr, 3);
  EXPECT_EQ(labels, 3);
  EXPECT_EQ(l.ch.ir()->labels, 3u);
  // The outermost operator finishes last, so its join closes the sequence.
  EXPECT_EQ(opcode_of(l.ops.back()), IrOpcode::Join);
}

TEST(Operators, ComparisonConditions) {
  struct Row {
    const char* decl;
    // Expected flags of the final Cmp; 0 marks a row that the checker must refuse.
    uint8_t flags;
  };
  // Ordering depends on signedness, so `i < i` on i32 and `c < c` on u32 expect different codes,
  // while equality uses one code for both. `a < i` expects the signed code because the u8 operand
  // widens to i32. `p == q` is refused since its pointers have different element types.
  const Row rows[] = {
      {"v := i < i;", 0x9C}, {"v := c < c;", 0x92}, {"v := i <= i;", 0x9E}, {"v := c <= c;", 0x96},
      {"v := i > i;", 0x9F}, {"v := c > c;", 0x97}, {"v := i >= i;", 0x9D}, {"v := c >= c;", 0x93},
      {"v := i == i;", 0x94}, {"v := c != c;", 0x95}, {"v := p == q;", 0}, {"v := col == col;", 0x94},
      {"v := p == nil;", 0x94}, {"v := t != t;", 0x95}, {"v := a < i;", 0x9C},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.decl);
    // A refused row cannot go through Lowered, because run asserts that the expression has a type.
    if (r.flags == 0) {
      expr_check::Checker ch;
      ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body(r.decl)}, {"m.zr", expr_check::kModule}}));
      EXPECT_FALSE(ch.check_fn("f"));
      continue;
    }
    Lowered l;
    l.run(r.decl);
    EXPECT_EQ(l.type, sema::kTypeBool);
    ASSERT_FALSE(l.ops.empty());
    EXPECT_EQ(opcode_of(l.ops.back()), IrOpcode::Cmp);
    EXPECT_EQ(l.ops.back().flags, r.flags);
  }
}

TEST(Operators, FloatOperatorsUseFop) {
  Lowered l;
  // `*` binds tighter than `<`, so the ops are two loads of y, the constant, the product and then
  // the comparison.
  l.run("v := y < y * 2.0;");
  ASSERT_EQ(l.ops.size(), 5u);
  EXPECT_EQ(opcode_of(l.ops[2]), IrOpcode::Const);
  // A 64-bit constant is split over two fields, the high half in aux and the low half in imm. For
  // 2.0 the halves are 0x40000000 and 0.
  EXPECT_EQ((static_cast<uint64_t>(l.ops[2].aux) << 32) | l.ops[2].imm, 0x4000000000000000ull);
  EXPECT_EQ(opcode_of(l.ops[3]), IrOpcode::Fop);
  EXPECT_EQ(l.ops[3].flags, static_cast<uint8_t>(check::FloatOp::Arith));
  // Flags gives the kind of float operation and imm the operator's token, so both are needed to
  // tell `*` from `/` or `<` from `>`.
  EXPECT_EQ(l.ops[3].imm, static_cast<uint32_t>(front::TokenKind::Star));
  EXPECT_EQ(l.ops[3].aux, 2u);
  EXPECT_EQ(opcode_of(l.ops[4]), IrOpcode::Fop);
  EXPECT_EQ(l.ops[4].flags, static_cast<uint8_t>(check::FloatOp::Cmp));
  EXPECT_EQ(l.ops[4].imm, static_cast<uint32_t>(front::TokenKind::Lt));
  EXPECT_EQ(l.ops[4].x, l.at(0));
  // The right side of the comparison is the product at index 3, not the constant or the second
  // load.
  EXPECT_EQ(l.ops[4].y, l.at(3));
  // A lower bound only: the test does not fix whether ops other than the two Fops are counted.
  EXPECT_GE(l.ch.ir()->float_uses, 2u);
}

TEST(Operators, IntegerArithmeticAndUnary) {
  Lowered l;
  l.run("v := a + 1 - -a;");
  // ldv a, const 1, bin +, ldv a, un, norm, bin -
  ASSERT_EQ(l.ops.size(), 7u);
  EXPECT_EQ(opcode_of(l.ops[2]), IrOpcode::Bin);
  EXPECT_EQ(l.ops[2].flags, static_cast<uint8_t>(front::TokenKind::Plus));
  // Bin carries the operand class and the scalar type itself, and no Norm follows it, as the count
  // of seven ops shows.
  EXPECT_EQ(l.ops[2].aux, check::kClassU8);
  EXPECT_EQ(l.ops[2].imm, sema::kScalarU8);
  EXPECT_EQ(opcode_of(l.ops[4]), IrOpcode::Un);
  EXPECT_EQ(l.ops[4].flags, 0);
  // Negating a u8 needs a step back into its range: for a = 1 the result has to be 255, not -1.
  EXPECT_EQ(opcode_of(l.ops[5]), IrOpcode::Norm);
  EXPECT_EQ(opcode_of(l.ops[6]), IrOpcode::Bin);
  EXPECT_EQ(l.ops[6].x, l.at(2));
  // The subtraction must take the normalized value at index 5; index 4 is the negation before its
  // Norm.
  EXPECT_EQ(l.ops[6].y, l.at(5));
  EXPECT_EQ(l.ch.ir()->width_uses, 0u);

  Lowered w;
  // z is word-sized, so `~` and `-` need no Norm, but each is recorded in width_uses, which stays
  // 0 for the u8 expression above.
  w.run("v := ~z + -z;");
  EXPECT_EQ(w.ch.ir()->width_uses, 2u) << "each un of isz/usz counts once";
  for (const check::IrOp& op : w.ops) EXPECT_NE(opcode_of(op), IrOpcode::Norm);

  // The left operand widens to the common type with no op; the sum is i32.
  Lowered c;
  c.run("v := a + i;");
  EXPECT_EQ(c.type, sema::kTypeI32);
  ASSERT_EQ(c.ops.size(), 3u);
  EXPECT_EQ(c.ops[2].imm, sema::kScalarI32);
}

TEST(Operators, NegatedConstants) {
  // An untyped constant is negated exactly at compile time ...
  Lowered u;
  // The declared i16 is passed in, since the untyped constant has no type of its own to be emitted
  // in.
  u.run("i16 v = -K;", true);
  ASSERT_EQ(u.ops.size(), 1u);
  EXPECT_EQ(opcode_of(u.ops[0]), IrOpcode::Const);
  // The value is sign-extended to the 32-bit field: -300 is stored as 0xFFFFFED4, not as the
  // 16-bit 0xFED4.
  EXPECT_EQ(u.ops[0].imm, static_cast<uint32_t>(-300));
  // ... a typed one wraps at run time.
  Lowered t;
  // KU is a u8 of 200, so the constant is emitted unchanged and the negation follows as an op;
  // wrapped to u8 the result is 256 - 200 = 56.
  t.run("u8 v = -KU;", true);
  ASSERT_EQ(t.ops.size(), 3u);
  EXPECT_EQ(opcode_of(t.ops[0]), IrOpcode::Const);
  EXPECT_EQ(t.ops[0].imm, 200u);
  EXPECT_EQ(opcode_of(t.ops[1]), IrOpcode::Un);
  // -h flips bit 15 of the f16 pattern.
  Lowered h;
  h.run("f16 v = -h;", true);
  ASSERT_EQ(h.ops.size(), 3u);
  EXPECT_EQ(opcode_of(h.ops[1]), IrOpcode::Const);
  EXPECT_EQ(h.ops[1].imm, 0x8000u);
  EXPECT_EQ(opcode_of(h.ops[2]), IrOpcode::Bin);
  // Negation is an exclusive or with the sign bit: 1.0, stored as 0x3C00, becomes 0xBC00, and zero
  // becomes negative zero, which subtracting from zero would not give.
  EXPECT_EQ(h.ops[2].flags, static_cast<uint8_t>(front::TokenKind::Caret));
}

TEST(Operators, PointerArithmeticScalesByTheElementSize) {
  struct Row {
    const char* decl;
    IrOpcode op;
    // Size in bytes of the pointed-to element, by which the op scales.
    uint32_t size;
    uint8_t flags;
    const char* type;
  };
  // `pr + 1` moves by one R, 16 bytes. A difference goes the other way and counts elements: two
  // `*u16` pointers 6 bytes apart are 3 apart. Subtracting an integer is still an Elem, told from
  // addition only by kFlagMinus.
  const Row rows[] = {
      {"v := p + 3;", IrOpcode::Elem, 1, 0, "*u8"},
      {"v := q + z;", IrOpcode::Elem, 2, 0, "*u16"},
      {"v := q - c;", IrOpcode::Elem, 2, check::kFlagMinus, "*u16"},
      {"v := pr + 1;", IrOpcode::Elem, 16, 0, "*R"},
      {"v := q - q;", IrOpcode::Pdiff, 2, 0, "usz"},
      {"v := pr - pr;", IrOpcode::Pdiff, 16, 0, "usz"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.decl);
    Lowered l;
    l.run(r.decl);
    EXPECT_EQ(l.ch.type_text(l.type), r.type);
    // Two operands and one op: neither the scaling nor the u32 offset in `q - c` may add an op.
    ASSERT_EQ(l.ops.size(), 3u);
    EXPECT_EQ(opcode_of(l.ops[2]), r.op);
    EXPECT_EQ(l.ops[2].imm, r.size);
    EXPECT_EQ(l.ops[2].flags, r.flags);
    EXPECT_EQ(l.ops[2].x, l.at(0));
    // The pointer is x and the offset or second pointer is y; for a subtraction swapping them
    // would change the result.
    EXPECT_EQ(l.ops[2].y, l.at(1));
  }
}

}  // namespace

namespace {

// The infinity and divisor checks of float constant chains, which the
// checker makes level by level from the folds it carries up the chain,
// report exactly what the folding service reports when it is asked afresh
// at every level, lowest level first.
TEST(Operators, ConstantChecksOfChainsMatchTheFoldingService) {
  // The order matters, because the picks below split the list at index 5: the first five are
  // constants used often, the rest are rare. Among the rare ones y is a variable, which interrupts
  // folding, and 0.0 can become a constant divisor.
  const char* const operands[] = {"1.5", "1e300", "1e-300", "KF", "0.5", "y", "2.0", "0.0", "1e10"};
  // One precedence level per chain, so that every operator is on its spine.
  const char* const ops[2][2] = {{"+", "-"}, {"*", "/"}};
  // The seed is fixed and the output of mt19937 is set by the standard, so a failing chain comes
  // back on each run and the bounds on reports stay meaningful.
  std::mt19937 rng(99);
  int reports = 0;
  for (int k = 0; k < 60; k++) {
    std::string e = operands[rng() % 5];
    const char* const* level = ops[k % 2];
    // Between 2 and 31 operators follow the first operand.
    uint32_t n = 2 + rng() % 30;
    for (uint32_t t = 0; t < n; t++) {
      // Mostly constants, so that long runs fold.
      uint32_t pick = rng() % 40;
      // Picks 0 to 35 choose among the five common constants. Picks 36 to 39 map to indices 5 to
      // 8, as 36 % 4 is 0, so y, 2.0, 0.0 and 1e10 each come up once in 40.
      const char* operand = pick < 36 ? operands[pick % 5] : operands[5 + pick % 4];
      e += std::string(" ") + level[rng() % 2] + " " + operand;
    }
    std::string text = expr_check::program_with_body("f64 v = " + e + ";");
    SCOPED_TRACE(e);
    expr_check::Checker ours;
    ASSERT_TRUE(ours.load({{"main.zr", text}, {"m.zr", expr_check::kModule}}));
    // The result is ignored because a chain may be accepted or refused; the messages are what is
    // compared.
    ours.check_fn("f");
    expr_check::Checker oracle;
    ASSERT_TRUE(oracle.load({{"main.zr", text}, {"m.zr", expr_check::kModule}}));
    // The oracle only starts the function and never checks its body, so its messages come from the
    // direct folding calls below.
    oracle.begin_function("f");
    check::FnCtx* c = oracle.ctx();
    std::vector<front::NodeIndex> spine;
    // Chains group to the left, so following the left operand visits the operators from last to
    // first: for `a + b - c` the spine holds `-` and then `+`.
    for (front::NodeIndex x = oracle.body_exprs().at(0); check::node_kind_at(c, x) == front::NodeKind::BINARY;
         x = check::node_b_at(c, x)) {
      spine.push_back(x);
    }
    // The test happens before the decrement, so the body sees size - 1 down to 0 and the unsigned
    // index is not used after it wraps. Going backwards gives the innermost operator first.
    for (size_t s = spine.size(); s-- > 0;) {
      front::NodeIndex x = spine[s];
      // The first level for which this returns true ends the walk, so the levels built on top of
      // it add no further messages. The fold format is f64 to match the declared type.
      if (consts::check_const_binary(c->st, c->module, check::node_tok(c, x),
                                     static_cast<uint8_t>(check::token_kind_at(c, check::node_tok(c, x))),
                                     check::node_b_at(c, x), check::node_c_at(c, x), consts::kFoldF64)) {
        break;
      }
    }
    std::vector<expr_check::Message> want = oracle.messages();
    std::vector<expr_check::Message> got = ours.messages();
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(got.size(), want.size()) << ours.messages_text() << "--\n" << oracle.messages_text();
    for (size_t m = 0; m < got.size(); m++) {
      EXPECT_EQ(got[m].text, want[m].text);
      // The same text can come from different operators of a chain, so the offset is what shows
      // that both sides blame the same one.
      EXPECT_EQ(got[m].offset, want[m].offset);
    }
    reports += static_cast<int>(got.size());
  }
  // Both outcomes occur among the chains.
  EXPECT_GT(reports, 5);
  // Together the bounds ask for 6 to 54 messages over the 60 chains; without them the comparison
  // could pass with nothing ever reported.
  EXPECT_LT(reports, 55);
}

}  // namespace
}  // namespace check_operators_test
