// Entering the levels of a deep self-recursion without running them: every
// sequence of calls is made on two machines over the same program, once
// with the skip and once without (InterpMachine::recur_skip_off), with the
// lasting faults on as compile-time evaluation has them, and everything
// the runs report and leave must agree: result, fault, steps, calls, memo
// hits, depth, the stop op and depth flag, the job steps left, and the
// memo and lasting tables word for word. Step budgets are swept so that the
// run stops at every op of the last levels, and at their entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interp_harness.h"
#include "ir/interp.h"
#include "ir/interp_recur.h"

namespace ir_interp_recur_test {
namespace {

using ir::InterpLimits;
using ir::InterpResult;

// FNV-1a over the used words of a u64 table and its length.
uint64_t digest(const mem::Buffer& b, uint64_t element) {
  uint64_t h = 1469598103934665603ull ^ b.length;
  for (uint64_t i = 0; i < b.length * element; i++) h = (h ^ b.region.base[i]) * 1099511628211ull;
  return h;
}

class Machine {
 public:
  bool open(const std::string& text, const InterpLimits& limits, bool skip, bool optimize) {
    if (!machine_.open(text, limits, optimize)) return false;
    ir::InterpMachine* m = machine_.machine();
    m->recur_skip_off = skip ? 0 : 1;
    m->keep_bodies = 1;
    m->lasting_on = 1;
    return true;
  }

  // Everything a run reports and leaves behind, the memo and the lasting
  // faults included, as one line to compare.
  std::string run(const std::string& name, const std::vector<uint64_t>& args) {
    InterpResult r = machine_.call(name, args);
    const ir::InterpMachine* m = machine_.machine();
    return interp_test::run_line(r, m) + " memo" + std::to_string(m->memo_count) + ":" +
           std::to_string(digest(m->memo_entries, 8)) + " lasting" + std::to_string(m->lasting_count) + ":" +
           std::to_string(digest(m->lasting_entries, 8)) + ":" + std::to_string(digest(m->lasting_slots, 4));
  }

  // The frames a call entered.
  uint64_t calls(const std::string& name, const std::vector<uint64_t>& args) { return machine_.call(name, args).calls; }

  void reset() { ir::interp_reset(machine_.machine()); }
  ir::InterpMachine* machine() { return machine_.machine(); }

