// The inliner end to end: random programs of call chains (straight-line and
// branching callees, callees that call, loops in callers and callees, `wr`
// parameters, narrow results, constant and variable arguments) run in the
// interpreter twice, once on the checker's IR and once with every function
// through the -O1 pipeline, and must give the same results. A second group
// checks on the pipeline's output that the inliner really took the sites it
// should (otherwise the comparison could pass with nothing inlined).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "check/checker.h"
#include "interp_harness.h"
#include "check/body_cache.h"
#include "ir/inline.h"
#include "ir/pipeline.h"

namespace ir_inline_test {
namespace {

// A random program: functions f0 .. f{n-1}; fk may call f0 .. f{k-1}.
class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}

  std::string program(int functions) {
    std::string s =
        "nul bump(wr i64 x, i64 d) { x = x * 3 + d; }\n"
        "u8 low(i64 v) { ret u8(v); }\n"
        "i32 narrow(i32 v) { if v > 100 { ret v - 7; } ret v + 1; }\n";
    for (int k = 0; k < functions; k++) s += function(k);
    s += "i64 main(i64 x) {\n  i64 r = x;\n";
    for (int i = 0; i < 4; i++) {
      int k = pick(functions);
      s += "  r = r ^ f" + std::to_string(k) + "(" + expr(k + 1, 2, "r", "x") + ", " + small() + ");\n";
    }
    s += "  ret r;\n}\n";
    return s;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  // Typed, so that a comparison of two constants has a type.
  std::string small() { return "i64(" + std::to_string(pick(20)) + ")"; }

  // An expression over two names that may call f0 .. f{callable-1}.
  std::string expr(int callable, int depth, const std::string& a, const std::string& b) {
    int choice = pick(depth <= 0 ? 3 : 8);
    switch (choice) {
      case 0: return a;
      case 1: return b;
      case 2: return small();
      case 3:
      case 4: {
        static const char* ops[] = {"+", "-", "*", "^", "&", "|"};
        return "(" + expr(callable, depth - 1, a, b) + " " + ops[pick(6)] + " " + expr(callable, depth - 1, a, b) + ")";
      }
      case 5: return "i64(low(" + expr(callable, depth - 1, a, b) + "))";
      case 6: return "i64(narrow(i32(" + expr(callable, depth - 1, a, b) + " & 255)))";
      default:
        if (callable == 0) return a;
        return "f" + std::to_string(pick(callable)) + "(" + expr(callable, depth - 1, a, b) + ", " +
               expr(callable, depth - 1, a, b) + ")";
    }
  }

  std::string function(int k) {
    std::string s = "i64 f" + std::to_string(k) + "(i64 a, i64 b) {\n";
    s += "  i64 c = " + expr(k, 2, "a", "b") + ";\n";
    if (pick(2)) s += "  if " + expr(k, 1, "a", "c") + " > " + expr(k, 1, "b", "c") + " { ret " + expr(k, 1, "c", "b") + "; }\n";
    if (pick(3) == 0) s += "  bump(wr c, " + expr(k, 1, "a", "b") + ");\n";
    if (pick(4) == 0) s += "  i64 i = 0;\n  for i < 3 { c = c + " + expr(k, 1, "i", "a") + "; i += 1; }\n";
    if (pick(2)) s += "  c = c * 2 + " + expr(k, 1, "a", "c") + ";\n";
    s += "  ret " + expr(k, 2, "c", "a") + ";\n}\n";
    return s;
  }

  std::mt19937 rng_;
};

ir::InterpLimits limits() {
  ir::InterpLimits l{};
  ir::interp_limits_eval(&l);
  return l;
}

// main(x) for each x, on the checker's IR (optimize false) or after the
// -O1 pipeline.
std::vector<std::string> run(const std::string& src, bool optimize, const std::vector<uint64_t>& xs) {
  return interp_test::run_main(src, optimize, xs, limits());
}

TEST(InlineRun, RandomCallChainsGiveTheSameResults) {
  const std::vector<uint64_t> xs = {0, 1, 7, 123456789, ~0ull, 1ull << 40};
  for (uint32_t seed = 1; seed <= 40; seed++) {
    Gen g(seed);
    std::string src = g.program(3 + static_cast<int>(seed % 5));
    std::vector<std::string> plain = run(src, false, xs);
    std::vector<std::string> optimized = run(src, true, xs);
    ASSERT_EQ(plain.size(), xs.size()) << src;
    for (const std::string& r : plain) EXPECT_EQ(r.substr(0, 2), "0:") << src;
    EXPECT_EQ(plain, optimized) << "seed " << seed << "\n" << src;
  }
}

// Float helpers inlined into float callers (mix, which calls, only inside
// the loop): every result word, NaN payloads and signed zeros included, is
// the word the checker's IR gives.
// The machine runs with NaN checks off, so NaNs are values to compare.
const char* const kFloatHelpers =
    "f64 lerp(f64 a, f64 b, f64 t) { ret a + (b - a) * t; }\n"
    "f64 clamp(f64 x, f64 lo, f64 hi) { if x < lo { ret lo; } if x > hi { ret hi; } ret x; }\n"
    "f64 flip(f64 a) { ret -a; }\n"
    "f32 half(f32 x) { ret x * 0.5; }\n"
    "f32 narrow(f64 a) { ret f32(a); }\n"
    "f64 mix(f64 a, f64 b) { ret clamp(lerp(a, b, 0.25), -1.0, flip(a)); }\n"
    "f64 main64(f64 a, f64 b) {\n"
    "  f64 s = a;\n"
    "  for i in u32(0)..2 { s = mix(s, b) + flip(b) * lerp(b, s, 0.5); }\n"
    "  ret s;\n"
    "}\n"
    "f32 main32(f64 a, f32 b) { ret half(narrow(a)) - half(b); }\n"
    "i64 main(i64 x) { ret x; }\n";

std::vector<std::string> run_float(bool optimize, const std::string& fn,
                                   const std::vector<std::pair<uint64_t, uint64_t>>& args) {
  interp_test::Interp in;
  std::vector<std::string> out;
  if (!in.open(kFloatHelpers, interp_test::generous_limits())) return out;
  ir::InlineState inliner;
  ir::inline_state_init(&inliner);
  if (optimize) in.machine()->optimizer = &inliner;
  for (const auto& [a, b] : args) {
    ir::InterpResult r = in.call(fn, {a, b});
    out.push_back(std::to_string(r.fault) + ":" + std::to_string(r.word0));
  }
  in.machine()->optimizer = nullptr;
  ir::inline_state_free(&inliner);
  return out;
}

TEST(InlineRun, FloatHelpersGiveTheSameBits) {
  const std::vector<uint64_t> f64s = {0, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xBFF8000000000000ull,
                                      0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000456ull,
                                      0x7FF0000000000123ull, 0xFFF8000000000000ull, 0x0000000000000001ull,
                                      0x408F400000000000ull, 0xC08F400000000000ull};
  const std::vector<uint64_t> f32s = {0, 0x80000000u, 0x3F800000u, 0x7F800001u, 0xFFC01234u, 0x00000001u,
                                      0x7F7FFFFFu};
  std::vector<std::pair<uint64_t, uint64_t>> pairs64, pairs32;
  for (uint64_t a : f64s) {
    for (uint64_t b : f64s) pairs64.push_back({a, b});
    for (uint64_t b : f32s) pairs32.push_back({a, b});
  }
  for (const char* fn : {"main64", "main32"}) {
    const auto& args = std::string(fn) == "main64" ? pairs64 : pairs32;
    std::vector<std::string> plain = run_float(false, fn, args);
    std::vector<std::string> optimized = run_float(true, fn, args);
    ASSERT_EQ(plain.size(), args.size()) << fn;
    for (const std::string& r : plain) EXPECT_EQ(r.substr(0, 2), "0:") << fn;
    EXPECT_EQ(plain, optimized) << fn;
  }
}

// The pipeline on one function of a program at -O1; the opcodes after it.
std::vector<check::IrOpcode> optimized_ops(const std::string& src, const std::string& fn,
                                           config::TargetKind target = config::TargetKind::WindowsX64) {
  core_test::Checker c;
  std::vector<check::IrOpcode> none;
  c.set_target(target);
  if (!c.load(src)) return none;
  c.copy()->options.opt_level = 1;
  c.copy()->options.inlining = 1;
  if (!c.check(fn)) return none;
  ir::InlineState s;
  ir::inline_state_init(&s);
  bool ok = !ir::ir_optimize_wanted(c.ctx()) || ir::ir_optimize(c.ctx(), &s);
  ir::inline_state_free(&s);
  EXPECT_TRUE(ok);
  return c.opcodes();
}

int count(const std::vector<check::IrOpcode>& ops, check::IrOpcode k) {
  int n = 0;
  for (check::IrOpcode o : ops) n += o == k;
  return n;
}

TEST(Inline, WhichSitesAreTaken) {
  // A callee of n ops besides param: `ret v + 1 + 1 ...` adds a const and a
  // bin per term, so its op count is 3 + 2 x terms (ldv, ..., ret).
  auto chain = [](int terms) {
    std::string body = "v";
    for (int i = 0; i < terms; i++) body += " * 3";
    return "i64 g(i64 v) { ret " + body + "; }\n";
  };
  struct Row {
    std::string src;
    int calls_left;
    const char* why;
  };
  const std::vector<Row> rows = {
      {chain(1) + "i64 main(i64 x) { ret g(x); }\n", 0, "small callee"},
      {chain(5) + "i64 main(i64 x) { ret g(x); }\n", 0, "cost 12 qualifies anywhere"},
      {chain(6) + "i64 main(i64 x) { ret g(x); }\n", 1, "cost 14 outside a loop"},
      {chain(6) + "i64 main(i64 x) { i64 s = x; for s < 100 { s = g(s); } ret s; }\n", 0, "cost 14 in a loop"},
      {chain(19) + "i64 main(i64 x) { i64 s = x; for s < 100 { s = g(s); } ret s; }\n", 0, "40 ops accepted"},
      {chain(20) + "i64 main(i64 x) { i64 s = x; for s < 100 { s = g(s); } ret s; }\n", 1, "41 ops refused"},
      {"i64 g(i64 v) { i64 s = 0; for s < v { s += 1; } ret s; }\ni64 main(i64 x) { ret g(x); }\n", 1,
       "a callee with a loop"},
      {"i64 g(i64 v) { if v < 2 { ret 1; } ret g(v - 1); }\ni64 main(i64 x) { ret g(x); }\n", 1, "recursive callee"},
      // A jmp forward (over the else) is no loop.
      {"i64 g(i64 v) { i64 r = 0; if v < 2 { r = 1; } else { r = v * 3; } ret r; }\n"
       "i64 main(i64 x) { i64 s = x; for s < 100 { s = g(s); } ret s; }\n",
       0, "a callee with an else"},
      {"i64 h(i64 v) { ret v + 1; }\ni64 g(i64 v) { ret h(v); }\ni64 main(i64 x) { ret g(x); }\n", 1,
       "a callee that calls, outside a loop"},
      // Several sites of one function, asked about in op order.
      {chain(6) + "i64 main(i64 x) { i64 s = g(x); for s < 100 { s = g(s); } s = g(s); for s < 1000 { s = g(s); } "
                  "ret g(s); }\n",
       3, "cost 14 before, between and after two loops, and in each"},
      {chain(6) + "i64 main(i64 x) { i64 s = x; for s < 1000 { s = g(s); i64 t = 0; for t < s { t += 1; } "
                  "s = g(s + t); } ret g(s); }\n",
       1, "cost 14 before and after an inner loop, both in the outer one"},
      // The outer call's first argument is pushed before the inner call,
      // the first site the selection asks about (in a fresh inliner state).
      {"i64 g(i64 v) { ret v + 1; }\ni64 h(i64 a, i64 b) { ret a * b; }\ni64 main(i64 x) { ret h(x, g(x)); }\n", 0,
       "a call whose argument is a call, first in the state"},
  };
  for (const Row& r : rows) {
    std::vector<check::IrOpcode> ops = optimized_ops(r.src, "main");
    ASSERT_FALSE(ops.empty()) << r.why;
    EXPECT_EQ(count(ops, check::IrOpcode::Call), r.calls_left) << r.why << "\n" << r.src;
  }
}

// A callee whose check interns types is refused. When the compile loop's
// own check of it interned them, it is refused without the nested check,
// which would intern them alike; a callee whose check interned nothing is
// summarised as before.
TEST(Inline, CalleesWhoseCheckInternedTypesAreRefusedUnchecked) {
  const std::string src =
      "u16 g(u16 v) { u16 t = v; ret *(&t) + 1; }\n"
      "i64 h(i64 v) { ret v * 3; }\n"
      "i64 main(i64 x) { ret h(x) + i64(g(u16(x))); }\n";
  core_test::Checker c;
  ASSERT_TRUE(c.load(src));
  c.copy()->options.opt_level = 1;
  c.copy()->options.inlining = 1;
  const sema::TypeTable* types = &c.copy()->types;
  // Without the note: the nested context checks g and refuses it.
  ir::InlineState plain;
  ir::inline_state_init(&plain);
  ASSERT_TRUE(c.check("main"));
  EXPECT_EQ(ir::inline_summary_of(c.ctx(), &plain, c.fn("g")), 0u);
  EXPECT_EQ(plain.nested.fn, c.fn("g"));
  // With it: the loop's check of g interned a pointer type, h's nothing.
  ir::InlineState noted;
  ir::inline_state_init(&noted);
  ASSERT_TRUE(c.check("g"));
  ASSERT_NE(types->count, types->base_count);
  EXPECT_TRUE(ir::inline_note_checked(c.ctx(), &noted, c.fn("g")));
  ASSERT_TRUE(c.check("h"));
  ASSERT_EQ(types->count, types->base_count);
  EXPECT_FALSE(ir::inline_note_checked(c.ctx(), &noted, c.fn("h")));
  ASSERT_TRUE(c.check("main"));
  EXPECT_NE(ir::inline_summary_of(c.ctx(), &noted, c.fn("h")), 0u);
  EXPECT_EQ(ir::inline_summary_of(c.ctx(), &noted, c.fn("g")), 0u);
  // The nested context checked h, and g not after it.
  EXPECT_EQ(noted.nested.fn, c.fn("h"));
  ir::inline_state_free(&noted);
  ir::inline_state_free(&plain);
}

// A body that is refused as it stands (a loop back to an earlier label, a
// range loop, more calls than a callee may have) is noted as refused when
// the compile loop checks it: the inliner refuses it later without the
// nested check, and the loop keeps it only for a while. Bodies the
// inliner may still take are not noted. The nested check of a callee the
// loop has not reached keeps it in the body cache either way.
TEST(Inline, CalleesRefusedAsCheckedAreRefusedUnchecked) {
  struct Row {
    const char* callee;
    bool refused;
  };
  const std::string src =
      "i64 spin(i64 v) { i64 k = 0; for k < v { k += 1; } ret k; }\n"
      "i64 range(i64 v) { i64 s = 0; for i in 0..v { s += i; } ret s; }\n"
      "i64 one(i64 v) { ret v + 1; }\n"
      "i64 many(i64 v) { ret one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(on"
      "e(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(v)))))"
      ")))))))))))))))))))))))))))))))))))); }\n"
      "i64 small(i64 v) { if v > 3 { ret v; } ret one(v); }\n"
      // 40 calls and the ret: one op past the limit, the ret past the
      // walk's last step of four.
      "i64 forty(i64 v) { ret one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(o"
      "ne(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(one(v))))))))"
      ")))))))))))))))))))))))))))))))); }\n"
      "i64 main(i64 x) { ret spin(x) + range(x) + many(x) + small(x); }\n";
  const Row rows[] = {{"spin", true}, {"range", true}, {"many", true}, {"small", false}, {"one", false},
                      {"forty", true}};
  core_test::Checker c;
  ASSERT_TRUE(c.load(src));
  c.copy()->options.opt_level = 1;
  c.copy()->options.inlining = 1;
  ir::InlineState noted;
  ir::inline_state_init(&noted);
  for (const Row& r : rows) {
    ASSERT_TRUE(c.check(r.callee)) << r.callee;
    EXPECT_EQ(ir::inline_note_checked(c.ctx(), &noted, c.fn(r.callee)), r.refused) << r.callee;
  }
  ASSERT_TRUE(c.check("main"));
  for (const Row& r : rows) {
    uint32_t nested_before = noted.made ? noted.nested.fn : 0;
    uint32_t summary = ir::inline_summary_of(c.ctx(), &noted, c.fn(r.callee));
    if (r.refused) {
      EXPECT_EQ(summary, 0u) << r.callee;
      // Refused without a nested check of its own.
      EXPECT_EQ(noted.nested.fn, nested_before) << r.callee;
    } else {
      EXPECT_NE(summary, 0u) << r.callee;
    }
  }
  // The same answers from the nested checks alone, each callee kept.
  check::BodyCache cache;
  check::body_cache_init(&cache);
  ir::InlineState plain;
  ir::inline_state_init(&plain);
  plain.bodies = &cache;
  for (const Row& r : rows) {
    EXPECT_EQ(ir::inline_summary_of(c.ctx(), &plain, c.fn(r.callee)) == 0, r.refused) << r.callee;
    check::KeptOps kept{};
    EXPECT_TRUE(check::body_cache_view(&cache, c.fn(r.callee), &kept)) << r.callee;
  }
  ir::inline_state_free(&plain);
  check::body_cache_free(&cache);
  ir::inline_state_free(&noted);
}

// Each access of a field of a record parameter lowers the record's address
// anew; the copies within a block are shared before a callee is measured,
// so std mem.alloc (42 ops as lowered, 40 with one address per block) is
// taken into loops. Other duplicates still count (chain(20) above stays
// a call although its constants are all 3).
TEST(Inline, RecordAddressesAreSharedBeforeMeasuring) {
  const std::string rec = "rec R { i64 a; i64 b; i64 c; }\n";
  // Three fields read in one block: 10 ops, 32 besides (15 reads of v and
  // their sums, ret, scope): 42 as lowered, 40 with one address.
  std::string sum = "i64 g(wr R r, i64 v) { ret r.a + r.b + r.c";
  for (int i = 0; i < 15; i++) sum += " + v";
  sum += "; }\n";
  // Two fields in the first block, the third after a label: 16 ops and 26
  // for 13 products, 41 with the first two addresses shared; 40 only if
  // the third were shared across the label.
  std::string twice = "i64 g(wr R r, i64 v) { i64 w = r.a + r.b; if v > w { ret w; } ret r.c";
  for (int i = 0; i < 13; i++) twice += " * v";
  twice += "; }\n";
  struct Row {
    std::string src;
    int calls_left;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"use mem;\nusz main(wr mem.Arena a, usz n) {\n  usz s = 0;\n"
       "  for i in usz(0)..n { []u8 p = mem.alloc(wr a, 8, 8); s += p.len; }\n  ret s;\n}\n",
       0, "mem.alloc in a loop"},
      {"use mem;\nusz main(wr mem.Arena a, usz n) { []u8 p = mem.alloc(wr a, n, 8); ret p.len; }\n", 1,
       "mem.alloc outside a loop"},
      {rec + sum + "i64 main(wr R r, i64 x) { i64 s = x; for s < 100 { s = g(wr r, s); } ret s; }\n", 0,
       "three field addresses in one block"},
      {rec + twice + "i64 main(wr R r, i64 x) { i64 s = x; for s < 100 { s = g(wr r, s); } ret s; }\n", 1,
       "the third address in another block"},
  };
  for (const Row& r : rows) {
    std::vector<check::IrOpcode> ops = optimized_ops(r.src, "main");
    ASSERT_FALSE(ops.empty()) << r.why;
    EXPECT_EQ(count(ops, check::IrOpcode::Call), r.calls_left) << r.why << "\n" << r.src;
  }
}

