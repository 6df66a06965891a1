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

// After a forwarded norm the walk renumbers every later operand through
// the map: no kept op may still read a removed one, and the fields that
// name no operand are 0 before and after the first forwarded norm alike.
TEST(Prep, ForwardedNormsLeaveNoReadOfARemovedOp) {
  const std::vector<const char*> sources = {
      "u32 f(u8 a, u8 b, i64 c) { u32 x = u32(a < b); u32 y = x + 7; i64 z = c * 3; ret y + x + u32(z); }\n",
      "u8 f(u8 a, u8 b, usz i) { [4]u8 v; u8 x = u8(a < b); v[i] = x; ret x + v[i + 1] + u8(3); }\n",
  };
  for (const char* src : sources) {
    Alloc a;
    ASSERT_TRUE(a.load(src)) << src;
    ASSERT_TRUE(a.prepare("f")) << src;
    const check::IrFunc* f = a.ir();
    uint32_t forwarded = 0;
    for (uint32_t p = 1; p < f->count; p++) {
      const check::IrOp* o = check::ir_op(f, p);
      if (check::ir_opcode(f, p) == IrOpcode::None) {
        forwarded += o->spare == static_cast<uint32_t>(IrOpcode::Norm);
        continue;
      }
      ASSERT_LT(o->opcode, check::kIrOpPropsCount) << src;
      uint8_t props = check::ir_op_props(o->opcode);
      // A load reads its folded index in y.
      if (check::ir_opcode(f, p) == IrOpcode::Load) props |= check::kPropY;
      const uint32_t fields[3] = {o->x, o->y, o->z};
      const uint8_t bits[3] = {check::kPropX, check::kPropY, check::kPropZ};
      for (uint32_t k = 0; k < 3; k++) {
        if ((props & bits[k]) == 0) {
          EXPECT_EQ(fields[k], 0u) << src << " op " << p << " field " << k;
        } else if (fields[k] != 0) {
          EXPECT_NE(check::ir_opcode(f, fields[k]), IrOpcode::None) << src << " op " << p << " field " << k;
        }
      }
    }
    // The case this test is for: some norm was forwarded.
    EXPECT_GT(forwarded, 0u) << src;
  }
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
