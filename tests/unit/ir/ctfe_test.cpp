// Compile-time evaluation of calls: which calls fold to constants, which are
// kept and why, the report lines and their order, the NaN error, and the
// state the pass leaves (no position words, constants in place of calls).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/fn_ctx.h"
#include "check/stmt.h"
#include "front/diagnostics.h"
#include "ir/ctfe.h"
#include "ir/ctfe_report.h"
#include "ir/interp_run.h"
#include "ir/pipeline.h"
#include "program.h"

namespace ir_ctfe_test {
namespace {

using check::IrOpcode;

// One function of a program checked at -O1 and passed through the pass.
class Fold {
 public:
  explicit Fold(const std::string& source, bool report = true, bool listing = false) {
    ok_ = program_.collect(source);
    if (!ok_) return;
    sema::CompileState* st = program_.st();
    st->options.opt_level = 1;
    st->options.inlining = 1;
    st->options.ctfe = 1;
    st->options.ctfe_report = report ? 1 : 0;
    st->options.listing_marks = listing ? 1 : 0;
    check::private_state_copy(&copy_, st);
    ok_ = check::fn_ctx_init(&ctx_, &copy_);
    made_ = ok_;
    ir::ctfe_state_init(&ctfe_);
  }
  ~Fold() {
    ir::ctfe_state_free(&ctfe_);
    if (made_) check::fn_ctx_free(&ctx_);
  }
  Fold(const Fold&) = delete;
  Fold& operator=(const Fold&) = delete;

  // Checks `name` and runs the pass; its result. `simplified`: with the
  // -O1 pipeline's simplifier between scans, as a build runs it, its word
  // telling the pass which scans could fold nothing (`noted`), or without
  // a word, every scan run.
  bool run(const std::string& name, bool simplified = false, bool noted = true) {
    EXPECT_TRUE(ok_);
    EXPECT_TRUE(check::check_function(&ctx_, program_.row(name))) << messages();
    uint8_t word = 0;
    const ir::CtfeSimplifier simplifier{ir::ir_simplify_iterations, noted ? &word : nullptr};
    return ir::ctfe_fold_function(&ctx_, &ctfe_, simplified ? &simplifier : nullptr);
  }

  // The function report after the pass, each line without its
  // "path:line:col: " (kept in `positions` as "line:col").
  std::vector<std::string> lines(std::vector<std::string>* positions = nullptr) {
    std::string text(reinterpret_cast<const char*>(ctfe_.report.region.base), ctfe_.report.length);
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      size_t mark = line.find(": ctfe: ");
      EXPECT_NE(mark, std::string::npos) << line;
      // The path ends at the second ':' from the mark backwards.
      size_t col = line.rfind(':', mark - 1);
      size_t row = line.rfind(':', col - 1);
      if (positions) positions->push_back(line.substr(row + 1, mark - row - 1));
      out.push_back(line.substr(mark + 8));
      at = end + 1;
    }
    return out;
  }

  std::string notes() {
    return std::string(reinterpret_cast<const char*>(ctfe_.notes.region.base), ctfe_.notes.length);
  }
  std::string messages() {
    check::merge_function_diagnostics(program_.st(), &copy_);
    return program_.messages_text();
  }
  check::FnCtx* ctx() { return &ctx_; }
  const ir::CtfeState& state() const { return ctfe_; }
  ir::CtfeState& state() { return ctfe_; }
  test_support::Program& program() { return program_; }

  // Opcodes of the function's IR.
  uint64_t count(IrOpcode code) const {
    uint64_t n = 0;
    for (uint64_t i = 1; i < ctx_.ir->count; i++) n += ctx_.ir->ops[i].opcode == static_cast<uint8_t>(code);
    return n;
  }
  // The value the function's single `ret` returns when it is a constant.
  bool ret_constant(uint64_t* v) const {
    for (uint64_t i = 1; i < ctx_.ir->count; i++) {
      const check::IrOp& op = ctx_.ir->ops[i];
      if (op.opcode != static_cast<uint8_t>(IrOpcode::Ret)) continue;
      const check::IrOp& x = ctx_.ir->ops[op.x];
      if (x.opcode != static_cast<uint8_t>(IrOpcode::Const)) return false;
      *v = uint64_t{x.aux} << 32 | x.imm;
      return true;
    }
    return false;
  }
  bool any_position_word() const {
    for (uint64_t i = 1; i < ctx_.ir->count; i++) {
      const check::IrOp& op = ctx_.ir->ops[i];
      if (op.opcode == static_cast<uint8_t>(IrOpcode::Call) && op.z != 0) return true;
    }
    return false;
  }