// Float callees are taken where the -O1 generator keeps floats in XMM
// registers (x86-64) and under the same size rules as integer ones; f16
// values and fma, which send a function to the baseline generator, keep a
// callee out. On AArch64 and RISC-V a float op sends the whole caller to the
// baseline generator, so float callees stay calls there.
TEST(Inline, FloatCalleesWhereFloatsStayInRegisters) {
  const std::string lerp = "f64 lerp(f64 a, f64 b, f64 t) { ret a + (b - a) * t; }\n";
  const std::string loop = "i64 main(i64 x) { f64 s = f64(x); for i in 0..x { s = g(s, 0.5); } ret i64(s); }\n";
  std::string big = "f64 g(f64 v, f64 w) { ret v";
  for (int i = 0; i < 20; i++) big += " * w";
  big += "; }\n";
  struct Row {
    std::string src;
    config::TargetKind target;
    int calls_left;
    const char* why;
  };
  using config::TargetKind;
  const std::vector<Row> rows = {
      {lerp + "f64 g(f64 v, f64 w) { ret lerp(v, w, 0.25); }\n" + loop, TargetKind::LinuxX64, 0,
       "f64 parameters and result, through two levels"},
      {"f32 g(f64 v, f64 w) { ret f32(v * w); }\ni64 main(i64 x) { ret i64(g(f64(x), 2.0)); }\n",
       TargetKind::WindowsX64, 0, "f32 result outside a loop"},
      {"i64 g(i64 v) { ret i64(f64(v) * 1.5); }\ni64 main(i64 x) { ret g(x); }\n", TargetKind::LinuxX64, 0,
       "integer signature, float body"},
      {"f64 g(f64 v, f64 w) { if v < w { ret w; } ret v; }\n" + loop, TargetKind::LinuxX64, 0,
       "two returns through a result variable"},
      {big + loop, TargetKind::LinuxX64, 1, "41 ops refused as for integers"},
      {"f16 g(f16 v) { ret v; }\ni64 main(i64 x) { f16 h = g(f16(x)); ret x; }\n", TargetKind::LinuxX64, 1,
       "f16 callee"},
      {lerp + "f64 g(f64 v, f64 w) { ret lerp(v, w, 0.25); }\n" + loop, TargetKind::LinuxArm64, 1,
       "float callee on AArch64"},
      {"f64 g(f64 v) { ret v; }\ni64 main(i64 x) { f64 y = g(1.0); ret x; }\n", TargetKind::LinuxRiscv64, 1,
       "float callee on RISC-V"},
  };
  for (const Row& r : rows) {
    std::vector<check::IrOpcode> ops = optimized_ops(r.src, "main", r.target);
    ASSERT_FALSE(ops.empty()) << r.why;
    EXPECT_EQ(count(ops, check::IrOpcode::Call), r.calls_left) << r.why << "\n" << r.src;
  }
}

