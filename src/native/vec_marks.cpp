/*
 * Marks IR ops as dropped in place, so no op changes its index, and folds a vector copy into its
 * producer. copy_producer walks back from the copy, and its two results are what redirect_producer
 * takes.
 */
#include "native/vec_marks.h"

namespace native {

using check::IrFunc;
using check::IrIndex;
using check::IrOp;
using check::IrOpcode;

namespace {

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

}  // namespace

void drop_address(IrOp* o) {
  o->opcode = static_cast<uint8_t>(IrOpcode::None);
  o->spare = kDroppedAddress;
}

void delete_copy(IrOp* o) {
  uint32_t aux = o->aux;
  *o = IrOp{};
  o->opcode = static_cast<uint8_t>(IrOpcode::None);
  o->spare = kDeletedCopy;
  o->aux = aux;
}

bool is_deleted_copy(const IrFunc* f, IrIndex i) {
  if (i == 0 || i >= f->count) return false;
  const IrOp& o = f->ops[i];
  return opcode_of(o) == IrOpcode::None && o.spare == kDeletedCopy;
}

IrIndex copy_producer(const IrFunc* f, IrIndex j, check::IrVarIndex v, IrIndex* var_pos) {
  *var_pos = 0;
  IrIndex s = j;
  // The decrement precedes the test, so j must be at least 1.
  while (--s > 0) {
    const IrOp& q = f->ops[s];
    IrOpcode code = opcode_of(q);
    if (code == IrOpcode::Var) {
      if (q.imm == v) *var_pos = s;
      continue;
    }
    if (code != IrOpcode::None) break;
  }
  return s;
}

void redirect_producer(IrFunc* f, IrIndex s, IrIndex var_pos, check::IrVarIndex v) {
  IrIndex writer = s;
  if (var_pos != 0) {
    IrOp tmp = f->ops[s];
    f->ops[s] = f->ops[var_pos];
    f->ops[var_pos] = tmp;
    // After the exchange the producer sits at var_pos, so the new target must be written there and
    // not at s.
    writer = var_pos;
  }
  f->ops[writer].imm = v + 1;
}

}  // namespace native