 private:
  test_support::Program program_;
  sema::CompileState copy_{};
  check::FnCtx ctx_{};
  ir::CtfeState ctfe_{};
  bool ok_ = false;
  bool made_ = false;
};

// The cost a fresh machine with the evaluation limits reports for one call:
// the folded line must carry the interpreter's own counters.
std::string cost_of(test_support::Program& p, const std::string& name, const std::vector<uint64_t>& args) {
  ir::InterpLimits limits;
  ir::interp_limits_ctfe(&limits);
  ir::InterpMachine m{};
  EXPECT_TRUE(ir::interp_open(&m, p.st(), &limits));
  ir::InterpResult r{};
  ir::interp_call_ctfe(&m, p.row(name), args.data(), args.size(), &r);
  ir::interp_close(&m);
  return std::to_string(r.calls) + " calls, " + std::to_string(r.steps) + " steps";
}

constexpr const char* kLib =
    "u64 fib(u64 n) { if n < 2 { ret n; } ret fib(n - 1) + fib(n - 2); }\n"
    "u32 quot(u32 a, u32 b) { ret a / b; }\n"
    "f64 half(u32 a) { ret f64(a) / 2.0; }\n"
    "u64 add(u64 a, u64 b) { ret a + b; }\n"
    "u64 spin(u64 n) { u64 s = 0; u64 i = 0; for i < n { i += 1; s += i; } ret s; }\n"
    "u8 low(u32 a) { ret u8(a & 255); }\n"
    "i8 neg(i8 a) { ret 0 - a; }\n"
    "u32 nan_of(u32 a) { f64 z = f64(a); f64 q = z / z; if q == q { ret 1; } ret 2; }\n";

TEST(Ctfe, FoldsCallsToConstantsAndReportsTheRunsCost) {
  Fold f(std::string(kLib) + "u64 g() { ret add(fib(10), 2); }\n");
  ASSERT_TRUE(f.run("g"));
  uint64_t v = 0;
  ASSERT_TRUE(f.ret_constant(&v));
  EXPECT_EQ(v, 57u);
  // Both calls became constants in one scan: the inner one first, which made
  // the outer call's argument constant.
  EXPECT_EQ(f.count(IrOpcode::Call), 0u);
  EXPECT_EQ(f.count(IrOpcode::Arg), 0u);
  EXPECT_TRUE(f.ctx()->ir_changed);
  std::vector<std::string> positions;
  std::vector<std::string> lines = f.lines(&positions);
  ASSERT_EQ(lines.size(), 2u);
  // Sorted by source position: add( before fib( on line 9.
  EXPECT_EQ(lines[0], "add(55, 2) = 57, " + cost_of(f.program(), "add", {55, 2}));
  EXPECT_EQ(lines[1], "fib(10) = 55, " + cost_of(f.program(), "fib", {10}));
  EXPECT_EQ(positions[0].substr(0, 2), "9:");
  EXPECT_LT(std::stoi(positions[0].substr(2)), std::stoi(positions[1].substr(2)));
  EXPECT_FALSE(f.any_position_word());
}

TEST(Ctfe, KeptCallsStayAndTellWhy) {
  struct Case {
    const char* body;  // the body of `u64 g()`
    const char* line;
  };
  const Case cases[] = {
      {"ret u64(quot(7, 0));", "quot(7, 0) kept: fault (divide)"},
      {"ret u64(half(3));", "half(3) kept: unsupported (the result is not an integer, a bool or an enum)"},
      {"ret spin(100000);", "spin(100000) kept: budget (the evaluation did not finish within the limits of O1)"},
  };
  for (const Case& c : cases) {
    Fold f(std::string(kLib) + "u64 g() { " + c.body + " }\n");
    ASSERT_TRUE(f.run("g")) << c.body;
    EXPECT_EQ(f.lines(), std::vector<std::string>{c.line}) << c.body;
    EXPECT_EQ(f.count(IrOpcode::Call), 1u) << c.body;
    EXPECT_FALSE(f.any_position_word()) << c.body;
  }
}

TEST(Ctfe, ArgumentsAndValuesPrintByTheirTypes) {
  struct Case {
    const char* call;
    const char* line_start;
  };
  const Case cases[] = {
      {"u64(low(511))", "low(511) = 255, "},
      {"u64(neg(i8(5)))", "neg(5) = -5, "},
      {"u64(neg(i8(0 - 1)))", "neg(-1) = 1, "},
  };
  for (const Case& c : cases) {
    Fold f(std::string(kLib) + "u64 g() { ret " + c.call + "; }\n");
    ASSERT_TRUE(f.run("g")) << c.call;
    std::vector<std::string> lines = f.lines();
    ASSERT_EQ(lines.size(), 1u) << c.call;
    EXPECT_EQ(lines[0].substr(0, std::string(c.line_start).size()), c.line_start) << c.call;
  }
}

TEST(Ctfe, AKeptInnerCallLeavesTheOuterArgumentUnknown) {
  // quot(1, 0) faults and stays a call, so add's first argument never becomes
  // constant: the reporting scan writes add's line after quot's was written,
  // and sorting puts it first (its token comes first).
  Fold f(std::string(kLib) + "u64 g() { ret add(u64(quot(1, 0)), 4); }\n");
  ASSERT_TRUE(f.run("g"));
  EXPECT_EQ(f.lines(), (std::vector<std::string>{
                           "add(_, 4) kept: unsupported (an argument that is not one constant word)",
                           "quot(1, 0) kept: fault (divide)",
                       }));
  EXPECT_EQ(f.count(IrOpcode::Call), 2u);
}

TEST(Ctfe, ANanEndsTheFunctionWithAnError) {
  for (bool report : {true, false}) {
    Fold f(std::string(kLib) + "u32 g() { ret nan_of(0); }\n", report);
    EXPECT_FALSE(f.run("g"));
    std::string m = f.messages();
    EXPECT_NE(m.find("the compile-time evaluation of `nan_of(0)` meets a NaN, and a NaN is not a value at "
                     "compile time"),
              std::string::npos)
        << m;
    EXPECT_TRUE(f.lines().empty());
  }
}

TEST(Ctfe, WithoutTheReportNothingIsWrittenButCallsStillFold) {
  Fold f(std::string(kLib) + "u64 g() { ret fib(12); }\n", false, true);
  ASSERT_TRUE(f.run("g"));
  uint64_t v = 0;
  ASSERT_TRUE(f.ret_constant(&v));
  EXPECT_EQ(v, 144u);
  EXPECT_TRUE(f.lines().empty());
  // The listing note is made without the report, tied to the call's place.
  EXPECT_EQ(f.notes(), "const fib(12) = 144 (" + cost_of(f.program(), "fib", {12}) + ")\n");
  bool tied = false;
  mem::U32s marks = mem::buffer_u32s(&f.ctx()->ir_line_marks);
  for (uint64_t i = 1; i < marks.len; i += 2) tied = tied || marks.ptr[i] == check::kMarkNoteBit;
  EXPECT_TRUE(tied);
}

// With the simplifier between scans: a call whose argument becomes constant
// only through forwarding folds in a later scan; the pass stops scanning
// once a scan left no call open, and in every case leaves no position word
// (the last scan's calls, or every op after a simplifier renumbered them).
TEST(Ctfe, ScansWithTheSimplifierFoldWhatForwardingExposesAndClearEveryMark) {
  struct Case {
    const char* body;  // the body of `u64 g()`
    uint64_t calls;    // calls left after the pass
    uint64_t runs;     // calls run in the interpreter
    uint64_t ret;      // the constant returned, when calls == 0
  };
  const Case cases[] = {
      // One scan folds both; none is left open.
      {"ret add(fib(10), 2);", 0, 2, 57},
      // `a` reaches add's argument only once the simplifier forwarded it.
      {"u64 a = fib(5); ret add(a, 1);", 0, 2, 6},
      // Two forwardings, one per scan.
      {"u64 a = fib(5); u64 b = add(a, 1); ret add(b, 2);", 0, 3, 8},
      // A kept call keeps its call op; its mark goes all the same, whether
      // the pass ends after the simplifier or after a scan that folded none.
      {"u64 x = u64(quot(1, 0)); ret x + fib(3);", 1, 2, 0},
      {"ret u64(quot(1, 0));", 1, 1, 0},
      // A call whose argument never becomes constant stays open to the end.
      {"u64 a = spin(3); u64 b = 0; for b < 2 { b += 1; } ret add(a, b);", 1, 1, 0},
      // The simplifier folds a constant made by the first scan into a new
      // constant, which opens no call; the next scan is spared.
      {"u64 b = 0; for b < 2 { b += 1; } ret add(b, fib(4) + 1);", 1, 1, 0},
      // The same with a kept call after the ops that simplifier deletes:
      // its mark goes at its new place.
      {"u64 b = 0; for b < 2 { b += 1; } ret add(b, fib(4) + 1) + u64(quot(1, 0));", 2, 2, 0},
      // A tree of 20 additions is too deep for the first scan once fib(3)
      // folded; the simplifier folds it into one constant, which the next
      // scan reads.
      {"ret add(fib(3) + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1, 0);", 0, 2,
       22},
      // The same tree 16 deep is read by the first scan.
      {"ret add(fib(3) + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1, 1);", 0, 2, 18},
  };
  for (bool noted : {true, false}) {
    for (const Case& c : cases) {
      Fold f(std::string(kLib) + "u64 g() { " + c.body + " }\n", false);
      ASSERT_TRUE(f.run("g", true, noted)) << c.body;
      EXPECT_EQ(f.count(IrOpcode::Call), c.calls) << c.body << " noted " << noted;
      EXPECT_EQ(f.state().runs, c.runs) << c.body << " noted " << noted;
      EXPECT_FALSE(f.any_position_word()) << c.body;
      uint64_t v = 0;
      if (c.calls == 0) {
        ASSERT_TRUE(f.ret_constant(&v)) << c.body;
        EXPECT_EQ(v, c.ret) << c.body;
      }
    }
  }
}

TEST(Ctfe, MoreThanSixteenArgumentWordsAreNeverEvaluated) {
  std::string params, args;
  for (int i = 0; i < 17; i++) {
    params += std::string(i ? ", " : "") + "u32 a" + std::to_string(i);
    args += std::string(i ? ", " : "") + std::to_string(i);
  }
  Fold f("u32 many(" + params + ") { ret a0 + a16; }\nu32 g() { ret many(" + args + "); }\n");
  ASSERT_TRUE(f.run("g"));
  EXPECT_EQ(f.lines(),
            std::vector<std::string>{"many(...) kept: unsupported (an argument that is not one constant word)"});
  EXPECT_EQ(f.count(IrOpcode::Call), 1u);
}

TEST(Ctfe, ValueTreesEvaluateWithTheInterpretersIntegerRules) {
  Fold f("nul g() { }\n");
  ASSERT_TRUE(f.run("g"));
  check::IrFunc* ir = f.ctx()->ir;
  auto k = [&](uint64_t v) {
    return check::ir_push_op0(ir, IrOpcode::Const, 0, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
  };
  auto bin = [&](uint32_t op, uint64_t x, uint64_t y, uint8_t cls, sema::ScalarKind kind) {
    return check::ir_push_op3(ir, IrOpcode::Bin, static_cast<uint8_t>(op), cls, k(x), k(y), 0, kind);
  };
  auto cmp = [&](check::Cond cc, uint64_t x, uint64_t y) {
    return check::ir_push_op3(ir, IrOpcode::Cmp, check::cmp_flags(cc), 0, k(x), k(y), 0, 0);
  };
  auto one = [&](IrOpcode code, uint8_t flags, uint64_t x) { return check::ir_push_op1(ir, code, flags, 0, k(x), 0); };
  const uint64_t m1 = ~uint64_t{0};
  struct Case {
    const char* what;
    check::IrIndex op;
    bool known;
    uint64_t value;
  };
  const Case cases[] = {
      {"u8 wraps", bin(ir::kTokMinus, 5, 7, check::kClassU8, sema::kScalarU8), true, 254},
      {"i32 division truncates", bin(ir::kTokSlash, uint64_t(-7), 2, check::kClassI32, sema::kScalarI32), true,
       uint64_t(-3)},
      {"division by zero", bin(ir::kTokSlash, 1, 0, check::kClassU32, sema::kScalarU32), false, 0},
      {"u8 shift count masked", bin(ir::kTokShl, 1, 9, check::kClassU8, sema::kScalarU8), true, 2},
      {"not a bin operator", bin(ir::kTokLt, 1, 2, check::kClassWord, sema::kScalarU64), false, 0},
      {"signed less", cmp(check::Cond::Lt, m1, 1), true, 1},
      {"unsigned less", cmp(check::Cond::Ult, m1, 1), true, 0},
      {"norm to i8", one(IrOpcode::Norm, check::class_flags(check::kClassI8), 0xFF), true, m1},
      {"norm to u16", one(IrOpcode::Norm, check::class_flags(check::kClassU16), 0x12345), true, 0x2345},
      {"not1 of 1", one(IrOpcode::Not1, 0, 1), true, 0},
      {"not1 of 0", one(IrOpcode::Not1, 0, 0), true, 1},
      {"negation", one(IrOpcode::Un, 0, 5), true, uint64_t(-5)},
      {"complement", one(IrOpcode::Un, 1, 0), true, m1},
      {"a load is not constant", one(IrOpcode::Load, 0, 8), false, 0},
  };
  for (const Case& c : cases) {
    uint64_t v = 99;
    EXPECT_EQ(ir::ctfe_eval_ir_value(f.ctx(), c.op, 0, &v), c.known) << c.what;
    EXPECT_EQ(v, c.known ? c.value : 0) << c.what;
  }
  // Trees deeper than 16 levels are not looked into.
  check::IrIndex chain = k(1);
  for (int depth = 1; depth <= 17; depth++) {
    chain = check::ir_push_op1(ir, IrOpcode::Not1, 0, 0, chain, 0);
    uint64_t v = 0;
    EXPECT_EQ(ir::ctfe_eval_ir_value(f.ctx(), chain, 0, &v), depth <= 16) << depth;
    if (depth <= 16) {
      EXPECT_EQ(v, uint64_t(depth % 2 == 0)) << depth;
    }
  }
}

TEST(Ctfe, RuntimeFunctionsAreNeverFoldedInto) {
  Fold f(std::string(kLib) + "u64 __zarn_probe() { ret fib(5); }\nu64 g() { ret fib(5); }\n");
  ASSERT_TRUE(f.run("__zarn_probe"));
  EXPECT_EQ(f.count(IrOpcode::Call), 1u);
  EXPECT_TRUE(f.lines().empty());
  EXPECT_FALSE(f.any_position_word());
  // The same call in an ordinary function of the same loop folds.
  ASSERT_TRUE(f.run("g"));
  EXPECT_EQ(f.count(IrOpcode::Call), 0u);
}

}  // namespace

// Callees that stop at an import: the first call of each runs, and what its
// body shows decides whether later calls run. Only `always` and `wrap` (which
// calls `always` on every path) are known to stop; `maybe` returns on one
// path, so only a repeated call with the same arguments is kept unrun;
// `risky` may raise a NaN before its import, so it keeps running and its NaN
// stays a compile error.
constexpr const char* kImports =
    "@lib(\"Kernel32\") ext u32 GetLastError();\n"
    "u32 always(u32 a) { u32 s = 0; for i in u32(0)..a { s += i; } ret GetLastError() + s; }\n"
    "u32 maybe(u32 a) { if a == 3 { ret GetLastError(); } ret a + 1; }\n"
    "u32 wrap(u32 a) { if a > 100 { ret always(a) + 1; } ret always(a + 1); }\n"
    "u32 risky(u32 a) { u32 r = 0; if a == 0 { f64 z = f64(a); f64 q = z / z; if q == q { r = 1; } }\n"
    "  ret GetLastError() + r; }\n";

TEST(Ctfe, CalleesThatAlwaysStopAtAnImportRunOnce) {
  const std::string g =
      "u32 g() { ret always(1) + always(2) + maybe(3) + maybe(4) + wrap(5) + wrap(6) + maybe(3); }\n";
  // With the report every call runs, so its lines can name the fault met.
  Fold reported(std::string(kImports) + g, true);
  ASSERT_TRUE(reported.run("g"));
  EXPECT_EQ(reported.state().skipped, 0u);
  EXPECT_EQ(reported.state().runs, 7u);
  Fold quiet(std::string(kImports) + g, false);
  ASSERT_TRUE(quiet.run("g"));
  // always(2), wrap(6) and the second maybe(3) are kept without a run;
  // maybe(4) still folds.
  EXPECT_EQ(quiet.state().runs, 4u);
  EXPECT_EQ(quiet.state().skipped, 3u);
  // The same IR either way: one call folded, six kept.
  ASSERT_EQ(quiet.ctx()->ir->count, reported.ctx()->ir->count);
  for (uint64_t i = 1; i < quiet.ctx()->ir->count; i++) {
    const check::IrOp& a = quiet.ctx()->ir->ops[i];
    const check::IrOp& b = reported.ctx()->ir->ops[i];
    EXPECT_TRUE(a.opcode == b.opcode && a.x == b.x && a.y == b.y && a.imm == b.imm && a.aux == b.aux) << i;
  }
  EXPECT_EQ(quiet.count(IrOpcode::Call), 6u);
  EXPECT_EQ(ir::ctfe_stop_known(&quiet.state().stops, quiet.program().row("always")), ir::CtfeStop::Always);
  EXPECT_EQ(ir::ctfe_stop_known(&quiet.state().stops, quiet.program().row("wrap")), ir::CtfeStop::Always);
  EXPECT_EQ(ir::ctfe_stop_known(&quiet.state().stops, quiet.program().row("maybe")), ir::CtfeStop::MayReturn);
}

TEST(Ctfe, ACalleeThatMayMeetANanBeforeItsImportKeepsRunning) {
  Fold f(std::string(kImports) + "u32 g() { ret risky(1) + risky(0); }\n", false);
  EXPECT_FALSE(f.run("g"));
  EXPECT_NE(f.messages().find("the compile-time evaluation of `risky(0)` meets a NaN"), std::string::npos)
      << f.messages();
  EXPECT_EQ(ir::ctfe_stop_known(&f.state().stops, f.program().row("risky")), ir::CtfeStop::Unsure);
  EXPECT_EQ(f.state().skipped, 0u);
}

// `spin(1000000)` needs more steps than one call may take. A call that used
// up that budget is kept unrun the next time when the job has the budget
// for it, and the job is charged as the run would charge it; a call stopped
// by what was left of the job's steps is not recorded.
TEST(Ctfe, CallsThatUseUpTheirStepBudgetRunOnce) {
  const std::string g = "u64 g() { ret spin(1000000) + spin(5) + spin(1000000) + spin(1000001); }\n";
  Fold reported(std::string(kLib) + g, true);
  ASSERT_TRUE(reported.run("g"));
  EXPECT_EQ(reported.state().runs, 4u);
  EXPECT_EQ(reported.state().skipped, 0u);
  Fold quiet(std::string(kLib) + g, false);
  ASSERT_TRUE(quiet.run("g"));
  EXPECT_EQ(quiet.state().runs, 3u);
  EXPECT_EQ(quiet.state().skipped, 1u);
  // The same IR and the same steps left either way: spin(5) folded, three
  // calls kept.
  ASSERT_EQ(quiet.ctx()->ir->count, reported.ctx()->ir->count);
  for (uint64_t i = 1; i < quiet.ctx()->ir->count; i++) {
    const check::IrOp& a = quiet.ctx()->ir->ops[i];
    const check::IrOp& b = reported.ctx()->ir->ops[i];
    EXPECT_TRUE(a.opcode == b.opcode && a.x == b.x && a.y == b.y && a.imm == b.imm && a.aux == b.aux) << i;
  }
  EXPECT_EQ(quiet.count(IrOpcode::Call), 3u);
  EXPECT_EQ(quiet.state().machine.job_steps_left, reported.state().machine.job_steps_left);
  std::vector<std::string> lines = reported.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], lines[0]);
  EXPECT_NE(lines[0].find("budget"), std::string::npos) << lines[0];

  // Ten calls of the budget's length use up the job's steps: the tenth stops
  // with what was left and is not recorded, and the eleventh, with nothing
  // left, runs and stops at once.
  std::string many = "u64 h() { ret 0";
  for (int k = 0; k < 10; k++) many += " + spin(" + std::to_string(2000000 + k) + ")";
  many += " + spin(2000009); }\n";
  Fold job(std::string(kLib) + many, false);
  ASSERT_TRUE(job.run("h"));
  EXPECT_EQ(job.state().runs, 11u);
  EXPECT_EQ(job.state().skipped, 0u);
  EXPECT_EQ(job.state().machine.job_steps_left, 0u);
  sema::FnIndex spin = job.program().row("spin");
  for (uint64_t k = 0; k < 10; k++) {
    uint64_t w = 2000000 + k;
    EXPECT_EQ(ir::ctfe_budget_call_known(&job.state().stops, spin, &w, 1), k < 9) << k;
  }
}

