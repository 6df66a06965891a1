// Expressions: names, constants, enum values, members of records, pointers,
// slices, arrays and modules, `nil`, `!`, dispatch of the kinds this stage
// does not lower, and nesting at the parser's cap.
#include <gtest/gtest.h>

#include "check/expr_harness.h"

namespace check_expr_test {
namespace {

using expr_check::Case;
using expr_check::expect_case;

// Each statement is checked as part of the harness program, whose names (`K`, `R`, `m`, `pr` and
// so on) the rows share. The second string is the token the message must point at and the third
// its text; two empty strings mean that the statement must be accepted.
TEST(Expr, NamesConstantsAndMembers) {
  // `K` is 300, so it is refused for `u8` and `i8` but taken for `u16` and `f16`; with `:=` there
  // is no target type and the constant has none of its own. Negation is folded before the range
  // test, hence `-m.BIG` is reported as -300.
  const Case cases[] = {
      {"u8 v = a;", "", ""},
      {"u8 v = xx;", "xx", "unknown name `xx`"},
      {"v := R;", "R", "`R` is a type, not a value"},
      {"u8 v = K;", "K", "constant `K` = 300 does not fit in `u8`"},
      {"i8 v = K;", "K", "constant `K` = 300 does not fit in `i8`"},
      {"u16 v = K;", "", ""},
      {"f16 v = K;", "", ""},
      {"v := K;", "K", "the type of this integer is not known here; convert it, as in `u32(1)`"},
      {"u8 v = KU;", "", ""},
      {"f32 v = KF;", "", ""},
      {"v := KF;", "KF", "the type of this float is not known here; convert it, as in `f32(1.5)`"},
      {"bool v = KB;", "", ""},
      {"f64 v = KMIN;", "KMIN", "this constant is too large to convert to `f64`"},
      {"f64 v = KBIG;", "KBIG", "this constant is too large to convert to `f64`"},
      {"u8 v = m.KM;", "", ""},
      {"u8 v = m.BIG;", ".", "constant `m.BIG` = 300 does not fit in `u8`"},
      {"i8 v = -m.BIG;", "-", "constant `m.BIG` = -300 does not fit in `i8`"},
      {"u8 v = m.HIDDEN;", ".", "`m.HIDDEN` is not `pub`"},
      {"v := m.T;", ".", "`m.T` is a type, not a value"},
      {"v := m.zz;", ".", "module `m` has no `zz`"},
      {"v := m.private_fn;", ".", "`m.private_fn` is not `pub`"},
      {"Color v = .green;", "", ""},
      {"Color v = Color.blue;", "", ""},
      {"v := .green;", ".", "the type of this enum value is not known here; name the enum, as in `Color.red`"},
      {"u8 v = .green;", ".", "expected `u8`, found an enum value"},
      {"Color v = .pink;", ".", "`Color` has no variant `pink`"},
      {"u32 v = r.n;", "", ""},
      {"u32 v = pr.n;", "", ""},
      {"u8 v = sv.inner.tag;", "", ""},
      {"u8 v = r.zz;", ".", "`R` has no field `zz`"},
      {"u8 v = pr.zz;", ".", "`R` has no field `zz`"},
      {"u8 v = a.zz;", ".", "`u8` has no field `zz`"},
      {"usz v = s.len;", "", ""},
      {"*u8 v = s.ptr;", "", ""},
      {"usz v = arr.len;", "", ""},
      {"v := arr.ptr;", ".", "`[8]u8` has no field `ptr`"},
      {"v := s.cap;", ".", "`[]u8` has no field `cap`"},
      {"*u8 v = nil;", "", ""},
      {"v := nil;", "nil", "`nil` needs a pointer type here"},
      {"u8 v = nil;", "nil", "`nil` needs a pointer type here"},
      {"bool v = !t;", "", ""},
      {"bool v = !a;", "a", "expected `bool`, found `u8`"},
      {"u8 v = *p;", "", ""},
      {"v := *a;", "*", "`u8` is not a pointer, so it cannot be dereferenced"},
      {"v := *vp;", "*", "a `*nul` cannot be dereferenced; `cast` it to a typed pointer first"},
      {"v := g(c);", "", ""},
      {"v := g(c, c);", "(", "`g` takes 1 argument, found 2"},
      {"v := &a;", "a", "parameter `a` is read-only; its address cannot be taken"},
      {"u8 v = s[0];", "", ""},
      {"u8 v = arr[z];", "", ""},
      {"v := g;", "", ""},
      {"v := m.private_fn;", ".", "`m.private_fn` is not `pub`"},
  };
  for (const Case& k : cases) expect_case(k);
}

// Each member read is compared with the exact IR entries it appends, so an extra or missing load
// shows even when the type is right. `from` marks the entry count before a check and `ops(from)`
// gives what came after it.
TEST(Expr, LocalReadsAndMemberAddresses) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", expr_check::program_with_body("u32 v = pr.n; usz k = s.len; *u8 e = s.ptr;")},
                       {"m.zr", expr_check::kModule}}));
  ch.begin_function("f");
  std::vector<front::NodeIndex> es = ch.body_exprs();
  ASSERT_EQ(es.size(), 3u);
  // pr.n: the pointer is read, the field offset added, the u32 loaded.
  uint32_t from = static_cast<uint32_t>(ch.ir()->count);
  // `kNoValue` passes no expected type, so `u32` has to come from the field itself and not from
  // the declared type of `v`.
  EXPECT_EQ(check::check_expr(ch.ctx(), es[0], check::kNoValue), sema::kTypeU32);
  std::vector<check::IrOp> ops = ch.ops(from);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(expr_check::opcode_of(ops[0]), check::IrOpcode::Addrv);
  EXPECT_EQ(expr_check::opcode_of(ops[1]), check::IrOpcode::Load);
  EXPECT_EQ(expr_check::opcode_of(ops[2]), check::IrOpcode::Addi);
  EXPECT_EQ(ops[2].imm, 4u);
  EXPECT_EQ(expr_check::opcode_of(ops[3]), check::IrOpcode::Load);
  // The value class sits in the upper four bits of `flags`; the shift drops the low flag bits
  // before comparing.
  EXPECT_EQ(ops[3].flags >> 4, check::kClassU32);
  // s.len: the slice's two words, then len2 of the second.
  from = static_cast<uint32_t>(ch.ir()->count);
  EXPECT_EQ(check::check_expr(ch.ctx(), es[1], check::kNoValue), sema::kTypeUsz);
  ops = ch.ops(from);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(expr_check::opcode_of(ops[0]), check::IrOpcode::Ldv);
  EXPECT_EQ(expr_check::opcode_of(ops[1]), check::IrOpcode::Hi);
  EXPECT_EQ(expr_check::opcode_of(ops[2]), check::IrOpcode::Len2);
  // Operands are entry indexes: `from` is the `Ldv` and `from + 1` the `Hi` holding the slice's
  // second word, from which the length is taken.
  EXPECT_EQ(ops[2].x, from + 1);
  // s.ptr adds nothing to the read of s.
  from = static_cast<uint32_t>(ch.ir()->count);
  uint32_t t = check::check_expr(ch.ctx(), es[2], check::kNoValue);
  EXPECT_EQ(ch.type_text(t), "*u8");
  EXPECT_EQ(ch.ops(from).size(), 2u);
  // `s.ptr` is a single word. A high half left over from reading the slice would make the pointer
  // look like a pair to whatever uses the current value next.
  EXPECT_EQ(ch.ctx()->cur_hi, 0u);
  EXPECT_TRUE(ch.messages().empty()) << ch.messages_text();
}

