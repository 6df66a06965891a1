// The RISC-V register assignment on small checked functions: which
// registers values live across calls and call-free values take, the
// --regs budget, the fused compare, and the functions it gives up on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "check/checker.h"
#include "native/intervals.h"
#include "rv64/regalloc.h"

namespace rv64_regalloc_test {
namespace {

class RvAlloc {
 public:
  bool load(const std::string& source, uint32_t regs = 0) {
    if (!c_.load(source)) return false;
    c_.copy()->target = config::TargetKind::LinuxRiscv64;
    c_.copy()->options.regs = regs;
    return true;
  }
  rv64::RvAllocResult allocate(const std::string& fn) {
    EXPECT_TRUE(c_.check(fn)) << fn;
    return rv64::rv_allocate_registers(c_.ctx());
  }
  check::FnCtx* ctx() { return c_.ctx(); }
  const check::LiveInterval& iv(uint32_t i) { return *native::interval_at(ctx(), i); }
  const check::LiveInterval& var(uint32_t v, uint32_t w = 0) { return iv(native::var_interval(ctx(), v, w)); }
  // Every register some interval holds.
  std::set<uint32_t> registers_used() {
    std::set<uint32_t> out;
    for (uint64_t i = 0; i < ctx()->intervals.length; i++) {
      if (iv(static_cast<uint32_t>(i)).location < check::kLocRegisters) out.insert(iv(static_cast<uint32_t>(i)).location);
    }
    return out;
  }
  // The first op of the given opcode.
  uint32_t first_op(check::IrOpcode code) {
    for (uint32_t p = 1; p < ctx()->ir->count; p++) {
      if (ctx()->ir->ops[p].opcode == static_cast<uint8_t>(code)) return p;
    }
    return 0;
  }