// A call whose run ended with a fault of its own (a divide, the trap after
// a loop's last allowed pass, an index out of bounds) is kept unrun when it
// comes again in a later function, and the job is charged the steps its run
// took; within one function the memo answers it, as without the record. A
// budget stop is no such fault.
TEST(Ctfe, CallsThatFaultRunOnceAcrossFunctions) {
  const std::string lib = std::string(kLib) +
                          "u32 trap_after(u64 n) { u64 s = spin(n); for @max(3) { } ret u32(s); }\n"
                          "u32 at(u32 i) { [4]u32 a; a[0] = 1; ret a[i]; }\n";
  const std::string g =
      "u64 g1() { ret u64(quot(7, 0)) + u64(trap_after(900)) + u64(at(4)) + u64(at(4)) + spin(100000); }\n"
      "u64 g2() { ret u64(trap_after(900)) + u64(quot(7, 0)) + u64(at(4)) + u64(at(5)) + spin(100000) + "
      "spin(500); }\n";
  Fold reported(lib + g, true);
  Fold quiet(lib + g, false);
  for (const char* name : {"g1", "g2"}) {
    ASSERT_TRUE(reported.run(name)) << name;
    ASSERT_TRUE(quiet.run(name)) << name;
    // The same IR and the same steps left after each function.
    ASSERT_EQ(quiet.ctx()->ir->count, reported.ctx()->ir->count) << name;
    for (uint64_t i = 1; i < quiet.ctx()->ir->count; i++) {
      const check::IrOp& a = quiet.ctx()->ir->ops[i];
      const check::IrOp& b = reported.ctx()->ir->ops[i];
      EXPECT_TRUE(a.opcode == b.opcode && a.x == b.x && a.y == b.y && a.imm == b.imm && a.aux == b.aux)
          << name << " " << i;
    }
    EXPECT_EQ(quiet.state().machine.job_steps_left, reported.state().machine.job_steps_left) << name;
  }
  // g2: five calls kept, spin(500) folded.
  EXPECT_EQ(quiet.count(IrOpcode::Call), 5u);
  EXPECT_EQ(reported.state().runs, 11u);
  EXPECT_EQ(reported.state().skipped, 0u);
  // g1 runs all five (the second at(4) answered by the memo); g2 runs only
  // at(5) and spin(500) (spin(100000) is kept by its budget record).
  EXPECT_EQ(quiet.state().runs, 7u);
  EXPECT_EQ(quiet.state().skipped, 4u);
  // The report holds g1's five lines, then g2's six.
  std::vector<std::string> lines = reported.lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[5].find("trap_after(900) kept: fault (trap)"), 0u) << lines[5];
  EXPECT_EQ(lines[7].find("at(4) kept: fault (bounds)"), 0u) << lines[7];
  sema::FnIndex spin = quiet.program().row("spin");
  uint64_t w = 100000, steps = 0;
  EXPECT_FALSE(ir::ctfe_fault_call_known(&quiet.state().stops, spin, &w, 1, &steps));
  sema::FnIndex at = quiet.program().row("at");
  w = 5;
  EXPECT_TRUE(ir::ctfe_fault_call_known(&quiet.state().stops, at, &w, 1, &steps));
  EXPECT_GT(steps, 0u);
}