 private:
  interp_test::PassMachine machine_;
};

// The limits of compile-time evaluation with a given step budget.
InterpLimits limits_with(uint64_t steps) {
  InterpLimits l{};
  ir::interp_limits_ctfe(&l);
  l.steps = steps;
  l.job_steps = ~0ull;
  return l;
}

uint64_t word(int64_t v) { return static_cast<uint64_t>(v); }

// One call of a sequence; `reset` resets both machines before it (the memo
// goes, the lasting faults stay).
struct Call {
  const char* fn;
  std::vector<uint64_t> args;
  bool reset;
};

struct Case {
  const char* name;
  const char* text;
  std::vector<Call> calls;
  bool skips;  // whether the last call skips levels with the budget of compile-time evaluation
  // The lasting faults the budget sweep leaves stop the last whole run at
  // its first level (a trap below every level it calls).
  bool stopped_at_once = false;
};

const char* const kWalk =
    "u64 walk(u64 depth, u64 step) { if depth == 0 { ret 260; } u8 node = 69; [16]u8 width; "
    "ret walk(depth - 1, step) + 964; }\n"
    "u32 walk2(u32 depth) { if depth == 0 { ret 7; } ret walk2(depth - 1) ^ depth; }\n"
    "i32 up(i32 n, i32 lim) { if n > lim { ret 1; } ret up(n + 3, lim) + 1; }\n"
    "u64 t(u64 d) { if d == 1234 { ret 1 / (d - d); } if d == 0 { ret 1; } ret t(d - 1) + 1; }\n"
    "u64 back(u64 d) { if d == 0 { ret 0; } ret 10 / back(d - 1); }\n"
    "u64 two(u64 a, u64 b) { if a == 0 { ret b; } ret two(a - 1, b + 1); }\n"
    "u64 g(u64 x) { if x == 0 { ret 1; } ret g(x - 1) + 1; }\n"
    "u64 calls(u64 d) { if d == 0 { ret 0; } u64 y = g(2); ret calls(d - 1) + y; }\n"
    "u64 halves(u64 d) { if d == 0 { ret 0; } ret halves(d / 2 + 1000) + 1; }\n"
    "u64 loops(u64 d) { if d == 0 { ret 0; } u64 s = 0; for i in 0..3 { s += 1; } ret loops(d - 1) + s; }\n"
    "u64 shifts(u64 d, u64 s) { if (d >> 2) == 0 { ret 1; } ret shifts(d - 1, s) + 1; }\n"
    "u32 wrap(u32 d) { if d == 5 { ret 1; } ret wrap(d - 1) + 1; }\n"
    "u64 rev(u64 d) { if 7 > d { ret 1; } ret rev(d - 1) + 1; }\n"
    "u64 reads(u64 d) { [4]u64 a; a[1] = d; if d == 0 { ret 0; } ret reads(a[1] - 1); }\n"
    "u64 by3(u64 d) { if d == 1000 { ret 1; } ret by3(d - 3) + 1; }\n"
    "u64 t3(u64 d) { if d == 1234 { ret 1 / (d - d); } if d == 0 { ret 1; } u64 e = d * 2; ret t3(d - 3) + e; }\n"
    "i8 up8(i8 n) { if n < 0 { ret 1; } ret up8(n + 1) + n; }\n"
    "i64 sar(i64 d) { if (d >> 3) == -1 { ret 1; } ret sar(d + 1) + 1; }\n"
    "u8 nar(u8 d) { if (d * 3) == 2 { ret 1; } ret nar(d - 1) + 1; }\n"
    "u64 sum(u64 d) { if d == 0 { ret 0; } ret d + sum(d - 1); }\n"
    "u64 keeps(u64 d, u64 s) { if d == 0 { ret 1; } u64 k = s * 3; [4]u64 a; u64 r = keeps(d - 1, s); "
    "a[usz(r & 3)] = k + d; ret a[usz(r & 3)] + a[usz((r + 1) & 3)] + r; }\n"
    "u64 fib(u64 d) { if d < 2 { ret d; } ret fib(d - 1) + fib(d - 2); }\n"
    "u64 pruned(u64 d) { if d == 0 { ret 0; } ret (d * 5) ^ pruned(d - 1); }\n"
    "u64 copied(u64 d) { if d == 0 { ret 0; } u64 e = d; ret copied(d - 1) + e; }\n"
    "u64 reuse(u64 d) { if d == 0 { ret 0; } ret (d - 1) ^ reuse(d - 1); }\n"
    "u64 twice(u64 d) { if d == 0 { ret 0; } u64 e = d; e = 5; ret twice(d - 1) + e; }\n"
    "u64 fl(u64 d, u32 s) { if d == 0 { ret 1; } f32 x = 18.2 + f32(s); ret fl(d - 1, s) + u64(x); }\n"
    "u64 flv(u64 d) { if d == 0 { ret 1; } f64 x = f64(d) * 0.5; ret flv(d - 1) + u64(x); }\n"
    "u64 sc(u32 d, u64 s) { if d == 0 { ret 5; } u64 w = 1; if s == 60 || ~s == 43 { w = s; } "
    "ret sc(d - 1, s) + w; }\n"
    "u64 scv(u64 d, u64 s) { if d == 0 || s == 9 { ret 5; } ret scv(d - 1, s) + 1; }\n"
    "u64 jo(u64 d, u64 s) { if d == 0 { ret 0; } bool b = s == 3 || d > 5; u64 r = jo(d - 1, s); "
    "if b { ret r + 1; } ret r; }\n"
    "u64 ro(u64 d) { if d == 0 { ret 0; } u64 n = \"abcd\".len; ret ro(d - 1) + n; }\n"
    // Two moving words: an @max function's hidden depth (its last argument
    // word) rises by one at each level and traps at its bound; and words
    // moved by hand.
    "@max(256) u64 mx(u64 d, u64 s) { if d == 0 { ret 3; } [8]u8 w; ret mx(d - 1, s) + d >> 2; }\n"
    "@max(8) u32 mx8(u32 d) { if d == 0 { ret 9; } ret mx8(d - 1) ^ d; }\n"
    "u64 two2(u64 a, u64 b) { if b == 700 { ret 1; } if a == 0 { ret b; } ret two2(a - 1, b + 1) + a; }\n"
    "u64 twox(u64 a, u64 b) { if a == 0 { ret b; } ret twox(a - 1, b * 3 ^ a) + 1; }\n"
    "u64 twor(u64 a, u64 b) { if a == 0 { ret b; } ret b + twor(a - 1, b + 1); }\n"
    "u64 twos(u64 a, u64 b) { if (a >> 2) == 0 { ret b; } ret twos(a - 1, b + 1) + 1; }\n"
    "u64 tt(u64 a, u64 b) { if b == 1234 { ret 1 / (b - b); } if a == 0 { ret 1; } ret tt(a - 1, b + 1) + 1; }\n"
    "u64 cross(u64 a, u64 b) { if a == 0 { ret b; } ret cross(a - 1, a + 1) + 1; }\n"
    "u64 three(u64 a, u64 b, u64 c) { if a == 0 { ret b; } ret three(a - 1, b + 1, c + 2); }\n";

// Lasting traps of t3 at 1240, 1237 and 1234, then of t at 1240 down to
// 1234, then of t3 at 1246 and 1243: the few lasting faults are walked,
// and t3's last one, at 1246, lies at level 385 of t3(2401).
const std::vector<Call> kWalkedTrap = {
    {"t3", {1240}, false}, {"t", {1240}, true}, {"t3", {1246}, true}, {"t3", {2401}, true}};

const Case kCases[] = {
    {"array in every level", kWalk, {{"walk", {5000, 3}, false}}, true},
    {"u32 counter", kWalk, {{"walk2", {3000}, false}}, true},
    {"signed counter going up", kWalk, {{"up", {word(-500), 100000}, false}}, true},
    {"a branch on a shift of the counter", kWalk, {{"shifts", {3000, 2}, false}}, true},
    {"a branch on a shift of the counter, reached", kWalk, {{"shifts", {200, 2}, false}}, true},
    {"a branch on a signed shift of the counter, reached", kWalk, {{"sar", {word(-300)}, false}}, true},
    {"a branch on a product that wraps in the counter's width, reached", kWalk, {{"nar", {200}, false}}, true},
    {"u32 counter wrapping below zero", kWalk, {{"wrap", {3}, false}}, true},
    {"i8 counter wrapping past 127", kWalk, {{"up8", {9}, false}}, true},
    {"the constant compared first", kWalk, {{"rev", {3000}, false}}, true},
    {"the constant compared first, reached", kWalk, {{"rev", {300}, false}}, true},
    {"base case reached", kWalk, {{"walk2", {50}, false}}, true},
    {"base case reached, a word of the path read after the call", kWalk, {{"sum", {600}, false}}, true},
    {"base case reached, variables and memory used after the call", kWalk, {{"keeps", {400, 7}, false}}, true},
    {"base case reached, the memo answers each level's second call", kWalk, {{"fib", {300}, false}}, true},
    {"base case reached, a pruned word read after the call", kWalk, {{"pruned", {300}, false}}, true},
    {"base case reached, the counter kept in a variable", kWalk, {{"copied", {300}, false}}, true},
    {"base case reached, a variable written twice, read after the call", kWalk, {{"twice", {300}, false}}, false},
    // The planned level stores 5 both times: its frame cannot tell the words apart.
    {"base case reached, a variable written twice, alike at the planned level", kWalk, {{"twice", {5}, false}}, false},
    {"memo answers part way down", kWalk, {{"walk2", {300}, false}, {"walk2", {1100}, false}}, true},
    {"one of a few memo entries answers above the depth limit", kWalk,
     {{"walk2", {10}, false}, {"walk2", {1005}, false}}, true},
    {"memo answers below the stop", kWalk, {{"walk2", {10}, false}, {"walk2", {3000}, false}}, true},
    {"memo entries between the counter's levels", kWalk, {{"by3", {1030}, false}, {"by3", {3200}, false}}, true},
    {"lasting traps between the levels of a counter that returns", kWalk, {{"t3", {1246}, false}, {"t3", {2400}, true}}, true},
    {"trap in the descent", kWalk, {{"t", {1300}, false}}, true, true},
    {"lasting trap in the descent", kWalk, {{"t", {2000}, false}, {"t", {3000}, true}}, true},
    {"lasting budget entries", kWalk, {{"walk2", {3000}, false}, {"walk2", {3000}, true}, {"walk2", {3001}, true}},
     true},
    {"lasting entries of other functions only", kWalk, {{"t", {1240}, false}, {"walk2", {3000}, true}}, true},
    {"trap on the way back", kWalk, {{"back", {40}, false}}, true, true},
    {"float ops of a word passed on", kWalk, {{"fl", {3000, 7}, false}}, true},
    {"float ops of a word passed on, base case reached", kWalk, {{"fl", {300, 7}, false}}, true},
    {"a float op of the counter", kWalk, {{"flv", {3000}, false}}, false},
    {"|| of words passed on, decided by its first operand", kWalk, {{"sc", {3000, 60}, false}}, true},
    {"|| of words passed on, both operands, base case reached", kWalk, {{"sc", {300, 5}, false}}, true},
    {"|| on the counter", kWalk, {{"scv", {3000, 1}, false}}, false},
    {"|| on the counter, base case reached", kWalk, {{"scv", {300, 1}, false}}, false},
    {"|| decided by a word passed on, kept and read after the call", kWalk, {{"jo", {300, 3}, false}}, true},
    // The value of the || is the counter's compare, which flips five levels up.
    {"|| whose value is a compare of the counter", kWalk, {{"jo", {300, 5}, false}}, false},
    {"a string's length", kWalk, {{"ro", {300}, false}}, true},
    {"two words move", kWalk, {{"two", {3000, 1}, false}}, true},
    {"two words move, base case reached", kWalk, {{"two", {300, 1}, false}}, true},
    // The memo's entries hold both words: one that matches only the counter
    // does not answer, one that matches both does, walked or asked.
    {"two words move, the memo holds the counter only", kWalk, {{"two", {10, 5}, false}, {"two", {300, 1}, false}},
     true},
    {"two words move, the memo answers", kWalk, {{"two", {10, 291}, false}, {"two", {300, 1}, false}}, true},
    {"two words move, no fast form, the memo holds the counter only", kWalk,
     {{"twos", {10, 5}, false}, {"twos", {300, 1}, false}}, true},
    {"two words move, no fast form, the memo answers", kWalk, {{"twos", {10, 291}, false}, {"twos", {300, 1}, false}},
     true},
    {"two words move, the second read after the call", kWalk, {{"twor", {300, 7}, false}}, true},
    {"the second word moved from the first", kWalk, {{"cross", {3000, 3000}, false}}, true},
    {"the second word moved from the first, base case reached", kWalk, {{"cross", {300, 300}, false}}, true},
    // The trap's lasting faults, too many to walk, are asked at each level.
    {"two words move, a lasting trap in the descent", kWalk, {{"tt", {2000, 1000}, false}, {"tt", {2100, 900}, true}},
     true, true},
    {"two words move, the memo answers among many entries", kWalk,
     {{"two", {300, 801}, false}, {"two", {1100, 1}, false}}, true},
    {"two words move, a branch on the second", kWalk, {{"two2", {3000, 1}, false}}, true},
    {"two words move, a branch on the second, reached", kWalk, {{"two2", {300, 500}, false}}, true},
    {"two words move, the base case one above the branch on the second", kWalk, {{"two2", {199, 500}, false}}, true},
    {"two words move, the base case at the branch on the second", kWalk, {{"two2", {200, 500}, false}}, true},
    {"two words move, the base case one below the branch on the second", kWalk, {{"two2", {201, 500}, false}}, true},
    {"the second word a product", kWalk, {{"twox", {3000, 5}, false}}, true},
    {"the second word a product, base case reached", kWalk, {{"twox", {300, 5}, false}}, true},
    {"a hidden depth past its bound", kWalk, {{"mx", {3000, 4, 0}, false}}, true, true},
    {"a hidden depth, base case one above the bound", kWalk, {{"mx", {255, 4, 0}, false}}, true},
    {"a hidden depth, base case at the bound", kWalk, {{"mx", {256, 4, 0}, false}}, true, true},
    {"a hidden depth, base case one below the bound", kWalk, {{"mx", {257, 4, 0}, false}}, true, true},
    {"a hidden depth, the memo answers", kWalk, {{"mx", {100, 4, 0}, false}, {"mx", {100, 4, 0}, false}}, false},
    {"a hidden depth with a small bound", kWalk, {{"mx8", {3000, 0}, false}}, true, true},
    {"a hidden depth with a small bound, base case reached", kWalk, {{"mx8", {7, 0}, false}}, true},
    {"three words move", kWalk, {{"three", {3000, 1, 1}, false}}, false},
    {"a call in the path", kWalk, {{"calls", {3000}, false}}, false},
    {"division on the counter", kWalk, {{"halves", {5000}, false}}, false},
    {"a loop in the path", kWalk, {{"loops", {3000}, false}}, false},
    {"memory in the path", kWalk, {{"reads", {3000}, false}}, false},
};

// Whether each function's count of lasting faults is its number of entries
// (a failure names the first that is not).
bool counts_agree(const ir::InterpMachine& m) {
  std::vector<uint32_t> walked(m.function_slots.length, 0);
  const uint64_t* e = mem::at<uint64_t>(m.lasting_entries, 0);
  for (uint64_t at = 0; at < m.lasting_entries.length; at += 2 + ((e[at] >> 32) & 0xff)) {
    walked.at(static_cast<sema::FnIndex>(e[at])) += 1;
  }
  for (uint64_t fn = 0; fn < walked.size(); fn++) {
    uint32_t counted = ir::interp_lasting_count_of(&m, static_cast<sema::FnIndex>(fn));
    EXPECT_EQ(counted, walked[fn]) << "function " << fn;
    if (counted != walked[fn]) return false;
  }
  return true;
}

// Runs the sequence on both machines; false (with a failure) at the first
// difference. *skipped: the levels the last call skipped.
bool same_sequence(Machine* with, Machine* without, const Case& c, uint64_t* skipped) {
  for (const Call& call : c.calls) {
    if (call.reset) {
      with->reset();
      without->reset();
    }
    uint64_t before = with->machine()->recur_skipped_levels;
    std::string a = with->run(call.fn, call.args);
    std::string b = without->run(call.fn, call.args);
    EXPECT_EQ(a, b) << call.fn;
    if (a != b) return false;
    if (!counts_agree(*with->machine()) || !counts_agree(*without->machine())) return false;
    *skipped = with->machine()->recur_skipped_levels - before;
  }
  return true;
}

TEST(InterpRecurSkip, RecursionsReportTheSameWithAndWithoutTheSkip) {
  for (bool optimize : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (optimize ? " -O1" : " -O0"));
      // The budget of compile-time evaluation, then a sweep of smaller ones
      // ending on every step of the last levels before the whole run.
      uint64_t whole = 20000;
      std::vector<uint64_t> budgets = {whole};
      for (uint64_t b = 1; b < whole; b += 499) budgets.push_back(b);
      for (uint64_t b = 1; b <= 24; b++) budgets.push_back(b);
      for (uint64_t b = whole - 24; b < whole; b++) budgets.push_back(b);
      for (uint64_t b = 1000; b < 1024; b++) budgets.push_back(b);
      budgets.push_back(whole);
      bool first = true;
      // One pair of machines takes every budget, reset before each sequence:
      // the lasting faults of the earlier budgets stay, and stop later runs
      // alike on both.
      Machine with, without;
      ASSERT_TRUE(with.open(c.text, limits_with(whole), true, optimize));
      ASSERT_TRUE(without.open(c.text, limits_with(whole), false, optimize));
      for (uint64_t budget : budgets) {
        with.reset();
        without.reset();
        with.machine()->limits.steps = budget;
        without.machine()->limits.steps = budget;
        uint64_t skipped = 0;
        ASSERT_TRUE(same_sequence(&with, &without, c, &skipped)) << "budget " << budget;
        EXPECT_EQ(without.machine()->recur_skipped_levels, 0u);
        // The -O1 passes may change a body's shape (inlining a level of
        // the recursion into itself): there a case that skips at -O0 may
        // not, but one that must not skip never does.
        bool must = budget == whole && !optimize && (first || !c.stopped_at_once);
        first = false;
        if (must) {
          EXPECT_EQ(skipped != 0, c.skips) << skipped;
        } else if (budget == whole) {
          EXPECT_TRUE(skipped == 0 || c.skips) << skipped;
        }
      }
    }
  }
}

