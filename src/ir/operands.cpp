#include "ir/operands.h"

namespace ir {

using check::IrOp;
using check::IrOpcode;

mem::Bytes ir_op_props() { return mem::Bytes{check::kIrOpProps, check::kIrOpPropsCount}; }

bool op_reads_fma_var(const IrOp* op) {
  return op->opcode == static_cast<uint8_t>(IrOpcode::Fop) &&
         op->flags == static_cast<uint8_t>(check::FloatOp::Fma);
}

void rebase_op(IrOp* op, const RebaseBases* bases) {
  uint8_t p = op_props_of(op);
  if (p & check::kPropImmLabel) op->imm += bases->label;
  if (p & check::kPropImmVar) op->imm += bases->var;
  if (p & check::kPropImmConst) op->imm += bases->constant;
  if (op->opcode == static_cast<uint8_t>(IrOpcode::Mrng)) op->aux += bases->constant;
  if (op->opcode == static_cast<uint8_t>(IrOpcode::Vop) && op->imm != 0) op->imm += bases->var;
  if (op_reads_fma_var(op)) op->imm += bases->var;
}

}  // namespace ir
