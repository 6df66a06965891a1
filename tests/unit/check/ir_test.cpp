// The IR container: appending, use counts, growth (and its failure), the
// variable and constant tables, ir_is_constant and the operand-format table.
#include <gtest/gtest.h>

#include "check/ir.h"

namespace check_ir_test {
namespace {

using check::IrFunc;
using check::IrIndex;
using check::IrOpcode;

// Each test gets its own `f`, initialised before the body and freed after it. googletest calls
// TearDown even when the ASSERT in SetUp fails, so `ir_func_free` can also meet a function whose
// init failed. It receives `f` as the test left it, which is why tests that fake `capacity` or
// `count` put the real values back first.
class IrFuncTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(check::ir_func_init(&f)); }
  void TearDown() override { check::ir_func_free(&f); }
  // Value-initialised, so a failed init leaves no indeterminate fields for TearDown to act on.
  IrFunc f{};
};

// Op 0 is a placeholder that exists from the start. The count therefore begins at 1, the first
// real push returns index 1, and an operand of 0 can mean "absent".
TEST_F(IrFuncTest, FreshFunctionHoldsOnlyOpNone) {
  EXPECT_EQ(f.count, 1u);
  EXPECT_EQ(f.capacity, check::kIrFirstOps);
  const check::IrOp* op0 = check::ir_op(&f, 0);
  EXPECT_EQ(op0->opcode, 0);
  EXPECT_EQ(op0->aux | op0->x | op0->y | op0->z | op0->imm | op0->uses | op0->spare | op0->flags, 0u);
  EXPECT_EQ(check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 7), 1u);
}

TEST_F(IrFuncTest, ResetEmptiesEverythingTheCheckerFills) {
  IrIndex a = check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 1);
  check::ir_push_op3(&f, IrOpcode::Bin, 56, 7, a, a, 0, 3);
  check::ir_new_var(&f, 5, 0, 0);
  check::ir_add_const(&f, 9);
  f.labels = 4;
  f.param_ops = 2;
  f.float_uses = 3;
  f.width_uses = 1;
  f.out_of_memory = 1;
  // Written directly so that op 0 has a use count that is clearly not zero. Reset has to clear
  // this one op in place, since it survives while the others are dropped.
  f.ops[0].uses = 12;
  check::ir_func_reset(&f);
  EXPECT_EQ(f.count, 1u);
  EXPECT_EQ(f.param_ops, 0u);
  EXPECT_EQ(check::ir_var_count(&f), 0u);
  EXPECT_EQ(check::ir_const_count(&f), 0u);
  EXPECT_EQ(f.labels + f.float_uses + f.width_uses + f.out_of_memory, 0u);
  EXPECT_EQ(f.ops[0].uses, 0u);
  EXPECT_EQ(check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 2), 1u);
}

TEST_F(IrFuncTest, PushesWriteEveryFieldAndCountUsesOfOperands) {
  IrIndex a = check::ir_push_op0(&f, IrOpcode::Const, 0, 0x12345678, 0x9abcdef0);
  IrIndex b = check::ir_push_op1(&f, IrOpcode::Norm, 0x60, 4, a, 0);
  IrIndex c = check::ir_push_op3(&f, IrOpcode::Store, 0x70, 5, a, b, 0, 0);
  const check::IrOp* op = check::ir_op(&f, c);
  EXPECT_EQ(op->opcode, static_cast<uint8_t>(IrOpcode::Store));
  EXPECT_EQ(op->flags, 0x70);
  EXPECT_EQ(op->aux, 5u);
  EXPECT_EQ(op->x, a);
  EXPECT_EQ(op->y, b);
  EXPECT_EQ(op->z, 0u);
  EXPECT_EQ(op->spare, 0u);
  EXPECT_EQ(check::ir_op(&f, a)->aux, 0x12345678u);
  EXPECT_EQ(check::ir_op(&f, a)->imm, 0x9abcdef0u);
  // a is used by the norm and the store, b by the store; the store's z = 0
  // and the norm's absent y, z are not counted for op1, but op3 counts its
  // z of 0 on op 0.
  EXPECT_EQ(check::ir_op(&f, a)->uses, 2u);
  EXPECT_EQ(check::ir_op(&f, b)->uses, 1u);
  EXPECT_EQ(check::ir_op(&f, 0)->uses, 1u);
  // Both absent operands of the Ret land on op 0, taking its count from 1 to 3, while `a` goes
  // from 2 to 3.
  check::ir_push_op3(&f, IrOpcode::Ret, 1, 0, a, 0, 0, 0);
  EXPECT_EQ(check::ir_op(&f, 0)->uses, 3u);
  EXPECT_EQ(check::ir_op(&f, a)->uses, 3u);
}

