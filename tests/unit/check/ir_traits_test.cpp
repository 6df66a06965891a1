// The traits column of the IR opcode table against the operand-format
// column beside it and against what the ops are documented to do: a trait
// that names an operand needs that operand in the format byte, a marker
// that emits no code does nothing else, and the ops every consumer relies
// on keep their answers.
#include <gtest/gtest.h>

#include <string>

#include "check/ir.h"

namespace check_ir_traits_test {
namespace {

using check::IrOpcode;

const char* const kNames[] = {
#define IR_OP(name, text, props, traits) text,
#include "check/ir_ops.def"
};

TEST(IrTraits, EveryRowAgreesWithItsOperandFormat) {
  for (uint32_t k = 0; k < check::kIrOpcodeCount; k++) {
    SCOPED_TRACE(kNames[k]);
    IrOpcode code = static_cast<IrOpcode>(k);
    uint16_t t = check::kIrOpTraits[k];
    uint8_t props = check::kIrOpProps[k];
    // Opcodes without a format row (48 and up) are each consumer's own.
    bool formatted = k < check::kIrOpPropsCount;
    if (formatted && (t & check::kOpUsesOperands)) {
      EXPECT_NE(props & check::kPropX, 0) << "reads operands but x is no op";
    }
    if (formatted && (t & (check::kOpAccessVarImm | check::kOpWritesVarImm))) {
      EXPECT_NE(props & check::kPropImmVar, 0) << "names var imm but imm is no variable";
    }
    if (t & (check::kOpAccessVarAux | check::kOpWritesVarAux)) {
      EXPECT_NE(t & check::kOpAccessVarImm, 0) << "a second variable without a first";
    }
    if (t & check::kOpNoCode) {
      EXPECT_EQ(t, check::kOpNoCode) << "a marker without code does nothing else";
    }
    if (t & check::kOpSideEffects) {
      EXPECT_NE(t & (check::kOpWritesMemory | check::kOpEndsBlock), 0) << "a side effect neither writes nor leaves";
    }
    if (t & check::kOpWritesMemory) {
      EXPECT_NE(t & check::kOpSideEffects, 0) << "writes memory yet may be dropped";
    }
    // A loop test repeated at a back edge must change nothing.
    if (t & check::kOpLoopTest) {
      EXPECT_EQ(t & (check::kOpWritesMemory | check::kOpSideEffects | check::kOpWritesVarImm |
                     check::kOpWritesVarAux),
                0)
          << "a loop test that changes something";
    }
    // At most one operand role, and only for an op with a value.
    uint16_t roles = t & (check::kOpResultOverX | check::kOpResultAfterOperands | check::kOpResultBeforeOperands);
    if (roles != 0) {
      EXPECT_EQ(roles & (roles - 1), 0) << "two operand roles";
      EXPECT_NE(t & check::kOpYields, 0) << "an operand role without a result";
    }
    if (t & check::kOpResultOverX) {
      EXPECT_NE(t & check::kOpUsesOperands, 0) << "a result over x, which is no operand";
    }
    if (formatted && (props & check::kPropImmLabel) && code != IrOpcode::Label) {
      EXPECT_NE(t & check::kOpEndsBlock, 0) << "jumps to a label but does not end its block";
    }
  }
}

// The answers the interval builder, the value flow and the generators read
// from the column, for the ops whose behaviour they depend on.
TEST(IrTraits, ConsumersSeeTheDocumentedBehaviour) {
  struct Row {
    IrOpcode code;
    uint16_t has;
    uint16_t lacks;
  };
  const Row rows[] = {
      {IrOpcode::None, check::kOpNoCode, check::kOpYields},
      {IrOpcode::Var, check::kOpNoCode, check::kOpYields},
      {IrOpcode::Scope, check::kOpNoCode, check::kOpYields},
      {IrOpcode::Const, check::kOpYields, check::kOpUsesOperands | check::kOpReadsMemory},
      // hi and join take their values from earlier positions.
      {IrOpcode::Hi, 0, check::kOpYields},
      {IrOpcode::Join, 0, check::kOpYields | check::kOpUsesOperands},
      // An arg's operands are read by its call.
      {IrOpcode::Arg, 0, check::kOpUsesOperands | check::kOpYields},
      {IrOpcode::Load, check::kOpYields | check::kOpReadsMemory, check::kOpWritesMemory | check::kOpSideEffects},
      {IrOpcode::Store, check::kOpWritesMemory | check::kOpSideEffects, check::kOpYields},
      {IrOpcode::Call, check::kOpYields | check::kOpSideEffects, check::kOpUsesOperands},
      {IrOpcode::Stv, check::kOpWritesVarImm | check::kOpAccessVarImm, check::kOpSideEffects},
      {IrOpcode::Ldv, check::kOpAccessVarImm | check::kOpYields, check::kOpWritesVarImm},
      {IrOpcode::Rinit, check::kOpWritesVarImm | check::kOpWritesVarAux, 0},
      {IrOpcode::Rcmp, check::kOpAccessVarImm | check::kOpAccessVarAux, check::kOpWritesVarImm},
      {IrOpcode::Rinc, check::kOpWritesVarImm, check::kOpAccessVarAux},
      {IrOpcode::Zerov, check::kOpWritesVarImm, 0},
      {IrOpcode::Ret, check::kOpEndsBlock | check::kOpUsesOperands, check::kOpYields},
      {IrOpcode::Ud2, check::kOpEndsBlock | check::kOpSideEffects, 0},
      {IrOpcode::Jcc, check::kOpEndsBlock, check::kOpUsesOperands},
      {IrOpcode::Bin, check::kOpYields | check::kOpUsesOperands, check::kOpSideEffects | check::kOpReadsMemory},
      {IrOpcode::Atom, check::kOpReadsMemory | check::kOpWritesMemory | check::kOpSideEffects, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(kNames[static_cast<uint32_t>(r.code)]);
    EXPECT_TRUE(check::ir_op_has(r.code, r.has));
    EXPECT_EQ(check::kIrOpTraits[static_cast<uint32_t>(r.code)] & r.lacks, 0);
  }
}

}  // namespace
}  // namespace check_ir_traits_test