TEST(Inline, FloatHelpersOfTheRunTestAreInlined) {
  for (const char* fn : {"main64", "main32"}) {
    std::vector<check::IrOpcode> ops = optimized_ops(kFloatHelpers, fn);
    ASSERT_FALSE(ops.empty()) << fn;
    EXPECT_EQ(count(ops, check::IrOpcode::Call), 0) << fn;
  }
}

// One iteration adds at most 4096 ops (3 per callee op plus 8 per site);
// the sites over the budget wait for the next iteration, and there are
// three at most. A callee of 42 ops grows a site by 134 ops: 30 sites per
// iteration.
TEST(Inline, GrowthBudgetSpreadsSitesOverThreeIterations) {
  std::string callee = "i64 g(i64 v) { ret v";
  for (int i = 0; i < 19; i++) callee += " * 3";
  callee += "; }\n";
  struct Row {
    int calls;
    int left;
  };
  for (const Row& r : std::vector<Row>{{30, 0}, {31, 0}, {90, 0}, {100, 10}}) {
    std::string src = callee + "i64 main(i64 x) { i64 s = x; for s < 100 {";
    for (int i = 0; i < r.calls; i++) src += " s = g(s);";
    src += " } ret s; }\n";
    std::vector<check::IrOpcode> ops = optimized_ops(src, "main");
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(count(ops, check::IrOpcode::Call), r.left) << r.calls;
  }
}

