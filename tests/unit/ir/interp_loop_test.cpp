// Skipping whole loop iterations: every run is made twice, on two machines
// over the same program, once with the skip and once without
// (InterpMachine::loop_skip_off), and everything a run reports must agree:
// result words, fault, steps, calls, memo hits, depth, the stop op, and the
// job steps left for the runs after it. Budgets are swept across whole runs
// so that the budget ends at every op of an iteration, before and after the
// iterations a skip jumps over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interp_harness.h"
#include "ir/interp.h"

namespace ir_interp_loop_test {
namespace {

using ir::InterpLimits;
using ir::InterpResult;

// One program on a machine, with or without the skip, optionally with the
// -O1 passes run on each function as it loads (what compile-time
// evaluation runs).
class Machine {
 public:
  bool open(const std::string& text, const InterpLimits& limits, bool skip, bool optimize) {
    if (!machine_.open(text, limits, optimize)) return false;
    machine_.machine()->loop_skip_off = skip ? 0 : 1;
    return true;
  }

  // Everything the run reports, as one line to compare.
  std::string run(const std::string& name, const std::vector<uint64_t>& args) {
    InterpResult r = machine_.call(name, args);
    return interp_test::run_line(r, machine_.machine());
  }

  ir::InterpMachine* machine() { return machine_.machine(); }