namespace {

// The two folds left the same ops in their function's IR.
void expect_same_ops(Fold& x, Fold& y, const char* name) {
  ASSERT_EQ(x.ctx()->ir->count, y.ctx()->ir->count) << name;
  for (uint64_t i = 1; i < x.ctx()->ir->count; i++) {
    const check::IrOp& a = x.ctx()->ir->ops[i];
    const check::IrOp& b = y.ctx()->ir->ops[i];
    EXPECT_TRUE(a.opcode == b.opcode && a.x == b.x && a.y == b.y && a.imm == b.imm && a.aux == b.aux)
        << name << " " << i;
  }
}

}  // namespace

// An inner call that ended a run with a fault of its own ends a later
// function's run at once, without its steps; the run is kept as before. An
// inner budget stop lasts no longer than its function. Reported runs take
// every step.
TEST(Ctfe, InnerCallsThatFaultEndLaterRunsAtOnce) {
  const std::string lib = std::string(kLib) +
                          "u32 trap_after(u64 n) { u64 s = spin(n); for @max(3) { } ret u32(s); }\n"
                          "u32 outer(u32 k) { if k > 100 { ret k; } ret trap_after(900) + k; }\n"
                          "u64 long_spin(u32 k) { ret spin(100000) + u64(k); }\n";
  const std::string g = "u64 g1() { ret u64(outer(1)) + long_spin(1); }\n"
                        "u64 g2() { ret u64(outer(2)) + u64(outer(101)); }\n"
                        "u64 g3() { ret long_spin(2) + spin(10); }\n";
  Fold reported(lib + g, true);
  Fold quiet(lib + g, false);
  uint64_t used[2][3] = {};
  uint64_t calls[3] = {};
  const char* names[3] = {"g1", "g2", "g3"};
  for (int k = 0; k < 3; k++) {
    Fold* f[2] = {&reported, &quiet};
    for (int r = 0; r < 2; r++) {
      ASSERT_TRUE(f[r]->run(names[k])) << names[k];
      used[r][k] = f[r]->state().machine.limits.job_steps - f[r]->state().machine.job_steps_left;
    }
    calls[k] = quiet.count(IrOpcode::Call);
    expect_same_ops(quiet, reported, names[k]);
  }
  // g1 runs alike; g2's outer(2) stops at trap_after(900) in a few steps
  // where the reported run spins, and outer(101) folds either way.
  EXPECT_EQ(used[0][0], used[1][0]);
  EXPECT_GT(used[0][1], 5000u);
  EXPECT_LT(used[1][1], 100u);
  EXPECT_EQ(calls[1], 1u);
  // g3: long_spin(2) meets spin(100000), which stopped on the budget in g1,
  // and runs to the budget again.
  EXPECT_EQ(used[0][2], used[1][2]);
  EXPECT_GT(used[1][2], 20000u);
  EXPECT_EQ(calls[2], 1u);
}