// After a splice of a callee that calls, the next selection can only take
// one of the callee's calls: inline_may_find_more answers without walking
// the caller, and must say yes whenever that selection finds a site.
TEST(Inline, NextSelectionIsSkippedOnlyWhenItFindsNothing) {
  const std::string in_loop = "i64 main(i64 x) { i64 s = x; for s < 100 { s = g(s); } ret s; }\n";
  struct Row {
    std::string src;
    bool more;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"i64 h(i64 v) { ret v + 1; }\ni64 g(i64 v) { ret h(v) * 3; }\n" + in_loop, true, "g calls a small h"},
      {"i64 h(i64 v) { ret v * 3 * 3 * 3 * 3 * 3 * 3; }\ni64 g(i64 v) { ret h(v) * 3; }\n" + in_loop, true,
       "h of cost 14 inside the loop"},
      {"i64 h(i64 v) { i64 k = 0; for k < v { k += 1; } ret k; }\ni64 g(i64 v) { ret h(v) * 3; }\n" + in_loop,
       false, "h has a loop"},
      {"i64 h(i64 v) { if v < 2 { ret 1; } ret h(v - 1); }\ni64 g(i64 v) { ret h(v) * 3; }\n" + in_loop, false,
       "h is recursive"},
      {"i64 g(i64 v) { if v > 5 { ret v; } ret main(v + 1) * 3; }\n" + in_loop, false,
       "g calls the function compiled"},
  };
  for (const Row& r : rows) {
    core_test::Checker c;
    ASSERT_TRUE(c.load(r.src)) << r.why;
    c.copy()->options.opt_level = 1;
    c.copy()->options.inlining = 1;
    ASSERT_TRUE(c.check("main")) << r.why;
    ir::InlineState s;
    ir::inline_state_init(&s);
    uint64_t n = ir::inline_select_sites(c.ctx(), &s);
    ASSERT_EQ(n, 1u) << r.why;
    ASSERT_TRUE(ir::inline_splice(c.ctx(), &s, n)) << r.why;
    EXPECT_TRUE(s.again && !s.over_budget) << r.why;
    EXPECT_EQ(ir::inline_may_find_more(c.ctx(), &s), r.more) << r.why;
    EXPECT_EQ(ir::inline_select_sites(c.ctx(), &s) != 0, r.more) << r.why;
    ir::inline_state_free(&s);
  }
}