TEST_F(IrFuncTest, GrowthAtOp256KeepsOpsAndUseCounts) {
  IrIndex first = check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 0);
  // Op 0 and `first` make two ops and the loop adds 254, which fills the 256 slots exactly without
  // growing. Each Norm carries its own index in `aux` and `imm`, so an op lost or misplaced by the
  // copy shows up below.
  for (uint32_t i = 2; i < 256; i++) check::ir_push_op1(&f, IrOpcode::Norm, 0, i, first, i);
  ASSERT_EQ(f.count, 256u);
  EXPECT_EQ(f.capacity, 256u);
  IrIndex last = check::ir_push_op1(&f, IrOpcode::Norm, 0, 256, first, 256);
  EXPECT_EQ(last, 256u);
  EXPECT_EQ(f.capacity, 512u);
  EXPECT_EQ(f.out_of_memory, 0);
  // 254 uses from the loop and one from the push that grew the array: the counts must move along
  // with the ops.
  EXPECT_EQ(check::ir_op(&f, first)->uses, 255u);
  for (uint32_t i = 2; i <= 256; i++) {
    ASSERT_EQ(check::ir_op(&f, i)->aux, i);
    ASSERT_EQ(check::ir_op(&f, i)->imm, i);
    ASSERT_EQ(check::ir_op(&f, i)->x, first);
  }
}

// The push that meets a full array, of each operand count: it grows the
// array and then stores and counts exactly what a push with room does; when
// the array cannot grow it stores and counts nothing.
IrIndex push_with(IrFunc* f, uint32_t operands, IrIndex x, IrIndex y, IrIndex z) {
  switch (operands) {
    case 0: return check::ir_push_op0(f, IrOpcode::Const, 5, 0xAA, 0xBB);
    case 1: return check::ir_push_op1(f, IrOpcode::Norm, 5, 0xAA, x, 0xBB);
    default: return check::ir_push_op3(f, IrOpcode::Store, 5, 0xAA, x, y, z, 0xBB);
  }
}

TEST_F(IrFuncTest, EveryPushGrowsAFullArrayAlike) {
  for (uint32_t operands : {0u, 1u, 3u}) {
    SCOPED_TRACE(operands);
    check::ir_func_reset(&f);
    IrIndex a = check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 1);
    IrIndex b = check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 2);
    while (f.count < f.capacity) check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 3);
    // Read from `f` rather than assumed to be 256, because an earlier round has already doubled
    // the array and the test should hold whatever capacity the reset leaves.
    uint64_t full = f.capacity;
    const check::IrOp* old_ops = f.ops;
    // `a` is passed as both x and z, so a three-operand push must count it twice and `b` once.
    IrIndex got = push_with(&f, operands, a, b, a);
    ASSERT_EQ(got, static_cast<IrIndex>(full));
    // The old pointer is only compared, never read, as growth may have released it. The check
    // requires growth to move the ops to a new block; extending the array in place would fail
    // here.
    EXPECT_NE(f.ops, old_ops);
    EXPECT_EQ(f.capacity, 2 * full);
    EXPECT_EQ(f.count, full + 1);
    const check::IrOp* op = check::ir_op(&f, got);
    EXPECT_EQ(op->flags, 5u);
    EXPECT_EQ(op->aux, 0xAAu);
    EXPECT_EQ(op->imm, 0xBBu);
    EXPECT_EQ(op->uses, 0u);
    EXPECT_EQ(op->x, operands >= 1 ? a : 0u);
    EXPECT_EQ(op->y, operands == 3 ? b : 0u);
    EXPECT_EQ(op->z, operands == 3 ? a : 0u);
    EXPECT_EQ(check::ir_op(&f, a)->uses, operands == 0 ? 0u : operands == 1 ? 1u : 2u);
    EXPECT_EQ(check::ir_op(&f, b)->uses, operands == 3 ? 1u : 0u);
    EXPECT_EQ(check::ir_op(&f, b)->imm, 2u);
    // The last filler op, in the slot just before the new one, shows that the copy reached the end
    // of the old array.
    EXPECT_EQ(check::ir_op(&f, got - 1)->imm, 3u);

    // A full array at a capacity too large to double.
    uint64_t count = f.count;
    uint64_t capacity = f.capacity;
    f.capacity = uint64_t{1} << 58;
    f.count = f.capacity;
    EXPECT_EQ(push_with(&f, operands, a, b, a), static_cast<IrIndex>(f.capacity - 1));
    EXPECT_EQ(f.out_of_memory, 1);
    // The real count and capacity return before anything else uses the array: the next round
    // resets and refills it up to `capacity`.
    f.count = count;
    f.capacity = capacity;
    f.out_of_memory = 0;
    // Same counts as after the successful push, so the failed one added no uses.
    EXPECT_EQ(check::ir_op(&f, a)->uses, operands == 0 ? 0u : operands == 1 ? 1u : 2u);
  }
}