// On fresh machines the walk of the lasting faults finds t3's trap after
// the other function's entries, and the levels above it are skipped. Then
// smaller budgets: the traps the first run left stop t3(2401) at its first
// level, and the budget entries of the stopped runs join the walk.
TEST(InterpRecurSkip, AWalkedLastingTrapEndsTheSkip) {
  for (bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "-O1" : "-O0");
    Machine with, without;
    ASSERT_TRUE(with.open(kWalk, limits_with(20000), true, optimize));
    ASSERT_TRUE(without.open(kWalk, limits_with(20000), false, optimize));
    Case c{"walked trap", kWalk, kWalkedTrap, true};
    uint64_t skipped = 0;
    ASSERT_TRUE(same_sequence(&with, &without, c, &skipped));
    EXPECT_EQ(skipped, 384u);
    for (uint64_t budget = 1; budget < 20000; budget += 499) {
      with.reset();
      without.reset();
      with.machine()->limits.steps = budget;
      without.machine()->limits.steps = budget;
      ASSERT_TRUE(same_sequence(&with, &without, c, &skipped)) << "budget " << budget;
    }
  }
}

// The depth limit and the memory estimate stop the descent before the
// budget does.
TEST(InterpRecurSkip, DepthAndMemoryLimitsStopAlike) {
  struct Limit {
    uint32_t depth;
    uint64_t memory;
  };
  for (Limit limit : {Limit{4, 262144}, Limit{300, 262144}, Limit{1000, 20000}, Limit{1000, 60000}}) {
    for (const char* fn : {"walk", "walk2", "fl", "sc", "mx", "two2"}) {
      SCOPED_TRACE(std::string(fn) + " depth " + std::to_string(limit.depth) + " memory " +
                   std::to_string(limit.memory));
      InterpLimits l = limits_with(200000);
      l.depth = limit.depth;
      l.memory = limit.memory;
      Machine with, without;
      ASSERT_TRUE(with.open(kWalk, l, true, false));
      ASSERT_TRUE(without.open(kWalk, l, false, false));
      // mx takes its hidden depth, 0 from outside the recursion.
      std::vector<uint64_t> args = std::string(fn) == "walk2" ? std::vector<uint64_t>{5000}
                                   : std::string(fn) == "mx"  ? std::vector<uint64_t>{5000, 60, 0}
                                                              : std::vector<uint64_t>{5000, 60};
      EXPECT_EQ(with.run(fn, args), without.run(fn, args));
      EXPECT_EQ(with.machine()->recur_skipped_levels != 0, limit.depth > 4);
    }
  }
}