// An inner call that a step budget stopped leaves the steps it took without
// returning. Entered in a later function's run with fewer steps left, it
// stops that run at once with the steps the budget would have stopped it
// with; entered with more left, it runs. Every function keeps the IR and the
// steps left that reported runs, which take every step, leave.
TEST(Ctfe, InnerCallsThatRanOutOfStepsStopLaterRunsAtOnce) {
  const std::string lib = std::string(kLib) +
                          "u64 slow(u32 k) { if k > 100 { ret 0; } ret spin(100000) + u64(k); }\n"
                          "u64 late(u32 k) { ret spin(1000) + spin(999) + u64(k); }\n"
                          "u64 wrap(u32 k) { ret spin(999) + u64(k); }\n";
  const std::string g = "u64 g1() { ret slow(1) + late(1); }\n"
                        "u64 g2() { ret slow(2); }\n"
                        "u64 g3() { ret wrap(3); }\n";
  Fold reported(lib + g, true);
  Fold quiet(lib + g, false);
  uint64_t loaded[2][3] = {};
  uint64_t calls[3] = {};
  const char* names[3] = {"g1", "g2", "g3"};
  for (int k = 0; k < 3; k++) {
    Fold* f[2] = {&reported, &quiet};
    for (int r = 0; r < 2; r++) {
      ASSERT_TRUE(f[r]->run(names[k])) << names[k];
      loaded[r][k] = f[r]->state().machine.functions.length;
    }
    calls[k] = quiet.count(IrOpcode::Call);
    expect_same_ops(quiet, reported, names[k]);
    EXPECT_EQ(quiet.state().machine.job_steps_left, reported.state().machine.job_steps_left) << names[k];
  }
  EXPECT_EQ(calls[0], 2u);
  // g2: slow(2) stops where it enters spin(100000), which is never loaded.
  EXPECT_EQ(calls[1], 1u);
  EXPECT_EQ(loaded[0][1], 2u);
  EXPECT_EQ(loaded[1][1], 1u);
  // g3: spin(999) took about 5,000 steps in late(1) before the budget
  // stopped it; wrap(3) enters it with nearly 20,000 left and folds.
  EXPECT_EQ(calls[2], 0u);
}

// Recursions for the depth records: `down` with a large argument recurses
// past the most frames at once on small frames, `fat` runs out of the
// memory estimate (a large local per frame) far above that depth.
constexpr const char* kDeep =
    "u64 down(u64 n) { if n == 0 { ret 0; } ret down(n - 1) + 1; }\n"
    "u64 fat(u64 n) { [200]u64 a; a[0] = n; ret fat(n + 1) + a[0]; }\n";

// Eighteen depth-limited calls of `down` (about 11,000 steps each) leave
// less than one such run of the job's 200,000 steps.
std::string deep_calls() {
  std::string s;
  for (int k = 0; k < 18; k++) s += " + down(" + std::to_string(7000 + k) + ")";
  return s;
}

