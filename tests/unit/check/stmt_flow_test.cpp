// Control flow of the statement checker: the IR of every `for` form with
// and without `@max`, brk/nxt, reachability after loops, loop scopes, the
// `defer` shape rule, and the definite assignment of `out` parameters
// through if/else joins, loops, reads and exits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/outparams.h"
#include "front/diagnostics.h"
#include "checker.h"

namespace check_stmt_flow_test {
namespace {

using check::IrOpcode;
using core_test::Checker;

// One op as the tests compare it: the opcode and, where it matters, the
// flags (jcc conditions, ud2 kinds) and imm (labels, variables).
struct Op {
  IrOpcode op;
  uint32_t flags;
  uint32_t imm;
  bool operator==(const Op& o) const { return op == o.op && flags == o.flags && imm == o.imm; }
};

std::ostream& operator<<(std::ostream& out, const Op& o) {
  return out << "{" << static_cast<int>(o.op) << "," << o.flags << "," << o.imm << "}";
}

// Ops 1.. with flags and imm kept only for the opcodes whose fields say
// where control goes (label, jmp, brf, jcc, ud2, rinc, rcmp); 0 otherwise.
std::vector<Op> flow(Checker& k) {
  std::vector<Op> out;
  for (uint64_t i = 1; i < k.ir()->count; i++) {
    const check::IrOp* op = check::ir_op(k.ir(), static_cast<uint32_t>(i));
    auto code = static_cast<IrOpcode>(op->opcode);
    bool keep = code == IrOpcode::Label || code == IrOpcode::Jmp || code == IrOpcode::Brf ||
                code == IrOpcode::Jcc || code == IrOpcode::Ud2 || code == IrOpcode::Rinc ||
                code == IrOpcode::Rcmp;
    out.push_back({code, keep ? op->flags : 0u, keep ? op->imm : 0u});
  }
  return out;
}

constexpr uint32_t jcc(check::Cond c) { return check::jcc_flags(c); }

const std::string kTail = "\ni32 main() { ret 0; }\n";

// Checks function `fn` of the source: it passes when `message` is empty,
// else it fails with exactly that one message.
void expect_one_message(const char* source, const char* fn, const char* message) {
  SCOPED_TRACE(source);
  Checker k;
  ASSERT_TRUE(k.load(source + kTail));
  bool ok = k.check(fn);
  if (message[0] == 0) {
    EXPECT_TRUE(ok) << ::testing::PrintToString(k.messages());
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(k.messages(), std::vector<std::string>{message});
  }
}

// Labels are H 0, X 1, B 2, N 3, T 4 in every loop below (the first loop of
// its function). Range counters are the variable after the parameters.
TEST(CheckFor, EveryFormLowersToItsExactSequence) {
  using enum IrOpcode;
  using check::Cond;
  struct Row {
    const char* name;
    const char* source;
    std::vector<Op> want;
  };
  // Range heads: the two bounds (params), rinit, then the loop.
  auto range = [](uint32_t counter, uint32_t cond, bool inclusive, std::vector<Op> bounds) {
    std::vector<Op> ops = bounds;
    ops.insert(ops.end(), {{Rinit, 0, 0}, {Label, 0, 0}, {Rcmp, 0, counter}, {Jcc, cond, 1}, {Label, 0, 3}});
    // The equality test comes before the increment, so the counter never
    // steps past the last value (u8 0..=255 would wrap to 0 and run on).
    if (inclusive) ops.insert(ops.end(), {{Rcmp, 0, counter}, {Jcc, jcc(Cond::Eq), 2}});
    ops.insert(ops.end(), {{Rinc, 0, counter}, {Jmp, 0, 0}, {Label, 0, 2}, {Label, 0, 1}, {Scope, 0, 0}, {Ret, 0, 0}});
    return ops;
  };
  const std::vector<Op> two_params = {{Param, 0, 0}, {Param, 0, 0}, {Ldv, 0, 0}, {Ldv, 0, 0}};
  const std::vector<Op> u8_param = {{Param, 0, 0}, {Ldv, 0, 0}, {Const, 0, 0}};
  const Row rows[] = {
      {"f", "nul f(i32 a, i32 n) { for i in a..n { } }", range(2, jcc(Cond::Ge), false, two_params)},
      {"f", "nul f(u32 a, u32 n) { for i in a..n { } }", range(2, jcc(Cond::Uge), false, two_params)},
      {"f", "nul f(i64 a, i64 n) { for i in a..=n { } }", range(2, jcc(Cond::Gt), true, two_params)},
      {"f", "nul f(u8 a) { for i in a..=255 { } }", range(1, jcc(Cond::Ugt), true, u8_param)},
      {"f", "nul f(bool c) { for c { } }",
       {{Param, 0, 0}, {Label, 0, 0}, {Ldv, 0, 0}, {Brf, 0, 1}, {Label, 0, 3}, {Jmp, 0, 0}, {Label, 0, 2},
        {Label, 0, 1}, {Ret, 0, 0}}},
      // The endless form needs no exit label; without brk nothing follows
      // the loop, not even the function's ret.
      {"f", "nul f() { for { } }", {{Label, 0, 0}, {Label, 0, 3}, {Jmp, 0, 0}, {Label, 0, 2}}},
      // @max: const 0 and the limit set up the pass counter (var 2) before
      // the head; every pass counts, the one after the limit traps.
      {"f", "nul f(u64 k) { for @max(k) { brk; } }",
       {{Param, 0, 0}, {Const, 0, 0}, {Ldv, 0, 0}, {Rinit, 0, 0}, {Label, 0, 0}, {Rcmp, 0, 2},
        {Jcc, jcc(Cond::Uge), 4}, {Rinc, 0, 2}, {Jmp, 0, 2}, {Label, 0, 3}, {Jmp, 0, 0}, {Label, 0, 4},
        {Ud2, check::kUd2Bound, 0}, {Label, 0, 2}, {Scope, 0, 0}, {Ret, 0, 0}}},
      {"f", "nul f(bool c) { for c @max(9) { nxt; } }",
       {{Param, 0, 0}, {Const, 0, 0}, {Const, 0, 0}, {Rinit, 0, 0}, {Label, 0, 0}, {Ldv, 0, 0}, {Brf, 0, 1},
        {Rcmp, 0, 2}, {Jcc, jcc(Cond::Uge), 4}, {Rinc, 0, 2}, {Jmp, 0, 3}, {Label, 0, 3}, {Jmp, 0, 0},
        {Label, 0, 4}, {Ud2, check::kUd2Bound, 0}, {Label, 0, 2}, {Label, 0, 1}, {Scope, 0, 0}, {Ret, 0, 0}}},
  };
  for (const Row& row : rows) {
    Checker k;
    ASSERT_TRUE(k.load(row.source + kTail)) << row.source;
    ASSERT_TRUE(k.check(row.name)) << row.source << ::testing::PrintToString(k.messages());
    EXPECT_EQ(flow(k), row.want) << row.source;
    EXPECT_EQ(k.ctx()->loop_cond_depth, 0u) << row.source;
  }
}

// rinit of a range takes the start and end values and names counter (imm)
// then limit (aux); the @max counter's limit is a u64 made before it.
TEST(CheckFor, RinitOperands) {
  Checker k;
  ASSERT_TRUE(k.load("nul f(u16 a, u16 n) { for i in a..n { } }\nnul g(u32 k) { for @max(k) { brk; } }" + kTail));
  ASSERT_TRUE(k.check("f"));
  const check::IrOp* r = check::ir_op(k.ir(), 5);
  ASSERT_EQ(r->opcode, static_cast<uint8_t>(IrOpcode::Rinit));
  EXPECT_EQ(r->x, 3u);
  EXPECT_EQ(r->y, 4u);
  EXPECT_EQ(r->imm, 2u);
  EXPECT_EQ(r->aux, 3u);
  EXPECT_EQ(check::ir_var(k.ir(), 2)->type, sema::kTypeU16);
  EXPECT_EQ(check::ir_var(k.ir(), 3)->type, sema::kTypeU16);
  ASSERT_TRUE(k.check("g"));
  r = check::ir_op(k.ir(), 4);
  ASSERT_EQ(r->opcode, static_cast<uint8_t>(IrOpcode::Rinit));
  EXPECT_EQ(check::ir_opcode(k.ir(), r->x), IrOpcode::Const);
  EXPECT_EQ(r->aux, 1u);
  EXPECT_EQ(r->imm, 2u);
  EXPECT_EQ(check::ir_var(k.ir(), 1)->type, sema::kTypeU64);
  EXPECT_EQ(check::ir_var(k.ir(), 2)->type, sema::kTypeU64);
  // Two frame slots for the pair, given back after the loop.
  EXPECT_EQ(k.ctx()->max_frame_slots, 2);
  EXPECT_EQ(k.ctx()->frame_slots, 0);
}

// brk and nxt jump to the innermost loop's break and next labels.
TEST(CheckFor, BrkAndNxtLeaveTheInnermostLoop) {
  Checker k;
  ASSERT_TRUE(k.load("nul f(bool c) { for { for { if c { nxt; } brk; } brk; } }" + kTail));
  ASSERT_TRUE(k.check("f")) << ::testing::PrintToString(k.messages());
  std::vector<uint32_t> jumps;
  for (const Op& op : flow(k)) {
    if (op.op == IrOpcode::Jmp) jumps.push_back(op.imm);
  }
  // Outer loop labels 0..4, inner 5..9 (H 5, B 7, N 8); the if's skip 10.
  EXPECT_EQ(jumps, (std::vector<uint32_t>{8, 7, 5, 2, 0}));
}

// Reachability after a loop, and the names of a loop's header and body.
TEST(CheckFor, ReachabilityScopesAndMessages) {
  struct Row {
    const char* source;
    const char* message;  // empty: checks cleanly
  };
  const Row rows[] = {
      // An endless loop without brk ends nothing after it.
      {"i32 f() { for { } }", ""},
      {"i32 f() { for { } ret 1; }", ""},
      {"i32 f(bool c) { for { if c { brk; } } }", "1:5: `f` returns `i32`, but not every path ends with `ret`"},
      // A brk of a nested loop does not leave the outer one.
      {"i32 f() { for { for { brk; } } }", ""},
      {"i32 f(bool c) { for c { } }", "1:5: `f` returns `i32`, but not every path ends with `ret`"},
      {"i32 f(i32 a) { for i in a..a { ret i; } ret 0; }", ""},
      {"nul f(i32 a) { for i in a..a { i = 1; } }", "1:32: loop variable `i` is read-only"},
      {"nul f(i32 a) { for i in a..a { } i32 x = i; }", "1:42: unknown name `i`"},
      {"nul f() { for { i32 x = 1; brk; } x = 2; }", "1:35: unknown name `x`"},
      {"nul f(i32 a) { i32 i = 0; for i in a..a { } }", "1:31: `i` is already declared"},
      {"nul f(i32 a) { for i32 in a..a { } }", "1:20: `i32` is a predeclared type and cannot be declared"},
      {"nul f() { for { brk; } brk; }", "1:24: `brk` outside a loop"},
      {"nul f() { for { } nxt; }", "1:19: `nxt` outside a loop"},
      {"nul f() { for i in 0..10 { } }", "1:20: the type of this integer is not known here; convert it, as in `u32(1)`"},
      {"nul f(f32 a) { for i in a..a { } }", "1:26: `..` cannot be applied to `f32`"},
      {"nul f(i32 a, u64 b) { for i in a..b { } }", "1:33: `..` needs operands of the same type, found `i32` and `u64`; write `i32(x)` or `u64(x)`"},
      {"nul f(i32 a) { for a { } }", "1:20: expected `bool`, found `i32`"},
      {"nul f(i32 a) { for @max(a) { brk; } }",
       "1:20: `@max` takes an unsigned integer; convert a signed limit with `u64(...)` once it cannot be negative"},
      {"nul f(bool a) { for @max(a) { brk; } }", "1:21: `@max` takes one integer, the most times the body may run"},
      {"nul f(i32 a) { for i in a..a @max(3) { } }", "1:30: a range loop always ends; remove `@max`"},
      {"nul f() { for @max(3) @max(4) { brk; } }", "1:23: a loop takes only `@max(limit)`"},
  };
  for (const Row& row : rows) expect_one_message(row.source, "f", row.message);
}

// With termination reports asked for, every loop without attributes is
// analysed when the checker reaches it (its counter is then a visible
// local); a finding is a would-be error that fails nothing, one per
// function. Without the request, and for loops with @max, nothing is said.
TEST(CheckFor, TerminationReportsRunOnLoopsWithoutAttributes) {
  struct Row {
    const char* source;
    bool report_ends;
    size_t findings;
  };
  const Row rows[] = {
      {"nul f() { for { } }", true, 1},
      {"nul f() { for { } }", false, 0},
      {"nul f(u64 k) { for @max(k) { } }", true, 0},
      {"nul f(u32 n) { u32 i = 0; for i < n { i += 1; } }", true, 0},
      {"nul f(u32 n) { u32 i = 0; for i < n { } }", true, 1},
      {"nul f(u32 n) { for i in 0..n { } }", true, 0},
      {"nul f(bool c) { if c { for { } } for { } }", true, 1},
  };
  for (const Row& row : rows) {
    Checker k;
    ASSERT_TRUE(k.load(row.source + kTail)) << row.source;
    k.copy()->options.report_ends = row.report_ends ? 1 : 0;
    bool ok = k.check("f");
    std::vector<std::string> m = k.messages();
    EXPECT_TRUE(ok) << row.source << ::testing::PrintToString(m);
    ASSERT_EQ(m.size(), row.findings) << row.source << ::testing::PrintToString(m);
    for (const std::string& text : m) {
      EXPECT_TRUE(front::is_would_be_error(test_support::bytes(text.substr(text.find(": ") + 2)))) << text;
    }
  }
}

// A deferred statement must be a call; the rule holds wherever the defer
// stands, and an exit through brk or ret with no deferred call pending
// emits nothing extra.
TEST(CheckDefer, OnlyCallsAreDeferred) {
  const char* bodies[] = {"defer p = 1;", "for { defer { } brk; }", "if true { defer brk; }"};
  for (const char* body : bodies) {
    Checker k;
    ASSERT_TRUE(k.load(std::string("nul f(i32 p) { ") + body + " }" + kTail)) << body;
    EXPECT_FALSE(k.check("f")) << body;
    std::vector<std::string> m = k.messages();
    ASSERT_EQ(m.size(), 1u) << body;
    EXPECT_NE(m[0].find("`defer` takes a call, as in `defer close(wr f);`"), std::string::npos) << m[0];
    EXPECT_EQ(k.ctx()->defers.length, 0u) << body;
  }
}

// The calls and exits of a function in order: "f", "g" for calls of those
// functions, "ret", "jmp" (other ops left out).
std::vector<std::string> exits_and_calls(Checker& k) {
  std::vector<std::string> out;
  for (uint64_t i = 1; i < k.ir()->count; i++) {
    const check::IrOp* op = check::ir_op(k.ir(), static_cast<uint32_t>(i));
    auto code = static_cast<IrOpcode>(op->opcode);
    if (code == IrOpcode::Call) {
      for (const char* name : {"f", "g", "h"}) {
        if (op->imm == k.fn(name)) out.push_back(name);
      }
    }
    if (code == IrOpcode::Ret) out.push_back("ret");
    if (code == IrOpcode::Jmp) out.push_back("jmp");
  }
  return out;
}

// Every exit runs the deferred calls of the blocks it leaves, newest first;
// a block end that is reached runs its own again; an unreachable end
// emits only those no exit emitted.
TEST(CheckDefer, ExitsEmitTheDeferredCallsNewestFirst) {
  struct Row {
    const char* body;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"defer f(); defer g(); if c { ret; }", {"g", "f", "ret", "g", "f", "ret"}},
      {"defer f(); defer g(); ret;", {"g", "f", "ret"}},
      {"defer f(); ret; defer g();", {"f", "ret", "g"}},
      {"defer f(); { defer g(); } h(1);", {"g", "h", "f", "ret"}},
      // brk and nxt run only the loop body's deferred calls.
      {"defer f(); for { defer g(); if c { brk; } nxt; }", {"g", "jmp", "g", "jmp", "jmp", "f", "ret"}},
      // No brk: the function's end is not reached, and f was emitted by
      // the ret already.
      {"defer f(); for { defer g(); if c { ret; } h(2); }", {"g", "f", "ret", "h", "g", "jmp"}},
  };
  for (const Row& row : rows) {
    Checker k;
    ASSERT_TRUE(k.load(std::string("nul f() { }\nnul g() { }\nnul h(i32 x) { }\nnul t(bool c) { ") + row.body +
                       " }" + kTail))
        << row.body;
    ASSERT_TRUE(k.check("t")) << row.body << ::testing::PrintToString(k.messages());
    EXPECT_EQ(exits_and_calls(k), row.want) << row.body;
    EXPECT_EQ(k.ctx()->defers.length, 0u) << row.body;
  }
}

// A ret value waits in a variable of its own across the deferred calls;
// without deferred calls it goes straight to the ret.
TEST(CheckDefer, RetKeepsItsValueAcrossDeferredCalls) {
  using enum IrOpcode;
  Checker k;
  ASSERT_TRUE(k.load("nul f() { }\ni32 t(i32 v) { defer f(); ret v + 1; }\ni32 u(i32 v) { ret v + 1; }" + kTail));
  ASSERT_TRUE(k.check("t")) << ::testing::PrintToString(k.messages());
  EXPECT_EQ(k.opcodes(), (std::vector<IrOpcode>{Param, Ldv, Const, Bin, Var, Stv, Call, Ldv, Ret, Scope}));
  const check::IrOp* store = check::ir_op(k.ir(), 6);
  const check::IrOp* reload = check::ir_op(k.ir(), 8);
  EXPECT_EQ(store->x, 4u);  // the bin
  EXPECT_EQ(store->imm, reload->imm);
  EXPECT_EQ(check::ir_op(k.ir(), 9)->x, 8u);
  ASSERT_TRUE(k.check("u"));
  EXPECT_EQ(k.opcodes(), (std::vector<IrOpcode>{Param, Ldv, Const, Bin, Ret}));
}

// A deferred call is checked where it is emitted, with the names visible
// at its defer; an out argument there assigns on that path.
TEST(CheckDefer, DeferredCallsSeeTheNamesOfTheirDefer) {
  struct Row {
    const char* source;
    const char* message;
  };
  const Row rows[] = {
      {"nul h(i32 x) { }\nnul t() { defer h(b); i32 b = 1; }", "2:19: unknown name `b`"},
      {"nul h(i32 x) { }\nnul t() { i32 b = 1; defer h(b); }", ""},
      {"nul s(out i32 p) { p = 1; }\nnul t(out i32 p) { defer s(out p); }", ""},
      {"nul s(out i32 p) { p = 1; }\nnul t(out i32 p) { defer s(out p); ret; }", ""},
  };
  for (const Row& row : rows) expect_one_message(row.source, "t", row.message);
}

// ---------------------------------------------------------------------------
// out parameters.

// Each row: a function f and the one message it gives, or none.
TEST(OutParams, AssignedOnEveryPath) {
  struct Row {
    const char* source;
    const char* message;
  };
  const Row rows[] = {
      {"nul f(out i32 p) { p = 1; }", ""},
      {"nul f(out i32 p) { }", "1:5: `out` parameter `p` is not assigned on every path to the end of `f`"},
      {"nul f(out i32 p) { i32 x = p; }", "1:28: `out` parameter `p` is read before it is assigned"},
      {"nul f(out i32 p) { p += 1; }", "1:20: `out` parameter `p` is read before it is assigned"},
      {"nul f(out i32 p) { p = 1; p += 1; i32 x = p; }", ""},
      {"nul f(out u64 p, bool c) { if c { ret; } p = 1; }",
       "1:35: `out` parameter `p` is not assigned on every path to this `ret`"},
      {"i32 f(out u64 p) { p = 2; ret 1; }", ""},
      // if/else: both branches count, one alone does not.
      {"nul f(out i32 p, bool c) { if c { p = 1; } else { p = 2; } }", ""},
      {"nul f(out i32 p, bool c) { if c { p = 1; } }",
       "1:5: `out` parameter `p` is not assigned on every path to the end of `f`"},
      {"nul f(out i32 p, bool c) { if c { p = 1; } else { } }",
       "1:5: `out` parameter `p` is not assigned on every path to the end of `f`"},
      {"nul f(out i32 p, bool c) { if c { } else { p = 1; } }",
       "1:5: `out` parameter `p` is not assigned on every path to the end of `f`"},
      {"nul f(out i32 p, bool c, bool d) { if c { p = 1; } elif d { p = 2; } else { p = 3; } }", ""},
      {"nul f(out i32 p, bool c, bool d) { if c { p = 1; } elif d { p = 2; } }",
       "1:5: `out` parameter `p` is not assigned on every path to the end of `f`"},
      // Only reachable ends join: an else (or then) that leaves the loop
      // does not weaken the other branch.
      {"nul f(out i32 p, bool c) { for { if c { p = 1; } else { nxt; } i32 x = p; brk; } p = 0; }", ""},
      {"nul f(out i32 p, bool c) { for { if c { brk; } else { p = 1; } i32 x = p; brk; } p = 0; }", ""},
      {"nul f(out i32 p, bool c) { for { if c { p = 1; } else { } i32 x = p; brk; } p = 0; }",
       "1:67: `out` parameter `p` is read before it is assigned"},
      // Neither end reachable: nothing after the if is reached.
      {"i32 f(out i32 p, bool c) { if c { p = 1; ret 1; } else { p = 2; ret 2; } }", ""},
      // Loops never count after them, even a body that always runs once.
      {"nul f(out i32 p) { for { p = 1; brk; } }",
       "1:5: `out` parameter `p` is not assigned on every path to the end of `f`"},
      {"nul f(out i32 p, i32 a) { for i in a..a { p = 1; } }",
       "1:5: `out` parameter `p` is not assigned on every path to the end of `f`"},
      {"nul f(out i32 p, bool c) { for c { p = 1; } }",
       "1:5: `out` parameter `p` is not assigned on every path to the end of `f`"},
      // Inside the body the assignment counts until the body's end.
      {"nul f(out i32 p) { for { p = 1; i32 x = p; brk; } p = 2; }", ""},
      {"nul f(out i32 p) { for { p = 1; ret; } }", ""},
      {"nul f(out i32 p) { for { brk; p = 1; } }",
       "1:5: `out` parameter `p` is not assigned on every path to the end of `f`"},
      // && and ||: the right operand reads like any other place.
      {"nul f(out i32 p, bool c) { p = 1; bool b = c && p == 1; }", ""},
      {"nul f(out i32 p, bool c) { bool b = c || p == 1; p = 1; }",
       "1:42: `out` parameter `p` is read before it is assigned"},
      {"bool s(out i32 p) { p = 1; ret true; }\nnul f(out i32 p, bool c) { bool b = c && s(out p); i32 x = p; }",
       "2:60: `out` parameter `p` is read before it is assigned"},
      {"bool s(out i32 p) { p = 1; ret true; }\nnul f(out i32 p, bool c) { bool b = s(out p) || c; i32 x = p; }", ""},
      // Only the first unassigned parameter (in parameter order) is named.
      {"nul f(out i32 a, out i32 b, out i32 c) { b = 1; }",
       "1:5: `out` parameter `a` is not assigned on every path to the end of `f`"},
      {"nul f(out i32 a, out i32 b, out i32 c) { a = 1; }",
       "1:5: `out` parameter `b` is not assigned on every path to the end of `f`"},
      // Memory aggregates are written in parts and never tracked.
      {"rec R { i64 a; }\nnul f(out R r) { R q = r; }", ""},
      {"nul f(out [4]u8 a) { }", ""},
      // wr parameters are not tracked either.
      {"nul f(wr i32 p) { i32 x = p; }", ""},
  };
  for (const Row& row : rows) {
    Checker k;
    ASSERT_TRUE(k.load(row.source + kTail)) << row.source;
    bool ok = k.check("f");
    if (row.message[0] == 0) {
      EXPECT_TRUE(ok) << row.source << ::testing::PrintToString(k.messages());
    } else {
      EXPECT_FALSE(ok) << row.source;
      std::string want = row.message;
      // Rows with a declaration before f put it on line 2.
      if (std::string(row.source).find('\n') != std::string::npos && want[0] == '1') want = "2" + want.substr(1);
      EXPECT_EQ(k.messages(), std::vector<std::string>{want}) << row.source;
    }
  }
}

// The out-parameter state at the points the tests can see: the tracked
// list holds the LocalSym index of each tracked parameter in order, and
// a failed function leaves no saved sets behind the joins it finished.
TEST(OutParams, TrackedParametersGetSlotsInOrder) {
  Checker k;
  ASSERT_TRUE(k.load("rec R { i64 a; }\nnul f(i32 a, out i32 p, out R r, out []u8 s, wr i32 w, out u8 q) { p = 1; s = s; q = 2; }" + kTail));
  // s = s reads s before it is assigned.
  EXPECT_FALSE(k.check("f"));
  EXPECT_EQ(k.messages(), std::vector<std::string>{"2:79: `out` parameter `s` is read before it is assigned"});
  check::FnCtx* c = k.ctx();
  ASSERT_EQ(c->out_count, 3u);
  EXPECT_EQ(c->out_words, 1u);
  std::vector<uint32_t> locals(mem::at<uint32_t>(c->out_params, 0), mem::at<uint32_t>(c->out_params, 0) + 3);
  EXPECT_EQ(locals, (std::vector<uint32_t>{1, 3, 5}));
  EXPECT_EQ(check::local_sym_at(c, 2)->out_slot, -1);  // the record
  EXPECT_EQ(check::local_sym_at(c, 5)->out_slot, 2);
  // p assigned, s and q not.
  EXPECT_EQ(check::out_bits_at(c, 0)[0], 1u);
}

// 65 tracked parameters take two words per set: slot 64 is bit 0 of the
// second word, and a missing assignment of it (or of slot 63) is found.
TEST(OutParams, SixtyFiveParametersUseTwoWords) {
  auto source = [](int skip) {
    std::string params, body;
    for (int i = 0; i < 65; i++) {
      params += std::string(i ? ", " : "") + "out u8 p" + std::to_string(i);
      if (i != skip) body += "p" + std::to_string(i) + " = 1; ";
    }
    return "nul f(" + params + ") { " + body + "}" + kTail;
  };
  {
    Checker k;
    ASSERT_TRUE(k.load(source(-1)));
    ASSERT_TRUE(k.check("f")) << ::testing::PrintToString(k.messages());
    EXPECT_EQ(k.ctx()->out_words, 2u);
    EXPECT_EQ(check::out_bits_at(k.ctx(), 0)[0], ~uint64_t{0});
    EXPECT_EQ(check::out_bits_at(k.ctx(), 0)[1], 1u);
  }
  for (int skip : {63, 64}) {
    Checker k;
    ASSERT_TRUE(k.load(source(skip)));
    EXPECT_FALSE(k.check("f"));
    EXPECT_EQ(k.messages(), std::vector<std::string>{"1:5: `out` parameter `p" + std::to_string(skip) +
                                                     "` is not assigned on every path to the end of `f`"});
  }
}

// Saved sets are dropped at every join: after a function with nested ifs,
// loops and && only the current set remains.
TEST(OutParams, JoinsLeaveNoSavedSets) {
  Checker k;
  ASSERT_TRUE(k.load("nul f(out i32 p, bool c) {\n"
                     "  for { if c { if c { p = 1; } else { brk; } } brk; }\n"
                     "  bool b = c && (c || c);\n"
                     "  if c { p = 1; } else { p = 2; }\n"
                     "}" + kTail));
  ASSERT_TRUE(k.check("f")) << ::testing::PrintToString(k.messages());
  EXPECT_EQ(k.ctx()->out_top, 0u);
  EXPECT_EQ(k.ctx()->out_bits.length, 1u);
}

}  // namespace
}  // namespace check_stmt_flow_test