 private:
  interp_test::PassMachine machine_;
};

InterpLimits limits_with(uint64_t steps, uint64_t job_steps, uint32_t cache) {
  InterpLimits l{};
  ir::interp_limits_eval(&l);
  l.steps = steps;
  l.job_steps = job_steps;
  l.cache = cache;
  return l;
}

// The steps of one run without the skip, or 0 when it does not end within
// `most`.
uint64_t plain_steps(const std::string& text, const std::string& fn, const std::vector<uint64_t>& args,
                     bool optimize, uint64_t most) {
  Machine m;
  if (!m.open(text, limits_with(most, ~0ull, 0), false, optimize)) return 0;
  std::string line = m.run(fn, args);
  size_t s = line.find(" s");
  uint64_t steps = std::stoull(line.substr(s + 2));
  return steps > most ? 0 : steps;
}

struct Case {
  const char* name;
  const char* text;
  const char* fn;
  std::vector<uint64_t> args;
  // Whether the skip must take some iterations with a generous budget.
  bool skips;
  // The memo's entries for the loops that call (0: off), whose runs each
  // take a fresh pair of machines: a machine that kept its memo would answer
  // the whole call from the second run on.
  uint32_t cache = 0;
};

// Loops over every counter kind, step, comparison and range form; shapes
// that must not be skipped; and loops below calls.
const Case kCases[] = {
    {"u8 lt by 1", "u8 f(u8 n) { u8 i = 0; for i < n { u8 t = i; i += 1; } ret i; }\n", "f", {200}, true},
    {"u8 ne wraps", "u8 f(u8 n) { u8 i = n; for i != 3 { i += 7; } ret i; }\n", "f", {5}, true},
    {"u16 le by 3", "u16 f(u16 n) { u16 i = 1; for i <= n { i += 3; } ret i; }\n", "f", {700}, true},
    {"u16 at max", "u16 f(u16 n) { u16 i = n; for i <= 0xFFFF { i += 1; } ret i; }\n", "f", {0xFF00}, true},
    {"u32 sub", "u32 f(u32 n) { u32 i = n; for i > 4 { i -= 2; } ret i; }\n", "f", {901}, true},
    {"i32 lt negative", "i32 f(i32 n) { i32 i = 0 - n; for i < n { i += 5; } ret i; }\n", "f", {400}, true},
    {"i32 at max wraps", "i32 f(i32 n) { i32 i = n; for i > 0 { i += 1000000; } ret i; }\n", "f", {1}, true},
    {"u64 ne", "u64 f(u64 n) { u64 i = 0; for i != n { i += 1; } ret i; }\n", "f", {333}, true},
    {"u64 endless", "u64 f(u64 n) { u64 i = 0; for i != 1 { i += 2; } ret i; }\n", "f", {0}, true},
    {"i64 ge down", "i64 f(i64 n) { i64 i = n; for i >= 0 { i -= 3; } ret i; }\n", "f", {500}, true},
    {"i64 constant on the left", "i64 f(i64 n) { i64 i = 0; for n > i { i = 2 + i; } ret i; }\n", "f", {300}, true},
    {"usz range", "usz f(usz n) { usz s = 0; for j in 0..n { s = 7; } ret s; }\n", "f", {250}, true},
    {"usz inclusive range", "usz f(usz n) { usz s = 0; for j in 0..=n { s = 9; } ret s; }\n", "f", {250}, true},
    {"zero trips", "u32 f(u32 n) { u32 i = 5; for i < n { i += 1; } ret i; }\n", "f", {5}, false},
    {"one trip", "u32 f(u32 n) { u32 i = 5; for i < n { i += 1; } ret i; }\n", "f", {6}, false},
    // The first of two whole iterations is the least a skip takes.
    {"two trips", "u32 f(u32 n) { u32 i = 5; for i < n { i += 1; } ret i; }\n", "f", {7}, true},
    {"written variable read after the loop",
     "u64 f(u64 n) { u64 i = 0; u64 last = 0; for i < n { last = i * 3; i += 1; } ret last + i; }\n", "f", {150}, true},
    {"nested ranges",
     "usz f(usz n) { usz k = 0; for j in 0..=n { u8 step = 3; for row in 0..j { k = row; } } ret k; }\n", "f", {60},
     true},
    {"loop in a callee three frames down",
     "u32 g(u32 n) { u32 i = 0; for i < n { i += 1; } ret i; }\n"
     "u32 h(u32 n) { ret g(n) + 1; }\n"
     "u32 f(u32 n) { ret h(n) + h(n + 1); }\n",
     "f", {300}, true},
    {"accumulator", "u64 f(u64 n) { u64 s = 0; u64 i = 0; for i < n { s += i; i += 1; } ret s; }\n", "f", {200},
     false},
    {"call in the body",
     "u64 g(u64 x) { if x > 100000 { ret g(x - 1); } ret x + 1; }\n"
     "u64 f(u64 n) { u64 i = 0; for i < n { i = g(i); } ret i; }\n",
     "f", {100},
     false},
    {"store in the body",
     "u64 f(u64 n) { [4]u64 a; u64 i = 0; for i < n { a[1] = i; i += 1; } ret a[1]; }\n", "f", {100}, false},
    {"two updates of the counter", "u64 f(u64 n) { u64 i = 0; for i < n { i += 1; i += 2; } ret i; }\n", "f", {300},
     false},
    {"continue in the body",
     "u64 f(u64 n) { u64 i = 0; u64 s = 0; for i < n { i += 1; if i == 5 { cont; } s = 1; } ret i + s; }\n", "f",
     {100}, false},
    {"division in the body",
     "u64 f(u64 n) { u64 i = 0; u64 q = 0; for i < n { q = 100 / (n - i); i += 1; } ret q; }\n", "f", {100}, false},
    // Skipped at the closing jump: ops that may fault, and branches inside
    // the body, on words that are the same in every iteration.
    {"invariant division", "u64 f(u64 n) { u64 i = 0; u64 q = 0; for i < n { q = 100 / (n + 1); i += 1; } ret q; }\n",
     "f", {100}, true},
    {"branch on a parameter, taken",
     "u64 f(u64 n, u64 c) { u64 i = 0; u64 t = 0; for i < n { if c > 3 { t = 7; } else { t = 9; } i += 1; }"
     " ret t + i; }\n",
     "f", {150, 5}, true},
    {"branch on a parameter, not taken",
     "u64 f(u64 n, u64 c) { u64 i = 0; u64 t = 0; for i < n { if c > 3 { t = 7; } else { t = 9; } i += 1; }"
     " ret t + i; }\n",
     "f", {150, 2}, true},
    {"short circuit on parameters and a float",
     "u64 f(u64 n, u64 c) { u64 i = 0; f64 d = 0.0; for j in 0..n { if c > 3 && c < 9 { d = 1.5 / 3.0; } }"
     " ret u64(d * 10.0) + c; }\n",
     "f", {150, 5}, true},
    // Branches whose condition changes with the counter.
    {"short circuit on the counter",
     "u64 f(u64 n, u64 c) { u64 i = 0; u64 t = 0; for i < n { if c > 3 && i > 50 { t = 7; } i += 1; } ret t + i; }\n",
     "f", {150, 5}, false},
    {"short circuit whose first test is on the counter",
     "u64 f(u64 n, u64 c) { u64 i = 0; u64 t = 0; for i < n { if i != 60 && c > 3 { t = 7; } i += 1; } ret t + i; }\n",
     "f", {150, 5}, false},
    {"accumulator in an invariant branch",
     "u64 f(u64 n, u64 c) { u64 i = 0; u64 s = 0; for i < n { if c > 3 { s += 2; } i += 1; } ret s + i; }\n", "f",
     {150, 5}, false},
};

// Loops whose body calls: g and q recurse (so the -O1 passes keep the calls
// in the loop); the first iteration's calls miss the memo and run, the
// later ones are answered by it.
const char kCallees[] =
    "u64 g(u64 x) { if x > 100000 { ret g(x - 1); } ret x * 3 + 1; }\n"
    "u64 g2(u64 x, u64 y) { if x > 100000 { ret g2(x - 1, y); } ret x * 5 + y; }\n"
    "f64 q(f64 x) { if x > 1000000.0 { ret q(x - 1.0); } ret x * 0.5; }\n";

std::string with_callees(const char* text) { return std::string(kCallees) + text; }

const Case kCallCases[] = {
    {"call with a constant argument", "u64 f(u64 n) { u64 i = 0; u64 r = 0; for i < n { r = g(7); i += 1; } ret r + i; }\n",
     "f", {120}, true, 64},
    {"calls of calls, two words, a division and a float",
     "u64 f(u64 n) { u64 r = 0; f64 d = 0.0; for j in 0..n { r = g2(g(100 / 7), n); d = q(1.5 * 3.0); }"
     " ret r + u64(d); }\n",
     "f", {90}, true, 64},
    {"call inside a loop three frames down",
     "u64 k(u64 n) { u64 i = 0; u64 r = 0; for i < n { r = g(n); i += 1; } ret r + i; }\n"
     "u64 f(u64 n) { ret k(n) + k(n + 1); }\n",
     "f", {70}, true, 64},
    // The argument changes with the counter: every call misses the memo.
    {"call whose argument varies", "u64 f(u64 n) { u64 i = 0; u64 r = 0; for i < n { r = g(i); i += 1; } ret r + i; }\n",
     "f", {120}, false, 64},
    {"call result accumulated",
     "u64 f(u64 n) { u64 i = 0; u64 s = 0; for i < n { s += g(3); i += 1; } ret s; }\n", "f", {120}, false, 64},
    // Without the memo the same loop runs every call.
    {"call with the memo off", "u64 f(u64 n) { u64 i = 0; u64 r = 0; for i < n { r = g(7); i += 1; } ret r + i; }\n",
     "f", {120}, false, 0},
    // A memo of one entry keeps g(14) and never g2's answer: every g2 runs.
    {"call in an invariant branch",
     "u64 f(u64 n) { u64 i = 0; u64 r = 0; for i < n { if n > 9 { r = g(7); } i += 1; } ret r + i; }\n", "f", {120},
     true, 64},
    {"call in an invariant branch, the memo off",
     "u64 f(u64 n) { u64 i = 0; u64 r = 0; for i < n { if n > 9 { r = g(7); } i += 1; } ret r + i; }\n", "f", {120},
     false, 0},
    {"call the full memo cannot keep",
     "u64 f(u64 n) { u64 i = 0; u64 r = 0; for i < n { r = g2(g(14), 5); i += 1; } ret r + i; }\n", "f", {120},
     false, 1},
};

// With a generous budget, then with every budget up to the whole run (or a
// sample of them for long runs), and with job budgets below the call's.
TEST(InterpLoopSkip, RunsReportTheSameWithAndWithoutTheSkip) {
  for (bool optimize : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (optimize ? " -O1" : " -O0"));
      uint64_t whole = plain_steps(c.text, c.fn, c.args, optimize, 200000);
      std::vector<uint64_t> budgets = {200000, 20000, 1000, 100};
      uint64_t sweep = whole != 0 ? whole + 2 : 20000;
      uint64_t stride = sweep > 1200 ? sweep / 600 : 1;
      for (uint64_t b = 1; b <= sweep; b += stride) budgets.push_back(b);
      // Each position of the last iterations before the end.
      for (uint64_t b = sweep > 60 ? sweep - 60 : 1; b <= sweep; b++) budgets.push_back(b);
      // One pair of machines takes every budget: without the memo a run
      // leaves nothing the next one sees but the loaded bodies.
      Machine with, without;
      ASSERT_TRUE(with.open(c.text, limits_with(200000, ~0ull, 0), true, optimize));
      ASSERT_TRUE(without.open(c.text, limits_with(200000, ~0ull, 0), false, optimize));
      uint64_t skipped = 0;
      for (uint64_t budget : budgets) {
        with.machine()->limits.steps = budget;
        without.machine()->limits.steps = budget;
        uint64_t before = with.machine()->loop_skipped_steps;
        ASSERT_EQ(with.run(c.fn, c.args), without.run(c.fn, c.args)) << "budget " << budget;
        if (budget == 200000) skipped = with.machine()->loop_skipped_steps - before;
      }
      EXPECT_EQ(without.machine()->loop_skipped_steps, 0u);
      EXPECT_EQ(skipped != 0, c.skips) << skipped;
      // A job budget smaller than the call's ends the runs one after the
      // other at the same steps, and the memo answers the repeats alike.
      for (uint64_t job : {uint64_t{50}, uint64_t{777}, whole / 2 + 1, whole + 5}) {
        Machine with, without;
        ASSERT_TRUE(with.open(c.text, limits_with(200000, job, 64), true, optimize));
        ASSERT_TRUE(without.open(c.text, limits_with(200000, job, 64), false, optimize));
        for (int k = 0; k < 3; k++) {
          ASSERT_EQ(with.run(c.fn, c.args), without.run(c.fn, c.args)) << "job " << job << " run " << k;
        }
      }
    }
  }
}

