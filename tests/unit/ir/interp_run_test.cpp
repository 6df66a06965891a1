// The interpreter's dispatch loop: small programs checked and run through
// interp_call, their results compared with C++ arithmetic of the same width,
// with hand-computed values, and with the step and fault rules of the loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "exact/softfloat.h"
#include "ir/interp.h"
#include "ir/interp_memo.h"
#include "ir/interp_run.h"
#include "program.h"

namespace ir_interp_run_test {
namespace {

using ir::InterpLimits;
using ir::InterpResult;

// A collected program and one machine opened on it.
class Interp {
 public:
  Interp() = default;
  ~Interp() {
    if (opened_) ir::interp_close(&m_);
  }
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  // Collects the program (which must have no diagnostics) and opens the
  // machine with the limits.
  bool open(const std::string& text, const InterpLimits& limits) {
    if (!program_.collect(text)) return false;
    if (front::diagnostic_count(&program_.st()->diagnostics) != 0) {
      ADD_FAILURE() << program_.messages_text();
      return false;
    }
    opened_ = true;
    if (!ir::interp_open(&m_, program_.st(), &limits)) {
      ADD_FAILURE() << "interp_open failed";
      return false;
    }
    return true;
  }
  bool open(const std::string& text) { return open(text, eval_limits()); }

  static InterpLimits eval_limits() {
    InterpLimits l{};
    ir::interp_limits_eval(&l);
    return l;
  }
  // The eval budget without the memo, so every call runs.
  static InterpLimits no_memo() {
    InterpLimits l = eval_limits();
    l.cache = 0;
    return l;
  }

  InterpResult call(const std::string& name, std::vector<uint64_t> args = {}, std::vector<uint8_t> tags = {}) {
    InterpResult r{};
    ir::interp_call(&m_, program_.row(name), args.data(), args.size(), tags.data(), tags.size(), &r);
    return r;
  }

  // The one result word of a call that must complete.
  uint64_t value(const std::string& name, std::vector<uint64_t> args = {}, std::vector<uint8_t> tags = {}) {
    InterpResult r = call(name, args, tags);
    EXPECT_EQ(test_support::str(ir::interp_fault_name(r.fault)), "none") << name;
    EXPECT_EQ(r.words, 1u) << name;
    return r.word0;
  }

  std::string bytes(const InterpResult& r) {
    mem::Bytes b{};
    if (!ir::interp_result_bytes(&m_, &r, &b)) return "<no bytes>";
    return test_support::str(b);
  }

  ir::InterpMachine* machine() { return &m_; }
  uint32_t row(const std::string& name) { return program_.row(name); }