// Descents that reach their base case and return through more levels than
// one skip enters (the depth limit raised), whole and cut by the budget on
// the way down and on the way back.
TEST(InterpRecurSkip, ReturnsThroughSeveralSkips) {
  struct Run {
    const char* fn;
    std::vector<uint64_t> args;
    uint64_t skipped;  // at least this many levels skipped at -O0
  };
  // fib's second calls are answered by the memo only while it holds them.
  const Run runs[] = {{"walk2", {3000}, 2 * ir::kRecurMaxLevels},
                      {"sum", {3000}, 2 * ir::kRecurMaxLevels},
                      {"keeps", {2500, 7}, 2 * ir::kRecurMaxLevels},
                      {"fib", {1000}, 900},
                      {"walk", {2600, 3}, 2 * ir::kRecurMaxLevels},
                      // -O1 passes one `d - 1` to the call and reads it after.
                      {"reuse", {3000}, 0},
                      {"fl", {3000, 7}, 2 * ir::kRecurMaxLevels},
                      {"sc", {3000, 60}, 2 * ir::kRecurMaxLevels},
                      {"jo", {3000, 3}, 2 * ir::kRecurMaxLevels},
                      {"two", {3000, 1}, 2 * ir::kRecurMaxLevels},
                      {"twox", {3000, 5}, 2 * ir::kRecurMaxLevels},
                      {"twor", {3000, 5}, 2 * ir::kRecurMaxLevels}};
  for (bool optimize : {false, true}) {
    for (const Run& r : runs) {
      for (uint64_t budget : {uint64_t{400000}, uint64_t{40000}, uint64_t{33333}, uint64_t{25001}}) {
        SCOPED_TRACE(std::string(r.fn) + (optimize ? " -O1" : " -O0") + " budget " + std::to_string(budget));
        InterpLimits l = limits_with(budget);
        l.depth = 5000;
        l.memory = uint64_t{1} << 26;
        Machine with, without;
        ASSERT_TRUE(with.open(kWalk, l, true, optimize));
        ASSERT_TRUE(without.open(kWalk, l, false, optimize));
        std::string a = with.run(r.fn, r.args);
        EXPECT_EQ(a, without.run(r.fn, r.args));
        // The run returns: no fault.
        // The whole run returns, most through more levels than one skip enters.
        if (budget == 400000) {
          EXPECT_EQ(a.rfind("0 w1 ", 0), 0u) << a;
          if (!optimize) {
            EXPECT_GE(with.machine()->recur_skipped_levels, r.skipped) << a;
          }
        }
      }
    }
  }
}

