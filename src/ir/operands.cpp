#include "ir/operands.h"

namespace ir {

using check::IrOp;
using check::IrOpcode;

mem::Bytes ir_op_props() { return mem::Bytes{check::kIrOpProps, check::kIrOpPropsCount}; }

uint8_t op_props_of(const IrOp* op) {
  return op->opcode < check::kIrOpPropsCount ? check::ir_op_props(op->opcode) : 0;
}

namespace {

// Adds `delta` to the count of every referenced op.
void add_uses(const IrOp* op, uint32_t* uses, uint32_t delta) {
  uint8_t p = op_props_of(op);
  if (p & check::kPropX) uses[op->x] += delta;
  if (p & check::kPropY) uses[op->y] += delta;
  if (p & check::kPropZ) uses[op->z] += delta;
  if (p & check::kPropAuxOp) uses[op->aux] += delta;
  if (p & check::kPropImmOp) uses[op->imm] += delta;
}

}  // namespace

void count_uses(const IrOp* op, uint32_t* uses) { add_uses(op, uses, 1); }

// Unsigned wrap-around: adding 0xFFFFFFFF subtracts one.
void uncount_uses(const IrOp* op, uint32_t* uses) { add_uses(op, uses, 0xFFFFFFFFu); }

void renumber_op(IrOp* op, const uint32_t* map) {
  uint8_t p = op_props_of(op);
  op->x = (p & check::kPropX) ? map[op->x] : 0;
  op->y = (p & check::kPropY) ? map[op->y] : 0;
  if (p & check::kPropZ) op->z = map[op->z];
  if (p & check::kPropAuxOp) op->aux = map[op->aux];
  if (p & check::kPropImmOp) op->imm = map[op->imm];
}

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