 private:
  test_support::Program program_;
  ir::InterpMachine m_{};
  bool opened_ = false;
};

std::string fault_name(uint32_t f) { return test_support::str(ir::interp_fault_name(f)); }

// ---------------------------------------------------------------------------
// Integer operations against C++ arithmetic of the kind's own width.

struct KindRow {
  const char* name;
  uint32_t bits;
  bool is_signed;
};
constexpr KindRow kKinds[] = {{"i8", 8, true},   {"i16", 16, true},  {"i32", 32, true},  {"i64", 64, true},
                              {"isz", 64, true}, {"u8", 8, false},   {"u16", 16, false}, {"u32", 32, false},
                              {"u64", 64, false}, {"usz", 64, false}};

constexpr const char* kOps[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};

// v truncated to the width and extended back to 64 bits as the kind reads it.
uint64_t narrow(uint64_t v, const KindRow& k) {
  if (k.bits == 64) return v;
  uint64_t mask = (uint64_t{1} << k.bits) - 1;
  v &= mask;
  if (k.is_signed && (v >> (k.bits - 1)) & 1) v |= ~mask;
  return v;
}

// The C++ result of a op b on values of the kind, computed on the native
// type of that width; false for a zero divisor.
template <typename T>
bool native_op(const std::string& op, uint64_t ua, uint64_t ub, uint64_t* out) {
  using U = std::make_unsigned_t<T>;
  T a = static_cast<T>(ua), b = static_cast<T>(ub);
  constexpr unsigned bits = sizeof(T) * 8;
  U r = 0;
  if (op == "+") r = static_cast<U>(static_cast<U>(a) + static_cast<U>(b));
  else if (op == "-") r = static_cast<U>(static_cast<U>(a) - static_cast<U>(b));
  else if (op == "*") r = static_cast<U>(static_cast<U>(a) * static_cast<U>(b));
  else if (op == "/" || op == "%") {
    if (b == 0) return false;
    if (std::is_signed_v<T> && b == static_cast<T>(-1)) {
      // The language wraps MIN / -1 to MIN and gives 0 for MIN % -1.
      r = op == "/" ? static_cast<U>(U{0} - static_cast<U>(a)) : 0;
    } else {
      r = static_cast<U>(op == "/" ? a / b : a % b);
    }
  } else if (op == "&") r = static_cast<U>(a & b);
  else if (op == "|") r = static_cast<U>(a | b);
  else if (op == "^") r = static_cast<U>(a ^ b);
  else if (op == "<<") r = static_cast<U>(static_cast<U>(a) << (static_cast<U>(b) % bits));
  else if (op == ">>") r = static_cast<U>(a >> (static_cast<U>(b) % bits));
  if constexpr (std::is_signed_v<T>) {
    *out = static_cast<uint64_t>(static_cast<int64_t>(static_cast<T>(r)));
  } else {
    *out = static_cast<uint64_t>(r);
  }
  return true;
}

bool expected_op(const KindRow& k, const std::string& op, uint64_t a, uint64_t b, uint64_t* out) {
  switch (k.bits) {
    case 8: return k.is_signed ? native_op<int8_t>(op, a, b, out) : native_op<uint8_t>(op, a, b, out);
    case 16: return k.is_signed ? native_op<int16_t>(op, a, b, out) : native_op<uint16_t>(op, a, b, out);
    case 32: return k.is_signed ? native_op<int32_t>(op, a, b, out) : native_op<uint32_t>(op, a, b, out);
    default: return k.is_signed ? native_op<int64_t>(op, a, b, out) : native_op<uint64_t>(op, a, b, out);
  }
}

// Operands of one kind: the edges of its range, small values, shift counts
// at and beyond the width, and a few mixed bit patterns.
std::vector<uint64_t> operands(const KindRow& k) {
  uint64_t min = k.is_signed ? uint64_t{1} << (k.bits - 1) : 0;
  uint64_t max = k.is_signed ? min - 1 : ~uint64_t{0};
  std::vector<uint64_t> raw = {0,       1,           2,     3,    7,    9,        31,       33,
                               63,      64,          65,    127,  min,  max,      min + 1,  max - 1,
                               ~0ull,   ~0ull - 6,   0x5A5A5A5A5A5A5A5Aull, 0x123456789ABCDEF1ull};
  std::vector<uint64_t> out;
  for (uint64_t v : raw) out.push_back(narrow(v, k));
  return out;
}

TEST(InterpRun, IntegerOperatorsOnEveryKindMatchNativeArithmetic) {
  std::string text;
  for (const KindRow& k : kKinds) {
    for (size_t o = 0; o < std::size(kOps); o++) {
      text += std::string(k.name) + " op_" + k.name + "_" + std::to_string(o) + "(" + k.name + " a, " + k.name +
              " b) { ret a " + kOps[o] + " b; }\n";
    }
  }
  Interp in;
  ASSERT_TRUE(in.open(text, Interp::no_memo()));
  uint64_t checked = 0;
  for (const KindRow& k : kKinds) {
    std::vector<uint64_t> values = operands(k);
    for (size_t o = 0; o < std::size(kOps); o++) {
      std::string fn = std::string("op_") + k.name + "_" + std::to_string(o);
      for (uint64_t a : values) {
        for (uint64_t b : values) {
          uint64_t want = 0;
          bool defined = expected_op(k, kOps[o], a, b, &want);
          InterpResult r = in.call(fn, {a, b});
          SCOPED_TRACE(fn + " " + std::to_string(a) + " " + std::to_string(b));
          if (!defined) {
            ASSERT_EQ(fault_name(r.fault), "divide");
            ASSERT_EQ(r.words, 0u);
            continue;
          }
          ASSERT_EQ(fault_name(r.fault), "none");
          ASSERT_EQ(r.words, 1u);
          ASSERT_EQ(r.word0, want);
          checked++;
        }
      }
    }
  }
  EXPECT_GT(checked, 30000u);
}

// The cases the rules single out, spelled out.
TEST(InterpRun, DivisionAndShiftEdges) {
  Interp in;
  ASSERT_TRUE(in.open("i32 div(i32 a, i32 b) { ret a / b; }\n"
                      "i32 rem(i32 a, i32 b) { ret a % b; }\n"
                      "u8 shl8(u8 a, u8 b) { ret a << b; }\n"
                      "i64 shr64(i64 a, i64 b) { ret a >> b; }\n"
                      "u64 shr64u(u64 a, u64 b) { ret a >> b; }\n"));
  uint64_t min32 = narrow(0x80000000ull, kKinds[2]);
  struct Case {
    const char* fn;
    uint64_t a, b, want;
  } cases[] = {
      {"div", min32, ~0ull, min32},
      {"rem", min32, ~0ull, 0},
      {"rem", 7, ~0ull, 0},
      {"div", narrow(-7, kKinds[2]), 2, narrow(-3, kKinds[2])},
      {"rem", narrow(-7, kKinds[2]), 2, narrow(-1, kKinds[2])},
      {"shl8", 3, 9, 6},
      {"shr64", 0x8000000000000000ull, 64, 0x8000000000000000ull},
      {"shr64", 0x8000000000000000ull, 63, ~0ull},
      {"shr64u", 0x8000000000000000ull, 63, 1},
  };
  for (const Case& c : cases) {
    InterpResult r = in.call(c.fn, {c.a, c.b});
    EXPECT_EQ(r.fault, 0u) << c.fn;
    EXPECT_EQ(r.word0, c.want) << c.fn << " " << c.a << " " << c.b;
  }
  EXPECT_EQ(fault_name(in.call("div", {5, 0}).fault), "divide");
  EXPECT_EQ(fault_name(in.call("rem", {5, 0}).fault), "divide");
}

TEST(InterpRun, ComparisonsOnEveryKindMatchNative) {
  const char* cmps[] = {"==", "!=", "<", "<=", ">", ">="};
  std::string text;
  for (const KindRow& k : kKinds) {
    for (size_t c = 0; c < std::size(cmps); c++) {
      text += std::string("bool cmp_") + k.name + "_" + std::to_string(c) + "(" + k.name + " a, " + k.name +
              " b) { ret a " + cmps[c] + " b; }\n";
    }
  }
  Interp in;
  ASSERT_TRUE(in.open(text, Interp::no_memo()));
  for (const KindRow& k : kKinds) {
    std::vector<uint64_t> values = operands(k);
    for (size_t c = 0; c < std::size(cmps); c++) {
      std::string fn = std::string("cmp_") + k.name + "_" + std::to_string(c);
      for (uint64_t a : values) {
        for (uint64_t b : values) {
          // Compared as the kind: signed values as int64, unsigned as uint64
          // (both already extended to 64 bits by narrow).
          bool lt = k.is_signed ? static_cast<int64_t>(a) < static_cast<int64_t>(b) : a < b;
          bool eq = a == b;
          bool want[] = {eq, !eq, lt, lt || eq, !lt && !eq, !lt};
          InterpResult r = in.call(fn, {a, b});
          ASSERT_EQ(r.fault, 0u) << fn;
          ASSERT_EQ(r.word0, want[c] ? 1u : 0u) << fn << " " << a << " " << b;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Steps, budgets, calls and depth.

TEST(InterpRun, StepsCountTheStartArgumentsAndEveryOp) {
  const char* text = "i64 add(i64 a, i64 b) { ret a + b; }\n";
  Interp in;
  ASSERT_TRUE(in.open(text, Interp::no_memo()));
  // 1 at the start, 2 argument words, 4 ops (ldv, ldv, bin, ret); the param
  // ops are skipped.
  InterpResult r = in.call("add", {2, 3});
  EXPECT_EQ(r.fault, 0u);
  EXPECT_EQ(r.word0, 5u);
  EXPECT_EQ(r.steps, 7u);
  EXPECT_EQ(r.calls, 1u);
  EXPECT_EQ(r.max_depth, 1u);

  InterpLimits exact = Interp::no_memo();
  exact.steps = 7;
  Interp fits;
  ASSERT_TRUE(fits.open(text, exact));
  EXPECT_EQ(fits.value("add", {2, 3}), 5u);

  InterpLimits short_one = exact;
  short_one.steps = 6;
  Interp over;
  ASSERT_TRUE(over.open(text, short_one));
  r = over.call("add", {2, 3});
  EXPECT_EQ(fault_name(r.fault), "budget");
  EXPECT_EQ(r.words, 0u);
  EXPECT_EQ(r.word0, 0u);
  EXPECT_EQ(r.steps, 7u);
  EXPECT_EQ(r.limit_hit, 0u);

  // Job steps: 7 + 7 fit in 14; the third run starts with none left.
  InterpLimits job = Interp::no_memo();
  job.job_steps = 14;
  Interp jobs;
  ASSERT_TRUE(jobs.open(text, job));
  EXPECT_EQ(jobs.call("add", {1, 1}).fault, 0u);
  EXPECT_EQ(jobs.call("add", {1, 1}).fault, 0u);
  r = jobs.call("add", {1, 1});
  EXPECT_EQ(fault_name(r.fault), "budget");
  EXPECT_EQ(r.steps, 1u);
}

// Steps across calls: every entered frame adds its argument words and every
// op it starts, which the traced loop counts independently (InterpTrace).
// The untraced loop keeps its count in a register between calls; it must
// give the same steps, and a budget that ends anywhere in the run (in a
// callee, at an argument, at a return) must end it one step past.
TEST(InterpRun, StepsOfNestedCallsAreTheirOpsAndArgumentWords) {
  const char* text =
      "i64 inc(i64 x) { ret x + 1; }\n"
      "i64 count(i64 n) { i64 s = 0; i64 i = 0; for i < n { s = inc(s); i = i + 1; } ret s; }\n"
      "i64 fib(i64 n) { if n < 2 { ret n; } ret fib(n - 1) + fib(n - 2); }\n"
      "i64 deep(i64 n) { if n == 0 { ret 0; } ret inc(deep(n - 1)); }\n";
  struct Row {
    const char* fn;
    uint64_t arg;
    uint64_t want;
  };
  const Row rows[] = {{"inc", 4, 5}, {"count", 0, 0}, {"count", 1, 1}, {"count", 25, 25},
                      {"fib", 1, 1}, {"fib", 10, 55}, {"deep", 30, 30}};
  for (const Row& row : rows) {
    Interp traced;
    ASSERT_TRUE(traced.open(text, Interp::no_memo()));
    std::vector<uint8_t> snapshot(1u << 16);
    ir::InterpTrace trace{};
    trace.snapshot = snapshot.data();
    trace.snapshot_bytes = snapshot.size();
    traced.machine()->trace = &trace;
    InterpResult t = traced.call(row.fn, {row.arg});
    traced.machine()->trace = nullptr;
    ASSERT_EQ(fault_name(t.fault), "none") << row.fn;
    EXPECT_EQ(t.word0, row.want) << row.fn;
    uint64_t executed = 0;
    for (uint64_t n : trace.executed) executed += n;
    // One step to start, one per argument word of each entered frame (every
    // function here takes one), one per op.
    EXPECT_EQ(t.steps, 1 + t.calls + executed) << row.fn << "(" << row.arg << ")";

    Interp plain;
    ASSERT_TRUE(plain.open(text, Interp::no_memo()));
    InterpResult r = plain.call(row.fn, {row.arg});
    EXPECT_EQ(fault_name(r.fault), "none") << row.fn;
    EXPECT_EQ(r.word0, row.want) << row.fn;
    EXPECT_EQ(r.steps, t.steps) << row.fn << "(" << row.arg << ")";
    EXPECT_EQ(r.calls, t.calls) << row.fn;

    // One machine for every budget: runs share nothing without the memo,
    // and the job's steps (10^8) outlast the sweep.
    for (uint64_t budget = 1; budget <= t.steps; budget++) {
      plain.machine()->limits.steps = budget;
      InterpResult c = plain.call(row.fn, {row.arg});
      if (budget == t.steps) {
        EXPECT_EQ(fault_name(c.fault), "none") << row.fn << " budget " << budget;
        EXPECT_EQ(c.steps, t.steps) << row.fn << " budget " << budget;
      } else {
        ASSERT_EQ(fault_name(c.fault), "budget") << row.fn << " budget " << budget;
        ASSERT_EQ(c.steps, budget + 1) << row.fn << " budget " << budget;
      }
    }
  }
}

// A body whose returns do nothing runs past its last op: the run ends
// `unsupported` there without a step for it, in the function called and in
// a callee alike, exactly as the watched loop (which tests the position
// before every step) ends it; a budget that ends before stops it as ever.
TEST(InterpRun, RunningPastTheLastOpIsUnsupportedAndCostsNoStep) {
  const char* text =
      "i64 add(i64 a, i64 b) { ret a + b; }\n"
      "i64 twice(i64 a) { ret add(a, a) + 1; }\n";
  // Loads both functions with a first call, then turns every `ret` of add
  // into an op that does nothing.
  auto open_cut = [&](Interp* in) {
    if (!in->open(text, Interp::no_memo())) return false;
    if (in->call("twice", {1}).fault != 0) return false;
    int32_t slot = ir::interp_function_slot(in->machine(), in->row("add"));
    if (slot < ir::kSlotFirstRecord) return false;
    const ir::InterpFunction* f =
        ir::interp_function_at(in->machine(), static_cast<ir::InterpFnIndex>(slot - ir::kSlotFirstRecord));
    check::IrOp* ops = ir::interp_ops_of(in->machine(), f);
    int cut = 0;
    for (uint32_t i = 1; i < f->op_count; i++) {
      if (ops[i].opcode != static_cast<uint8_t>(check::IrOpcode::Ret)) continue;
      ops[i].uses = static_cast<uint32_t>(ir::InterpStep::Label);
      cut++;
    }
    return cut > 0;
  };
  struct Row {
    const char* fn;
    std::vector<uint64_t> args;
  };
  const Row rows[] = {{"add", {2, 3}}, {"twice", {4}}};
  for (const Row& row : rows) {
    Interp traced;
    ASSERT_TRUE(open_cut(&traced)) << row.fn;
    std::vector<uint8_t> snapshot(1u << 16);
    ir::InterpTrace trace{};
    trace.snapshot = snapshot.data();
    trace.snapshot_bytes = snapshot.size();
    traced.machine()->trace = &trace;
    InterpResult t = traced.call(row.fn, row.args);
    uint32_t traced_stop = traced.machine()->stop_op;
    traced.machine()->trace = nullptr;
    ASSERT_EQ(fault_name(t.fault), "unsupported") << row.fn;
    uint64_t executed = 0;
    for (uint64_t n : trace.executed) executed += n;
    // The start, the argument words of each frame (twice passes two to
    // add), one per op run.
    uint64_t words = row.args.size() + (std::string(row.fn) == "twice" ? 2 : 0);
    EXPECT_EQ(t.steps, 1 + words + executed) << row.fn;

    Interp plain;
    ASSERT_TRUE(open_cut(&plain)) << row.fn;
    for (uint64_t budget = 1; budget <= t.steps + 1; budget++) {
      plain.machine()->limits.steps = budget;
      InterpResult c = plain.call(row.fn, row.args);
      if (budget >= t.steps) {
        EXPECT_EQ(fault_name(c.fault), "unsupported") << row.fn << " budget " << budget;
        EXPECT_EQ(c.steps, t.steps) << row.fn << " budget " << budget;
        EXPECT_EQ(c.calls, t.calls) << row.fn << " budget " << budget;
        EXPECT_EQ(plain.machine()->stop_op, traced_stop) << row.fn << " budget " << budget;
      } else {
        ASSERT_EQ(fault_name(c.fault), "budget") << row.fn << " budget " << budget;
        // A call's two argument words are charged at once.
        ASSERT_GT(c.steps, budget) << row.fn << " budget " << budget;
        ASSERT_LE(c.steps, budget + 2) << row.fn << " budget " << budget;
      }
    }
  }
}

TEST(InterpRun, ArgumentCountMustMatchTheParameters) {
  Interp in;
  ASSERT_TRUE(in.open("i64 add(i64 a, i64 b) { ret a + b; }\n"));
  EXPECT_EQ(fault_name(in.call("add", {1}).fault), "unsupported");
  EXPECT_EQ(fault_name(in.call("add", {1, 2, 3}).fault), "unsupported");
}

TEST(InterpRun, LoopsCallsAndRecursion) {
  Interp in;
  ASSERT_TRUE(in.open("i64 sum(i64 n) { i64 s = 0; i64 i = 0; for i < n { s = s + i; i = i + 1; } ret s; }\n"
                      "i64 range(i64 a, i64 n) { i64 s = 0; for i in a..n { s += i; } ret s; }\n"
                      "u32 upto(u8 a) { u32 c = 0; for i in a..=255 { c += 1; } ret c; }\n"
                      "i64 fib(i64 n) { if n < 2 { ret n; } ret fib(n - 1) + fib(n - 2); }\n"
                      "i64 twice(i64 n) { ret sum(n) + sum(n); }\n",
                      Interp::no_memo()));
  EXPECT_EQ(in.value("sum", {100}), 4950u);
  EXPECT_EQ(in.value("sum", {0}), 0u);
  EXPECT_EQ(in.value("range", {10, 20}), 145u);
  EXPECT_EQ(in.value("range", {5, 5}), 0u);
  // A u8 range up to 255 inclusive ends without wrapping.
  EXPECT_EQ(in.value("upto", {250}), 6u);
  EXPECT_EQ(in.value("upto", {255}), 1u);
  InterpResult r = in.call("fib", {20});
  EXPECT_EQ(r.fault, 0u);
  EXPECT_EQ(r.word0, 6765u);
  // fib(20) enters 21891 frames without a memo, at most 20 deep.
  EXPECT_EQ(r.calls, 21891u);
  EXPECT_EQ(r.max_depth, 20u);
  EXPECT_EQ(r.memo_hits, 0u);
  r = in.call("twice", {10});
  EXPECT_EQ(r.word0, 90u);
  EXPECT_EQ(r.calls, 3u);
  EXPECT_EQ(r.max_depth, 2u);
}

TEST(InterpRun, MemoAnswersRepeatedCalls) {
  Interp in;
  ASSERT_TRUE(in.open("i64 fib(i64 n) { if n < 2 { ret n; } ret fib(n - 1) + fib(n - 2); }\n"));
  InterpResult r = in.call("fib", {20});
  EXPECT_EQ(r.word0, 6765u);
  // Each distinct argument is entered once; the rest are memo hits.
  EXPECT_EQ(r.calls, 21u);
  EXPECT_GT(r.memo_hits, 0u);
  r = in.call("fib", {20});
  EXPECT_EQ(r.word0, 6765u);
  EXPECT_EQ(r.steps, 1u);
  EXPECT_EQ(r.calls, 0u);
  EXPECT_EQ(r.memo_hits, 1u);
}

TEST(InterpRun, DepthLimitCountsTheTopLevelFrame) {
  InterpLimits l = Interp::no_memo();
  l.depth = 1000;
  Interp in;
  ASSERT_TRUE(in.open("i64 deep(i64 n) { if n == 0 { ret 0; } ret deep(n - 1) + 1; }\n", l));
  InterpResult r = in.call("deep", {999});
  EXPECT_EQ(r.fault, 0u);
  EXPECT_EQ(r.word0, 999u);
  EXPECT_EQ(r.max_depth, 1000u);
  r = in.call("deep", {1000});
  EXPECT_EQ(fault_name(r.fault), "budget");
  EXPECT_EQ(r.max_depth, 1000u);
}

TEST(InterpRun, MemoryEstimateLimitsFrames) {
  const char* text =
      "i64 big() { [64]i64 a; a[1] = 3; ret a[1]; }\n"
      "i64 small() { [4]i64 a; a[1] = 3; ret a[1]; }\n";
  // big's 64 slot words alone pass 512 bytes; small fits with its values.
  InterpLimits l = Interp::no_memo();
  l.memory = 512;
  Interp in;
  ASSERT_TRUE(in.open(text, l));
  EXPECT_EQ(fault_name(in.call("big").fault), "budget");
  EXPECT_EQ(in.value("small"), 3u);
  l.memory = 4096;
  Interp roomy;
  ASSERT_TRUE(roomy.open(text, l));
  EXPECT_EQ(roomy.value("big"), 3u);
}

TEST(InterpRun, FaultHookStopsTheRunAtAnyDepth) {
  Interp in;
  ASSERT_TRUE(in.open("nul fault([]u8 message) { }\n"
                      "i32 inner(i32 x) { if x > 2 { fault(\"too big\"); } ret x; }\n"
                      "i32 middle(i32 x) { ret inner(x) + 1; }\n"
                      "i32 outer(i32 x) { ret middle(x) + 1; }\n",
                      Interp::no_memo()));
  ir::ExampleResults results{};
  ASSERT_TRUE(mem::buffer_init<uint8_t>(&results.text, 64));
  ASSERT_TRUE(mem::buffer_init<ir::ExampleOutcome>(&results.outcomes, 4));
  ir::InterpHooks hooks{sema::kNoFn, sema::kNoFn, in.row("fault"), sema::kNoFn, sema::kNoFn, sema::kNoFn,
                        &results, 0, 0, 0};
  in.machine()->hooks = &hooks;
  EXPECT_EQ(in.value("outer", {1}), 3u);
  InterpResult r = in.call("outer", {5});
  EXPECT_EQ(fault_name(r.fault), "stop");
  EXPECT_EQ(r.max_depth, 3u);
  std::string text(reinterpret_cast<const char*>(results.text.region.base) + hooks.message_start,
                   hooks.message_end - hooks.message_start);
  EXPECT_EQ(text, "too big");
  in.machine()->hooks = nullptr;
  mem::buffer_release(&results.text);
  mem::buffer_release(&results.outcomes);
}

TEST(InterpRun, MaxBoundsTrap) {
  Interp in;
  ASSERT_TRUE(in.open("@max(8) u32 down(u32 d) { ret down(d + 1); }\n"
                      "u32 bounded(u32 k) { u32 n = 0; for @max(k) { n += 1; if n == 100 { brk; } } ret n; }\n",
                      Interp::no_memo()));
  InterpResult r = in.call("bounded", {200});
  EXPECT_EQ(r.fault, 0u);
  EXPECT_EQ(r.word0, 100u);
  EXPECT_EQ(fault_name(in.call("bounded", {50}).fault), "trap");
  // The hidden depth word starts at 0 from outside.
  r = in.call("down", {0, 0});
  EXPECT_EQ(fault_name(r.fault), "trap");
  EXPECT_EQ(r.max_depth, 9u);
}

TEST(InterpRun, ImportsFaultOnlyWhenCalled) {
  Interp in;
  ASSERT_TRUE(in.open("@lib(\"Kernel32\") ext u32 GetLastError();\n"
                      "u32 maybe(bool c) { if c { ret GetLastError(); } ret 7; }\n"));
  EXPECT_EQ(in.value("maybe", {0}), 7u);
  EXPECT_EQ(fault_name(in.call("maybe", {1}).fault), "import");
}

TEST(InterpRun, BodiesThatDoNotCheckFaultCompile) {
  Interp in;
  ASSERT_TRUE(in.open("i32 bad() { ret nope; }\n"
                      "i32 caller() { ret bad() + 1; }\n"));
  EXPECT_EQ(fault_name(in.call("bad").fault), "compile");
  EXPECT_EQ(fault_name(in.call("caller").fault), "compile");
}

// ---------------------------------------------------------------------------
// Memory: slices, strings, records, arrays, pointers.

TEST(InterpRun, SlicesAndStrings) {
  Interp in;
  ASSERT_TRUE(in.open("[]u8 name() { ret \"hello\"; }\n"
                      "[]u8 mid([]u8 s) { ret s[1..3]; }\n"
                      "[]u8 incl([]u8 s) { ret s[1..=3]; }\n"
                      "usz len([]u8 s) { ret s.len; }\n"
                      "u8 at([]u8 s, usz i) { ret s[i]; }\n"
                      "nul poke() { []u8 s = \"hi\"; s[0] = 1; }\n"));
  InterpResult r = in.call("name");
  ASSERT_EQ(r.fault, 0u);
  EXPECT_EQ(r.words, 2u);
  EXPECT_EQ(r.bytes, 1u);
  EXPECT_EQ(in.bytes(r), "hello");

  uint64_t p = ir::interp_put_string(in.machine(), test_support::bytes("hello"));
  ASSERT_NE(p, 0u);
  r = in.call("mid", {p, 5}, {1, 0});
  ASSERT_EQ(r.fault, 0u);
  EXPECT_EQ(in.bytes(r), "el");
  EXPECT_EQ(in.bytes(in.call("incl", {p, 5}, {1, 0})), "ell");
  EXPECT_EQ(in.value("len", {p, 5}, {1, 0}), 5u);
  EXPECT_EQ(in.value("at", {p, 5, 4}, {1, 0, 0}), static_cast<uint64_t>('o'));
  EXPECT_EQ(fault_name(in.call("at", {p, 5, 5}, {1, 0, 0}).fault), "bounds");
  // The same bits without the pointer tag are no address.
  EXPECT_EQ(fault_name(in.call("at", {p, 5, 0}).fault), "memory");
  EXPECT_EQ(fault_name(in.call("at", {0, 5, 0}).fault), "null");
  EXPECT_EQ(fault_name(in.call("poke").fault), "readonly");
}

TEST(InterpRun, RecordsAndArraysLiveInMemorySlots) {
  Interp in;
  ASSERT_TRUE(in.open("rec P { i32 x; i64 y; }\n"
                      "i64 recs(i32 a) { P p; p.x = a; p.y = 5; [4]i64 arr; arr[2] = 7; "
                      "ret p.y + arr[2] + i64(p.x) + arr[3]; }\n"
                      "i64 past() { [4]i64 a; ret a[5]; }\n"
                      "i64 sum4() { [4]i64 a; for i in usz(0)..4 { a[i] = i64(i) * 10; } "
                      "i64 s = 0; for i in usz(0)..4 { s += a[i]; } ret s; }\n"
                      "nul make(i32 a, out P p) { p.x = a; p.y = 2; }\n"
                      "i64 filled() { P q; make(-4, out q); ret q.y + i64(q.x); }\n"
                      "i64 copied() { P q; q.y = 3; P r = q; r.x = 1; ret r.y + i64(r.x) + i64(q.x); }\n",
                      Interp::no_memo()));
  InterpResult r = in.call("recs", {narrow(-3, kKinds[2])});
  ASSERT_EQ(r.fault, 0u);
  EXPECT_EQ(r.word0, 9u);
  EXPECT_EQ(fault_name(in.call("past").fault), "bounds");
  r = in.call("sum4");
  EXPECT_EQ(fault_name(r.fault), "none");
  EXPECT_EQ(r.word0, 60u);
  r = in.call("filled");
  EXPECT_EQ(fault_name(r.fault), "none");
  EXPECT_EQ(r.word0, narrow(-2, kKinds[3]));
  // The copy is a value of its own: writing it leaves the source alone.
  EXPECT_EQ(in.value("copied"), 4u);
}

// The frame slots that a match subject, a range loop and the variables
// before them take decide which variables the end of a block kills. Inside
// each of them, a block's local whose address outlives the block dangles
// right after it; read inside its block it is good.
TEST(InterpRun, ABlocksLocalDiesAtItsEndInsideEveryKindOfFrameSlot) {
  struct Case {
    const char* name;
    const char* open;   // what encloses the block
    const char* close;  // the rest after it
  };
  const Case kCases[] = {
      {"plain", "", ""},
      {"arm", "match k { 1 { ", "} else { s += 2; } } "},
      {"else_arm", "match k { 2 { s += 2; } else { ", "} } "},
      {"range", "for i in usz(0)..1 { ", "} "},
      {"after_local", "i64 t = k; s += t; ", ""},
      {"arm_in_range", "for i in usz(0)..1 { match k { 1 { ", "} else { } } } "},
      {"range_in_arm", "match k { 1 { for i in usz(0)..1 { ", "} } else { } } "},
      {"local_in_arm", "match k { 1 { i64 t = 3; s += t; ", "} else { } } "},
  };
  std::string program;
  for (const Case& c : kCases) {
    std::string head = std::string("(i64 k) { i64 s = 0; i64 r = 0; *i64 p = nil; ") + c.open;
    std::string tail = std::string(c.close) + "ret r + s; }\n";
    program += std::string("i64 stale_") + c.name + head + "{ i64 x = 5; p = &x; } r = *p; " + tail;
    program += std::string("i64 live_") + c.name + head + "{ i64 x = 5; p = &x; r = *p; } " + tail;
  }
  Interp in;
  ASSERT_TRUE(in.open(program.c_str(), Interp::no_memo()));
  for (const Case& c : kCases) {
    EXPECT_EQ(fault_name(in.call(std::string("stale_") + c.name, {1}).fault), "dangling") << c.name;
    InterpResult r = in.call(std::string("live_") + c.name, {1});
    EXPECT_EQ(fault_name(r.fault), "none") << c.name;
    uint64_t s = std::string(c.name) == "after_local" ? 1 : std::string(c.name) == "local_in_arm" ? 3 : 0;
    EXPECT_EQ(r.word0, 5u + s) << c.name;
  }
}

TEST(InterpRun, PointersKeepTheirProvenance) {
  Interp in;
  ASSERT_TRUE(in.open("*i64 esc() { i64 x = 1; ret &x; }\n"
                      "*i64 inner() { i64 x = 1; ret &x; }\n"
                      "i64 outer() { *i64 p = inner(); ret *p; }\n"
                      "bool same() { [2]i64 a; ret &a[0] == &a[1]; }\n"
                      "bool self() { [2]i64 a; ret &a[1] == &a[1]; }\n"
                      "bool isnil() { [2]i64 a; *i64 p = &a[0]; ret p == nil; }\n"
                      "bool two() { i64 x = 1; i64 y = 2; ret &x == &y; }\n"
                      "usz diff() { [4]i64 a; ret &a[0] - &a[3]; }\n"
                      "usz fwd() { [4]i64 a; ret &a[3] - &a[0]; }\n"
                      "rec T3 { i32 a; i32 b; i32 c; }\n"
                      "usz diff12() { [4]T3 a; ret &a[2] - &a[0]; }\n"
                      "usz back12() { [4]T3 a; ret &a[0] - &a[2]; }\n"
                      "usz apart() { i64 x = 1; i64 y = 2; ret &x - &y; }\n"
                      "i64 stale() { *i64 p = nil; { i64 x = 1; p = &x; } ret *p; }\n"
                      "i64 again() { i64 s = 0; for i in usz(0)..3 { i64 x = 2; *i64 p = &x; s += *p; } ret s; }\n",
                      Interp::no_memo()));
  EXPECT_EQ(fault_name(in.call("esc").fault), "escape");
  EXPECT_EQ(fault_name(in.call("outer").fault), "dangling");
  // A block's local dies with the block, and lives again when it runs again.
  EXPECT_EQ(fault_name(in.call("stale").fault), "dangling");
  EXPECT_EQ(in.value("again"), 6u);
  EXPECT_EQ(in.value("same"), 0u);
  EXPECT_EQ(in.value("self"), 1u);
  EXPECT_EQ(in.value("isnil"), 0u);
  // Ordered comparisons of pointers do not check, so the loop's rule is
  // shown on its own: only eq and ne compare pointers, poisoned ones never.
  uint64_t p = uint64_t{1} << 32, q = p + 8;
  EXPECT_EQ(ir::interp_pointer_compare(static_cast<uint32_t>(check::Cond::Lt), p, 1, q, 1), ir::kFaultAddress);
  EXPECT_EQ(ir::interp_pointer_compare(static_cast<uint32_t>(check::Cond::Ne), p, 1, q, 1), 0u);
  EXPECT_EQ(ir::interp_pointer_compare(static_cast<uint32_t>(check::Cond::Eq), p, 1, 0, 0), 0u);
  EXPECT_EQ(ir::interp_pointer_compare(static_cast<uint32_t>(check::Cond::Eq), p, 1, 8, 0), ir::kFaultAddress);
  EXPECT_EQ(ir::interp_pointer_compare(static_cast<uint32_t>(check::Cond::Eq), p | ir::kPtrPoisoned, 1, q, 1),
            ir::kFaultPointer);
  EXPECT_EQ(fault_name(in.call("two").fault), "address");
  // A pointer difference divides signed: three elements back is -3.
  EXPECT_EQ(in.value("diff"), static_cast<uint64_t>(-3));
  EXPECT_EQ(in.value("fwd"), 3u);
  EXPECT_EQ(in.value("diff12"), 2u);
  EXPECT_EQ(in.value("back12"), static_cast<uint64_t>(-2));
  EXPECT_EQ(fault_name(in.call("apart").fault), "pointer");
}

// ---------------------------------------------------------------------------
// Control flow.

TEST(InterpRun, MatchArms) {
  Interp in;
  ASSERT_TRUE(in.open("i32 pick(i32 x) { match x { 1 { ret 10; } 3..=5, 9 { ret 20; } else { ret 30; } } }\n",
                      Interp::no_memo()));
  struct Case {
    int64_t x;
    uint64_t want;
  } cases[] = {{1, 10}, {2, 30}, {3, 20}, {4, 20}, {5, 20}, {6, 30}, {9, 20}, {-1, 30}, {-2147483647 - 1, 30}};
  for (const Case& c : cases) {
    EXPECT_EQ(in.value("pick", {narrow(static_cast<uint64_t>(c.x), kKinds[2])}), c.want) << c.x;
  }
}

TEST(InterpRun, DeferredCallsRunNewestFirst) {
  Interp in;
  ASSERT_TRUE(in.open("nul push(wr i64 acc, i64 d) { acc = acc * 10 + d; }\n"
                      "i64 defers() { i64 acc = 0; { defer push(wr acc, 1); defer push(wr acc, 2); "
                      "push(wr acc, 3); } ret acc; }\n"
                      "i64 early(bool c) { i64 acc = 0; { defer push(wr acc, 1); if c { ret acc; } "
                      "push(wr acc, 5); } ret acc; }\n",
                      Interp::no_memo()));
  EXPECT_EQ(in.value("defers"), 321u);
  EXPECT_EQ(in.value("early", {0}), 51u);
  EXPECT_EQ(in.value("early", {1}), 0u);
}

TEST(InterpRun, ShortCircuitJoins) {
  Interp in;
  ASSERT_TRUE(in.open("bool both(i32 a, i32 b) { ret a > 0 && b > 0; }\n"
                      "bool either(i32 a, i32 b) { ret a > 0 || b > 0; }\n",
                      Interp::no_memo()));
  for (uint64_t a : {0u, 1u}) {
    for (uint64_t b : {0u, 1u}) {
      EXPECT_EQ(in.value("both", {a, b}), a && b ? 1u : 0u);
      EXPECT_EQ(in.value("either", {a, b}), a || b ? 1u : 0u);
    }
  }
}

TEST(InterpRun, AtomicsAreNotInterpreted) {
  Interp in;
  ASSERT_TRUE(in.open("i32 at(*i32 p) { ret atomic.load(*p, .acquire); }\n"
                      "i32 local() { i32 x = 1; ret at(&x); }\n"));
  EXPECT_EQ(fault_name(in.call("local").fault), "unsupported");
}

// ---------------------------------------------------------------------------
// Floats through the soft-float routines.

uint64_t f64_bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

TEST(InterpRun, FloatsAndTheNanRule) {
  const char* text =
      "f64 fdiv(f64 a, f64 b) { ret a / b; }\n"
      "f64 poly(f64 x) { ret x * x - 2.0 * x + 0.5; }\n"
      "bool flt(f64 a, f64 b) { ret a < b; }\n"
      "i64 toi(f64 a) { ret i64(a); }\n"
      "f64 fromi(i64 a) { ret f64(a); }\n"
      "f32 narrowed(f64 a) { ret f32(a); }\n";
  Interp on;
  ASSERT_TRUE(on.open(text, Interp::no_memo()));
  EXPECT_EQ(on.value("fdiv", {f64_bits(1.0), f64_bits(4.0)}), f64_bits(0.25));
  EXPECT_EQ(on.value("poly", {f64_bits(3.0)}), f64_bits(3.5));
  EXPECT_EQ(on.value("flt", {f64_bits(-1.5), f64_bits(2.0)}), 1u);
  EXPECT_EQ(on.value("toi", {f64_bits(-7.9)}), static_cast<uint64_t>(-7));
  EXPECT_EQ(on.value("fromi", {static_cast<uint64_t>(-3)}), f64_bits(-3.0));
  float third = static_cast<float>(1.0 / 3.0);
  uint32_t third_bits;
  std::memcpy(&third_bits, &third, 4);
  EXPECT_EQ(on.value("narrowed", {f64_bits(1.0 / 3.0)}), third_bits);
  // With the NaN rule, 0/0 and comparing or converting a NaN end the run.
  uint64_t nan = consts::sf_default_nan(consts::FMT_F64);
  EXPECT_EQ(fault_name(on.call("fdiv", {f64_bits(0.0), f64_bits(0.0)}).fault), "nan");
  EXPECT_EQ(fault_name(on.call("flt", {nan, f64_bits(1.0)}).fault), "nan");
  EXPECT_EQ(fault_name(on.call("toi", {nan}).fault), "nan");
  // A NaN argument passed straight back is caught at the float ret.
  EXPECT_EQ(fault_name(on.call("narrowed", {nan}).fault), "nan");

  InterpLimits off_limits = Interp::no_memo();
  off_limits.nan_fault = 0;
  Interp off;
  ASSERT_TRUE(off.open(text, off_limits));
  InterpResult r = off.call("fdiv", {f64_bits(0.0), f64_bits(0.0)});
  EXPECT_EQ(r.fault, 0u);
  EXPECT_EQ(r.word0, consts::sf_arith(consts::SF_DIV, consts::FMT_F64, f64_bits(0.0), f64_bits(0.0)));
  EXPECT_EQ(off.value("flt", {nan, f64_bits(1.0)}), 0u);
  EXPECT_EQ(off.value("toi", {nan}), 0x8000000000000000ull);
}

// ---------------------------------------------------------------------------
// The word operations on their own.

TEST(InterpRun, ConditionsFollowTheX86Flags) {
  // Every condition code against the C++ meaning of the comparison.
  uint64_t values[] = {0, 1, 2, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, ~0ull, ~0ull - 1};
  for (uint64_t a : values) {
    for (uint64_t b : values) {
      uint64_t f = ir::interp_compare_flags(a, b);
      int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
      __int128 wide = static_cast<__int128>(sa) - sb;
      bool overflow = wide != static_cast<int64_t>(a - b);
      bool sign = static_cast<int64_t>(a - b) < 0;
      bool want[16] = {overflow, !overflow, a < b, a >= b, a == b, a != b, a <= b, a > b,
                       sign,     !sign,     false, false, sa < sb, sa >= sb, sa <= sb, sa > sb};
      for (uint32_t cc = 0; cc < 16; cc++) {
        EXPECT_EQ(ir::interp_condition(cc, f), want[cc]) << cc << " " << a << " " << b;
      }
    }
  }
}

// The forms the install gives bin and cmp ops compute what the general
// operation does on every operand pair; a token or condition without a form
// keeps the opcode.
TEST(InterpRun, StepFormsMatchTheGeneralOperations) {
  uint64_t values[] = {0, 1, 2, 63, 64, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, ~0ull, ~0ull - 1,
                       0x5A5A5A5A5A5A5A5Aull};
  uint32_t cmp_forms = 0;
  for (uint32_t cc = 0; cc < 16; cc++) {
    ir::InterpStep form = ir::interp_cmp_step(check::kCmpBase + cc);
    if (form == ir::InterpStep::Cmp) continue;
    cmp_forms++;
    for (uint64_t a : values) {
      for (uint64_t b : values) {
        EXPECT_EQ(ir::interp_step_holds(form, a, b), ir::interp_condition(cc, ir::interp_compare_flags(a, b)))
            << cc << " " << a << " " << b;
      }
    }
  }
  // Every condition the IR names has its form; the parity, sign and
  // overflow codes it never uses do not.
  EXPECT_EQ(cmp_forms, 10u);
  EXPECT_EQ(ir::interp_cmp_step(check::kCmpBase + 10), ir::InterpStep::Cmp);
  // A jcc form tests the condition of the cmp form in its place (the loop
  // calls interp_step_holds with that one), so each must sit where the cmp
  // form of its own code does.
  for (uint32_t cc = 0; cc < 16; cc++) {
    ir::InterpStep cmp = ir::interp_cmp_step(check::kCmpBase + cc);
    ir::InterpStep jcc = ir::interp_jcc_step(check::kJccBase + cc);
    if (cmp == ir::InterpStep::Cmp) {
      EXPECT_EQ(jcc, ir::InterpStep::Jcc) << cc;
      continue;
    }
    EXPECT_EQ(static_cast<uint32_t>(jcc) - static_cast<uint32_t>(ir::InterpStep::JccUlt),
              static_cast<uint32_t>(cmp) - static_cast<uint32_t>(ir::InterpStep::CmpUlt))
        << cc;
  }
  uint32_t bin_forms = 0;
  for (uint32_t tok = 0; tok < 256; tok++) {
    ir::InterpStep base = ir::interp_bin_step(tok);
    if (base == ir::InterpStep::Bin) continue;
    bin_forms++;
    // The form of every result class computes the same word; the loop
    // extends it by the class the form names.
    for (uint32_t cls = 0; cls <= 8; cls++) {
      ir::InterpStep form = ir::interp_bin_class_step(base, cls);
      EXPECT_EQ(form == base, cls < 5 || cls > 7) << tok << " " << cls;
      for (uint32_t kind : {sema::kScalarU8, sema::kScalarI32, sema::kScalarU64, sema::kScalarI64}) {
        for (uint64_t a : values) {
          for (uint64_t b : values) {
            uint64_t want = 0;
            ASSERT_EQ(ir::interp_int_op(tok, a, b, kind, &want), ir::kOpDone) << tok;
            EXPECT_EQ(ir::interp_step_bin(form, a, b), want) << tok << " " << cls << " " << a << " " << b;
          }
        }
      }
    }
  }
  EXPECT_EQ(bin_forms, 6u);
  for (uint32_t tok : {ir::kTokSlash, ir::kTokPercent, ir::kTokShl, ir::kTokShr}) {
    EXPECT_EQ(ir::interp_bin_step(tok), ir::InterpStep::Bin) << tok;
  }
}

// The step word an op is installed with: its form, its opcode, or for an
// opcode outside the table a `label`, which does nothing like the loop did
// with one; never a byte past the last form, which the loop's jump trusts.
TEST(InterpRun, InstalledStepWords) {
  auto op_of = [](uint32_t opcode, uint32_t flags, uint32_t imm) {
    check::IrOp op{};
    op.opcode = static_cast<uint8_t>(opcode);
    op.flags = static_cast<uint8_t>(flags);
    op.imm = imm;
    return op;
  };
  auto op_with_aux = [&](uint32_t opcode, uint32_t flags, uint32_t aux) {
    check::IrOp op = op_of(opcode, flags, 0);
    op.aux = aux;
    return op;
  };
  auto code = [](check::IrOpcode c) { return static_cast<uint32_t>(c); };
  auto form = [](ir::InterpStep s) { return static_cast<uint32_t>(s); };
  struct Case {
    check::IrOp op;
    uint32_t want;
  } cases[] = {
      {op_of(code(check::IrOpcode::Arg), 0, 1), form(ir::InterpStep::Arg1)},
      {op_of(code(check::IrOpcode::Arg), 0, 2), code(check::IrOpcode::Arg)},
      {op_of(code(check::IrOpcode::Bin), ir::kTokMinus, sema::kScalarI32), form(ir::InterpStep::BinSub)},
      {op_with_aux(code(check::IrOpcode::Bin), ir::kTokStar, 6), form(ir::InterpStep::BinMulI32)},
      {op_with_aux(code(check::IrOpcode::Bin), ir::kTokPipe, 7), form(ir::InterpStep::BinOr64)},
      {op_with_aux(code(check::IrOpcode::Bin), ir::kTokCaret, 5), form(ir::InterpStep::BinXorU32)},
      {op_of(code(check::IrOpcode::Bin), ir::kTokShr, sema::kScalarI32), code(check::IrOpcode::Bin)},
      {op_of(code(check::IrOpcode::Cmp), check::cmp_flags(check::Cond::Le), 0), form(ir::InterpStep::CmpLe)},
      {op_of(code(check::IrOpcode::Jcc), check::jcc_flags(check::Cond::Uge), 0), form(ir::InterpStep::JccUge)},
      {op_of(code(check::IrOpcode::Jcc), check::jcc_flags(check::Cond::Gt), 0), form(ir::InterpStep::JccGt)},
      {op_of(code(check::IrOpcode::Jcc), check::kJccBase + 10, 0), code(check::IrOpcode::Jcc)},
      {op_of(code(check::IrOpcode::Ldv), 7 << 4, 0), code(check::IrOpcode::Ldv)},
      {op_of(code(check::IrOpcode::Const), 0, 5), code(check::IrOpcode::Const)},
      {op_of(check::kIrOpcodeCount, 0, 0), code(check::IrOpcode::Label)},
      {op_of(255, 0, 0), code(check::IrOpcode::Label)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ir::interp_op_step(c.op), c.want) << int{c.op.opcode} << " " << int{c.op.flags};
  }
  for (uint32_t opcode = 0; opcode < 256; opcode++) {
    for (uint32_t flags = 0; flags < 256; flags++) {
      ASSERT_LE(ir::interp_op_step(op_of(opcode, flags, 1)), ir::kInterpLastStep) << opcode << " " << flags;
    }
  }
}

TEST(InterpRun, ExtendByClass) {
  struct Case {
    uint32_t cls;
    uint64_t in, want;
  } cases[] = {{1, 0x1FF, 0xFF},         {2, 0x180, 0xFFFFFFFFFFFFFF80ull}, {3, 0x18000, 0x8000},
               {4, 0x8000, ~0x7FFFull},  {5, 0x1FFFFFFFFull, 0xFFFFFFFFull}, {6, 0x80000000ull, ~0x7FFFFFFFull},
               {7, ~0ull, ~0ull},        {8, 0x123, 0x123},                  {0, 0x1FF, 0x1FF}};
  for (const Case& c : cases) EXPECT_EQ(ir::interp_extend(c.in, c.cls), c.want) << c.cls;
}

TEST(InterpRun, UnknownOperatorsAreUnsupported) {
  uint64_t out = 0;
  EXPECT_EQ(ir::interp_int_op(static_cast<uint32_t>(front::TokenKind::Lt), 1, 2, sema::kScalarI64, &out),
            ir::kOpUnsupported);
  EXPECT_EQ(ir::interp_float_op(static_cast<uint32_t>(check::FloatOp::Arith), consts::FMT_F16, ir::kTokPlus, 0, 0,
                                0, true, &out),
            ir::kOpUnsupported);
  EXPECT_EQ(ir::interp_float_op(static_cast<uint32_t>(check::FloatOp::Cmp), consts::FMT_F64,
                                static_cast<uint32_t>(front::TokenKind::Eq), 0, 0, 0, false, &out),
            ir::kOpUnsupported);
}

}  // namespace
}  // namespace ir_interp_run_test