// Recursions whose path flips (the branch that ends the descent) a few
// levels above, at, or below the level where a limit stops the run, with
// the counter moved by 1 or by 3, up or down, compared by == and by <, and
// counters that wrap at their class's ends.
const char* const kFlips =
    "u32 walk2(u32 depth) { if depth == 0 { ret 7; } ret walk2(depth - 1) ^ depth; }\n"
    "u64 below(u64 d) { if d < 100 { ret 1; } ret below(d - 1) + 1; }\n"
    "u64 by3(u64 d) { if d == 1000 { ret 1; } ret by3(d - 3) + 1; }\n"
    "i16 top(i16 n) { if n == 32767 { ret 1; } ret top(n + 1) + 1; }\n"
    "i16 past(i16 n) { if n == -32700 { ret 1; } ret past(n + 1) + 1; }\n"
    "u8 small(u8 d) { if d == 250 { ret 1; } ret small(d - 3) + 1; }\n"
    "i8 signed8(i8 d) { if d < -100 { ret 1; } ret signed8(d - 1) + 1; }\n"
    // Two moving words, the flip on the second, or on an @max function's
    // hidden depth (its last word).
    "u64 two1(u64 b, u64 a) { if b == 700 { ret 1; } if a == 0 { ret b; } ret two1(b + 1, a - 1) + a; }\n"
    "u64 two3(u64 a, u64 b) { if b < 50 { ret 1; } ret two3(a + 1, b - 3) + 1; }\n"
    "@max(230) u64 hid(u64 d) { if d == 0 { ret 1; } ret hid(d - 1) + 1; }\n";

