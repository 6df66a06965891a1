// The `match` statement: the dispatch IR and its constant table, the overlap
// check against a brute-force model, enum coverage for every subset of
// variants, the interval list and frame slot as stacks, and pattern keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check/match.h"
#include "check/outparams.h"
#include "checker.h"
#include "sema/diag.h"

namespace check_match_test {
namespace {

using check::IrOpcode;
using core_test::Checker;

// The ops from the first msubj to the first scope after it, written as
// "msubj", "meq c0", "mrng c1 c2", "jcc ne L2", "label L1", "jmp L0",
// "ud2", "scope 2"; any other op as its opcode number in brackets. Operand
// x of every meq and mrng must be the subject of the msubj.
std::vector<std::string> match_ops(Checker& k) {
  std::vector<std::string> out;
  check::IrFunc* ir = k.ir();
  uint32_t subject = 0;
  bool inside = false;
  for (uint32_t i = 1; i < ir->count; i++) {
    const check::IrOp* op = check::ir_op(ir, i);
    IrOpcode code = check::ir_opcode(ir, i);
    if (code == IrOpcode::Msubj && !inside) {
      inside = true;
      subject = op->x;
      out.push_back("msubj");
      continue;
    }
    if (!inside) continue;
    if (code == IrOpcode::Meq) {
      EXPECT_EQ(op->x, subject) << "op " << i;
      out.push_back("meq c" + std::to_string(op->imm));
    } else if (code == IrOpcode::Mrng) {
      EXPECT_EQ(op->x, subject) << "op " << i;
      out.push_back("mrng c" + std::to_string(op->imm) + " c" + std::to_string(op->aux));
    } else if (code == IrOpcode::Jcc) {
      const char* cond = op->flags == check::jcc_flags(check::Cond::Eq)    ? "eq"
                         : op->flags == check::jcc_flags(check::Cond::Ne)  ? "ne"
                         : op->flags == check::jcc_flags(check::Cond::Ule) ? "ule"
                         : op->flags == check::jcc_flags(check::Cond::Ugt) ? "ugt"
                                                                            : "?";
      out.push_back(std::string("jcc ") + cond + " L" + std::to_string(op->imm));
    } else if (code == IrOpcode::Label) {
      out.push_back("label L" + std::to_string(op->imm));
    } else if (code == IrOpcode::Jmp) {
      out.push_back("jmp L" + std::to_string(op->imm));
    } else if (code == IrOpcode::Ud2) {
      out.push_back("ud2");
    } else if (code == IrOpcode::Scope) {
      out.push_back("scope " + std::to_string(op->imm));
      return out;
    } else {
      out.push_back("[" + std::to_string(op->opcode) + "]");
    }
  }
  return out;
}

std::vector<uint64_t> constants(Checker& k) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < check::ir_const_count(k.ir()); i++) {
    out.push_back(check::ir_const_at(k.ir(), static_cast<uint32_t>(i)));
  }
  return out;
}

// The message texts without their positions.
std::vector<std::string> texts(Checker& k) {
  std::vector<std::string> out;
  for (const std::string& m : k.messages()) out.push_back(m.substr(m.find(": ") + 2));
  return out;
}

// `match x { 1 { A } 3..=5, 9 { B } else { C } }` on an i32: E = L0 is
// taken first, then B1 = L1, N1 = L2, B2 = L3, N2 = L4; constants 1, 3, the
// span 2, and 9; the subject's slot is given back by the final scope.
TEST(Match, WorkedExampleEmitsTheExactDispatch) {
  Checker k;
  ASSERT_TRUE(k.load("i32 main() {\n"
                     "  i32 x = 4;\n"
                     "  i32 r = 0;\n"
                     "  match x {\n"
                     "    1 { r = 10; }\n"
                     "    3..=5, 9 { r = 20; }\n"
                     "    else { r = 30; }\n"
                     "  }\n"
                     "  ret r;\n"
                     "}\n"));
  ASSERT_TRUE(k.check("main")) << ::testing::PrintToString(k.messages());
  // [1] const and [5] stv are the assignments of the three bodies.
  const std::vector<std::string> expected = {
      "msubj",     "meq c0",   "jcc ne L2", "label L1",  "[1]",       "[5]",      "jmp L0",
      "label L2",  "mrng c1 c2", "jcc ule L3", "meq c3", "jcc ne L4", "label L3", "[1]",
      "[5]",       "jmp L0",   "label L4",  "[1]",       "[5]",       "label L0", "scope 2",
  };
  EXPECT_EQ(match_ops(k), expected);
  EXPECT_EQ(constants(k), (std::vector<uint64_t>{1, 3, 2, 9}));
  EXPECT_EQ(k.ir()->labels, 5u);
  // x and r, plus the subject's slot while the match runs.
  EXPECT_EQ(k.ctx()->max_frame_slots, 3);
  EXPECT_EQ(k.ctx()->match_intervals.length, 0u);
}