// A capacity whose doubled region cannot exist makes the next push fail: it
// returns the previous index, appends nothing and sets the flag. The array
// itself stays the small one, which is never written past count.
TEST_F(IrFuncTest, FailedGrowthReturnsThePreviousIndexAndSetsTheFlag) {
  check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 1);
  check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 2);
  uint64_t saved_capacity = f.capacity;
  for (uint64_t fake : {uint64_t{1} << 58, uint64_t{1} << 52}) {
    uint64_t count_before = f.count;
    // Pretend the array is full at a capacity too large to double.
    f.capacity = fake;
    f.count = fake;
    // The operand is op 1, whose use count must still be 0 after both rounds.
    IrIndex got = check::ir_push_op1(&f, IrOpcode::Norm, 0, 0, 1, 0);
    EXPECT_EQ(got, static_cast<IrIndex>(fake - 1));
    EXPECT_EQ(f.count, fake);
    EXPECT_EQ(f.capacity, fake);
    EXPECT_EQ(f.out_of_memory, 1);
    f.count = count_before;
    // Cleared by hand so that the next round proves its own push set the flag.
    f.out_of_memory = 0;
  }
  // Needed before the last push and TearDown, which must see the size the array really has.
  f.capacity = saved_capacity;
  EXPECT_EQ(check::ir_op(&f, 1)->uses, 0u);
  // Ops 0 to 2 exist, so index 3 shows that the failed pushes left no gap in the numbering.
  EXPECT_EQ(check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 3), 3u);
}

TEST_F(IrFuncTest, FailedGrowOpsLeavesTheArrayUnchanged) {
  check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 42);
  check::IrOp* before = f.ops;
  uint64_t saved = f.capacity;
  // Doubling gives 2^63 ops, whose size in bytes exceeds 64 bits. A plain multiplication would
  // wrap to 0 and seem to fit, so growth has to refuse before it allocates or copies.
  f.capacity = uint64_t{1} << 62;
  EXPECT_FALSE(check::ir_grow_ops(&f));
  EXPECT_EQ(f.ops, before);
  EXPECT_EQ(f.ops[1].imm, 42u);
  EXPECT_EQ(f.out_of_memory, 1);
  f.capacity = saved;
}

TEST_F(IrFuncTest, VariablesAndConstantsAreNumberedInOrder) {
  for (uint32_t i = 0; i < 100; i++) {
    ASSERT_EQ(check::ir_new_var(&f, i + 2, i & 1, static_cast<int32_t>(16 + 8 * i)), i);
    // Variables and constants are numbered independently, so both calls return `i`. The shift by
    // 40 puts the value above the low 32 bits, so a constant cut to 32 bits would read back as 0.
    ASSERT_EQ(check::ir_add_const(&f, uint64_t{i} << 40), i);
  }
  // Reading starts only after all 100 appends, so entries must also survive any growth of the
  // tables.
  for (uint32_t i = 0; i < 100; i++) {
    const check::IrVar* v = check::ir_var(&f, i);
    ASSERT_EQ(v->type, i + 2);
    ASSERT_EQ(v->by_address, i & 1);
    ASSERT_EQ(v->home, static_cast<int32_t>(16 + 8 * i));
    ASSERT_EQ(v->reg_candidate | v->words, 0u);
    ASSERT_EQ(check::ir_const_at(&f, i), uint64_t{i} << 40);
  }
}