// Starting counters for each function of kFlips that put its flip `shift`
// levels below the frame `frame` (1 is the top-level call).
struct Flip {
  const char* fn;
  int64_t at_frame_one;  // the counter of the frame whose level flips, when it is the top-level call
  int64_t step;          // the counter's move per level
  uint64_t other = 0;    // not 0: a second argument word, the start of a word that moves too
  uint32_t at = 0;       // with `other`: the argument word that flips (0 or 1)
};

// The top-level call's argument words with `w` as the word that flips.
std::vector<uint64_t> flip_args(const Flip& f, uint64_t w) {
  if (f.other == 0) return {w};
  return f.at == 0 ? std::vector<uint64_t>{w, f.other} : std::vector<uint64_t>{f.other, w};
}
const Flip kFlipFns[] = {
    {"walk2", 0, -1}, {"below", 99, -1}, {"by3", 1000, -3}, {"top", 32767, 1}, {"past", -32700, 1},
    {"small", 250, -3}, {"signed8", -101, -1},
    {"two1", 700, 1, 100000, 0}, {"two3", 49, -3, 5, 1}, {"hid", 230, 1, 100000, 1},
};

TEST(InterpRecurSkip, FlipsNearTheStopAgree) {
  // The depth limit, then budgets: the stop at a frame's entry and within
  // its path.
  struct Limit {
    uint32_t depth;
    uint64_t steps;
  };
  for (Limit limit : {Limit{120, 200000}, Limit{100000, 2000}, Limit{100000, 2005}}) {
    InterpLimits l = limits_with(limit.steps);
    l.depth = limit.depth;
    for (const Flip& f : kFlipFns) {
      // The frames a descent whose flip lies below the stop enters (frame
      // 220: below every stop here, and within an 8-bit counter's reach).
      uint64_t stop = 0;
      {
        Machine with, without;
        ASSERT_TRUE(with.open(kFlips, l, true, false));
        ASSERT_TRUE(without.open(kFlips, l, false, false));
        std::vector<uint64_t> deep = flip_args(f, word(f.at_frame_one - f.step * 219));
        stop = without.calls(f.fn, deep);
        ASSERT_EQ(with.calls(f.fn, deep), stop) << f.fn;
        ASSERT_LT(stop + 2, 220u) << f.fn;
      }
      for (int64_t shift = -2; shift <= 2; shift++) {
        int64_t frames = static_cast<int64_t>(stop) + shift;
        // The top-level call's counter: the flip at frame `frames`; the 8-
        // and 16-bit counters that do not fit wrap on the way to it.
        std::vector<uint64_t> args = flip_args(f, word(f.at_frame_one - f.step * (frames - 1)));
        SCOPED_TRACE(std::string(f.fn) + " depth " + std::to_string(limit.depth) + " steps " +
                     std::to_string(limit.steps) + " flip at frame " + std::to_string(frames));
        // Fresh machines: the lasting faults of a run next to it would stop
        // this one at its first call.
        Machine with, without;
        ASSERT_TRUE(with.open(kFlips, l, true, false));
        ASSERT_TRUE(without.open(kFlips, l, false, false));
        EXPECT_EQ(with.run(f.fn, args), without.run(f.fn, args));
        // A flip below the stop is never reached; at one above it the run
        // returns into the levels skipped, whose frames were filled.
        EXPECT_NE(with.machine()->recur_skipped_levels, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace ir_interp_recur_test