// Loops that call: every budget runs on a fresh pair of machines with the
// memo on, so that every run starts with the memo empty.
TEST(InterpLoopSkip, LoopsThatCallReportTheSameWithAndWithoutTheSkip) {
  for (bool optimize : {false, true}) {
    for (const Case& c : kCallCases) {
      SCOPED_TRACE(std::string(c.name) + (optimize ? " -O1" : " -O0"));
      std::string text = with_callees(c.text);
      uint32_t cache = c.cache;
      uint64_t whole = plain_steps(text, c.fn, c.args, optimize, 200000);
      ASSERT_NE(whole, 0u);
      std::vector<uint64_t> budgets = {200000};
      uint64_t stride = whole > 160 ? whole / 80 : 1;
      for (uint64_t b = 1; b <= whole + 2; b += stride) budgets.push_back(b);
      for (uint64_t b = whole > 40 ? whole - 40 : 1; b <= whole + 2; b++) budgets.push_back(b);
      uint64_t skipped = 0;
      for (uint64_t budget : budgets) {
        Machine with, without;
        ASSERT_TRUE(with.open(text, limits_with(budget, ~0ull, cache), true, optimize));
        ASSERT_TRUE(without.open(text, limits_with(budget, ~0ull, cache), false, optimize));
        ASSERT_EQ(with.run(c.fn, c.args), without.run(c.fn, c.args)) << "budget " << budget;
        // A second call with other arguments starts with the memo the first
        // one left.
        std::vector<uint64_t> other = c.args;
        other[0] += 3;
        ASSERT_EQ(with.run(c.fn, other), without.run(c.fn, other)) << "budget " << budget << ", second run";
        if (budget == 200000) skipped = with.machine()->loop_skipped_steps;
        EXPECT_EQ(without.machine()->loop_skipped_steps, 0u);
      }
      EXPECT_EQ(skipped != 0, c.skips) << skipped;
      for (uint64_t job : {uint64_t{50}, uint64_t{777}, whole / 2 + 1, whole + 5}) {
        Machine with, without;
        ASSERT_TRUE(with.open(text, limits_with(200000, job, cache), true, optimize));
        ASSERT_TRUE(without.open(text, limits_with(200000, job, cache), false, optimize));
        for (int k = 0; k < 3; k++) {
          ASSERT_EQ(with.run(c.fn, c.args), without.run(c.fn, c.args)) << "job " << job << " run " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ir_interp_loop_test