// The run of one call on a fresh machine with the evaluation limits, its
// job steps set to `job_steps`.
// One run's result, and whether the machine saw it end at the most frames
// at once.
struct AloneRun {
  ir::InterpResult r;
  uint8_t depth_hit;
};

AloneRun run_alone(test_support::Program& p, const std::string& name, uint64_t arg, uint64_t job_steps) {
  ir::InterpLimits limits;
  ir::interp_limits_ctfe(&limits);
  limits.job_steps = job_steps;
  ir::InterpMachine m{};
  EXPECT_TRUE(ir::interp_open(&m, p.st(), &limits));
  AloneRun run{};
  ir::interp_call_ctfe(&m, p.row(name), &arg, 1, &run.r);
  run.depth_hit = m.stop_depth;
  ir::interp_close(&m);
  return run;
}

// The machine tells a run that met the most frames at once from every
// other end: a return, the step budget of one call, the job's steps, the
// memory estimate.
TEST(Ctfe, OnlyARunStoppedAtTheMostFramesAtOnceIsDepthLimited) {
  Fold f(std::string(kLib) + kDeep + "u64 g() { ret 0; }\n", false);
  ASSERT_TRUE(f.run("g"));
  ir::InterpLimits limits;
  ir::interp_limits_ctfe(&limits);
  struct Case {
    const char* name;
    uint64_t arg;
    uint64_t job_steps;
    uint32_t fault;
    uint8_t depth_hit;
    bool deepest;  // the run held the most frames at once
  };
  const uint64_t all = 200000;
  const Case cases[] = {
      {"down", 5000, all, ir::kFaultBudget, 1, true},
      {"down", 10, all, ir::kFaultNone, 0, false},
      {"down", 5000, 3000, ir::kFaultBudget, 0, false},
      {"spin", 1000000, all, ir::kFaultBudget, 0, false},
      {"fat", 1, all, ir::kFaultBudget, 0, false},
  };
  for (const Case& c : cases) {
    AloneRun run = run_alone(f.program(), c.name, c.arg, c.job_steps);
    const ir::InterpResult& r = run.r;
    EXPECT_EQ(r.fault, c.fault) << c.name << " " << c.arg;
    EXPECT_EQ(run.depth_hit, c.depth_hit) << c.name << " " << c.arg;
    EXPECT_EQ(r.limit_hit, 0u) << c.name << " " << c.arg;
    EXPECT_EQ(r.max_depth == limits.depth, c.deepest) << c.name << " " << c.arg;
  }
  // The memory estimate stops fat's run on fewer steps than its budget, so
  // only the machine's depth flag tells the two apart.
  ir::InterpResult fat = run_alone(f.program(), "fat", 1, all).r;
  EXPECT_LT(fat.steps, limits.steps);
  EXPECT_GT(fat.max_depth, 10u);
}

// A call whose run stopped at the most frames at once is kept unrun when it
// comes again, in the same function or a later one, and the job is charged
// the steps its run took; quiet folds keep the IR and the steps left that
// reported ones, which run every call, leave. With fewer job steps left
// than its run took, it leaves none, as the run would.
TEST(Ctfe, CallsThatRecurseTooDeepRunOnce) {
  std::string g = "u64 g1() { ret down(5000) + down(5000) + down(6000); }\n"
                  "u64 g2() { ret down(5000) + spin(10) + fat(1); }\n"
                  "u64 g3() { ret fat(1) + down(300)" + deep_calls() + " + down(6000); }\n";
  Fold reported(std::string(kLib) + kDeep + g, true);
  Fold quiet(std::string(kLib) + kDeep + g, false);
  const char* names[3] = {"g1", "g2", "g3"};
  uint64_t left[3] = {};
  for (int k = 0; k < 3; k++) {
    ASSERT_TRUE(reported.run(names[k])) << names[k];
    ASSERT_TRUE(quiet.run(names[k])) << names[k];
    expect_same_ops(quiet, reported, names[k]);
    left[k] = quiet.state().machine.job_steps_left;
    EXPECT_EQ(left[k], reported.state().machine.job_steps_left) << names[k];
  }
  AloneRun deep_run = run_alone(quiet.program(), "down", 5000, 200000);
  ASSERT_EQ(deep_run.depth_hit, 1u);
  const ir::InterpResult& deep = deep_run.r;
  // g1 charges down(5000) twice and down(6000) once, each the same steps.
  EXPECT_EQ(quiet.state().machine.limits.job_steps - left[0], 3 * deep.steps);
  // Kept: g3's fat(1), down(7000) .. down(7017) and down(6000); down(300)
  // folds.
  EXPECT_EQ(quiet.count(IrOpcode::Call), 20u);
  EXPECT_EQ(left[2], 0u);
  // Runs: g1 two (its second down(5000) is kept by the record), g2 two
  // (spin(10), fat(1)), g3 twenty (fat(1) again: the memory estimate leaves
  // no record); g3's down(6000), with the job nearly spent, is kept by its
  // record too.
  EXPECT_EQ(reported.state().runs, 27u);
  EXPECT_EQ(reported.state().skipped, 0u);
  EXPECT_EQ(quiet.state().runs, 24u);
  EXPECT_EQ(quiet.state().skipped, 3u);
  // The reported lines of one call are the same in every function.
  std::vector<std::string> lines = reported.lines();
  const std::string budget = "kept: budget (the evaluation did not finish within the limits of O1)";
  uint64_t fives = 0;
  for (const std::string& line : lines) {
    if (line.find("down(5000) ") != 0) continue;
    EXPECT_EQ(line, "down(5000) " + budget);
    fives++;
  }
  EXPECT_EQ(fives, 3u);
}

// A depth-limited call is recorded as such, with the steps its run took,
// and as nothing else: not as a call that used up its step budget, nor as
// one that ended with a fault of its own or at an import. A call that the
// memory estimate or the job's steps stopped leaves no depth record.
TEST(Ctfe, ADepthLimitedCallIsRecordedAsNothingElse) {
  std::string many = "u64 h() { ret 0" + deep_calls() + " + down(8000); }\n";
  Fold q(std::string(kLib) + kDeep + "u64 g() { ret down(5000) + fat(1) + spin(1000000); }\n" + many, false);
  ASSERT_TRUE(q.run("g"));
  const ir::CtfeStops* s = &q.state().stops;
  sema::FnIndex down = q.program().row("down");
  uint64_t w = 5000, steps = 0;
  ir::InterpResult deep = run_alone(q.program(), "down", 5000, 200000).r;
  EXPECT_TRUE(ir::ctfe_depth_call_known(s, down, &w, 1, &steps));
  EXPECT_EQ(steps, deep.steps);
  EXPECT_FALSE(ir::ctfe_budget_call_known(s, down, &w, 1));
  EXPECT_FALSE(ir::ctfe_fault_call_known(s, down, &w, 1, &steps));
  EXPECT_FALSE(ir::ctfe_import_call_known(s, down, &w, 1));
  // The memory estimate stopped fat(1): no record of any kind.
  sema::FnIndex fat = q.program().row("fat");
  w = 1;
  EXPECT_FALSE(ir::ctfe_depth_call_known(s, fat, &w, 1, &steps));
  EXPECT_FALSE(ir::ctfe_budget_call_known(s, fat, &w, 1));
  EXPECT_FALSE(ir::ctfe_fault_call_known(s, fat, &w, 1, &steps));
  // spin(1000000) used up its step budget: a budget record only.
  sema::FnIndex spin = q.program().row("spin");
  w = 1000000;
  EXPECT_TRUE(ir::ctfe_budget_call_known(s, spin, &w, 1));
  EXPECT_FALSE(ir::ctfe_depth_call_known(s, spin, &w, 1, &steps));
  // h: down(8000) meets the job's end before its depth: no depth record,
  // while the calls before it have theirs.
  ASSERT_TRUE(q.run("h"));
  EXPECT_EQ(q.state().machine.job_steps_left, 0u);
  w = 8000;
  EXPECT_FALSE(ir::ctfe_depth_call_known(s, down, &w, 1, &steps));
  EXPECT_FALSE(ir::ctfe_budget_call_known(s, down, &w, 1));
  w = 7017;
  EXPECT_TRUE(ir::ctfe_depth_call_known(s, down, &w, 1, &steps));
}