TEST_F(IrFuncTest, ConstantnessFollowsPureOpsToDepthSixteen) {
  struct Row {
    uint32_t norms;
    bool constant;
  };
  // The search starts at depth 0, so under 16 norms the Const sits at depth 16 and is still found.
  // With 17 it is out of reach and the answer is false, although the value is constant: false
  // means "not shown to be constant".
  for (Row row : {Row{0, true}, Row{16, true}, Row{17, false}}) {
    check::ir_func_reset(&f);
    IrIndex v = check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 5);
    for (uint32_t i = 0; i < row.norms; i++) v = check::ir_push_op1(&f, IrOpcode::Norm, 0x60, 4, v, 0);
    EXPECT_EQ(check::ir_is_constant(&f, v, 0), row.constant) << row.norms << " norms";
  }
  check::ir_func_reset(&f);
  IrIndex k = check::ir_push_op0(&f, IrOpcode::Const, 0, 0, 5);
  IrIndex var = check::ir_push_op0(&f, IrOpcode::Ldv, 0x60, 4, 0);
  // The two calls differ only in z: 9 here, 0 in `plain`. The nonzero z makes a call count as
  // constant.
  IrIndex marked = check::ir_push_op3(&f, IrOpcode::Call, 0, 0, 0, 0, 9, 1);
  IrIndex plain = check::ir_push_op3(&f, IrOpcode::Call, 0, 0, 0, 0, 0, 1);
  EXPECT_TRUE(check::ir_is_constant(&f, check::ir_push_op3(&f, IrOpcode::Bin, 56, 6, k, marked, 0, 2), 0));
  // One operand that is not constant is enough to make the whole op not constant.
  EXPECT_FALSE(check::ir_is_constant(&f, check::ir_push_op3(&f, IrOpcode::Bin, 56, 6, k, var, 0, 2), 0));
  EXPECT_FALSE(check::ir_is_constant(&f, check::ir_push_op3(&f, IrOpcode::Cmp, 0x94, 0, plain, k, 0, 0), 0));
  EXPECT_TRUE(check::ir_is_constant(&f, check::ir_push_op1(&f, IrOpcode::Not1, 0, 0,
                                                         check::ir_push_op3(&f, IrOpcode::Cmp, 0x94, 0, k, k, 0, 0), 0), 0));
  // Addi is not followed even though its operand `k` is a Const, so a constant operand alone does
  // not decide the result.
  EXPECT_FALSE(check::ir_is_constant(&f, check::ir_push_op1(&f, IrOpcode::Addi, 0, 0, k, 4), 0));
}

// The 48-byte operand-format table, as every IR copier reads it.
TEST(IrOpProps, TableMatchesTheEncoding) {
  // The position in the list is the opcode number, so an opcode inserted in the middle shifts
  // every later entry. If `kIrOpPropsCount` grows without new values here, the missing ones are
  // expected to be 0; if it shrinks, the list no longer compiles.
  const uint8_t expected[check::kIrOpPropsCount] = {
      0x00, 0x00, 0x40, 0x03, 0x00, 0x43, 0x01, 0x07, 0x03, 0x03, 0x01, 0x03, 0x21, 0x20, 0x20, 0x01,
      0x40, 0x03, 0x00, 0x00, 0x40, 0x00, 0x01, 0x01, 0x01, 0x00, 0x03, 0x03, 0x03, 0x21, 0x18, 0x20,
      0x01, 0x81, 0x81, 0x00, 0x43, 0x40, 0x40, 0x40, 0x41, 0x03, 0x00, 0x07, 0x03, 0x00, 0x01, 0x03};
  for (uint32_t op = 0; op < check::kIrOpPropsCount; op++) {
    EXPECT_EQ(check::ir_op_props(op), expected[op]) << "opcode " << op;
  }
  EXPECT_EQ(check::cmp_flags(check::Cond::Ult), 0x92);
  EXPECT_EQ(check::jcc_flags(check::Cond::Gt), 0x8f);
  // Number 51 lies past the 48 table entries, so the loop above does not reach this opcode and its
  // value is pinned separately.
  EXPECT_EQ(static_cast<uint32_t>(IrOpcode::Calli), 51u);
}

}  // namespace
}  // namespace check_ir_test
