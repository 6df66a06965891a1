// The baseline generator's float and bit-count lowerings: the operands go to
// rax (and rcx), the sequences of float_gpr.h compute in xmm0 and xmm1, and
// the result comes back in rax as raw bits.
#include <cstring>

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

// The sequence of emit_float_op_gpr for the op's kind (flags), format
// (aux) and imm, from the context's cache when it was built before.
void append_float_op(O0* g, IrIndex i, const IrOp* o) {
  check::FnCtx* c = g->c;
  bool vex = x64_use_vex(c->st);
  // Kind below 16, format below 4, imm below 2^16: the key is never 0.
  bool keyed = o->flags < 16 && o->aux < 4 && o->imm < 0x10000;
  uint32_t key = 1u | (vex ? 2u : 0u) | static_cast<uint32_t>(o->flags) << 2 | o->aux << 6 | o->imm << 8;
  check::SeqCacheEntry* e = &c->seq_cache[(key ^ key >> 7 ^ key >> 13) & (check::kSeqCacheEntries - 1)];
  if (keyed && e->key == key) {
    // The whole entry is copied, a fixed size that needs no call, and the
    // code grows by the sequence's length.
    if (x64_code_reserve(c, sizeof e->bytes)) {
      std::memcpy(c->code.region.base + c->code.length, e->bytes, sizeof e->bytes);
      c->code.length += e->length;
    }
    return;
  }
  uint8_t out[64];
  uint64_t n = emit_float_op_gpr(vex, o->flags, o->aux, o->imm, out);
  if (keyed && n != 0 && n <= sizeof e->bytes) {
    e->key = key;
    e->length = static_cast<uint8_t>(n);
    std::memcpy(e->bytes, out, n);
  }
  append_sequence(g, i, out, n);
}

void fop_result(O0* g, IrIndex i, const IrOp* o) {
  o0_spill_rax(g);
  append_float_op(g, i, o);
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
  append_float_op(g, i, o);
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
