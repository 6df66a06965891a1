// The AArch64 register assignment and its check: the registers and the
// budget the scan uses, and the fault table of --break-alloc against
// --verify-alloc on functions with and without saved registers and spill
// slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "a64/alloc.h"
#include "check/checker.h"
#include "check/ir.h"
#include "native/intervals.h"

namespace a64 {
namespace a64_alloc_test {
namespace {

// A leaf without calls; a function with a call in a loop, a compare kept
// as a value, a short-circuit join and a slice; and one with eleven values
// live across a call, more than the callee-saved registers of --regs=2.
const char* kProgram =
    "i64 leaf(i64 a, i64 b) { ret a * b + a; }\n"
    "i64 twice(i64 a) { ret a + a; }\n"
    "i32 work([]i64 xs, i64 n, bool f, i32 k) {\n"
    "  i64 s = 0;\n"
    "  bool big = n > 3;\n"
    "  for i in 0..n { s += twice(i) + n; }\n"
    "  if f && n > 2 { s += 1; }\n"
    "  if big { s += 2; }\n"
    "  i32 m = k * 3 + 1;\n"
    "  if big { m += 1; }\n"
    "  ret i32(s + i64(xs.len) + n) + m;\n"
    "}\n"
    "i64 many(i64 a, i64 b, i64 c) {\n"
    "  i64 d = a + b; i64 e = b + c; i64 g = a + c; i64 h = d * e;\n"
    "  i64 t = twice(h);\n"
    "  ret a + b + c + d + e + g + h + t;\n"
    "}\n"
    "i64 seven() { ret twice(7); }\n";

class A64Alloc {
 public:
  // Checks and assigns function `fn` with --regs=regs and
  // --break-alloc=fault (the fault not yet applied); with `marks` the
  // checker marks calls for compile-time evaluation, as with inlining and
  // evaluation on, but nothing evaluates them.
  bool assign(const std::string& fn, uint32_t regs, uint32_t fault = 0, bool marks = false) {
    c_.program()->target = config::TargetKind::LinuxArm64;
    if (!c_.load(kProgram)) return false;
    c_.copy()->options.opt_level = 1;
    c_.copy()->options.inlining = marks ? 1 : 0;
    c_.copy()->options.ctfe = marks ? 1 : 0;
    c_.copy()->options.regs = regs;
    c_.copy()->options.break_alloc = fault;
    if (!c_.check(fn)) return false;
    return a64_allocate_registers(ctx()) == kAllocDone;
  }
  check::FnCtx* ctx() { return c_.ctx(); }
  const check::LiveInterval& iv(uint32_t i) { return *native::interval_at(ctx(), i); }

