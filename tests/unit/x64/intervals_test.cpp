// Live intervals on IR lowered from real source: tables of start, end, use
// count and weight checked by hand against the op listings in the comments,
// the loop extension and weights, the call tally, and the reasons a
// function is refused.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_harness.h"

namespace x64_intervals_test {
namespace {

using alloc_test::Alloc;

struct Row {
  uint32_t index;  // op position, or a variable word record when var is set
  bool var;
  uint32_t start, end, uses, weight;
};

void expect_rows(Alloc* a, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    const check::LiveInterval& iv = r.var ? a->var(r.index) : a->iv(r.index);
    SCOPED_TRACE((r.var ? "var" : "%") + std::to_string(r.index));
    EXPECT_EQ(iv.start, r.start);
    EXPECT_EQ(iv.end, r.end);
    if (!r.var) {
      EXPECT_EQ(iv.use_count, r.uses);
    }
    EXPECT_EQ(iv.weight, r.weight);
  }
}

constexpr uint32_t kNever = check::kNotLive;

// keep:
//   %1 param w0   %2 param w1   %3 ldv var0   %4 arg %3   %5 call twice
//   %6 var var2   %7 stv var2 %5   %8 ldv var2   %9 ldv var0
//   %10 bin + %8 %9   %11 ldv var1   %12 bin + %10 %11   %13 ret %12
const char* kKeep =
    "i64 twice(i64 a) { ret a + a; }\n"
    "i64 keep(i64 a, i64 b) { i64 c = twice(a); ret c + a + b; }\n";

TEST(Intervals, StraightLineTableWithACall) {
  Alloc a;
  ASSERT_TRUE(a.load(kKeep));
  ASSERT_EQ(a.allocate("keep"), native::kIntervalsBuilt);
  ASSERT_EQ(a.ir()->count, 15u);
  expect_rows(&a, {
                      // The argument is used by the call, not by the arg op.
                      {3, false, 3, 5, 1, 2},
                      {5, false, 5, 7, 1, 2},
                      {8, false, 8, 10, 1, 2},
                      {9, false, 9, 10, 1, 2},
                      {10, false, 10, 12, 1, 2},
                      {12, false, 12, 13, 1, 2},
                      // Stores and the arg define nothing: never live.
                      {4, false, kNever, 0, 0, 0},
                      {7, false, kNever, 0, 0, 0},
                      // Parameters from 0; the local from its first store.
                      {0, true, 0, 9, 0, 2},
                      {1, true, 0, 11, 0, 1},
                      {2, true, 7, 8, 0, 2},
                  });
  // The call at 5 counts from there on.
  const uint32_t* tally = mem::at<uint32_t>(a.ctx()->call_tally, 0);
  EXPECT_EQ(tally[4], 0u);
  EXPECT_EQ(tally[5], 1u);
  EXPECT_EQ(tally[13], 1u);
  // Every position holds the calls at or before it: the builder uses the
  // table as scratch before its second walk fills it.
  uint32_t calls = 0;
  for (uint32_t p = 1; p < a.ir()->count; p++) {
    if (a.ir()->ops[p].opcode == static_cast<uint8_t>(check::IrOpcode::Call)) calls++;
    EXPECT_EQ(tally[p], calls) << "position " << p;
  }
  // Call-free: a call that defines (start) or consumes (end) does not
  // count; one strictly inside does.
  EXPECT_TRUE(native::interval_call_free(a.ctx(), &a.iv(3)));
  EXPECT_TRUE(native::interval_call_free(a.ctx(), &a.iv(5)));
  EXPECT_FALSE(native::interval_call_free(a.ctx(), &a.var(0)));
  EXPECT_TRUE(native::function_has_call(a.ctx()));
}

// sum:
//   %1 param w0  %2 const 0  %3 var var1  %4 stv var1 %2  %5 const 0
//   %6 ldv var0  %7 rinit %5 %6 var2 var3  %8 label L0  %9 rcmp var2 var3
//   %10 jcc ge L1  %11 ldv var2  %12 ldv var1  %13 bin + %12 %11
//   %14 stv var1 %13  %15 label L3  %16 rinc var2  %17 jmp L0 ...
//   %21 ldv var1  %22 ret %21
TEST(Intervals, LoopStretchesEnteringValuesToTheBackEdge) {
  Alloc a;
  ASSERT_TRUE(a.load("i64 sum(i64 n) { i64 s = 0; for i in 0..n { s += i; } ret s; }\n"));
  ASSERT_EQ(a.allocate("sum"), native::kIntervalsBuilt);
  ASSERT_EQ(a.ctx()->loop_pairs.length, 2u);
  EXPECT_EQ(*mem::at<uint32_t>(a.ctx()->loop_pairs, 0), 8u);
  EXPECT_EQ(*mem::at<uint32_t>(a.ctx()->loop_pairs, 1), 17u);
  expect_rows(&a, {
                      // Inside the loop every step weighs 8.
                      {11, false, 11, 13, 1, 16},
                      {13, false, 13, 14, 1, 16},
                      // Before the loop: not extended, last use before it.
                      {6, false, 6, 7, 1, 2},
                      // The limit, last read at 9, and the counter, last
                      // touched at 16, stay live to the jmp at 17.
                      {3, true, 7, 17, 0, 1 + 8},
                      {2, true, 7, 17, 0, 1 + 8 + 8 + 8},
                      // s: stored before, read and stored inside, read after.
                      {1, true, 4, 21, 0, 1 + 8 + 8 + 1},
                      {0, true, 0, 6, 0, 1},
                  });
  EXPECT_TRUE(native::interval_in_loop(a.ctx(), &a.iv(11)));
  EXPECT_FALSE(native::interval_in_loop(a.ctx(), &a.var(1)));
}

// Seven parameters read inside one loop and one read only before it: the
// extension walks the variable records in groups and a remainder, and every
// word that enters the loop, wherever it falls, must reach the back edge
// while the words that never live (each second word) and the one last read
// before the loop keep their ends.
TEST(Intervals, EveryWordEnteringALoopReachesTheBackEdge) {
  Alloc a;
  ASSERT_TRUE(
      a.load("i64 many(i64 n, i64 b, i64 c, i64 d, i64 e, i64 f, i64 g, i64 h) { i64 s = 0;\n"
             "  for i in 0..n { s += b + c + d + e + f + g + h; } ret s; }\n"));
  ASSERT_EQ(a.allocate("many"), native::kIntervalsBuilt);
  ASSERT_EQ(a.ctx()->loop_pairs.length, 2u);
  uint32_t label = *mem::at<uint32_t>(a.ctx()->loop_pairs, 0);
  uint32_t back_edge = *mem::at<uint32_t>(a.ctx()->loop_pairs, 1);
  for (uint32_t v = 1; v < 8; v++) {
    SCOPED_TRACE("var" + std::to_string(v));
    EXPECT_EQ(a.var(v).start, 0u);
    EXPECT_EQ(a.var(v).end, back_edge);
    EXPECT_EQ(a.var(v, 1).start, kNever);
    EXPECT_EQ(a.var(v, 1).end, 0u);
  }
  EXPECT_EQ(a.var(0).start, 0u);
  EXPECT_LT(a.var(0).end, label);
}

TEST(Intervals, NestedLoopsWeighUpToThreeLevels) {
  Alloc a;
  ASSERT_TRUE(a.load(
      "i64 deep(i64 n) { i64 s = 0;\n"
      "  for i in 0..n { for j in 0..n { for k in 0..n { for m in 0..n { s += m; } } } }\n"
      "  ret s; }\n"));
  ASSERT_EQ(a.allocate("deep"), native::kIntervalsBuilt);
  ASSERT_EQ(a.ctx()->loop_pairs.length, 8u);
  // The innermost ldv of m sits four loops deep and weighs 512, as three
  // levels do; its definition and its use inside the add.
  uint32_t m_load = 0;
  for (uint32_t p = 1; p < a.ir()->count; p++) {
    const check::IrOp* o = check::ir_op(a.ir(), p);
    if (check::ir_opcode(a.ir(), p) == check::IrOpcode::Ldv && o->imm == 8) m_load = p;
  }
  ASSERT_NE(m_load, 0u);
  EXPECT_EQ(a.iv(m_load).weight, 512u * 2);
}

TEST(Intervals, RefusedFunctionsAndTheirReasons) {
  struct Case {
    const char* what;
    const char* source;
    native::IntervalResult want;
  };
  const std::vector<Case> cases = {
      {"16 argument words", "i64 g(i64 a,i64 b,i64 c,i64 d,i64 e,i64 f,i64 g2,i64 h,i64 i,i64 j,i64 k,i64 l,"
                            "i64 m,i64 n,i64 o,i64 p) { ret a; }\n"
                            "i64 f() { ret g(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16); }\n",
       native::kIntervalsBuilt},
      {"17 argument words", "i64 g(i64 a,i64 b,i64 c,i64 d,i64 e,i64 f,i64 g2,i64 h,i64 i,i64 j,i64 k,i64 l,"
                            "i64 m,i64 n,i64 o,i64 p,i64 q) { ret a; }\n"
                            "i64 f() { ret g(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17); }\n",
       native::kIntervalsIneligible},
      {"atomic", "i32 f(i32 a) { i32 b = a; ret atomic.add(wr b, 3, .seq_cst); }\n", native::kIntervalsIneligible},
      {"f16 variable", "f32 f(f16 h) { ret f32(h); }\n", native::kIntervalsIneligible},
      {"f64 arithmetic", "f64 f(f64 a, f64 b) { ret a * b + 1.0; }\n", native::kIntervalsBuilt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Alloc a;
    ASSERT_TRUE(a.load(k.source));
    EXPECT_EQ(a.allocate("f"), k.want);
  }
}

// The three entries of the shared builder on the same functions: x86-64
// takes float values in XMM registers and places vectors; AArch64 takes
// vector ops but no float ops; RISC-V takes neither.
TEST(Intervals, EachTargetEntryKeepsItsMode) {
  struct Case {
    const char* what;
    const char* source;
    native::IntervalResult x64, a64, rv;
  };
  const std::vector<Case> cases = {
      {"integers", "i64 f(i64 a, i64 b) { ret a * b + 1; }\n", native::kIntervalsBuilt, native::kIntervalsBuilt,
       native::kIntervalsBuilt},
      {"float arithmetic", "f64 f(f64 a, f64 b) { ret a * b + 1.0; }\n", native::kIntervalsBuilt,
       native::kIntervalsIneligible, native::kIntervalsIneligible},
      {"vector arithmetic", "i32 f(i32x4 a, i32x4 b) { i32x4 c = a + b; ret c[1]; }\n", native::kIntervalsBuilt,
       native::kIntervalsBuilt, native::kIntervalsIneligible},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Alloc x;
    ASSERT_TRUE(x.load(k.source));
    EXPECT_EQ(x.allocate("f"), k.x64);
    Alloc a;
    ASSERT_TRUE(a.load(k.source));
    ASSERT_TRUE(a.check_only("f"));
    EXPECT_EQ(native::a64_build_intervals(a.ctx()), k.a64);
    EXPECT_EQ(a.ctx()->xmm_budget, 0u);
    Alloc r;
    ASSERT_TRUE(r.load(k.source));
    ASSERT_TRUE(r.check_only("f"));
    EXPECT_EQ(native::rv_build_intervals(r.ctx()), k.rv);
  }
}

TEST(Intervals, FloatValuesGetTheirClass) {
  Alloc a;
  ASSERT_TRUE(a.load("f64 f(f64 a, f32 b) { ret a * f64(b); }\n"));
  ASSERT_EQ(a.allocate("f"), native::kIntervalsBuilt);
  EXPECT_EQ(a.var(0).reg_class, check::kRegF64);
  EXPECT_EQ(a.var(1).reg_class, check::kRegF32);
  EXPECT_EQ(a.ctx()->xmm_budget, 14u);
  for (uint32_t p = 1; p < a.ir()->count; p++) {
    const check::LiveInterval& r = a.iv(p);
    if (r.location < 32) {
      EXPECT_EQ(r.location >= 16, r.reg_class != check::kRegInt) << "%" << p;
    }
  }
  EXPECT_TRUE(x64::x64_verify_alloc(a.ctx()));
}

}  // namespace

namespace {

// The recomputation of a constant in the shortest form, into a low and a
// high register, and the REX byte rules.
TEST(Remat, ConstantLoadsAndRex) {
  struct Case {
    uint64_t value;
    x64::Reg reg;
    std::vector<uint8_t> want;
  };
  const std::vector<Case> cases = {
      {0, x64::kRbx, {0x31, 0xDB}},
      {0, x64::kR9, {0x45, 0x31, 0xC9}},
      {0xFFFFFFFFu, x64::kR9, {0x41, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF}},
      {7, x64::kRsi, {0xBE, 7, 0, 0, 0}},
      {0x100000000ull, x64::kR9, {0x49, 0xB9, 0, 0, 0, 0, 1, 0, 0, 0}},
      {~0ull, x64::kRbx, {0x48, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& k : cases) {
    Alloc a;
    ASSERT_TRUE(a.load("i32 main() { ret 0; }\n"));
    ASSERT_TRUE(a.prepare("main"));
    check::ir_func_reset(a.ir());
    check::IrIndex p = check::ir_push_op0(a.ir(), check::IrOpcode::Const, 0, static_cast<uint32_t>(k.value >> 32),
                                          static_cast<uint32_t>(k.value));
    a.ctx()->code.length = 0;
    x64::x64_emit_remat(a.ctx(), p, k.reg);
    mem::Bytes got = mem::buffer_bytes(&a.ctx()->code);
    EXPECT_EQ(std::vector<uint8_t>(got.ptr, got.ptr + got.len), k.want) << k.value << " into " << k.reg;
  }
}

TEST(Remat, RexByte) {
  Alloc a;
  ASSERT_TRUE(a.load("i32 main() { ret 0; }\n"));
  check::FnCtx* c = a.ctx();
  c->code.length = 0;
  x64::x64_emit_rex(c, 0, 3, 6);   // nothing: 0x40 alone is left out
  x64::x64_emit_rex(c, 1, 3, 6);   // 48
  x64::x64_emit_rex(c, 0, 9, 2);   // 44
  x64::x64_emit_rex(c, 1, 12, 13); // 4D
  mem::Bytes got = mem::buffer_bytes(&c->code);
  EXPECT_EQ(std::vector<uint8_t>(got.ptr, got.ptr + got.len), (std::vector<uint8_t>{0x48, 0x44, 0x4D}));
}

// any, the loop from the label at 14 to the jmp at 34:
//   %6 ldv var0  %7 const 3  %8 bin * %6 %7  %10 stv var3 %8 (t)
//   %17 ldv var4 (i)  %18 ldv var1 (m)  %19 cmp > %17 %18  %20 scbr %19 L5
//   %21 ldv var3  %22 ldv var4  %23 cmp > %21 %22  %24 label L5
//   %25 join %23 %19  %26 brf %25 L6  ...  %34 jmp L3
TEST(Intervals, JoinInsideALoopAndTheValuesEnteringIt) {
  Alloc a;
  ASSERT_TRUE(
      a.load("i64 any(i64 n, i64 m) { i64 s = 0; i64 t = n * 3;\n"
             "  for i in 0..n { if i > m && t > i { s += i; } } ret s; }\n"));
  ASSERT_EQ(a.allocate("any"), native::kIntervalsBuilt);
  ASSERT_EQ(a.ctx()->loop_pairs.length, 2u);
  EXPECT_EQ(*mem::at<uint32_t>(a.ctx()->loop_pairs, 0), 14u);
  EXPECT_EQ(*mem::at<uint32_t>(a.ctx()->loop_pairs, 1), 34u);
  expect_rows(&a, {
                      // The join lives from its branch at 20 to the brf.
                      {25, false, 20, 26, 1, 16},
                      {19, false, 19, 20, 1, 16},
                      {8, false, 8, 10, 1, 2},
                      // n is last read before the loop; m and t are read
                      // inside it (t only on the right of the &&) and stay
                      // live to the back edge.
                      {0, true, 0, 12, 0, 2},
                      {1, true, 0, 34, 0, 8},
                      {3, true, 10, 34, 0, 1 + 8},
                  });
}

}  // namespace
}  // namespace x64_intervals_test
