/*
 * Manages the storage behind one function's IR: the op array, alone in its own arena, and the
 * growable buffers beside it. ir_func_init must succeed before ir_func_reset, because the reset
 * writes op 0. The inline pushes come here only when the op array is full; growth then moves the
 * array, so an IrOp pointer taken before a push may dangle while indexes stay good. Failures end
 * up in out_of_memory, and the builder can carry on with valid indexes.
 */
#include "check/ir.h"

namespace check {

namespace {

// Bytes of an op region for n ops, or 0 when that overflows 64 bits.
uint64_t op_region_bytes(uint64_t n) {
  // Dividing the limit avoids the product, which could wrap and pass for a small size. For 256 ops
  // the result is 256 * 32 + 256 = 8448 bytes.
  if (n > (UINT64_MAX - kIrOpRegionSlack) / sizeof(IrOp)) return 0;
  return n * sizeof(IrOp) + kIrOpRegionSlack;
}

// The op array is one block taking the whole fresh region, so that builds
// that poison an arena's free room see it as handed out.
IrOp* ops_of(mem::Arena* region) {
  return reinterpret_cast<IrOp*>(mem::alloc(region, region->cap, alignof(IrOp)).ptr);
}

}  // namespace

bool ir_func_init(IrFunc* f) {
  *f = IrFunc{};
  bool ok = mem::arena_init(&f->op_region, op_region_bytes(kIrFirstOps));
  // The init stands left of `&& ok` so that it runs even after an earlier failure; each member has
  // then been through its init before ir_func_free releases it.
  ok = mem::buffer_init<IrVar>(&f->vars, kIrFirstVars) && ok;
  ok = mem::buffer_init<uint64_t>(&f->consts, kIrFirstConsts) && ok;
  ok = mem::buffer_init<uint32_t>(&f->label_table, kIrFirstLabelTable) && ok;
  ok = mem::buffer_init<uint32_t>(&f->fixups, kIrFirstFixups) && ok;
  if (!ok) {
    ir_func_free(f);
    return false;
  }
  f->ops = ops_of(&f->op_region);
  f->capacity = kIrFirstOps;
  ir_func_reset(f);
  return true;
}

void ir_func_free(IrFunc* f) {
  mem::release(&f->op_region);
  mem::buffer_release(&f->vars);
  mem::buffer_release(&f->consts);
  mem::buffer_release(&f->label_table);
  mem::buffer_release(&f->fixups);
  f->ops = nullptr;
  f->capacity = 0;
  f->count = 0;
}

void ir_func_reset(IrFunc* f) {
  f->ops[0] = IrOp{};
  f->count = 1;
  f->param_ops = 0;
  f->vars.length = 0;
  f->consts.length = 0;
  f->labels = 0;
  f->float_uses = 0;
  f->width_uses = 0;
  f->out_of_memory = 0;
}

bool ir_grow_ops(IrFunc* f) {
  // The capacity is tested before it is doubled, since 2 * capacity could wrap before
  // op_region_bytes sees it. Either overflow arrives below as 0 bytes.
  uint64_t bytes = f->capacity > UINT64_MAX / 2 ? 0 : op_region_bytes(2 * f->capacity);
  mem::Arena fresh{};
  if (bytes == 0 || !mem::arena_init(&fresh, bytes)) {
    f->out_of_memory = 1;
    return false;
  }
  IrOp* ops = ops_of(&fresh);
  mem::copy(mem::MutBytes{reinterpret_cast<uint8_t*>(ops), f->count * sizeof(IrOp)},
            mem::Bytes{reinterpret_cast<const uint8_t*>(f->ops), f->count * sizeof(IrOp)});
  mem::release(&f->op_region);
  f->op_region = fresh;
  f->ops = ops;
  f->capacity *= 2;
  return true;
}

[[gnu::noinline]] IrIndex ir_push_op0_grown(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, uint32_t imm) {
  // Op 0 exists after a reset, so count - 1 always names a real op.
  if (!ir_grow_ops(f)) return static_cast<IrIndex>(f->count - 1);
  return ir_append_op(f, opcode, flags, aux, 0, 0, 0, imm);
}

[[gnu::noinline]] IrIndex ir_push_op1_grown(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, IrIndex x,
                                            uint32_t imm) {
  if (!ir_grow_ops(f)) return static_cast<IrIndex>(f->count - 1);
  // The whole push runs again, not just ir_append_op: the inline push came here before it counted
  // the use of x.
  return ir_push_op1(f, opcode, flags, aux, x, imm);
}

[[gnu::noinline]] IrIndex ir_push_op3_grown(IrFunc* f, IrOpcode opcode, uint8_t flags, uint32_t aux, IrIndex x,
                                            IrIndex y, IrIndex z, uint32_t imm) {
  if (!ir_grow_ops(f)) return static_cast<IrIndex>(f->count - 1);
  return ir_push_op3(f, opcode, flags, aux, x, y, z, imm);
}

IrVarIndex ir_new_var(IrFunc* f, uint32_t type, uint32_t by_address, int32_t home) {
  IrVarIndex v = static_cast<IrVarIndex>(f->vars.length);
  if (!mem::push<IrVar>(&f->vars, IrVar{type, home, by_address, 0, 0})) {
    f->out_of_memory = 1;
    return 0;
  }
  return v;
}

IrConstIndex ir_add_const(IrFunc* f, uint64_t value) {
  IrConstIndex i = static_cast<IrConstIndex>(f->consts.length);
  if (!mem::push<uint64_t>(&f->consts, value)) {
    f->out_of_memory = 1;
    return 0;
  }
  return i;
}

bool ir_is_constant(const IrFunc* f, IrIndex v, uint32_t depth) {
  // Ops can share operands, so a chain like `x + x` doubles the visits at each level; the limit
  // bounds that work as well as the recursion.
  if (depth > 16) return false;
  const IrOp* op = &f->ops[v];
  // An opcode byte outside the table (a corrupt op) is not constant.
  if (op->opcode >= kIrOpcodeCount) return false;
  IrOpcode code = static_cast<IrOpcode>(op->opcode);
  if (code == IrOpcode::Const) return true;
  // A call whose arguments are all constant (z marks it).
  if (code == IrOpcode::Call) return op->z != 0;
  if (code == IrOpcode::Bin || code == IrOpcode::Cmp) {
    return ir_is_constant(f, op->x, depth + 1) && ir_is_constant(f, op->y, depth + 1);
  }
  if (code == IrOpcode::Norm || code == IrOpcode::Un || code == IrOpcode::Not1) {
    return ir_is_constant(f, op->x, depth + 1);
  }
  return false;
}

}  // namespace check