TEST(Ctfe, TheCallRecordFindsEveryCallAndNoOther) {
  ir::CtfeStops s{};
  ASSERT_TRUE(ir::ctfe_stops_init(&s, 8));
  // Enough calls to grow the index several times; calls differing only in
  // the callee, the word count or one word stay apart.
  for (uint64_t v = 0; v < 5000; v++) {
    uint64_t w[2] = {v, ~v};
    ir::ctfe_note_import_call(&s, static_cast<sema::FnIndex>(v % 3), w, 2);
  }
  for (uint64_t v = 0; v < 5000; v++) {
    uint64_t w[2] = {v, ~v};
    ASSERT_TRUE(ir::ctfe_import_call_known(&s, static_cast<sema::FnIndex>(v % 3), w, 2)) << v;
    EXPECT_FALSE(ir::ctfe_import_call_known(&s, static_cast<sema::FnIndex>((v + 1) % 3), w, 2)) << v;
    EXPECT_FALSE(ir::ctfe_import_call_known(&s, static_cast<sema::FnIndex>(v % 3), w, 1)) << v;
    w[1] ^= 1;
    EXPECT_FALSE(ir::ctfe_import_call_known(&s, static_cast<sema::FnIndex>(v % 3), w, 2)) << v;
  }
  EXPECT_EQ(s.call_count, 5000u);
  // Calls that used up their step budget are records of their own kind.
  for (uint64_t v = 0; v < 5000; v += 7) {
    uint64_t w[2] = {v, ~v};
    ir::ctfe_note_budget_call(&s, static_cast<sema::FnIndex>(v % 3), w, 2);
  }
  for (uint64_t v = 0; v < 5000; v++) {
    uint64_t w[2] = {v, ~v};
    EXPECT_EQ(ir::ctfe_budget_call_known(&s, static_cast<sema::FnIndex>(v % 3), w, 2), v % 7 == 0) << v;
    EXPECT_TRUE(ir::ctfe_import_call_known(&s, static_cast<sema::FnIndex>(v % 3), w, 2)) << v;
  }
  EXPECT_EQ(s.call_count, 5000u + 715u);
  // So are calls that ended with a fault, each with its own steps word,
  // which the index growing past them keeps.
  for (uint64_t v = 0; v < 5000; v += 11) {
    uint64_t w[2] = {v, ~v};
    ir::ctfe_note_fault_call(&s, static_cast<sema::FnIndex>(v % 3), w, 2, 3 * v + 1);
  }
  for (uint64_t v = 0; v < 5000; v++) {
    uint64_t w[2] = {v, ~v};
    uint64_t steps = 99;
    EXPECT_EQ(ir::ctfe_fault_call_known(&s, static_cast<sema::FnIndex>(v % 3), w, 2, &steps), v % 11 == 0) << v;
    EXPECT_EQ(steps, v % 11 == 0 ? 3 * v + 1 : 0u) << v;
    EXPECT_EQ(ir::ctfe_budget_call_known(&s, static_cast<sema::FnIndex>(v % 3), w, 2), v % 7 == 0) << v;
  }
  EXPECT_EQ(s.call_count, 5000u + 715u + 455u);
  // Records of one callee under two masks of read words: a call both keys
  // match is answered by the mask noted first, with that record's steps; a
  // call only the second matches, by the second. The kinds stay apart.
  uint64_t w[2] = {1, 2};
  ir::ctfe_note_fault_call(&s, 5, w, 2, 40, 0x1);
  ir::ctfe_note_fault_call(&s, 5, w, 2, 70);
  w[0] = 4;
  w[1] = 9;
  ir::ctfe_note_fault_call(&s, 5, w, 2, 90);
  ir::ctfe_note_depth_call(&s, 5, w, 2, 55);
  struct Case {
    uint64_t w0, w1;
    bool fault;
    uint64_t fault_steps;
    bool depth;
  };
  for (const Case& k : {Case{1, 2, true, 40, false}, Case{1, 9, true, 40, false}, Case{4, 9, true, 90, true},
                        Case{3, 2, false, 0, false}}) {
    uint64_t v[2] = {k.w0, k.w1};
    uint64_t steps = 99;
    EXPECT_EQ(ir::ctfe_fault_call_known(&s, 5, v, 2, &steps), k.fault) << k.w0 << " " << k.w1;
    EXPECT_EQ(steps, k.fault_steps) << k.w0 << " " << k.w1;
    EXPECT_EQ(ir::ctfe_depth_call_known(&s, 5, v, 2, &steps), k.depth) << k.w0 << " " << k.w1;
    EXPECT_EQ(steps, k.depth ? 55u : 0u) << k.w0 << " " << k.w1;
    EXPECT_FALSE(ir::ctfe_import_call_known(&s, 5, v, 2)) << k.w0 << " " << k.w1;
    EXPECT_FALSE(ir::ctfe_budget_call_known(&s, 5, v, 2)) << k.w0 << " " << k.w1;
  }
  ir::ctfe_stops_free(&s);
}

}  // namespace ir_ctfe_test