 private:
  core_test::Checker c_;
};

// The check's verdict on fn after fault (0: none).
bool verdict(const std::string& fn, uint32_t regs, uint32_t fault) {
  A64Alloc a;
  EXPECT_TRUE(a.assign(fn, regs, fault)) << fn;
  if (fault != 0) a64_break_alloc(a.ctx());
  return a64_verify_alloc(a.ctx());
}

TEST(A64Alloc, UsesOnlyTheRegistersOfTheOrderWithinTheBudget) {
  struct Case {
    const char* fn;
    uint32_t regs;
    uint32_t allowed;  // mask of the registers the budget leaves
  };
  const uint32_t all = 0x1FF80000u | 0xFE00u;
  const std::vector<Case> cases = {
      {"leaf", 0, all}, {"work", 0, all}, {"many", 0, all},
      {"work", 1, 1u << 9}, {"many", 1, 1u << 9},
      {"work", 2, (1u << 9) | (1u << 19)}, {"many", 2, (1u << 9) | (1u << 19)},
  };
  for (const Case& k : cases) {
    A64Alloc a;
    ASSERT_TRUE(a.assign(k.fn, k.regs)) << k.fn;
    uint32_t used = 0;
    for (uint64_t i = 0; i < a.ctx()->intervals.length; i++) {
      uint32_t loc = a.iv(static_cast<uint32_t>(i)).location;
      if (loc < check::kLocRegisters) used |= 1u << loc;
    }
    EXPECT_EQ(used & ~k.allowed, 0u) << k.fn << " --regs=" << k.regs;
    EXPECT_NE(used, 0u) << k.fn << " --regs=" << k.regs;
    EXPECT_EQ(a.ctx()->saved_mask, used & 0xFFFF0000u) << k.fn << " --regs=" << k.regs;
    EXPECT_TRUE(a64_verify_alloc(a.ctx())) << k.fn << " --regs=" << k.regs;
  }
}

TEST(A64Alloc, ValuesAcrossACallAreSavedOrSpilled) {
  // With x9 alone, the values live across the call in many cannot stay in
  // a register; with x9 and x19 one of them is in x19, which is saved.
  A64Alloc one;
  ASSERT_TRUE(one.assign("many", 1));
  EXPECT_EQ(one.ctx()->saved_mask, 0u);
  EXPECT_GE(one.ctx()->spill_count, 2u);
  A64Alloc two;
  ASSERT_TRUE(two.assign("many", 2));
  EXPECT_EQ(two.ctx()->saved_mask, 1u << 19);
  EXPECT_EQ(two.ctx()->saved_count, 1u);
  // The leaf keeps everything in caller-saved registers.
  A64Alloc leaf;
  ASSERT_TRUE(leaf.assign("leaf", 0));
  EXPECT_EQ(leaf.ctx()->saved_mask, 0u);
  EXPECT_EQ(leaf.ctx()->spill_count, 0u);
}

// The fault table: which faults the check catches on which functions.
TEST(A64Alloc, FaultTable) {
  struct Case {
    uint32_t fault;
    const char* fn;
    uint32_t regs;
    bool passes;
    const char* why;
  };
  const std::vector<Case> cases = {
      {10, "leaf", 0, false, "saved count off by one, even with nothing saved"},
      {10, "work", 0, false, "saved count off by one"},
      {14, "leaf", 0, false, "one slot too many, even with nothing spilled"},
      {14, "many", 1, false, "one slot too many"},
      {7, "work", 0, false, "a saved register missing from the mask"},
      {7, "many", 2, false, "a saved register missing from the mask"},
      {7, "leaf", 0, true, "nothing saved, nothing to clear"},
      {13, "many", 1, false, "the last slot merged into the one before"},
      {13, "leaf", 0, true, "fewer than two slots"},
      {17, "many", 1, false, "a gap in the slot numbers"},
      {17, "leaf", 0, true, "fewer than two slots"},
      {1, "work", 0, false, "every register value in x19"},
      {2, "work", 0, false, "register values end where they start"},
      {4, "many", 0, false, "values across the call in x9"},
      {5, "work", 0, false, "values end before the back edge"},
      {6, "work", 0, false, "register values start at their end"},
      {8, "work", 0, false, "variable words end where they start"},
      {9, "work", 0, false, "arguments end before their call"},
      {15, "many", 1, false, "spilled values lose their slot"},
      {16, "many", 1, false, "spilled values lose their slot and their decision"},
      {18, "work", 0, false, "a compare value with no home"},
      {20, "many", 1, false, "spilled variable words in no place"},
      {21, "work", 0, false, "a start pulled back onto another value's register"},
      {22, "many", 1, false, "a start pulled back onto another value's slot"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(verdict(k.fn, k.regs, k.fault), k.passes) << "fault " << k.fault << " on " << k.fn << ": " << k.why;
  }
}

TEST(A64Alloc, FaultsThatChangeNothingPass) {
  for (const char* fn : {"leaf", "work", "many"}) {
    for (uint32_t regs : {0u, 1u, 2u}) {
      EXPECT_TRUE(verdict(fn, regs, 0)) << fn << " unbroken, --regs=" << regs;
      for (uint32_t fault : {3u, 11u, 12u, 19u, 23u, 50u}) {
        EXPECT_TRUE(verdict(fn, regs, fault)) << "fault " << fault << " on " << fn << " --regs=" << regs;
      }
    }
  }
}

// A call with constant arguments carries its token in z as a mark for
// compile-time evaluation; without the evaluator (--no-ctfe, a
// re-lowering) the mark stays and is no operand for the check.
TEST(A64Alloc, CallMarkedForEvaluationPasses) {
  A64Alloc a;
  ASSERT_TRUE(a.assign("seven", 0, 0, true));
  const check::IrFunc* f = a.ctx()->ir;
  bool marked = false;
  for (uint64_t i = 1; i < f->count; i++) {
    if (static_cast<check::IrOpcode>(f->ops[i].opcode) == check::IrOpcode::Call) marked = f->ops[i].z != 0;
  }
  EXPECT_TRUE(marked);
  EXPECT_TRUE(a64_verify_alloc(a.ctx()));
}

// Float arithmetic, float parameters, float arguments and float vector
// arithmetic are not taken at -O1 on AArch64.
TEST(A64Alloc, GivesUpOnFloats) {
  const char* program =
      "f64 half(f64 x) { ret x * 0.5; }\n"
      "i64 pass(f32 x) { ret 1; }\n"
      "i64 call_it() { ret pass(f32(2.0)); }\n"
      "u64 fvec(u32 k) { f32x4 a = f32x4(1.0, 2.0, 3.0, 4.0); f32x4 b = a + a; ret u64(k); }\n";
  // fvec: a float vector sum is NEON code over the frame, not a float
  // value, so the function keeps its registers.
  for (const char* fn : {"half", "pass", "call_it", "fvec"}) {
    core_test::Checker c;
    c.program()->target = config::TargetKind::LinuxArm64;
    ASSERT_TRUE(c.load(program));
    c.copy()->options.opt_level = 1;
    ASSERT_TRUE(c.check(fn)) << fn;
    bool neon = std::string(fn) == "fvec";
    EXPECT_EQ(a64_allocate_registers(c.ctx()), neon ? kAllocDone : kAllocGaveUp) << fn;
  }
}

}  // namespace
}  // namespace a64_alloc_test
}  // namespace a64
