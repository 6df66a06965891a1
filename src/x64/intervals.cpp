#include "x64/intervals.h"

#include "check/ir.h"
#include "config/target.h"
#include "native/intervals.h"
#include "x64/o1_emit.h"
#include "x64/vec_place.h"

namespace x64 {

using check::FnCtx;
using check::IrFunc;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

}  // namespace

// The shared builder with the x86-64 vector placement between its two
// halves: the placement reads the variables' words and classes that the
// first half sets, and the scan reads the IR it rewrites.
native::IntervalResult x64_build_intervals(FnCtx* c, bool xmm_mode) {
  bool any_xmm = false;
  // The placement rewrites ops: the float classes come before it, in a
  // walk of their own; without it the scan's first walk gives them.
  bool placing = xmm_mode && c->vector_ops != 0;
  native::IntervalResult r = native::intervals_init(c, xmm_mode, placing, &any_xmm);
  if (r != native::kIntervalsBuilt) return r;
  // Register vectors are legacy SSE code: at x86-64-v3 vector code stays
  // with the baseline generator, whose memory forms use AVX.
  if (placing) {
    if (c->st->options.x86_level == config::X86Level::V3) return native::kIntervalsIneligible;
    x64_place_vectors(c);
    any_xmm = true;
  }
  return native::intervals_scan(c, xmm_mode, false, !placing, any_xmm);
}

void x64_emit_rex(FnCtx* c, uint32_t w, Reg reg, Reg rm) {
  uint8_t b = static_cast<uint8_t>((w << 3) | ((reg >> 3) << 2) | (rm >> 3));
  if (b != 0) x64_emit_byte(c, static_cast<uint8_t>(0x40 | b));
}

void x64_emit_remat(FnCtx* c, uint32_t p, Reg reg) {
  const IrFunc* f = c->ir;
  if (!native::is_rematerializable_op(f, p)) return;
  const IrOp& o = f->ops[p];
  IrOpcode code = opcode_of(o);
  if (code == IrOpcode::Const) {
    x64_load_imm(c, reg, (uint64_t{o.aux} << 32) | o.imm);
  } else if (code == IrOpcode::Addrv) {
    x64_lea_rbp(c, reg, check::ir_var(f, o.imm)->home);
  } else if (code == IrOpcode::Hi) {
    // The length of the constant slice just before.
    x64_load_imm(c, reg, f->ops[p - 1].aux);
  } else if (code == IrOpcode::Rodata) {
    // lea reg, [rip + d32], resolved to the constant data at imm.
    x64_emit_rex(c, 1, reg, 0);
    x64_emit_bytes(c, {0x8D, static_cast<uint8_t>((reg & 7) << 3 | 5)});
    x64_emit_u32(c, 0);
    x64_add_reloc(c, CodeRelocKind::Rodata, o.imm);
  } else if (code == IrOpcode::Leni) {
    x64_load_imm(c, reg, o.imm);
  }
}

}  // namespace x64