 private:
  core_test::Checker c_;
};

constexpr const char* kAcrossCall =
    "i64 g(i64 x) { ret x + 1; }\n"
    "i64 f(i64 a, i64 b) { i64 s = g(a); ret s + a + b; }\n"
    "i32 main() { ret 0; }\n";

// Both parameters stay live over the call: the first two callee-saved
// registers of the order, s1 and s2, both saved by the prologue.
TEST(Rv64Alloc, ParametersLiveAcrossACallTakeCalleeSavedRegisters) {
  RvAlloc a;
  ASSERT_TRUE(a.load(kAcrossCall));
  ASSERT_EQ(a.allocate("f"), rv64::kRvAllocDone);
  EXPECT_EQ(a.var(0).location, 9u);
  EXPECT_EQ(a.var(1).location, 18u);
  EXPECT_EQ(a.ctx()->saved_mask, (1u << 9) | (1u << 18));
  EXPECT_EQ(a.ctx()->saved_count, 2u);
}

// Without a call every value takes the caller-saved t2 and t3 to t6 first
// and nothing is saved.
TEST(Rv64Alloc, CallFreeValuesTakeCallerSavedRegistersFirst) {
  RvAlloc a;
  ASSERT_TRUE(a.load("i64 f(i64 a, i64 b) { ret a * b + a - b; }\ni32 main() { ret 0; }\n"));
  ASSERT_EQ(a.allocate("f"), rv64::kRvAllocDone);
  EXPECT_EQ(a.var(0).location, 7u);
  EXPECT_EQ(a.var(1).location, 28u);
  for (uint32_t r : a.registers_used()) EXPECT_TRUE(rv64::rv_is_caller_saved(r)) << r;
  EXPECT_EQ(a.ctx()->saved_mask, 0u);
}

// --regs=1 leaves only t2; --regs=2 gives t2 and s1.
TEST(Rv64Alloc, RegisterBudgetLimitsTheRegisters) {
  for (uint32_t regs : {1u, 2u}) {
    RvAlloc a;
    ASSERT_TRUE(a.load(kAcrossCall, regs));
    ASSERT_EQ(a.allocate("f"), rv64::kRvAllocDone);
    std::set<uint32_t> allowed = regs == 1 ? std::set<uint32_t>{7} : std::set<uint32_t>{7, 9};
    for (uint32_t r : a.registers_used()) EXPECT_TRUE(allowed.count(r) != 0) << "regs=" << regs << ": x" << r;
    // Whatever has no register has a spill slot or is recomputed.
    for (uint32_t v = 0; v < 2; v++) {
      const check::LiveInterval& r = a.var(v);
      if (r.location >= check::kLocRegisters) {
        EXPECT_NE(r.spill_slot, 0u) << "regs=" << regs << " var" << v;
      }
    }
  }
}

// A compare read only by the branch right after it needs no register; used
// again it gets one.
TEST(Rv64Alloc, CompareFusedIntoItsBranchGetsNoRegister) {
  RvAlloc a;
  ASSERT_TRUE(a.load("i64 f(i64 a) { if a < 3 { ret 1; } ret 2; }\n"
                     "bool g(i64 a) { bool c = a < 3; if c { ret c; } ret c; }\n"
                     "i32 main() { ret 0; }\n"));
  ASSERT_EQ(a.allocate("f"), rv64::kRvAllocDone);
  uint32_t cmp = a.first_op(check::IrOpcode::Cmp);
  ASSERT_NE(cmp, 0u);
  EXPECT_EQ(a.iv(cmp).location, check::kLocNone);
  EXPECT_EQ(a.iv(cmp).spill_slot, 0u);
  ASSERT_EQ(a.allocate("g"), rv64::kRvAllocDone);
  cmp = a.first_op(check::IrOpcode::Cmp);
  ASSERT_NE(cmp, 0u);
  EXPECT_LT(a.iv(cmp).location, check::kLocRegisters);
}

// A parameter nobody reads gets neither register nor slot.
TEST(Rv64Alloc, UnreadParameterGetsNoHome) {
  RvAlloc a;
  ASSERT_TRUE(a.load("i64 f(i64 a, i64 b) { ret b; }\ni32 main() { ret 0; }\n"));
  ASSERT_EQ(a.allocate("f"), rv64::kRvAllocDone);
  EXPECT_EQ(a.var(0).location, check::kLocNone);
  EXPECT_EQ(a.var(0).spill_slot, 0u);
  EXPECT_LT(a.var(1).location, check::kLocRegisters);
}

// Functions the baseline generator compiles: float parameters or
// arithmetic, a call of more than 16 argument words.
TEST(Rv64Alloc, GivesUpWhereTheBaselineGeneratorMustCompile) {
  const char* cases[] = {
      "f64 f(f64 a) { ret a * 2.0; }\ni32 main() { ret 0; }\n",
      "i64 f(i64 a) { f32 x = f32(a); x = x * 0.5; ret i64(x); }\ni32 main() { ret 0; }\n",
      "i64 g(i64 a0, i64 a1, i64 a2, i64 a3, i64 a4, i64 a5, i64 a6, i64 a7, i64 a8, i64 a9, i64 a10, i64 a11, i64 a12, i64 a13, i64 a14, i64 a15, i64 a16) { ret a0 + a16; }\ni64 f() { ret g(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); }\ni32 main() { ret 0; }\n",
  };
  for (const char* source : cases) {
    RvAlloc a;
    ASSERT_TRUE(a.load(source)) << source;
    EXPECT_EQ(a.allocate("f"), rv64::kRvAllocGaveUp) << source;
  }
}

// With every register busy, the spill weights decide; whatever the
// pressure, no two intervals overlap in one register.
TEST(Rv64Alloc, NoTwoOverlappingIntervalsShareARegister) {
  std::string src = "i64 f(i64 n) {\n";
  for (int k = 0; k < 20; k++) src += "  i64 v" + std::to_string(k) + " = n * " + std::to_string(k + 3) + ";\n";
  src += "  i64 s = 0;\n";
  for (int k = 0; k < 20; k++) src += "  s += v" + std::to_string(k) + ";\n";
  src += "  ret s;\n}\ni32 main() { ret 0; }\n";
  for (uint32_t regs : {0u, 3u}) {
    RvAlloc a;
    ASSERT_TRUE(a.load(src, regs));
    ASSERT_EQ(a.allocate("f"), rv64::kRvAllocDone);
    uint64_t n = a.ctx()->intervals.length;
    uint32_t spilled = 0;
    for (uint32_t i = 0; i < n; i++) {
      const check::LiveInterval& r = a.iv(i);
      if (r.location >= check::kLocRegisters) {
        if (r.spill_slot != 0) spilled++;
        continue;
      }
      for (uint32_t j = i + 1; j < n; j++) {
        const check::LiveInterval& s = a.iv(j);
        if (s.location != r.location || s.start == check::kNotLive || r.start == check::kNotLive) continue;
        EXPECT_TRUE(s.start > r.end || r.start > s.end) << i << " and " << j << " share x" << r.location;
      }
    }
    EXPECT_GT(spilled, 0u) << "regs=" << regs;
  }
}

}  // namespace
}  // namespace rv64_regalloc_test