namespace ir_ctfe_test {

// The argument words a run may have read by the time each op of a kept body
// has run: none at the entry; at a call, what was read before it, around
// loops included; at the last return, every parameter the body names.
TEST(Ctfe, KeptBodiesTellWhichArgumentWordsARunReadBeforeEachOp) {
  const std::string lib = std::string(kLib) +
                          "u64 second(u64 a, u64 b) { ret b + 1; }\n"
                          "u64 none(u64 a, u32 b) { ret spin(2) + 7; }\n"
                          "u64 late(u64 a, u64 b) { u64 s = spin(3); ret s + a; }\n"
                          "u64 looped(u64 n, u64 k) { u64 s = 0; u64 j = 0; for j < 3 { j += 1; s += spin(j); s += k; } ret s; }\n"
                          "u64 tail([]u8 s, u64 k) { ret spin(k) + u64(s.len); }\n"
                          "u64 slices(u64 k) { ret tail(\"ab\", k); }\n"
                          "u64 never(u64 a) { ret a; }\n";
  Fold f(lib + "u64 g() { ret second(3, 4) + none(5, 6) + late(1, 2) + looped(7, 8) + slices(9); }\n", false);
  ASSERT_TRUE(f.run("g"));
  const ir::InterpMachine* m = &f.state().machine;
  struct Case {
    const char* name;
    uint32_t at_call;  // the mask at the body's first call (none: kCtfeAllWords)
    uint32_t at_ret;   // at its last `ret`
  };
  const Case cases[] = {
      {"second", ir::kCtfeAllWords, 0x2}, {"none", 0x0, 0x0},     {"late", 0x0, 0x1},
      {"looped", 0x2, 0x2},               {"tail", 0x4, 0x7},
  };
  for (const Case& c : cases) {
    sema::FnIndex fn = f.program().row(c.name);
    ir::InterpKeptView body{};
    ASSERT_TRUE(ir::interp_kept_view(m, fn, &body)) << c.name;
    mem::Buffer masks{};
    ASSERT_TRUE(mem::buffer_init<uint32_t>(&masks, 4));
    ASSERT_TRUE(ir::interp_kept_reads_by_op(m, fn, &masks)) << c.name;
    ASSERT_EQ(masks.length, body.op_count) << c.name;
    const uint32_t* mask = mem::at<uint32_t>(masks, 0);
    uint32_t call = 0, ret = 0;
    for (uint32_t i = body.entry_op; i < body.op_count; i++) {
      if (body.ops[i].opcode == static_cast<uint8_t>(IrOpcode::Call) && call == 0) call = i;
      if (body.ops[i].opcode == static_cast<uint8_t>(IrOpcode::Ret)) ret = i;
    }
    // The view's label positions are where the body defines each label.
    uint32_t defined = 0;
    for (uint32_t i = 1; i < body.op_count; i++) {
      if (body.ops[i].opcode != static_cast<uint8_t>(IrOpcode::Label)) continue;
      ASSERT_LT(body.ops[i].imm, body.labels) << c.name;
      EXPECT_EQ(body.label_ops[body.ops[i].imm], i) << c.name;
      defined++;
    }
    for (uint32_t l = 0; l < body.labels; l++) defined -= body.label_ops[l] != 0 ? 1 : 0;
    EXPECT_EQ(defined, 0u) << c.name;
    EXPECT_EQ(call == 0 ? ir::kCtfeAllWords : mask[call], c.at_call) << c.name;
    EXPECT_EQ(mask[ret], c.at_ret) << c.name;
    // The evaluator's table tells the same, once made.
    ir::CtfeStops* stops = &f.state().stops;
    EXPECT_EQ(ir::ctfe_words_read_at(stops, m, fn, ret), c.at_ret) << c.name;
    EXPECT_EQ(ir::ctfe_words_read_at(stops, m, fn, ret), c.at_ret) << c.name;
    EXPECT_EQ(ir::ctfe_words_read_at(stops, m, fn, 0), ir::kCtfeAllWords) << c.name;
    EXPECT_EQ(ir::ctfe_words_read_at(stops, m, fn, static_cast<uint32_t>(body.op_count)), ir::kCtfeAllWords);
    mem::buffer_release(&masks);
  }
  // A body never loaded tells nothing.
  mem::Buffer masks{};
  ASSERT_TRUE(mem::buffer_init<uint32_t>(&masks, 4));
  EXPECT_FALSE(ir::interp_kept_reads_by_op(m, f.program().row("never"), &masks));
  EXPECT_EQ(masks.length, 0u);
  EXPECT_EQ(ir::ctfe_words_read_at(&f.state().stops, m, f.program().row("never"), 1), ir::kCtfeAllWords);
  mem::buffer_release(&masks);
}

TEST(Ctfe, CallsDifferingOnlyInWordsTheirRunNeverReadAreKeptByOneRecord) {
  const std::string lib = std::string(kLib) +
                          "u64 slow(u64 a, u64 b) { if b > 100 { ret 1; } ret spin(100000) + a; }\n"
                          "u32 trap_any(u32 k) { u64 s = spin(300); for @max(3) { } ret u32(s) + k; }\n"
                          // The budget stops the run far into pad_spin's
                          // body, where outer's own ops have long ended:
                          // outer read nothing before its call.
                          "u64 pad_spin(u64 n) { u64 s = n * 3 + 1; s = s * 5 + 2; s = s * 7 + 3; s = s ^ 9; "
                          "s = s * 11 + 4; s = s * 13 + 5; s = s ^ 17; s = s * 19 + 6; s = s * 23 + 7; "
                          "u64 i = 0; for i < n { i += 1; s += i; } ret s; }\n"
                          "u64 outer(u64 a, u64 b) { u64 x = pad_spin(100000); ret x + a + b; }\n";
  const std::string g = "u64 g1() { ret slow(1, 2) + u64(trap_any(1)) + outer(1, 2); }\n"
                        "u64 g2() { ret slow(5, 2) + u64(trap_any(2)) + slow(5, 3) + spin(400) + outer(3, 4); }\n";
  Fold reported(lib + g, true);
  Fold quiet(lib + g, false);
  for (const char* name : {"g1", "g2"}) {
    ASSERT_TRUE(reported.run(name)) << name;
    ASSERT_TRUE(quiet.run(name)) << name;
    expect_same_ops(quiet, reported, name);
    EXPECT_EQ(quiet.state().machine.job_steps_left, reported.state().machine.job_steps_left) << name;
  }
  // g2: slow(5, 2), trap_any(2) and outer(3, 4) are kept by g1's records
  // (slow's run read only b before its budget ran out, trap_any's and
  // outer's nothing before their trap and budget); slow(5, 3) differs in b,
  // so it runs; spin(400) folds.
  EXPECT_EQ(quiet.count(IrOpcode::Call), 4u);
  EXPECT_EQ(reported.state().runs, 8u);
  EXPECT_EQ(quiet.state().runs, 5u);
  EXPECT_EQ(quiet.state().skipped, 3u);
  // The records hold the masks the runs were made with.
  uint64_t w[2] = {77, 2};
  EXPECT_TRUE(ir::ctfe_budget_call_known(&quiet.state().stops, quiet.program().row("slow"), w, 2));
  w[1] = 4;
  EXPECT_FALSE(ir::ctfe_budget_call_known(&quiet.state().stops, quiet.program().row("slow"), w, 2));
  uint64_t steps = 0, k = 12345;
  EXPECT_TRUE(ir::ctfe_fault_call_known(&quiet.state().stops, quiet.program().row("trap_any"), &k, 1, &steps));
  EXPECT_GT(steps, 300u);
}

}  // namespace ir_ctfe_test
