// The baseline generator's float and bit-count lowerings: the operands go to
// rax (and rcx), the sequences of float_gpr.h compute in xmm0 and xmm1, and
// the result comes back in rax as raw bits.
#include "check/ir.h"
#include "x64/float_gpr.h"
#include "x64/o0_internal.h"

namespace x64 {

using check::FloatOp;
using check::IrIndex;
using check::IrOp;

namespace {

// Appends a sequence; an empty one (a kind the emitter refuses) is a lost
// value rather than missing code.
void append_sequence(O0* g, IrIndex i, const uint8_t* out, uint64_t n) {
  if (n == 0) {
    o0_lost_value(g, i);
    return;
  }
  x64_emit_bytes(g->c, mem::Bytes{out, n});
}

void fop_result(O0* g, IrIndex i, const IrOp* o) {
  o0_spill_rax(g);
  uint8_t out[64];
  append_sequence(g, i, out, emit_float_op_gpr(x64_use_vex(g->c->st), o->flags, o->aux, o->imm, out));
  g->rax = i;
  g->rcx = 0;
}

// x x y + var imm with one rounding; only VEX has the instruction.
void fop_fma(O0* g, IrIndex i, const IrOp* o) {
  o0_drop_use(g, o->x);
  o0_drop_use(g, o->y);
  o0_operands_rax_rcx(g, o->x, o->y);
  bool vex = x64_use_vex(g->c->st);
  uint8_t out[64];
  uint64_t n = gpr_fma_operands(vex, o->aux, out);
  if (n == 0 || o->imm >= check::ir_var_count(g->f)) {
    o0_lost_value(g, i);
  } else {
    x64_emit_bytes(g->c, mem::Bytes{out, n});
    x64_movq_xmm_from_rbp(g->c, 2, check::ir_var(g->f, o->imm)->home);
    append_sequence(g, i, out, gpr_fma_finish(vex, o->aux, out));
  }
  g->rax = i;
  g->rcx = 0;
  g->rdx = 0;
  o0_release_slot(g, o->x);
}

}  // namespace

void o0_fop(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (o->flags == static_cast<uint8_t>(FloatOp::Result)) {
    fop_result(g, i, o);
    return;
  }
  if (o->flags == static_cast<uint8_t>(FloatOp::Fma)) {
    fop_fma(g, i, o);
    return;
  }
  o0_drop_use(g, o->x);
  o0_drop_use(g, o->y);
  if (o->y != 0) {
    o0_operands_rax_rcx(g, o->x, o->y);
  } else {
    // rax is overwritten: a live value there goes to its slot first.
    if (g->rax != o->x) o0_spill_rax(g);
    o0_load_rax(g, o->x);
  }
  uint8_t out[64];
  append_sequence(g, i, out, emit_float_op_gpr(x64_use_vex(g->c->st), o->flags, o->aux, o->imm, out));
  g->rax = i;
  g->rcx = 0;
  g->rdx = 0;
  o0_release_slot(g, o->x);
}

void o0_bitc(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_use(g, o->x);
  o0_drop_use(g, o->y);
  o0_spill_all(g);
  uint32_t bit_op = o->flags;
  if (bit_op == static_cast<uint32_t>(check::BitOp::Crc32)) {
    o0_operands_rax_rcx(g, o->x, o->y);
    emit_crc32(g->c, o->aux, kRax, kRcx);
  } else if (bit_op < static_cast<uint32_t>(check::BitOp::Crc32)) {
    o0_load_rax(g, o->x);
    emit_bit_count(g->c, bit_op, kRax, kRax);
  } else {
    o0_lost_value(g, i);
  }
  g->rax = i;
  g->rcx = 0;
  g->rdx = 0;
  o0_release_slot(g, o->x);
  o0_release_slot(g, o->y);
}

}  // namespace x64
