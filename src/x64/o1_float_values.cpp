// XMM values of the optimising generator: moves, value placement, variables,
// memory, parameters, arguments, the float return and the callee-saved XMM
// registers (see o1_float.h).
//
// Every instruction goes through the SSE/AVX encoder, in VEX form when
// x64_use_vex holds, so that code at x86-64-v3 never mixes legacy SSE with
// AVX; the legacy forms are byte for byte those of the encoder.
#include "sema/scalar.h"
#include "sema/types.h"
#include "x64/o1_float.h"
#include "x64/sse.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using check::LiveInterval;

namespace {

constexpr uint8_t kMovaps = 0x28;
constexpr uint8_t kXorps = 0x57;
constexpr uint8_t kMovsLoad = 0x10;
constexpr uint8_t kMovsStore = 0x11;

bool vex(const O1* g) { return x64_use_vex(g->c->st); }

void append(O1* g, const uint8_t* out, uint64_t n) { x64_emit_bytes(g->c, mem::Bytes{out, n}); }

// The mandatory prefix of movss/movsd and the scalar arithmetic by format.
uint8_t scalar_prefix(uint32_t format) { return format == sema::kFloatF32 ? 0xF3 : 0xF2; }

bool is_float_class(const LiveInterval* r) {
  return r->reg_class == check::kRegF32 || r->reg_class == check::kRegF64;
}

// FloatFormat of a float type id (13 f32, 14 f64).
uint32_t format_of_type(sema::TypeId t) { return t - sema::kTypeF16; }

const check::IrVar* float_var(O1* g, IrIndex j) {
  uint32_t v = op_at(g, j)->imm;
  if (v >= check::ir_var_count(g->f)) {
    o1_lost_value(g, j);
    return nullptr;
  }
  return check::ir_var(g->f, v);
}

Address float_address(O1* g, const IrOp* o, uint32_t index_value, Reg index_scratch) {
  return o1_memory_operand(g, o, index_value, index_scratch);
}

// One save or restore walk over the used callee-saved XMM registers in
// allocation order; slot i of the save area belongs to the i-th of them.
void callee_walk(O1* g, uint32_t saved_gprs, bool save) {
  uint32_t brk = g->c->st->options.break_alloc;
  uint32_t budget = g->c->xmm_budget < kXmmOrderCount ? g->c->xmm_budget : kXmmOrderCount;
  int32_t i = 0;
  // The XMM registers' bits (16 and up) not yet walked: most functions
  // save none, and the walk ends at the last one saved instead of going
  // through the whole budget.
  uint32_t left = g->c->saved_mask & ~uint32_t{0xFFFF};
  for (uint32_t k = 0; k < budget && left != 0; k++) {
    Reg r = kXmmOrder[k];
    if (((g->c->saved_mask >> r) & 1) == 0) continue;
    left &= ~(uint32_t{1} << r);
    int32_t disp = -8 * static_cast<int32_t>(saved_gprs) - 16 * (i + 1);
    bool left_out = i == 0 && brk == (save ? kBreakNoFirstXmmSave : kBreakNoFirstXmmRestore);
    if (!left_out) {
      // movups: the save area is only 8-byte aligned.
      xmm_emit_rm(g, 0x00, kOp0F | (save ? kMovsStore : kMovsLoad), r & 15, kRbp, disp);
      if (save) g->xmm_saves += 1;
      else g->xmm_restores += 1;
    }
    i += 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Emitters.

// The legacy forms are built here as packed words, as x64_emit_rr and
// x64_emit_rm build theirs: the generic encoder's byte array and its
// per-byte writers cost about 130 instructions an instruction, and these
// forms are most of a float op's bytes. The prefix is 00 (none), 66, F3 or
// F2, as everywhere in this generator.
void xmm_emit_rr(O1* g, uint8_t prefix, uint32_t w, uint32_t opcode, Reg reg, Reg rm) {
  if (vex(g)) {
    uint8_t out[64];
    append(g, out, encode_sse_rr(true, pp_of_prefix_byte(prefix), w, opcode, reg, rm, out, 0));
    return;
  }
  // Mandatory prefix, REX unless it would be a plain 40, 0F, the opcode
  // and ModRM: at most 5 bytes.
  uint64_t word = prefix;
  uint32_t n = prefix != 0 ? 1 : 0;
  uint32_t rex = (w & 1) << 3 | (reg >> 3 & 1) << 2 | (rm >> 3 & 1);
  if (rex != 0) {
    word |= uint64_t{0x40 | rex} << (8 * n);
    n += 1;
  }
  uint64_t tail = 0x0F | (opcode & 0xFF) << 8 | uint64_t{0xC0 | (reg & 7) << 3 | (rm & 7)} << 16;
  x64_emit_packed(g->c, word | tail << (8 * n), n + 3);
}

void xmm_emit_rm(O1* g, uint8_t prefix, uint32_t opcode, Reg reg, Reg base, int32_t disp) {
  if (vex(g)) {
    uint8_t out[64];
    append(g, out, encode_sse_rm(true, pp_of_prefix_byte(prefix), 0, opcode, reg, base, disp, false, out, 0));
    return;
  }
  // The mandatory prefix comes before the REX byte that x64_emit_rm puts
  // first; its ModRM, SIB and displacement rules are the encoder's.
  if (prefix != 0) x64_emit_byte(g->c, prefix);
  x64_emit_rm(g->c, 0, kOp0F | (opcode & 0xFF), reg, base, disp, false);
}

void xmm_emit_addr(O1* g, uint8_t prefix, uint32_t opcode, Reg reg, const Address& a) {
  if (a.index == kNoIndex) {
    xmm_emit_rm(g, prefix, opcode, reg, a.base, a.disp);
    return;
  }
  if (vex(g)) {
    uint8_t out[64];
    append(g, out, encode_sse_sib(pp_of_prefix_byte(prefix), 0, opcode, reg, a.base, a.index, a.scale, a.disp, out, 0));
    return;
  }
  if (prefix != 0) x64_emit_bytes(g->c, {prefix});
  x64_emit_rm_sib(g->c, 0, kOp0F | (opcode & 0xFF), reg, a.base, a.index, a.scale, a.disp, false);
}

void xmm_move(O1* g, Reg dst, Reg src) {
  if (dst != src) xmm_emit_rr(g, 0x00, 0, kOp0F | kMovaps, dst, src);
}

void xmm_zero(O1* g, Reg r) { xmm_emit_rr(g, 0x00, 0, kOp0F | kXorps, r, r); }

void xmm_load_float(O1* g, uint32_t format, Reg reg, Reg base, int32_t disp) {
  xmm_emit_rm(g, scalar_prefix(format), kOp0F | kMovsLoad, reg, base, disp);
}

void xmm_store_float(O1* g, uint32_t format, Reg base, int32_t disp, Reg reg) {
  xmm_emit_rm(g, scalar_prefix(format), kOp0F | kMovsStore, reg, base, disp);
}

void xmm_load_spill(O1* g, Reg reg, uint32_t slot) {
  xmm_load_float(g, sema::kFloatF64, reg, kRbp, spill_slot_offset(g->c, slot));
}

void xmm_store_spill(O1* g, uint32_t slot, Reg reg) {
  xmm_store_float(g, sema::kFloatF64, kRbp, spill_slot_offset(g->c, slot), reg);
}

void xmm_from_gpr64(O1* g, Reg xmm, Reg gpr) { xmm_emit_rr(g, 0x66, 1, kOp0F | 0x6E, xmm, gpr); }

void xmm_to_gpr(O1* g, uint32_t format, Reg gpr, Reg xmm) {
  xmm_emit_rr(g, 0x66, format == sema::kFloatF64 ? 1 : 0, kOp0F | 0x7E, xmm, gpr);
}

bool is_const_zero_op(O1* g, uint32_t index) {
  if (index == 0 || index >= g->n) return false;
  const IrOp* o = op_at(g, index);
  return o->opcode == static_cast<uint8_t>(check::IrOpcode::Const) && o->imm == 0 && o->aux == 0;
}

// ---------------------------------------------------------------------------
// Values.

Reg xmm_value_in(O1* g, uint32_t v, Reg scratch) {
  const LiveInterval* r = iv(g, v);
  if (!is_float_class(r)) {
    if (is_const_zero_op(g, v)) {
      xmm_zero(g, scratch);
    } else {
      Reg bits = operand_reg(g, v, kRax);
      xmm_from_gpr64(g, scratch, bits);
    }
    return scratch;
  }
  if (in_xmm(r)) return r->location & 15;
  if (r->spill_slot != 0) xmm_load_spill(g, scratch, r->spill_slot);
  return scratch;
}

Reg xmm_result_reg(O1* g, uint32_t v, Reg d) {
  const LiveInterval* r = iv(g, v);
  return in_xmm(r) ? r->location & 15 : d;
}

void xmm_result_writeback(O1* g, uint32_t v, Reg reg) {
  const LiveInterval* r = iv(g, v);
  if (r->location >= check::kLocRegisters && r->spill_slot != 0) xmm_store_spill(g, r->spill_slot, reg);
}

Reg xmm_value_to_gpr(O1* g, uint32_t v, Reg gpr) {
  Reg x = xmm_value_in(g, v, 0);
  xmm_to_gpr(g, iv(g, v)->reg_class, gpr, x);
  return gpr;
}

// ---------------------------------------------------------------------------
// Variables and memory.

void xmm_load_var(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  const check::IrVar* var = float_var(g, j);
  if (var == nullptr) return;
  if (!is_float_class(iv(g, j))) {
    o1_lost_value(g, j);
    return;
  }
  Reg r = xmm_result_reg(g, j, 0);
  uint32_t format = format_of_type(var->type);
  uint32_t w0 = var_word(g, o->imm, 0);
  if (var->by_address != 0) {
    Reg p = operand_reg(g, w0, kRax);
    xmm_load_float(g, format, r, p, 0);
  } else if (var->reg_candidate != 0) {
    const LiveInterval* h = iv(g, w0);
    if (in_xmm(h)) xmm_move(g, r, h->location & 15);
    else if (h->spill_slot != 0) xmm_load_spill(g, r, h->spill_slot);
  } else {
    xmm_load_float(g, format, r, kRbp, var->home);
  }
  xmm_result_writeback(g, j, r);
}

void xmm_store_var(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  const check::IrVar* var = float_var(g, j);
  if (var == nullptr) return;
  uint32_t format = format_of_type(var->type);
  uint32_t w0 = var_word(g, o->imm, 0);
  const LiveInterval* h = iv(g, w0);
  bool in_register = var->by_address == 0 && var->reg_candidate != 0;
  if (in_register && is_const_zero_op(g, o->x) && in_xmm(h)) {
    xmm_zero(g, h->location & 15);
    return;
  }
  Reg v = xmm_value_in(g, o->x, 0);
  if (var->by_address != 0) {
    Reg p = operand_reg(g, w0, kRcx);
    xmm_store_float(g, format, p, 0, v);
  } else if (in_register) {
    if (in_xmm(h)) xmm_move(g, h->location & 15, v);
    else if (h->spill_slot != 0) xmm_store_spill(g, h->spill_slot, v);
  } else if (format == sema::kFloatF32) {
    // The whole home word is written, its upper half zero, as a frame home
    // always is.
    xmm_to_gpr(g, sema::kFloatF32, kRax, v);
    x64_store_qword(g->c, kRbp, var->home, kRax);
  } else {
    xmm_store_float(g, sema::kFloatF64, kRbp, var->home, v);
  }
}

void xmm_load_mem(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  if (!is_float_class(iv(g, j))) {
    o1_lost_value(g, j);
    return;
  }
  Address a = float_address(g, o, o->y, kRcx);
  Reg r = xmm_result_reg(g, j, 0);
  xmm_emit_addr(g, scalar_prefix(format_of_type(o->aux)), kOp0F | kMovsLoad, r, a);
  xmm_result_writeback(g, j, r);
}

void xmm_store_mem(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  Reg v = xmm_value_in(g, o->y, 0);
  Address a = float_address(g, o, o->z, kRdx);
  xmm_emit_addr(g, scalar_prefix(format_of_type(o->aux)), kOp0F | kMovsStore, v, a);
}

// ---------------------------------------------------------------------------
// Arguments and parameters.

void xmm_call_arg(O1* g, uint32_t v, Reg r) {
  const LiveInterval* h = iv(g, v);
  if (!is_float_class(h)) {
    Reg bits = operand_reg(g, v, kRax);
    xmm_from_gpr64(g, r, bits);
  } else if (in_xmm(h)) {
    xmm_move(g, r, h->location & 15);
  } else if (h->spill_slot != 0) {
    xmm_load_spill(g, r, h->spill_slot);
  }
}

void xmm_param(O1* g, uint32_t v, uint32_t word) {
  const LiveInterval* h = iv(g, v);
  int32_t stack_word = 16 + 8 * static_cast<int32_t>(word);
  if (in_xmm(h)) {
    if (word < 4) xmm_move(g, h->location & 15, word);
    else xmm_load_float(g, sema::kFloatF64, h->location & 15, kRbp, stack_word);
  } else if (h->spill_slot != 0) {
    if (word < 4) {
      xmm_store_spill(g, h->spill_slot, word);
    } else {
      x64_load_qword(g->c, kRax, kRbp, stack_word);
      x64_store_qword(g->c, kRbp, spill_slot_offset(g->c, h->spill_slot), kRax);
    }
  }
}

// ---------------------------------------------------------------------------
// Return and saved registers.

uint64_t encode_float_return_move(bool use_vex, Reg dst, Reg src, uint8_t* out) {
  return encode_sse_rr(use_vex, kPrefixNone, 0, kOp0F | kMovaps, dst, src, out, 0);
}

bool xmm_float_return(O1* g, IrIndex j) {
  Reg r = xmm_value_in(g, op_at(g, j)->x, 0);
  if (r == 0) return true;
  bool broken = g->c->st->options.break_alloc == kBreakFloatReturnXmm1;
  uint8_t expected[64];
  uint64_t n = encode_float_return_move(vex(g), 0, r, expected);
  uint8_t out[64];
  uint64_t m = encode_float_return_move(vex(g), broken ? 1 : 0, r, out);
  uint64_t at = g->c->code.length;
  append(g, out, m);
  if (g->c->st->options.verify_alloc == 0) return true;
  if (broken || n == 0 || g->c->code.length != at + n) return false;
  const uint8_t* code = static_cast<const uint8_t*>(g->c->code.region.base) + at;
  for (uint64_t i = 0; i < n; i++) {
    if (code[i] != expected[i]) return false;
  }
  return true;
}

void xmm_save_callee(O1* g, uint32_t saved_gprs) { callee_walk(g, saved_gprs, true); }

void xmm_restore_callee(O1* g, uint32_t saved_gprs) { callee_walk(g, saved_gprs, false); }

bool xmm_saves_check(const O1* g, uint64_t returns) {
  uint64_t n = static_cast<uint64_t>(__builtin_popcount(g->c->saved_mask >> 16));
  return g->xmm_saves == n && g->xmm_restores == returns * n;
}

}  // namespace x64