// A local named like a module alias hides the alias.
TEST(Expr, LocalHidesModuleAlias) {
  expr_check::Checker ch;
  ASSERT_TRUE(ch.load({{"main.zr", "use m;\nrec Q { u8 KM; }\nnul f(Q m) { u8 v = m.KM; }\n"},
                       {"m.zr", expr_check::kModule}}));
  EXPECT_TRUE(ch.check_fn("f")) << ch.messages_text();
}

// The deepest nesting the parser accepts, checked whole and inferred: a
// left-deep chain, nested parentheses on the right, and a run of unary
// operators. Deeper by one fails to parse.
std::string nested(const std::string& kind, int n) {
  // For n = 2 the kinds give `c + c + c`, `(c + (c + c))` and `--i`; a name other than the first
  // two takes the unary branch.
  std::string e;
  if (kind == "chain") {
    e = "c";
    for (int k = 0; k < n; k++) e += " + c";
  } else if (kind == "parens") {
    for (int k = 0; k < n; k++) e += "(c + ";
    e += "c";
    for (int k = 0; k < n; k++) e += ")";
  } else {
    for (int k = 0; k < n; k++) e += "-";
    e += "i";
  }
  return e;
}

// The largest n that parses (binary search: n = 1 parses, 300 does not).
int deepest(const std::string& kind) {
  std::string type = kind == "unary" ? "i32" : "u32";
  // `lo` is kept as a count that parses and `hi` as one that does not. The first probe is (1 +
  // 300) / 2 = 150; if it loads, the next is 225. Neither bound is itself tried, so the cap must
  // lie between them.
  int lo = 1, hi = 300;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    expr_check::Checker ch;
    bool parse_failed = false;
    bool loaded = ch.load("nul f(u32 c, i32 i) { " + type + " v = " + nested(kind, mid) + "; }\n", &parse_failed);
    // A load that fails for a reason other than parsing says nothing about the cap and would steer
    // the search wrong. The -1 makes the caller's `ASSERT_GT` fail instead.
    if (!loaded && !parse_failed) return -1;
    (loaded ? lo : hi) = mid;
  }
  return lo;
}

TEST(Expr, NestingAtTheParserCap) {
  for (const char* kind : {"chain", "parens", "unary"}) {
    SCOPED_TRACE(kind);
    int n = deepest(kind);
    // Each parenthesised level takes two (the group and the operator).
    ASSERT_GT(n, std::string(kind) == "parens" ? 120 : 240) << "the parser's cap is lower than expected";
    expr_check::Checker ch;
    std::string type = std::string(kind) == "unary" ? "i32" : "u32";
    ASSERT_TRUE(ch.load("nul f(u32 c, i32 i) { " + type + " v = " + nested(kind, n) + "; }\n"));
    ch.begin_function("f");
    front::NodeIndex e = ch.body_exprs().at(0);
    // Inference goes first, before this context has checked the expression, and must leave the
    // entry count as it was; the IR may only come from `check_expr` afterwards.
    uint64_t ops_before = ch.ir()->count;
    EXPECT_EQ(ch.type_text(check::expr_type(ch.ctx(), e)), type);
    EXPECT_EQ(ch.ir()->count, ops_before);
    EXPECT_EQ(ch.type_text(check::check_expr(ch.ctx(), e, check::kNoValue)), type);
    EXPECT_TRUE(ch.messages().empty()) << ch.messages_text();
    // Checks the whole function as well, so the depth is also carried through the statement around
    // the expression.
    EXPECT_TRUE(ch.check_fn("f")) << ch.messages_text();
  }
}

}  // namespace
}  // namespace check_expr_test
