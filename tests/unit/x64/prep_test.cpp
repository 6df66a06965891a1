// IR preparation: address folding into loads, norm forwarding and the
// extending load, on IR lowered from real source, and the value-range
// tables behind them.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_harness.h"

namespace x64_prep_test {
namespace {

using alloc_test::Alloc;
using check::IrOpcode;

// The last op of the given opcode.
uint32_t last_of(check::IrFunc* f, IrOpcode code) {
  uint32_t at = 0;
  for (uint32_t p = 1; p < f->count; p++) {
    if (check::ir_opcode(f, p) == code) at = p;
  }
  return at;
}

TEST(Prep, FoldsScaledIndexAndConstantOffset) {
  Alloc a;
  ASSERT_TRUE(a.load("i64 f([]i64 xs, usz i) { ret xs[i + 3]; }\n"));
  ASSERT_TRUE(a.prepare("f"));
  uint32_t load = last_of(a.ir(), IrOpcode::Load);
  ASSERT_NE(load, 0u);
  const check::IrOp* o = check::ir_op(a.ir(), load);
  // base = the slice's pointer, index = i, scale 8, displacement 3 * 8.
  EXPECT_EQ(check::ir_opcode(a.ir(), o->x), IrOpcode::Ldv);
  EXPECT_EQ(check::ir_opcode(a.ir(), o->y), IrOpcode::Ldv);
  EXPECT_EQ((o->flags >> 1) & 3, 3u);
  EXPECT_EQ(o->imm, 24u);
  EXPECT_EQ(a.ctx()->prep_changed, 1);
  // The elem, the bin and the constant are gone, their opcodes kept.
  uint32_t removed = 0;
  for (uint32_t p = 1; p < a.ir()->count; p++) {
    if (check::ir_opcode(a.ir(), p) == IrOpcode::None) removed++;
  }
  EXPECT_EQ(removed, 3u);
}

TEST(Prep, NarrowLoadAndNormBecomeOneExtendingLoad) {
  Alloc a;
  ASSERT_TRUE(a.load("u32 f([]i8 xs) { ret u32(xs[2]); }\n"));
  ASSERT_TRUE(a.prepare("f"));
  EXPECT_EQ(last_of(a.ir(), IrOpcode::Norm), 0u);
  uint32_t load = last_of(a.ir(), IrOpcode::Load);
  ASSERT_NE(load, 0u);
  const check::IrOp* o = check::ir_op(a.ir(), load);
  EXPECT_EQ(o->flags >> 4, static_cast<uint32_t>(check::kClassI8To32));
  EXPECT_EQ(o->imm, 2u);
}

TEST(Prep, NothingToDoLeavesTheFlagClear) {
  Alloc a;
  ASSERT_TRUE(a.load("i64 f(i64 a, i64 b) { ret a + b; }\n"));
  ASSERT_TRUE(a.prepare("f"));
  EXPECT_EQ(a.ctx()->prep_changed, 0);
}

TEST(Prep, LoadClassMerges) {
  struct Row {
    uint32_t l, m, want;
  };
  const std::vector<Row> rows = {
      {check::kClassU8, check::kClassU8, check::kClassU8},
      {check::kClassU32, check::kClassU16, check::kClassU16},
      {check::kClassI8, check::kClassU32, check::kClassI8To32},
      {check::kClassI16, check::kClassU32, check::kClassI16To32},
      {check::kClassI8, check::kClassI32, 255},
      {check::kClassU8, check::kClassWord, 255},
  };
  for (const Row& r : rows) EXPECT_EQ(x64::merge_load_class(r.l, r.m), r.want) << r.l << " -> " << r.m;
}

}  // namespace
}  // namespace x64_prep_test
