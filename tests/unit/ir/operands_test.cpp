// The operand walks: which fields of each opcode count as references, how
// renumbering treats fields that are not references, and how copying rebases
// labels, variables and constants (including the fields the table leaves to
// the copier: mrng's second constant, vop's destination, fma's addend).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/ir.h"
#include "ir/operands.h"

namespace ir_operands_test {
namespace {

using check::IrOp;
using check::IrOpcode;

IrOp make(IrOpcode k, uint8_t flags = 0) {
  IrOp op{};
  op.opcode = static_cast<uint8_t>(k);
  op.flags = flags;
  op.x = 1;
  op.y = 2;
  op.z = 3;
  op.aux = 4;
  op.imm = 5;
  return op;
}

// Every operand field of a equals b's; k names the opcode in a failure.
void expect_same_fields(const IrOp& a, const IrOp& b, uint32_t k) {
  EXPECT_EQ(a.x, b.x) << k;
  EXPECT_EQ(a.y, b.y) << k;
  EXPECT_EQ(a.z, b.z) << k;
  EXPECT_EQ(a.aux, b.aux) << k;
  EXPECT_EQ(a.imm, b.imm) << k;
}

// The fields counted as references, as letters x y z a(ux) i(mm). No field
// refers to op 0, so its entry (where a field that is no reference is sent
// with nothing to add) must stay 0.
std::string counted(IrOpcode k) {
  IrOp op = make(k);
  uint32_t uses[6] = {};
  ir::count_uses(&op, uses);
  if (uses[0] != 0) return "entry 0";
  std::string out;
  const char* names = "xyzai";
  for (int f = 0; f < 5; f++) {
    if (uses[f + 1] > 1) return "twice";
    if (uses[f + 1] == 1) out += names[f];
  }
  return out;
}

TEST(Operands, ReferencesPerOpcode) {
  struct Row {
    IrOpcode k;
    const char* fields;
  };
  const std::vector<Row> rows = {
      {IrOpcode::None, ""},     {IrOpcode::Const, ""},   {IrOpcode::Ldv, ""},     {IrOpcode::Arg, "xy"},
      {IrOpcode::Call, ""},     {IrOpcode::Stv, "xy"},   {IrOpcode::Load, "x"},   {IrOpcode::Store, "xyz"},
      {IrOpcode::Bin, "xy"},    {IrOpcode::Cmp, "xy"},   {IrOpcode::Addi, "x"},   {IrOpcode::Elem, "xy"},
      {IrOpcode::Brf, "x"},     {IrOpcode::Jmp, ""},     {IrOpcode::Label, ""},   {IrOpcode::Norm, "x"},
      {IrOpcode::Addrv, ""},    {IrOpcode::Ret, "xy"},   {IrOpcode::Hi, ""},      {IrOpcode::Rodata, ""},
      {IrOpcode::Var, ""},      {IrOpcode::Scope, ""},   {IrOpcode::Un, "x"},     {IrOpcode::Not1, "x"},
      {IrOpcode::Len2, "x"},    {IrOpcode::Leni, ""},    {IrOpcode::Pdiff, "xy"}, {IrOpcode::Pstep, "xy"},
      {IrOpcode::Fop, "xy"},    {IrOpcode::Scbr, "x"},   {IrOpcode::Join, "ai"},  {IrOpcode::Jcc, ""},
      {IrOpcode::Msubj, "x"},   {IrOpcode::Meq, "x"},    {IrOpcode::Mrng, "x"},   {IrOpcode::Ud2, ""},
      {IrOpcode::Rinit, "xy"},  {IrOpcode::Rcmp, ""},    {IrOpcode::Rinc, ""},    {IrOpcode::Zerov, ""},
      {IrOpcode::Copyv, "x"},   {IrOpcode::Copy, "xy"},  {IrOpcode::Param, ""},   {IrOpcode::Subsl, "xyz"},
      {IrOpcode::Mksl, "xy"},   {IrOpcode::Rsv, ""},     {IrOpcode::Stash, "x"},  {IrOpcode::Vop, "xy"},
      // No row: a walk must not read anything of these.
      {IrOpcode::Bitc, ""},     {IrOpcode::Atom, ""},    {IrOpcode::Faddr, ""},   {IrOpcode::Calli, ""},
  };
  ASSERT_EQ(rows.size(), check::kIrOpcodeCount);
  for (const Row& r : rows) EXPECT_EQ(counted(r.k), r.fields) << "opcode " << static_cast<int>(r.k);
  EXPECT_EQ(ir::ir_op_props().len, 48u);
}

TEST(Operands, UncountUndoesCount) {
  uint32_t uses[6] = {7, 7, 7, 7, 7, 7};
  for (IrOpcode k : {IrOpcode::Store, IrOpcode::Join, IrOpcode::Arg, IrOpcode::Subsl}) {
    IrOp op = make(k);
    ir::count_uses(&op, uses);
    ir::count_uses(&op, uses);
    ir::uncount_uses(&op, uses);
    ir::uncount_uses(&op, uses);
    for (uint32_t u : uses) EXPECT_EQ(u, 7u);
  }
}

TEST(Operands, RenumberMapsReferencesOnly) {
  // Old op n becomes 10 n.
  const uint32_t map[6] = {0, 10, 20, 30, 40, 50};
  struct Row {
    IrOpcode k;
    uint32_t x, y, z, aux, imm;
  };
  const std::vector<Row> rows = {
      // The label stays; x and y are cleared when they are no operands.
      {IrOpcode::Jmp, 0, 0, 3, 4, 5},
      {IrOpcode::Join, 0, 0, 3, 40, 50},
      {IrOpcode::Store, 10, 20, 30, 4, 5},
      {IrOpcode::Brf, 10, 0, 3, 4, 5},
      {IrOpcode::Stv, 10, 20, 3, 4, 5},
      {IrOpcode::Call, 0, 0, 3, 4, 5},
  };
  for (const Row& r : rows) {
    IrOp op = make(r.k);
    ir::renumber_op(&op, map);
    EXPECT_EQ(op.x, r.x) << static_cast<int>(r.k);
    EXPECT_EQ(op.y, r.y) << static_cast<int>(r.k);
    EXPECT_EQ(op.z, r.z) << static_cast<int>(r.k);
    EXPECT_EQ(op.aux, r.aux) << static_cast<int>(r.k);
    EXPECT_EQ(op.imm, r.imm) << static_cast<int>(r.k);
  }
}

// The fused walk the simplifier uses is renumber_op then count_uses of the
// renumbered op, for every opcode (the rows above pin those two), and also
// for an opcode byte without a row.
TEST(Operands, RenumberAndCountIsRenumberThenCount) {
  const uint32_t map[6] = {0, 10, 20, 30, 40, 50};
  for (uint32_t k = 0; k <= check::kIrOpcodeCount; k++) {
    IrOp fused = make(static_cast<IrOpcode>(k));
    IrOp apart = fused;
    uint32_t fused_uses[51] = {};
    uint32_t apart_uses[51] = {};
    ir::renumber_and_count(&fused, map, fused_uses);
    ir::renumber_op(&apart, map);
    ir::count_uses(&apart, apart_uses);
    expect_same_fields(fused, apart, k);
    for (uint32_t i = 0; i < 51; i++) EXPECT_EQ(fused_uses[i], apart_uses[i]) << k << " use " << i;
  }
}

// The walk for an identity map only clears x and y where they are no
// operands: the same op as renumber_op through the identity, for every
// opcode and an opcode byte without a row.
TEST(Operands, RenumberInPlaceIsRenumberThroughTheIdentity) {
  const uint32_t identity[6] = {0, 1, 2, 3, 4, 5};
  for (uint32_t k = 0; k <= check::kIrOpcodeCount; k++) {
    IrOp in_place = make(static_cast<IrOpcode>(k));
    IrOp mapped = in_place;
    ir::renumber_op_in_place(&in_place);
    ir::renumber_op(&mapped, identity);
    expect_same_fields(in_place, mapped, k);
  }
}

TEST(Operands, RebaseMovesLabelsVariablesAndConstants) {
  const ir::RebaseBases bases{100, 1000, 10000};
  struct Row {
    IrOpcode k;
    uint8_t flags;
    uint32_t imm;
    uint32_t aux;
    uint32_t want_imm;
    uint32_t want_aux;
  };
  const uint8_t fma = static_cast<uint8_t>(check::FloatOp::Fma);
  const uint8_t arith = static_cast<uint8_t>(check::FloatOp::Arith);
  const std::vector<Row> rows = {
      {IrOpcode::Brf, 0, 5, 4, 105, 4},
      {IrOpcode::Label, 0, 5, 4, 105, 4},
      {IrOpcode::Stv, 0, 5, 4, 1005, 4},
      {IrOpcode::Addrv, 0, 5, 4, 1005, 4},
      {IrOpcode::Meq, 0, 5, 4, 10005, 4},
      {IrOpcode::Mrng, 0, 5, 4, 10005, 10004},
      {IrOpcode::Vop, 0, 0, 4, 0, 4},
      {IrOpcode::Vop, 0, 5, 4, 1005, 4},
      {IrOpcode::Fop, fma, 5, 4, 1005, 4},
      {IrOpcode::Fop, arith, 5, 4, 5, 4},
      {IrOpcode::Const, 0, 5, 4, 5, 4},
      {IrOpcode::Call, 0, 5, 4, 5, 4},
  };
  for (const Row& r : rows) {
    IrOp op = make(r.k, r.flags);
    op.imm = r.imm;
    op.aux = r.aux;
    ir::rebase_op(&op, &bases);
    EXPECT_EQ(op.imm, r.want_imm) << static_cast<int>(r.k) << " flags " << static_cast<int>(r.flags);
    EXPECT_EQ(op.aux, r.want_aux) << static_cast<int>(r.k);
  }
}

}  // namespace
}  // namespace ir_operands_test
