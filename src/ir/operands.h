// The table-driven walks over IR operands: counting uses, renumbering after
// ops moved, and rebasing label, variable and constant numbers when ops are
// copied from one function's IR into another's. Every pass that counts,
// moves or copies ops goes through these instead of switching on opcodes;
// the per-opcode operand format is kIrOpProps (check/ir.h).
#pragma once

#include <bit>
#include <cstdint>

#include "check/ir.h"
#include "runtime/mem.h"

namespace ir {

// The operand-format table as a byte slice of kIrOpPropsCount entries.
// Opcodes at or past its length have no row: callers compare first.
mem::Bytes ir_op_props();

namespace operands_detail {

// The format bytes of all 256 opcode values, 0 past the rows: one load per
// op instead of a bound test and a load in every walk.
struct PropsTable {
  uint8_t props[256];
};
constexpr PropsTable make_props_table() {
  PropsTable t{};
  for (uint32_t k = 0; k < check::kIrOpPropsCount; k++) t.props[k] = check::kIrOpProps[k];
  return t;
}
inline constexpr PropsTable kPropsTable = make_props_table();

}  // namespace operands_detail

// The format byte of `op`, or 0 for an opcode without a row (48 and up).
inline uint8_t op_props_of(const check::IrOp* op) { return operands_detail::kPropsTable.props[op->opcode]; }

// The variables an op writes, by opcode: variable imm (a var op's too),
// variable aux, and a vector op's destination, variable imm - 1 (imm 0:
// none). Walks that track writes keep these bits in their own per-opcode
// rows, at these values.
enum VarWrites : uint8_t {
  kWritesVarImm = 1,
  kWritesVarAux = 2,
  kWritesVarVec = 4,
};
inline constexpr uint8_t kWritesVarAny = kWritesVarImm | kWritesVarAux | kWritesVarVec;
constexpr uint8_t var_writes_of(uint32_t opcode) {
  uint16_t traits = check::kIrOpTraits[opcode];
  check::IrOpcode code = static_cast<check::IrOpcode>(opcode);
  uint8_t b = 0;
  if ((traits & check::kOpWritesVarImm) != 0 || code == check::IrOpcode::Var) b |= kWritesVarImm;
  if ((traits & check::kOpWritesVarAux) != 0) b |= kWritesVarAux;
  if (code == check::IrOpcode::Vop) b |= kWritesVarVec;
  return b;
}

// Sets stamps[v] = stamp for each variable v below `vars` that op writes;
// w holds its var_writes_of bits (other bits are ignored).
[[gnu::always_inline]] inline void stamp_var_writes(const check::IrOp* op, uint32_t w, uint32_t* stamps, uint64_t vars,
                                                    uint32_t stamp) {
  if ((w & kWritesVarImm) != 0 && op->imm < vars) stamps[op->imm] = stamp;
  if ((w & kWritesVarAux) != 0 && op->aux < vars) stamps[op->aux] = stamp;
  if ((w & kWritesVarVec) != 0 && op->imm != 0 && op->imm - 1 < vars) stamps[op->imm - 1] = stamp;
}

// All ones when the format byte p has `bit`, else 0: a mask that sends a
// field without its bit to entry 0 of a table and its result to 0.
// `bit` is one of the format bits, a constant at every call: the bit is
// shifted to the top and spread down by an arithmetic shift, two
// instructions where a compare and a negation take four.
[[gnu::always_inline]] inline uint32_t operand_mask(uint8_t p, uint8_t bit) {
  const int top = 31 - std::countr_zero(static_cast<uint32_t>(bit));
  return static_cast<uint32_t>(static_cast<int32_t>(uint32_t{p} << top) >> 31);
}

// The operand fields past x and y. Few opcodes have any, so the walks below
// test for the three at once before asking for each.
inline constexpr uint8_t kPropRare = check::kPropZ | check::kPropAuxOp | check::kPropImmOp;

// Adds `delta` to the use count of every op that `op` references (x, y, z,
// aux, imm in that order, as the table marks them). `uses` has an entry per
// op. Inline, as the following walks are: the passes call them for every op
// of every function, and a call cost as much as the walk.
// p is op's format byte (op_props_of).
inline void add_uses_as(const check::IrOp* op, uint8_t p, uint32_t* uses, uint32_t delta) {
  // x and y without their bit add 0 to entry 0 instead of a branch each:
  // which ops have them follows no pattern a predictor learns.
  const uint32_t mx = operand_mask(p, check::kPropX), my = operand_mask(p, check::kPropY);
  const uint32_t x = op->x & mx, y = op->y & my;
  uses[x] += delta & mx;
  uses[y] += delta & my;
  if ((p & kPropRare) == 0) return;
  if (p & check::kPropZ) uses[op->z] += delta;
  if (p & check::kPropAuxOp) uses[op->aux] += delta;
  if (p & check::kPropImmOp) uses[op->imm] += delta;
}

inline void add_uses(const check::IrOp* op, uint32_t* uses, uint32_t delta) {
  add_uses_as(op, op_props_of(op), uses, delta);
}

// Adds 1 to the use count of every op that `op` references.
inline void count_uses(const check::IrOp* op, uint32_t* uses) { add_uses(op, uses, 1); }

// The reverse of count_uses: subtracts 1 for the same references (unsigned
// wrap-around: adding 0xFFFFFFFF subtracts one).
inline void uncount_uses(const check::IrOp* op, uint32_t* uses) { add_uses(op, uses, 0xFFFFFFFFu); }

// Renumbers the references of `op` through `map` (old index to new, map[0]
// = 0). x and y without their bit become 0; z, aux and imm without their
// bit keep their value. p is op's format byte (op_props_of).
inline void renumber_op_as(check::IrOp* op, uint8_t p, const uint32_t* map) {
  // Masked reads of entry 0 (which is 0) in place of branches, as in
  // add_uses_as.
  const uint32_t mx = operand_mask(p, check::kPropX), my = operand_mask(p, check::kPropY);
  const uint32_t x = map[op->x & mx], y = map[op->y & my];
  op->x = x;
  op->y = y;
  if ((p & kPropRare) == 0) return;
  if (p & check::kPropZ) op->z = map[op->z];
  if (p & check::kPropAuxOp) op->aux = map[op->aux];
  if (p & check::kPropImmOp) op->imm = map[op->imm];
}

// renumber_op_as with the format byte looked up.
inline void renumber_op(check::IrOp* op, const uint32_t* map) { renumber_op_as(op, op_props_of(op), map); }

// renumber_op through a map that is the identity: only the fields that are
// not operands are cleared.
inline void renumber_op_in_place(check::IrOp* op) {
  uint8_t p = op_props_of(op);
  op->x &= operand_mask(p, check::kPropX);
  op->y &= operand_mask(p, check::kPropY);
}

// renumber_op, and count_uses of the renumbered op in the same walk over
// its operand format p (op_props_of, which the caller has looked up); map[0]
// = 0 as there.
inline void renumber_and_count_as(check::IrOp* op, uint8_t p, const uint32_t* map, uint32_t* uses) {
  // x and y without their bit read map[0] (0) and bump entry 0 by 0, as
  // in add_uses_as: no branch on a bit that varies from op to op.
  const uint32_t mx = operand_mask(p, check::kPropX), my = operand_mask(p, check::kPropY);
  const uint32_t x = map[op->x & mx], y = map[op->y & my];
  op->x = x;
  op->y = y;
  // Less all ones adds 1.
  uses[x] -= mx;
  uses[y] -= my;
  if ((p & kPropRare) == 0) return;
  if (p & check::kPropZ) uses[op->z = map[op->z]]++;
  if (p & check::kPropAuxOp) uses[op->aux = map[op->aux]]++;
  if (p & check::kPropImmOp) uses[op->imm = map[op->imm]]++;
}

// renumber_and_count_as with the format byte looked up.
inline void renumber_and_count(check::IrOp* op, const uint32_t* map, uint32_t* uses) {
  renumber_and_count_as(op, op_props_of(op), map, uses);
}

// map[i] = i for every i < n, four entries a store: the renumbering map
// of a pass that moves or drops ops starts as the identity, and most of it
// stays so.
void fill_identity_map(uint32_t* map, uint64_t n);

// Bases added to the numbers of a copied op.
struct RebaseBases {
  uint32_t label;
  check::IrVarIndex var;
  check::IrConstIndex constant;
};

// Adds the bases to the label, variable and constant numbers of `op`,
// including the fields the table does not describe: the second constant of
// `mrng` (aux), the destination of `vop` (imm, 1 + variable, 0 none) and the
// addend variable of `fop fma` (imm).
void rebase_op(check::IrOp* op, const RebaseBases* bases);

// True for a `fop fma`, whose imm names the variable holding the addend.
bool op_reads_fma_var(const check::IrOp* op);

}  // namespace ir