TEST(Inline, NoInlineLeavesTheCheckerIr) {
  core_test::Checker c;
  ASSERT_TRUE(c.load("i64 g(i64 v) { ret v + 1; }\ni64 main(i64 x) { ret g(x); }\n"));
  c.copy()->options.opt_level = 1;
  c.copy()->options.inlining = 0;
  ASSERT_TRUE(c.check("main"));
  EXPECT_FALSE(ir::ir_optimize_wanted(c.ctx()));
  c.copy()->options.opt_level = 0;
  c.copy()->options.inlining = 1;
  EXPECT_FALSE(ir::ir_optimize_wanted(c.ctx()));
}

}  // namespace

namespace {

// The listing marks of the context's IR as (position, "line:col") pairs.
std::vector<std::pair<uint32_t, std::string>> marks_of(core_test::Checker* c) {
  std::vector<std::pair<uint32_t, std::string>> out;
  mem::U32s m = mem::buffer_u32s(&c->ctx()->ir_line_marks);
  const front::SourceFile* root = front::file_at(c->copy(), 0);
  for (uint64_t i = 0; i + 1 < m.len; i += 2) out.push_back({m.ptr[i], test_support::line_column(root, m.ptr[i + 1])});
  return out;
}

// Positions of the `bin` ops with the operator.
std::vector<uint32_t> bins(check::IrFunc* f, front::TokenKind k) {
  std::vector<uint32_t> out;
  for (check::IrIndex i = 1; i < f->count; i++) {
    const check::IrOp* op = check::ir_op(f, i);
    if (op->opcode == static_cast<uint8_t>(check::IrOpcode::Bin) && op->flags == static_cast<uint8_t>(k)) {
      out.push_back(i);
    }
  }
  return out;
}

// With listing marks on, a splice moves every mark to the first op it
// writes at or after the mark's old position: the mark of the statement
// after an inlined call stands after the inlined body, not inside it.
TEST(Inline, ListingMarksFollowTheSplice) {
  core_test::Checker c;
  ASSERT_TRUE(c.load(
      "i64 g(i64 v) {\n"
      "  i64 w = v * 3;\n"
      "  ret w * 5;\n"
      "}\n"
      "i64 main(i64 x) {\n"
      "  i64 a = g(x);\n"
      "  i64 b = a + 7;\n"
      "  ret b - 1;\n"
      "}\n"));
  c.copy()->options.opt_level = 1;
  c.copy()->options.listing_marks = 1;
  ASSERT_TRUE(c.check("main"));
  ir::InlineState inliner;
  ir::inline_state_init(&inliner);
  ASSERT_TRUE(ir::ir_optimize(c.ctx(), &inliner));
  EXPECT_EQ(count(c.opcodes(), check::IrOpcode::Call), 0);
  std::vector<uint32_t> stars = bins(c.ir(), front::TokenKind::Star);
  std::vector<uint32_t> plus = bins(c.ir(), front::TokenKind::Plus);
  std::vector<uint32_t> minus = bins(c.ir(), front::TokenKind::Minus);
  ASSERT_EQ(stars.size(), 2u);
  ASSERT_EQ(plus.size(), 1u);
  ASSERT_EQ(minus.size(), 1u);
  auto marks = marks_of(&c);
  std::vector<std::string> lines;
  for (const auto& m : marks) lines.push_back(m.second);
  ASSERT_EQ(lines, (std::vector<std::string>{"5:5", "6:3", "7:3", "8:3"}));
  // Line 6 holds the inlined body; line 7 starts after it, at or before
  // its own addition; line 8 after that addition.
  EXPECT_LE(marks[1].first, stars[0]);
  EXPECT_GT(marks[2].first, stars[1]);
  EXPECT_LE(marks[2].first, plus[0]);
  EXPECT_GT(marks[3].first, plus[0]);
  EXPECT_LE(marks[3].first, minus[0]);
  EXPECT_LT(marks[3].first, c.ir()->count);
  ir::inline_state_free(&inliner);
}

}  // namespace
}  // namespace ir_inline_test
