// The NEON placement: before the intervals are built, vector operations
// learn to address frame variables directly (a dropped address costs no
// register and no add) and a copy of a vector result into its final
// variable is folded into the op that produced it.
//
// Scratch: prep_uses counts the uses of every op, prep_map its uses as a
// vop address; work_list holds two counts per variable (its addrv ops, its
// other uses).
#include "a64/neon.h"

#include "native/vec_marks.h"
#include "sema/types.h"
#include "sema/vector.h"

namespace a64 {

using check::FnCtx;
using check::IrFunc;
using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::IrVarIndex;
using check::VecOp;

namespace {

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }
inline VecOp vec_kind(const IrOp& o) { return static_cast<VecOp>(o.flags & 0x3F); }

struct Place {
  FnCtx* c;
  IrFunc* f;
  uint32_t n;
  uint32_t vars;
  uint32_t* uses;
  uint32_t* vec_uses;
  // Per variable: [2v] its addrv ops, [2v + 1] its other uses.
  uint32_t* var_counts;
};

bool reserve_zeroed(mem::Buffer* b, uint64_t n) {
  b->length = 0;
  if (b->capacity < n && !mem::buffer_reserve<uint32_t>(b, n)) return false;
  b->length = n;
  uint32_t* words = mem::at<uint32_t>(*b, 0);
  for (uint64_t i = 0; i < n; i++) words[i] = 0;
  return true;
}

void count_use(Place* p, IrIndex ref) {
  if (ref != 0 && ref < p->n) p->uses[ref]++;
}

bool is_addrv(const Place* p, IrIndex ref) { return ref != 0 && ref < p->n && opcode_of(p->f->ops[ref]) == IrOpcode::Addrv; }

void count_other_use(Place* p, IrVarIndex v) {
  if (v < p->vars) p->var_counts[2 * v + 1]++;
}

void count_uses(Place* p) {
  for (IrIndex i = 1; i < p->n; i++) {
    const IrOp& o = p->f->ops[i];
    IrOpcode code = opcode_of(o);
    uint8_t props = check::ir_op_props(o.opcode);
    if (props & check::kPropX) count_use(p, o.x);
    if ((props & check::kPropY) || code == IrOpcode::Load) count_use(p, o.y);
    if (props & check::kPropZ) count_use(p, o.z);
    if (props & check::kPropAuxOp) count_use(p, o.aux);
    if (props & check::kPropImmOp) count_use(p, o.imm);
    if (code == IrOpcode::Addrv) {
      if (o.imm < p->vars) p->var_counts[2 * o.imm]++;
    } else if (code == IrOpcode::Ldv || code == IrOpcode::Stv || code == IrOpcode::Zerov || code == IrOpcode::Copyv) {
      count_other_use(p, o.imm);
    } else if (code == IrOpcode::Vop) {
      VecOp k = vec_kind(o);
      if (is_addrv(p, o.x)) p->vec_uses[o.x]++;
      if (k != VecOp::Load && k != VecOp::Splat && is_addrv(p, o.y)) p->vec_uses[o.y]++;
      if (o.imm != 0) count_other_use(p, o.imm - 1);
    }
  }
}

// An addrv of a frame vector used only as vop addresses becomes a frame
// address: the vop reads and writes sp plus the variable's home.
void mark_frame_addresses(Place* p) {
  for (IrIndex i = 1; i < p->n; i++) {
    IrOp& o = p->f->ops[i];
    if (opcode_of(o) != IrOpcode::Addrv || o.imm >= p->vars) continue;
    const check::IrVar* var = check::ir_var(p->f, o.imm);
    if (var->by_address != 0 || !sema::is_vector_or_mask(p->c->st, var->type)) continue;
    if (p->uses[i] == 0 || p->uses[i] != p->vec_uses[i]) continue;
    native::drop_address(&o);
    p->c->prep_changed = 1;
  }
}

// A two-chunk pack reads both chunks of an operand for each result chunk:
// writing its first result chunk straight into a variable that an operand
// may point into would change the bytes the second one still reads. Only
// frame operands of other variables are known to be apart from v.
bool producer_may_write(const Place* p, const IrOp& def, IrVarIndex v) {
  VecOp k = vec_kind(def);
  if (k != VecOp::PackSigned && k != VecOp::PackUnsigned) return true;
  if (sema::size_of_type(p->c->st, def.aux) != 32) return true;
  for (IrIndex r : {def.x, def.y}) {
    if (!native::is_dropped_address(p->f, r) || p->f->ops[r].imm == v) return false;
  }
  return true;
}

// `load` copies T into V: when T is written only by the vop right before
// it, that vop writes V instead and the copy goes.
void fold_copy(Place* p, IrIndex j) {
  IrOp& o = p->f->ops[j];
  if (vec_kind(o) != VecOp::Load || o.imm == 0 || o.y != 0 || !native::is_dropped_address(p->f, o.x)) return;
  IrVarIndex v = o.imm - 1;
  IrVarIndex t = p->f->ops[o.x].imm;
  if (t >= p->vars || v >= p->vars || t == v) return;
  if (p->var_counts[2 * t] != 1 || p->var_counts[2 * t + 1] != 1) return;
  IrIndex var_pos = 0;
  IrIndex s = native::copy_producer(p->f, j, v, &var_pos);
  if (s == 0) return;
  const IrOp& def = p->f->ops[s];
  if (opcode_of(def) != IrOpcode::Vop || def.imm != t + 1 || vec_kind(def) == VecOp::Fsum) return;
  if (sema::size_of_type(p->c->st, def.aux) != sema::size_of_type(p->c->st, o.aux)) return;
  if (!producer_may_write(p, def, v)) return;
  native::redirect_producer(p->f, s, var_pos, v);
  p->var_counts[2 * t + 1] = 0;
  native::delete_copy(&o);
  p->c->prep_changed = 1;
}

}  // namespace

void a64_vector_placement(FnCtx* c) {
  c->prep_changed = 0;
  IrFunc* f = c->ir;
  uint32_t n = static_cast<uint32_t>(f->count);
  for (IrIndex i = 1; i < n; i++) {
    if (f->ops[i].opcode >= check::kIrOpPropsCount) return;
  }
  uint32_t vars = static_cast<uint32_t>(check::ir_var_count(f));
  if (!reserve_zeroed(&c->prep_uses, n + 1) || !reserve_zeroed(&c->prep_map, n + 1) ||
      !reserve_zeroed(&c->work_list, 2 * uint64_t{vars} + 1)) {
    c->st->out_of_memory = 1;
    return;
  }
  Place p{c, f, n, vars, mem::at<uint32_t>(c->prep_uses, 0), mem::at<uint32_t>(c->prep_map, 0),
          mem::at<uint32_t>(c->work_list, 0)};
  count_uses(&p);
  mark_frame_addresses(&p);
  for (IrIndex j = 1; j < n; j++) {
    if (opcode_of(f->ops[j]) == IrOpcode::Vop) fold_copy(&p, j);
  }
  c->work_list.length = 0;
  // The baseline generator must not receive the rewritten IR.
  if (c->prep_changed != 0) c->ir_rewritten = 1;
}

}  // namespace a64