// An enum match naming every variant traps where the else would be; arms
// that return take no jump to the end, so the function needs no final ret.
TEST(Match, EnumNamingEveryVariantEndsInATrapAndArmsThatReturnDoNotJump) {
  Checker k;
  ASSERT_TRUE(k.load("enum Color { red, green, blue }\n"
                     "i32 f(Color c) {\n"
                     "  match c {\n"
                     "    .blue { ret 3; }\n"
                     "    .red, .green { ret 1; }\n"
                     "  }\n"
                     "}\n"
                     "i32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("f")) << ::testing::PrintToString(k.messages());
  const std::vector<std::string> expected = {
      "msubj",    "meq c0",   "jcc ne L2", "label L1",  "[1]",      "[17]", "label L2", "meq c1", "jcc eq L3",
      "meq c2",   "jcc ne L4", "label L3", "[1]",       "[17]",     "label L4", "ud2",  "label L0", "scope 0",
  };
  EXPECT_EQ(match_ops(k), expected);
  EXPECT_EQ(constants(k), (std::vector<uint64_t>{2, 0, 1}));
  // The match is the body's last statement: nothing follows its scope.
  EXPECT_EQ(check::ir_opcode(k.ir(), static_cast<uint32_t>(k.ir()->count - 1)), IrOpcode::Scope);
}

// A tiny deterministic generator for the model tests.
struct Lcg {
  uint64_t s;
  uint32_t next(uint32_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((s >> 33) % n);
  }
};

struct ModelPattern {
  int64_t a;
  int64_t b;
  int kind;  // 0 value, 1 `..`, 2 `..=`
};

std::string pattern_text(const ModelPattern& p) {
  if (p.kind == 0) return std::to_string(p.a);
  return std::to_string(p.a) + (p.kind == 1 ? ".." : "..=") + std::to_string(p.b);
}

// Random patterns on u8 and i8 subjects, grouped into arms at random: the
// checker must refuse exactly the first pattern that is empty or shares a
// value with an earlier one, naming the smallest shared value, and
// otherwise emit one constant per value and two per range.
TEST(Match, OverlapAndEmptinessAgreeWithABruteForceModel) {
  Lcg rng{12345};
  for (int round = 0; round < 300; round++) {
    bool is_signed = (round % 2) == 1;
    int64_t base = is_signed ? -12 : 0;
    std::vector<ModelPattern> patterns;
    uint32_t count = 1 + rng.next(5);
    for (uint32_t i = 0; i < count; i++) {
      ModelPattern p{base + rng.next(24), 0, static_cast<int>(rng.next(3))};
      p.b = p.kind == 0 ? p.a : std::max(base, p.a - 2 + static_cast<int64_t>(rng.next(8)));
      patterns.push_back(p);
    }
    // Model: the expected message, or the constants.
    std::string expected_message;
    std::vector<uint64_t> expected_consts;
    std::vector<bool> taken(40, false);
    for (const ModelPattern& p : patterns) {
      int64_t lo = p.a;
      int64_t hi = p.kind == 1 ? p.b - 1 : p.b;
      if (p.kind != 0 && hi < lo) {
        expected_message = "the range " + pattern_text(p) + " is empty";
        break;
      }
      int64_t common = INT64_MAX;
      for (int64_t v = lo; v <= hi; v++) {
        if (taken[static_cast<size_t>(v - base)]) {
          common = v;
          break;
        }
      }
      if (common != INT64_MAX) {
        expected_message = p.kind == 0 ? "the value " + std::to_string(p.a) + " is already matched by an earlier pattern"
                                       : "the range " + pattern_text(p) + " overlaps an earlier pattern at " +
                                             std::to_string(common);
        break;
      }
      for (int64_t v = lo; v <= hi; v++) taken[static_cast<size_t>(v - base)] = true;
      expected_consts.push_back(static_cast<uint64_t>(lo));
      if (hi != lo) expected_consts.push_back(static_cast<uint64_t>(hi - lo));
    }
    std::string body;
    for (uint32_t i = 0; i < count; i++) {
      body += pattern_text(patterns[i]);
      body += (i + 1 == count || rng.next(2) == 0) ? " { }\n" : ", ";
    }
    std::string text = std::string("nul f(") + (is_signed ? "i8" : "u8") + " v) {\n  match v {\n" + body +
                       "  else { }\n  }\n}\ni32 main() { ret 0; }\n";
    Checker k;
    ASSERT_TRUE(k.load(text)) << text;
    bool ok = k.check("f");
    if (expected_message.empty()) {
      EXPECT_TRUE(ok) << text << ::testing::PrintToString(k.messages());
      EXPECT_EQ(constants(k), expected_consts) << text;
    } else {
      EXPECT_FALSE(ok) << text;
      EXPECT_EQ(texts(k), std::vector<std::string>{expected_message}) << text;
    }
  }
}

// Every subset of four variants as the arms of a match without else: the
// full set passes, every other names its missing variants in order.
TEST(Match, CoverageNamesTheMissingVariantsOfEverySubset) {
  const char* names[] = {"a", "b", "c", "d"};
  for (uint32_t mask = 0; mask < 16; mask++) {
    std::string arms;
    // Named from the last to the first, so the order of the intervals is
    // not the order of the arms.
    for (int v = 3; v >= 0; v--) {
      if (mask & (1u << v)) arms += std::string("    .") + names[v] + " { }\n";
    }
    std::vector<std::string> missing;
    for (int v = 0; v < 4; v++) {
      if (!(mask & (1u << v))) missing.push_back(std::string("`") + names[v] + "`");
    }
    std::string text = "enum E { a, b, c, d }\nnul f(E e) {\n  match e {\n" + arms + "  }\n}\ni32 main() { ret 0; }\n";
    Checker k;
    ASSERT_TRUE(k.load(text)) << text;
    bool ok = k.check("f");
    if (missing.empty()) {
      EXPECT_TRUE(ok) << text << ::testing::PrintToString(k.messages());
      continue;
    }
    std::string list;
    for (size_t i = 0; i < missing.size(); i++) list += (i ? ", " : "") + missing[i];
    bool one = missing.size() == 1;
    std::string message = std::string("3:3: this `match` does not cover the ") + (one ? "variant " : "variants ") + list +
                          " of `E`; name " + (one ? "it" : "them") + " or add an `else` arm";
    EXPECT_FALSE(ok) << text;
    EXPECT_EQ(k.messages(), std::vector<std::string>{message}) << text;
  }
}

// Pattern messages not covered by the command-line cases, with positions
// at the pattern's first token.
TEST(Match, PatternMessagesStandAtThePatternsFirstToken) {
  struct Row {
    const char* subject;
    const char* arms;
    const char* message;
  };
  const Row rows[] = {
      {"u8", "2 + 3 { } 5 { } else { }", "2:23: the value 5 is already matched by an earlier pattern"},
      {"i16", "-5..-7 { } else { }", "2:13: the range -5..-7 is empty"},
      {"u64", "0..18446744073709551615 { } 18446744073709551615 { } 0 { } else { }",
       "2:66: the value 0 is already matched by an earlier pattern"},
      {"i64", "-9223372036854775808..=-1 { } 0..=9223372036854775807 { } -9223372036854775808 { } else { }",
       "2:71: the value -9223372036854775808 is already matched by an earlier pattern"},
      {"u16", "U { } else { }", "2:13: expected `u16`, found `u8`"},
      {"u16", "1..=65536 { } else { }", "2:17: `65536` does not fit in `u16`"},
      {"E", ".y, .x, .y { }", "2:21: the variant `E.y` is already matched by an earlier pattern"},
      {"E", "F.z { } else { }", "2:13: expected `E`, found `F`"},
      {"E", "true { } else { }", "2:13: expected `E`, found `bool`"},
  };
  for (const Row& row : rows) {
    std::string text = std::string("nul f(") + row.subject + " v) { match v {\n            " + row.arms +
                       " } }\nenum E { x, y }\nenum F { z }\nU :: u8(1);\ni32 main() { ret 0; }\n";
    Checker k;
    ASSERT_TRUE(k.load(text)) << text;
    EXPECT_FALSE(k.check("f")) << text;
    EXPECT_EQ(k.messages(), std::vector<std::string>{row.message}) << text;
  }
}

// Nested matches use the interval list and the frame as stacks: the inner
// match's patterns do not collide with the outer's, the outer's later arms
// still see its own earlier patterns, and both are given back at the end.
TEST(Match, NestedMatchesStackTheirIntervalsAndSlots) {
  Checker k;
  ASSERT_TRUE(k.load("nul f(u8 a, u8 b) {\n"
                     "  match a {\n"
                     "    1..=3 { match b { 1..=3 { } 2 + 2 { } else { } } }\n"
                     "    4 { }\n"
                     "    else { }\n"
                     "  }\n"
                     "}\n"
                     "nul g(u8 a, u8 b) {\n"
                     "  match a {\n"
                     "    1..=3 { match b { 4 { } else { } } }\n"
                     "    2 { }\n"
                     "    else { }\n"
                     "  }\n"
                     "}\n"
                     "i32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("f")) << ::testing::PrintToString(k.messages());
  EXPECT_EQ(k.ctx()->match_intervals.length, 0u);
  EXPECT_EQ(k.ctx()->max_frame_slots, 2);
  EXPECT_EQ(k.ctx()->frame_slots, 0);
  EXPECT_FALSE(k.check("g"));
  EXPECT_EQ(k.messages(), std::vector<std::string>{"11:5: the value 2 is already matched by an earlier pattern"});
}

// With an `out` parameter tracked, a match gives back every entry it pushed
// on the state stack: after arms that reach their end (the accumulator)
// and after arms that all return (only the saved state).
TEST(Match, OutParameterStatesAreBalanced) {
  Checker k;
  ASSERT_TRUE(k.load("nul f(u8 a) {\n"
                     "  match a { 1 { } 2 { ret; } else { } }\n"
                     "  match a { 1 { ret; } else { ret; } }\n"
                     "}\n"
                     "i32 main() { ret 0; }\n"));
  check::FnCtx* c = k.ctx();
  ASSERT_TRUE(check::fn_ctx_reset(c, k.fn("f")));
  ASSERT_TRUE(check::declare_local(c, k.token("a"), sema::kTypeU8, check::ir_new_var(c->ir, sema::kTypeU8, 0, 16), 0,
                                   sema::kLocalParameter, 0, -1));
  c->out_count = 1;
  ASSERT_TRUE(check::out_bits_start(c));
  check::out_bit_set(c, 0);
  front::WordIndex stmts = check::node_c_at(c, check::node_x(c, c->decl_node, 4));
  EXPECT_EQ(check::check_match(c, check::list_at(c, stmts, 0)), check::kStmtReachable);
  EXPECT_EQ(c->out_top, 0u);
  EXPECT_TRUE(check::out_bit_test(c, 0));
  EXPECT_EQ(check::check_match(c, check::list_at(c, stmts, 1)), check::kStmtUnreachable);
  EXPECT_EQ(c->out_top, 0u);
  EXPECT_TRUE(check::out_bit_test(c, 0));
}

// Keys order signed values as numbers; a key prints as the value it stands
// for.
TEST(Match, PatternKeysKeepTheOrderOfValuesAndPrintAsThem) {
  const int64_t signed_values[] = {INT64_MIN, -129, -1, 0, 1, 127, INT64_MAX};
  for (size_t i = 1; i < std::size(signed_values); i++) {
    for (uint32_t kind = 0; kind < 5; kind++) {
      EXPECT_LT(check::pattern_key(kind, static_cast<uint64_t>(signed_values[i - 1])),
                check::pattern_key(kind, static_cast<uint64_t>(signed_values[i])))
          << signed_values[i];
    }
  }
  for (uint32_t kind = 5; kind < 10; kind++) EXPECT_EQ(check::pattern_key(kind, 0x8000000000000001ull), 0x8000000000000001ull);

  Checker k;
  ASSERT_TRUE(k.load("i32 main() { ret 0; }\n"));
  ASSERT_TRUE(k.check("main"));
  check::FnCtx* c = k.ctx();
  check::msg_begin(c);
  check::msg_pattern_key(c, true, check::pattern_key(0, static_cast<uint64_t>(INT64_MIN)));
  check::msg_text(c, mem::lit(" "));
  check::msg_pattern_key(c, true, check::pattern_key(2, static_cast<uint64_t>(-7)));
  check::msg_text(c, mem::lit(" "));
  check::msg_pattern_key(c, false, UINT64_MAX);
  check::msg_end(c, 0);
  EXPECT_EQ(texts(k), std::vector<std::string>{"-9223372036854775808 -7 18446744073709551615"});
}

TEST(Match, IntervalCoversIsInclusiveAndUnsigned) {
  const uint64_t words[] = {2, 4, 10, 10, 0xfffffffffffffff0ull, UINT64_MAX};
  struct Row {
    uint64_t v;
    bool covered;
  };
  const Row rows[] = {{1, false}, {2, true}, {4, true}, {5, false}, {10, true},
                      {11, false}, {0xffffffffffffffefull, false}, {UINT64_MAX, true}};
  for (const Row& row : rows) EXPECT_EQ(check::interval_covers(words, 6, row.v), row.covered) << row.v;
  EXPECT_FALSE(check::interval_covers(words, 0, 2));
}

}  // namespace
}  // namespace check_match_test
