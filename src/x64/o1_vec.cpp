// Vector operations of the optimising generator. A register vector (see
// vec_place.h) lives in one XMM register per 16-byte part, among xmm4 to
// xmm15; every other vector lives in memory, in a frame home or behind a
// pointer. Register vectors exist only at x86-64-v1, so every instruction
// here is legacy SSE2 and a 32-byte vector is always two 16-byte parts.
//
// Scratch: xmm0 to xmm3, rax, rcx and rdx. The allocation check keeps
// register vectors out of xmm0 to xmm3, so scratch use never clobbers one.
#include "check/ir.h"
#include "front/lexer.h"
#include "sema/scalar.h"
#include "sema/types.h"
#include "sema/vector.h"
#include "x64/o0_vec.h"
#include "x64/o1_internal.h"
#include "x64/sse.h"
#include "x64/vec_place.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using check::IrVarIndex;
using check::LiveInterval;
using check::ValueClass;
using check::VecOp;

namespace {

constexpr Reg kX0 = 0, kX1 = 1, kX2 = 2, kX3 = 3;
constexpr uint32_t kNoVar = 0xFFFFFFFFu;
constexpr SseRow kNoRow = kSseRowCount;

// movzx eax, al (ax); imul eax, eax, 0x01010101 (0x00010001): the element
// repeated across eax.
constexpr uint8_t kBroadcast8[] = {0x0F, 0xB6, 0xC0, 0x69, 0xC0, 0x01, 0x01, 0x01, 0x01};
constexpr uint8_t kBroadcast16[] = {0x0F, 0xB7, 0xC0, 0x69, 0xC0, 0x01, 0x00, 0x01, 0x00};

// A source operand, described once before any instruction of its op: a
// variable (register vector or frame home) or memory behind a pointer.
struct VecOperand {
  IrVarIndex var;  // kNoVar for memory behind a pointer
  bool reg_vec;
  Address mem;
};

// One vop as the sequences see it.
struct VecCtx {
  O1* g;
  IrIndex j;
  VecOp op;
  uint32_t parts;
  uint32_t bits;
  bool is_signed;
  bool is_float;
  IrVarIndex dest;  // kNoVar when none
  bool dest_reg;
};

void lost_var(O1* g, IrVarIndex v) {
  if (g->lost == 0) g->lost = v + 1;
}

// op dst, src from a row of the encoder's table, legacy encoding.
void sse_rr(O1* g, SseRow row, Reg dst, Reg src) {
  uint8_t out[16];
  uint64_t n = encode_vec_rr(false, row, dst, dst, src, 0, out, 0);
  if (n == 0) {
    o1_lost_value(g, 0);
    return;
  }
  x64_emit_bytes(g->c, mem::Bytes{out, n});
}

void sse_rr_imm(O1* g, SseRow row, Reg dst, Reg src, uint8_t imm) {
  sse_rr(g, row, dst, src);
  x64_emit_byte(g->c, imm);
}

// Shift of every element of reg by an immediate (66 0F 71/72/73 /digit ib).
void shift(O1* g, SseRow row, Reg reg, uint8_t count) { sse_rr_imm(g, row, reg, reg, count); }

// 66 [REX] 0F op ModRM, register form.
void op66(O1* g, uint32_t opcode, Reg reg, Reg rm) {
  x64_emit_byte(g->c, 0x66);
  x64_emit_rr(g->c, 0, kOp0F | opcode, reg, rm);
}

void movdqa(O1* g, Reg dst, Reg src) {
  if (dst != src) op66(g, 0x6F, dst, src);
}

// movdqu xmm, [a + 16 part] (F3 0F 6F) and the store (F3 0F 7F).
void movdqu(O1* g, uint32_t opcode, Reg xmm, const Address& a, uint32_t part) {
  x64_emit_byte(g->c, 0xF3);
  x64_emit_rm_sib(g->c, 0, kOp0F | opcode, xmm, a.base, a.index, a.scale, a.disp + static_cast<int32_t>(16 * part),
                  false);
}

const LiveInterval* word_of(O1* g, IrVarIndex v, uint32_t part) { return iv(g, var_word(g, v, part)); }

int32_t home_of(O1* g, IrVarIndex v) { return check::ir_var(g->f, v)->home; }

// Operand i of the vop (x: scratch rax, y: rcx), with the folded
// displacement and index of a load or store.
VecOperand describe(VecCtx* v, IrIndex i, Reg scratch, bool with_address) {
  const IrOp* o = op_at(v->g, v->j);
  VecOperand d{kNoVar, false, Address{kRbp, kNoIndex, 0, 0}};
  if (native::is_dropped_address(v->g->f, i)) {
    d.var = op_at(v->g, i)->imm;
    d.reg_vec = native::is_vector_register_var(v->g->c, d.var);
    d.mem.disp = home_of(v->g, d.var);
  } else {
    d.mem.base = operand_reg(v->g, i, scratch);
  }
  if (with_address) {
    d.mem.disp += static_cast<int32_t>(o->spare);
    IrIndex index = v->op == VecOp::Load ? o->y : o->z;
    if (index != 0) {
      d.mem.index = operand_reg(v->g, index, v->op == VecOp::Load ? kRcx : kRdx);
      d.mem.scale = o->flags >> 6;
    }
  }
  return d;
}

// The register of part i of a source: its own XMM register, or scratch s
// after a load.
Reg part_reg(VecCtx* v, const VecOperand& a, uint32_t part, Reg s) {
  if (a.reg_vec) {
    const LiveInterval* r = word_of(v->g, a.var, part);
    if (in_xmm(r)) return static_cast<Reg>(r->location - kXmm0);
    if (r->location != check::kLocNone) {
      lost_var(v->g, a.var);
      return s;
    }
  }
  movdqu(v->g, 0x6F, s, a.mem, part);
  return s;
}

// The register part i of the result is formed in: the destination's own,
// or d.
Reg dest_reg(VecCtx* v, uint32_t part, Reg d) {
  if (!v->dest_reg) return d;
  const LiveInterval* r = word_of(v->g, v->dest, part);
  return in_xmm(r) ? static_cast<Reg>(r->location - kXmm0) : d;
}

void write_part(VecCtx* v, uint32_t part, Reg r) {
  if (v->dest == kNoVar) {
    o1_lost_value(v->g, v->j);
    return;
  }
  if (v->dest_reg) {
    const LiveInterval* t = word_of(v->g, v->dest, part);
    if (in_xmm(t)) {
      movdqa(v->g, static_cast<Reg>(t->location - kXmm0), r);
      return;
    }
    if (t->location != check::kLocNone) {
      lost_var(v->g, v->dest);
      return;
    }
  }
  movdqu(v->g, 0x7F, r, Address{kRbp, kNoIndex, 0, home_of(v->g, v->dest)}, part);
}

bool commutes(VecOp op, bool is_float) {
  switch (op) {
    case VecOp::And:
    case VecOp::Or: return true;
    case VecOp::Add:
    case VecOp::Mul:
    case VecOp::Xor:
    case VecOp::Cmpeq: return !is_float;
    case VecOp::Feq:
    case VecOp::Fne: return is_float;
    case VecOp::Load:
    case VecOp::Store:
    case VecOp::Sub:
    case VecOp::Andn:
    case VecOp::Not:
    case VecOp::Cmpgt:
    case VecOp::Bits:
    case VecOp::Shl:
    case VecOp::Shr:
    case VecOp::Neg:
    case VecOp::Splat:
    case VecOp::Cvt:
    case VecOp::Part:
    case VecOp::Count:
    case VecOp::Canon:
    case VecOp::Div:
    case VecOp::Fcmp:
    case VecOp::Flt:
    case VecOp::Fle:
    case VecOp::Fmin:
    case VecOp::Fmax:
    case VecOp::Fsum:
    case VecOp::AddSat:
    case VecOp::SubSat:
    case VecOp::Avg:
    case VecOp::PackSigned:
    case VecOp::PackUnsigned:
    case VecOp::Madd:
    case VecOp::MulhiSigned:
    case VecOp::MulhiUnsigned:
    case VecOp::MulhiRound:
    case VecOp::Abs:
    case VecOp::Sad:
    case VecOp::Permute: return false;
  }
  return false;
}

uint32_t ready_parts(VecCtx* v, IrIndex i);
IrIndex after_no_xmm_code(O1* g, IrIndex j);
void note_stored(O1* g, IrIndex j, const Reg* regs, uint32_t parts);

// f = x I y per part; the destination's own register when it has one.
void two_operand(VecCtx* v, SseRow row, int predicate) {
  const IrOp* o = op_at(v->g, v->j);
  VecOperand x = describe(v, o->x, kRax, false);
  VecOperand y = describe(v, o->y, kRcx, false);
  uint32_t ready_x = ready_parts(v, o->x);
  uint32_t ready_y = ready_parts(v, o->y);
  // Registers part 0 wrote: a part still in one is read from memory.
  uint32_t written = 0;
  for (uint32_t i = 0; i < v->parts; i++) {
    Reg ready = v->g->lanes.ready_regs[i];
    bool fresh = ((written >> ready) & 1) == 0;
    Reg a = ((ready_x >> i) & 1) != 0 && fresh ? ready : part_reg(v, x, i, kX0);
    Reg b = ((ready_y >> i) & 1) != 0 && fresh ? ready : part_reg(v, y, i, kX1);
    Reg f = dest_reg(v, i, kX0);
    if (b == f && a != f) {
      if (commutes(v->op, v->is_float)) {
        b = a;
        a = f;
      } else {
        f = kX2;
      }
    }
    movdqa(v->g, f, a);
    sse_rr(v->g, row, f, b);
    if (predicate >= 0) x64_emit_byte(v->g->c, static_cast<uint8_t>(predicate));
    write_part(v, i, f);
    written |= 1u << f;
  }
}

// Unsigned x > y: bytes and words through the saturating difference (zero
// exactly when x <= y); dwords with the sign bits flipped, in copies so
// that register operands keep their values.
void unsigned_greater(VecCtx* v) {
  const IrOp* o = op_at(v->g, v->j);
  VecOperand x = describe(v, o->x, kRax, false);
  VecOperand y = describe(v, o->y, kRcx, false);
  for (uint32_t i = 0; i < v->parts; i++) {
    Reg a = part_reg(v, x, i, kX0);
    Reg b = part_reg(v, y, i, kX1);
    if (v->bits <= 16) {
      bool bytes = v->bits == 8;
      movdqa(v->g, kX3, a);
      sse_rr(v->g, bytes ? kRowPsubusb : kRowPsubusw, kX3, b);
      sse_rr(v->g, kRowPxor, kX2, kX2);
      sse_rr(v->g, bytes ? kRowPcmpeqb : kRowPcmpeqw, kX3, kX2);
      sse_rr(v->g, kRowPcmpeqd, kX2, kX2);
      sse_rr(v->g, kRowPxor, kX3, kX2);
    } else if (v->bits == 32) {
      sse_rr(v->g, kRowPcmpeqd, kX2, kX2);
      shift(v->g, kRowPslld, kX2, 31);
      movdqa(v->g, kX3, a);
      sse_rr(v->g, kRowPxor, kX3, kX2);
      movdqa(v->g, kX1, b);
      sse_rr(v->g, kRowPxor, kX1, kX2);
      sse_rr(v->g, kRowPcmpgtd, kX3, kX1);
    } else {
      o1_lost_value(v->g, v->j);
      return;
    }
    write_part(v, i, kX3);
  }
}

SseRow pack_row(VecCtx* v) {
  bool is_signed = v->op == VecOp::PackSigned;
  if (v->bits == 16) return is_signed ? kRowPacksswb : kRowPackuswb;
  return kRowPackssdw;
}

// r = max(src, 0) - 32768 per dword, so that the signed pack saturates at
// the unsigned limits.
void clamp(O1* g, Reg r, Reg src, Reg t) {
  movdqa(g, r, src);
  shift(g, kRowPsrad, r, 31);
  sse_rr(g, kRowPandn, r, src);
  sse_rr(g, kRowPcmpeqd, t, t);
  shift(g, kRowPslld, t, 15);
  sse_rr(g, kRowPaddd, r, t);
}

void pack_unsigned_dwords(VecCtx* v, const VecOperand& x, const VecOperand& y) {
  O1* g = v->g;
  if (v->parts == 1) {
    clamp(g, kX2, part_reg(v, x, 0, kX0), kX3);
    clamp(g, kX1, part_reg(v, y, 0, kX0), kX3);
    sse_rr(g, kRowPackssdw, kX2, kX1);
    sse_rr(g, kRowPcmpeqd, kX3, kX3);
    shift(g, kRowPsllw, kX3, 15);
    sse_rr(g, kRowPaddw, kX2, kX3);
    write_part(v, 0, kX2);
    return;
  }
  clamp(g, kX2, part_reg(v, x, 0, kX0), kX3);
  clamp(g, kX1, part_reg(v, x, 1, kX0), kX3);
  sse_rr(g, kRowPackssdw, kX2, kX1);
  clamp(g, kX1, part_reg(v, y, 0, kX0), kX3);
  clamp(g, kX3, part_reg(v, y, 1, kX0), kX0);
  sse_rr(g, kRowPackssdw, kX1, kX3);
  sse_rr(g, kRowPcmpeqd, kX0, kX0);
  shift(g, kRowPsllw, kX0, 15);
  sse_rr(g, kRowPaddw, kX2, kX0);
  sse_rr(g, kRowPaddw, kX1, kX0);
  write_part(v, 0, kX2);
  write_part(v, 1, kX1);
}

// The result holds x's narrowed elements, then y's.
void pack(VecCtx* v) {
  const IrOp* o = op_at(v->g, v->j);
  if (v->op == VecOp::PackUnsigned && v->bits == 32) {
    VecOperand x = describe(v, o->x, kRax, false);
    VecOperand y = describe(v, o->y, kRcx, false);
    pack_unsigned_dwords(v, x, y);
    return;
  }
  SseRow row = pack_row(v);
  if (v->parts == 1) {
    two_operand(v, row, -1);
    return;
  }
  VecOperand x = describe(v, o->x, kRax, false);
  VecOperand y = describe(v, o->y, kRcx, false);
  movdqa(v->g, kX2, part_reg(v, x, 0, kX0));
  sse_rr(v->g, row, kX2, part_reg(v, x, 1, kX1));
  movdqa(v->g, kX3, part_reg(v, y, 0, kX0));
  sse_rr(v->g, row, kX3, part_reg(v, y, 1, kX1));
  write_part(v, 0, kX2);
  write_part(v, 1, kX3);
}

// (x * y + 0x4000) >> 15 per word with signed saturation.
void mulhi_round(VecCtx* v) {
  O1* g = v->g;
  const IrOp* o = op_at(g, v->j);
  VecOperand x = describe(v, o->x, kRax, false);
  VecOperand y = describe(v, o->y, kRcx, false);
  for (uint32_t i = 0; i < v->parts; i++) {
    Reg a = part_reg(v, x, i, kX0);
    Reg b = part_reg(v, y, i, kX1);
    movdqa(g, kX2, a);
    sse_rr(g, kRowPmullw, kX2, b);
    movdqa(g, kX3, a);
    sse_rr(g, kRowPmulhw, kX3, b);
    movdqa(g, kX0, kX2);
    sse_rr(g, kRowPunpcklwd, kX0, kX3);
    sse_rr(g, kRowPunpckhwd, kX2, kX3);
    sse_rr(g, kRowPcmpeqd, kX3, kX3);
    shift(g, kRowPsrld, kX3, 31);
    shift(g, kRowPslld, kX3, 14);
    sse_rr(g, kRowPaddd, kX0, kX3);
    sse_rr(g, kRowPaddd, kX2, kX3);
    shift(g, kRowPsrad, kX0, 15);
    shift(g, kRowPsrad, kX2, 15);
    sse_rr(g, kRowPackssdw, kX0, kX2);
    write_part(v, i, kX0);
  }
}

// One-operand kinds: abs, not, canon, neg.
void unary(VecCtx* v) {
  O1* g = v->g;
  const IrOp* o = op_at(g, v->j);
  VecOperand x = describe(v, o->x, kRax, false);
  SseRow gt = vector_int_instruction(VecOp::Cmpgt, v->bits, true);
  SseRow sub = vector_int_instruction(VecOp::Sub, v->bits, true);
  bool narrow = v->bits <= 32;
  for (uint32_t i = 0; i < v->parts; i++) {
    Reg a = part_reg(v, x, i, kX0);
    Reg f = kX0;
    if (v->op == VecOp::Abs) {
      if (!narrow) {
        o1_lost_value(g, v->j);
        return;
      }
      sse_rr(g, kRowPxor, kX2, kX2);
      sse_rr(g, gt, kX2, a);
      movdqa(g, kX3, a);
      sse_rr(g, kRowPxor, kX3, kX2);
      sse_rr(g, sub, kX3, kX2);
      f = kX3;
    } else if (v->op == VecOp::Not) {
      f = dest_reg(v, i, kX0);
      if (a == f) {
        sse_rr(g, kRowPcmpeqd, kX1, kX1);
        sse_rr(g, kRowPxor, f, kX1);
      } else {
        sse_rr(g, kRowPcmpeqd, f, f);
        sse_rr(g, kRowPxor, f, a);
      }
    } else if (v->op == VecOp::Canon) {
      if (!narrow) {
        o1_lost_value(g, v->j);
        return;
      }
      f = dest_reg(v, i, kX0);
      if (f == a) f = kX1;
      sse_rr(g, kRowPxor, f, f);
      sse_rr(g, gt, f, a);
    } else {
      // Neg: the sign bit of every element flipped.
      sse_rr(g, kRowPcmpeqd, kX1, kX1);
      shift(g, v->bits == 64 ? kRowPsllq : kRowPslld, kX1, v->bits == 64 ? 63 : 31);
      f = dest_reg(v, i, kX0);
      movdqa(g, f, a);
      sse_rr(g, kRowXorps, f, kX1);
    }
    write_part(v, i, f);
  }
}

// The sum of the float elements into the first element of part 0, in the
// order of the memory form: the halves first, then the folds.
void fsum(VecCtx* v) {
  O1* g = v->g;
  const IrOp* o = op_at(g, v->j);
  VecOperand x = describe(v, o->x, kRax, false);
  bool f64 = v->bits == 64;
  SseRow add = f64 ? kRowAddpd : kRowAddps;
  movdqa(g, kX0, part_reg(v, x, 0, kX0));
  if (v->parts == 2) sse_rr(g, add, kX0, part_reg(v, x, 1, kX1));
  const uint8_t folds[2] = {0xEE, 0x55};
  for (uint32_t k = 0; k < (f64 ? 1u : 2u); k++) {
    sse_rr(g, kRowMovaps, kX1, kX0);
    sse_rr_imm(g, kRowShufps, kX1, kX1, folds[k]);
    sse_rr(g, add, kX0, kX1);
  }
  write_part(v, 0, kX0);
}

// shl ecx, n; or r, ecx.
void merge_high_mask(O1* g, Reg r, uint8_t n) {
  x64_emit_bytes(g->c, {0xC1, 0xE1, n});
  x64_emit_rr(g->c, 0, 0x09, kRcx, r);
}

// The top bit of every element into the low bits of a general register.
void bits(VecCtx* v) {
  O1* g = v->g;
  const IrOp* o = op_at(g, v->j);
  VecOperand x = describe(v, o->x, kRax, false);
  Reg a = part_reg(v, x, 0, kX0);
  Reg b = v->parts == 2 ? part_reg(v, x, 1, kX1) : kX1;
  Reg r = result_reg(g, v->j, kRax);
  if (r >= 16) {
    o1_lost_value(g, v->j);
    return;
  }
  switch (v->bits) {
    case 8:
      op66(g, 0xD7, r, a);
      if (v->parts == 2) {
        op66(g, 0xD7, kRcx, b);
        merge_high_mask(g, r, 16);
      }
      break;
    case 16:
      movdqa(g, kX2, a);
      sse_rr(g, kRowPacksswb, kX2, v->parts == 2 ? b : kX2);
      op66(g, 0xD7, r, kX2);
      // packsswb repeated the eight mask bytes; keep one copy.
      if (v->parts == 1) x64_emit_rr(g->c, 0, kOp0F | 0xB6, r, r);
      break;
    case 32:
      x64_emit_rr(g->c, 0, kOp0F | 0x50, r, a);
      if (v->parts == 2) {
        x64_emit_rr(g->c, 0, kOp0F | 0x50, kRcx, b);
        merge_high_mask(g, r, 4);
      }
      break;
    default:
      op66(g, 0x50, r, a);
      if (v->parts == 2) {
        op66(g, 0x50, kRcx, b);
        merge_high_mask(g, r, 2);
      }
      break;
  }
  spill_result(g, v->j, r);
}

// The number of set mask bytes: each compare subtracts -1 per negative
// byte, psadbw sums each half.
void count(VecCtx* v) {
  O1* g = v->g;
  const IrOp* o = op_at(g, v->j);
  VecOperand x = describe(v, o->x, kRax, false);
  Reg a = part_reg(v, x, 0, kX0);
  Reg b = v->parts == 2 ? part_reg(v, x, 1, kX1) : kX1;
  sse_rr(g, kRowPxor, kX2, kX2);
  for (uint32_t i = 0; i < v->parts; i++) {
    sse_rr(g, kRowPxor, kX3, kX3);
    sse_rr(g, kRowPcmpgtb, kX3, i == 0 ? a : b);
    sse_rr(g, kRowPsubb, kX2, kX3);
  }
  sse_rr(g, kRowPxor, kX3, kX3);
  sse_rr(g, kRowPsadbw, kX2, kX3);
  op66(g, 0x7E, kX2, kRax);
  sse_rr_imm(g, kRowPshufd, kX2, kX2, 0xEE);
  op66(g, 0x7E, kX2, kRcx);
  x64_emit_bytes(g->c, {0x01, 0xC8});
  Reg r = result_reg(g, v->j, kRax);
  if (r >= 16) {
    o1_lost_value(g, v->j);
    return;
  }
  x64_mov_reg(g->c, r, kRax);
  spill_result(g, v->j, r);
}

// Every element of the destination set to the scalar y.
void splat(VecCtx* v) {
  O1* g = v->g;
  const IrOp* o = op_at(g, v->j);
  Reg f = dest_reg(v, 0, kX0);
  const LiveInterval* ry = iv(g, o->y);
  uint8_t imm = v->bits == 64 ? 0x44 : 0x00;
  if (in_xmm(ry)) {
    sse_rr_imm(g, kRowPshufd, f, static_cast<Reg>(ry->location - kXmm0), imm);
  } else {
    Reg s = operand_reg(g, o->y, kRax);
    if (!v->is_float && v->bits <= 16) {
      x64_mov_reg(g->c, kRax, s);
      if (v->bits == 8) x64_emit_bytes(g->c, mem::Bytes{kBroadcast8, sizeof(kBroadcast8)});
      else x64_emit_bytes(g->c, mem::Bytes{kBroadcast16, sizeof(kBroadcast16)});
      s = kRax;
    }
    // movd/movq f, s (66 [REX.W] 0F 6E).
    x64_emit_byte(g->c, 0x66);
    x64_emit_rr(g->c, v->bits == 64 ? 1 : 0, kOp0F | 0x6E, f, s);
    sse_rr_imm(g, kRowPshufd, f, f, imm);
  }
  for (uint32_t i = 0; i < v->parts; i++) write_part(v, i, f);
}

// load and store: every part read into the register it ends in.
void copy(VecCtx* v) {
  O1* g = v->g;
  const IrOp* o = op_at(g, v->j);
  bool is_store = v->op == VecOp::Store;
  if (is_store && native::is_dropped_address(g->f, o->x) && native::is_vector_register_var(g->c, op_at(g, o->x)->imm)) {
    // A store into a register vector is a load into it.
    v->dest = op_at(g, o->x)->imm;
    v->dest_reg = true;
    VecOperand y = describe(v, o->y, kRcx, false);
    Reg regs[2];
    for (uint32_t i = 0; i < v->parts; i++) regs[i] = part_reg(v, y, i, dest_reg(v, i, i == 0 ? kX0 : kX1));
    for (uint32_t i = 0; i < v->parts; i++) write_part(v, i, regs[i]);
    return;
  }
  if (is_store) {
    VecOperand x = describe(v, o->x, kRax, true);
    VecOperand y = describe(v, o->y, kRcx, false);
    Reg regs[2];
    for (uint32_t i = 0; i < v->parts; i++) {
      regs[i] = part_reg(v, y, i, i == 0 ? kX0 : kX1);
      movdqu(g, 0x7F, regs[i], x.mem, i);
    }
    if (y.reg_vec) note_stored(g, v->j, regs, v->parts);
    return;
  }
  VecOperand x = describe(v, o->x, kRax, true);
  Reg regs[2];
  for (uint32_t i = 0; i < v->parts; i++) regs[i] = part_reg(v, x, i, dest_reg(v, i, i == 0 ? kX0 : kX1));
  for (uint32_t i = 0; i < v->parts; i++) write_part(v, i, regs[i]);
}

// ---------------------------------------------------------------------------
// Lane products. Without a 32-bit lane multiply (pmulld is x86-64-v3) the
// vector lowering multiplies u32 and i32 lanes one at a time through memory,
// and the vector op after it reads the four dword stores back as one 16-byte
// load, which cannot be forwarded and waits for the stores to retire. Four
// such lanes are formed instead as two pmuludq of the even and odd lanes.

// Ops between the lanes that emit no XMM code and are lowered in their
// place, before the block's code: none, and the address arithmetic.
constexpr uint32_t kLaneReach = 64;

bool lane_gap(const IrOp* o) {
  return o->opcode == static_cast<uint8_t>(check::IrOpcode::None) ||
         o->opcode == static_cast<uint8_t>(check::IrOpcode::Addrv) ||
         o->opcode == static_cast<uint8_t>(check::IrOpcode::Addi);
}

bool is_lane_type(uint32_t type) { return type == sema::kTypeU32 || type == sema::kTypeI32; }
bool is_lane_class(ValueClass c) { return c == check::kClassU32 || c == check::kClassI32; }

// The next op from k on that is not a gap; 0 past the reach.
IrIndex next_lane_op(O1* g, IrIndex k, IrIndex limit) {
  for (; k < g->n && k < limit; k++) {
    if (!lane_gap(op_at(g, k))) return k;
  }
  return 0;
}

// Address value i plus disp as a place in the frame: the home of a variable
// (never a pointer held in one) through its addrv, perhaps plus an addi, or
// through a dropped address.
// The block addresses it from rbp, so no register need hold the address.
bool lane_place(O1* g, IrIndex i, int32_t disp, LanePlace* out) {
  if (i == 0 || i >= g->n) return false;
  const IrOp* o = op_at(g, i);
  // A dropped address of a variable kept in its frame home.
  if (native::is_dropped_address(g->f, i)) {
    if (o->imm >= check::ir_var_count(g->f) || native::is_vector_register_var(g->c, o->imm)) return false;
    *out = LanePlace{o->imm, disp};
    return true;
  }
  if (o->opcode == static_cast<uint8_t>(check::IrOpcode::Addi)) {
    disp += static_cast<int32_t>(o->imm);
    i = o->x;
    if (i == 0 || i >= g->n) return false;
    o = op_at(g, i);
  }
  if (o->opcode != static_cast<uint8_t>(check::IrOpcode::Addrv) || o->imm >= check::ir_var_count(g->f)) return false;
  if (check::ir_var(g->f, o->imm)->by_address != 0) return false;
  *out = LanePlace{o->imm, disp};
  return true;
}

bool same_place(const LanePlace& p, const LanePlace& q, int32_t step) {
  return p.var == q.var && p.disp == q.disp + step;
}

// A 32-bit load without index from place `at`, not moved elsewhere by the
// value flow.
bool lane_load(O1* g, IrIndex k, LanePlace* at) {
  const IrOp* o = op_at(g, k);
  return o->opcode == static_cast<uint8_t>(check::IrOpcode::Load) && is_lane_type(o->aux) && o->y == 0 &&
         is_lane_class(flags_class(o->flags)) && flow_of(g, k) == kNoFlow &&
         lane_place(g, o->x, static_cast<int32_t>(o->imm), at);
}

// The value of op k is read last at or before op last.
bool dies_by(O1* g, IrIndex k, IrIndex last) {
  const LiveInterval* r = iv(g, k);
  return r->start != check::kNotLive && r->end <= last;
}

// The 16 bytes read at s and written at d are the same bytes or disjoint,
// so lane order does not matter.
bool lanes_apart(const LanePlace& s, const LanePlace& d) {
  int64_t gap = static_cast<int64_t>(s.disp) - d.disp;
  return s.var != d.var || gap == 0 || gap >= 16 || gap <= -16;
}

// Load j begins four lanes: per lane i, load a + 4i, load b + 4i, bin * of
// the two, store of the product to d + 4i, with only gaps between.
bool match_lane_products(O1* g, IrIndex j, LaneProducts* out) {
  // Only a function with vector ops keeps float values out of xmm2 and
  // xmm3, which the block uses.
  if (g->c->vector_ops == 0) return false;
  LaneProducts m{};
  m.start = j;
  IrIndex limit = j + kLaneReach;
  IrIndex k = j;
  for (int32_t i = 0; i < 4; i++) {
    LanePlace pa{}, pb{}, pd{};
    IrIndex la = next_lane_op(g, k, limit);
    if (la == 0 || !lane_load(g, la, &pa)) return false;
    IrIndex lb = next_lane_op(g, la + 1, limit);
    if (lb == 0 || !lane_load(g, lb, &pb)) return false;
    IrIndex mul = next_lane_op(g, lb + 1, limit);
    if (mul == 0) return false;
    const IrOp* bo = op_at(g, mul);
    if (bo->opcode != static_cast<uint8_t>(check::IrOpcode::Bin) ||
        bo->flags != static_cast<uint8_t>(front::TokenKind::Star) ||
        !is_lane_class(static_cast<ValueClass>(bo->aux & 0xFF)) || flow_of(g, mul) != kNoFlow ||
        !((bo->x == la && bo->y == lb) || (bo->x == lb && bo->y == la)) || !dies_by(g, la, mul) ||
        !dies_by(g, lb, mul)) {
      return false;
    }
    IrIndex st = next_lane_op(g, mul + 1, limit);
    if (st == 0) return false;
    const IrOp* so = op_at(g, st);
    if (so->opcode != static_cast<uint8_t>(check::IrOpcode::Store) || !is_lane_type(so->aux) ||
        !is_lane_class(flags_class(so->flags)) || so->z != 0 || so->y != mul || !dies_by(g, mul, st) ||
        !lane_place(g, so->x, static_cast<int32_t>(so->imm), &pd)) {
      return false;
    }
    if (i == 0) {
      m.a = pa;
      m.b = pb;
      m.d = pd;
    } else if (!same_place(pa, m.a, 4 * i) || !same_place(pb, m.b, 4 * i) || !same_place(pd, m.d, 4 * i)) {
      return false;
    }
    k = st + 1;
    m.end = st;
  }
  // Line marks and coverage probes stay before the code of their op.
  if (g->c->next_mark <= m.end) return false;
  if (!lanes_apart(m.a, m.d) || !lanes_apart(m.b, m.d)) return false;
  *out = m;
  return true;
}

Address lane_address(O1* g, const LanePlace& p) {
  return Address{kRbp, kNoIndex, 0, home_of(g, p.var) + p.disp};
}

// a * b per dword of four lanes: pmuludq multiplies the even dwords into
// quadwords, pshufd 0xF5 brings the odd dwords down for the second one, and
// pshufd 0x08 with punpckldq gathers the low dwords of the products. The
// products stay in xmm2 for the op after the block (see two_operand), or
// in xmm3 when the block before left the 16 bytes below them in xmm2: three
// registers, so that the second block keeps the first one's.
void emit_lane_products(O1* g, LaneProducts* m) {
  bool above = m->ready_at == m->start && m->ready_parts == 1 && same_place(m->d, m->ready, 16);
  Reg r = above ? kX3 : kX2;
  movdqu(g, 0x6F, r, lane_address(g, m->a), 0);
  movdqu(g, 0x6F, kX0, lane_address(g, m->b), 0);
  sse_rr_imm(g, kRowPshufd, kX1, r, 0xF5);
  // pmuludq (66 0F F4).
  op66(g, 0xF4, r, kX0);
  sse_rr_imm(g, kRowPshufd, kX0, kX0, 0xF5);
  op66(g, 0xF4, kX1, kX0);
  sse_rr_imm(g, kRowPshufd, r, r, 0x08);
  sse_rr_imm(g, kRowPshufd, kX1, kX1, 0x08);
  // punpckldq (66 0F 62).
  op66(g, 0x62, r, kX1);
  movdqu(g, 0x7F, r, lane_address(g, m->d), 0);
  if (above) {
    m->ready_parts = 3;
    m->ready_regs[1] = kX3;
  } else {
    m->ready_parts = 1;
    m->ready = m->d;
    m->ready_regs[0] = kX2;
  }
  m->ready_at = after_no_xmm_code(g, m->end);
}

// The first op after j that is not one of those that emit no XMM code:
// gaps and var.
IrIndex after_no_xmm_code(O1* g, IrIndex j) {
  IrIndex k = j + 1;
  while (k < g->n && (lane_gap(op_at(g, k)) || op_at(g, k)->opcode == static_cast<uint8_t>(check::IrOpcode::Var))) k++;
  return k;
}

// The parts of operand i (an address) that are still in registers when op
// j reads them.
uint32_t ready_parts(VecCtx* v, IrIndex i) {
  const LaneProducts& m = v->g->lanes;
  LanePlace p{};
  if (m.ready_at != v->j || !lane_place(v->g, i, 0, &p) || !same_place(p, m.ready, 0)) return 0;
  return m.ready_parts & (v->parts == 2 ? 3u : 1u);
}

// Store j wrote register vector parts regs to its address: for the op
// after it, when that address is a frame place.
void note_stored(O1* g, IrIndex j, const Reg* regs, uint32_t parts) {
  const IrOp* o = op_at(g, j);
  LanePlace p{};
  if (o->z != 0 || !lane_place(g, o->x, static_cast<int32_t>(o->spare), &p)) return;
  for (uint32_t i = 0; i < parts; i++) {
    if (regs[i] < kX2 + 2) return;
    g->lanes.ready_regs[i] = regs[i];
  }
  g->lanes.ready = p;
  g->lanes.ready_parts = parts == 2 ? 3u : 1u;
  g->lanes.ready_at = after_no_xmm_code(g, j);
}

SseRow special_or_int_row(VecCtx* v) {
  if (v->is_float) return vector_float_instruction(v->op, v->bits == 64);
  return vector_int_instruction(v->op, v->bits, v->is_signed);
}

}  // namespace

void emit_vector_op_reg(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  const sema::CompileState* st = g->c->st;
  sema::VectorInfo info{};
  sema::vector_info(st, o->aux, &info);
  uint32_t kind = info.is_mask != 0 ? info.unsigned_kind : info.element_kind;
  VecCtx v{};
  v.g = g;
  v.j = j;
  v.op = static_cast<VecOp>(o->flags & 0x3F);
  v.parts = vector_words(g->c, o->aux);
  v.bits = sema::scalar_bits(kind);
  v.is_signed = kind < 5;
  v.is_float = kind > 9;
  v.dest = kNoVar;
  if (o->imm != 0) {
    if (o->imm - 1 >= check::ir_var_count(g->f)) {
      o1_lost_value(g, j);
      return;
    }
    v.dest = o->imm - 1;
    v.dest_reg = native::is_vector_register_var(g->c, v.dest);
  }
  if ((v.parts != 1 && v.parts != 2) || (v.bits != 8 && v.bits != 16 && v.bits != 32 && v.bits != 64)) {
    o1_lost_value(g, j);
    return;
  }
  switch (v.op) {
    case VecOp::Load:
    case VecOp::Store: copy(&v); return;
    case VecOp::Cmpgt:
      if (!v.is_signed) {
        unsigned_greater(&v);
        return;
      }
      break;
    case VecOp::PackSigned:
    case VecOp::PackUnsigned: pack(&v); return;
    case VecOp::MulhiRound: mulhi_round(&v); return;
    case VecOp::Abs:
    case VecOp::Not:
    case VecOp::Canon:
    case VecOp::Neg: unary(&v); return;
    case VecOp::Fsum: fsum(&v); return;
    case VecOp::Bits: bits(&v); return;
    case VecOp::Count: count(&v); return;
    case VecOp::Splat: splat(&v); return;
    // None of these is native at x86-64-v1.
    case VecOp::Shl:
    case VecOp::Shr:
    case VecOp::Cvt:
    case VecOp::Part:
    case VecOp::Fcmp:
    case VecOp::Permute: o1_lost_value(g, j); return;
    case VecOp::Add:
    case VecOp::Sub:
    case VecOp::And:
    case VecOp::Or:
    case VecOp::Xor:
    case VecOp::Andn:
    case VecOp::Cmpeq:
    case VecOp::Mul:
    case VecOp::Div:
    case VecOp::Feq:
    case VecOp::Fne:
    case VecOp::Flt:
    case VecOp::Fle:
    case VecOp::Fmin:
    case VecOp::Fmax:
    case VecOp::AddSat:
    case VecOp::SubSat:
    case VecOp::Avg:
    case VecOp::Madd:
    case VecOp::MulhiSigned:
    case VecOp::MulhiUnsigned:
    case VecOp::Sad: break;
  }
  SseRow row = special_or_int_row(&v);
  // 32-bit multiply and 64-bit compares are v3 rows.
  if (row == kNoRow || row == kRowPmulld || row == kRowPcmpeqq || row == kRowPcmpgtq) {
    o1_lost_value(g, j);
    return;
  }
  int predicate = v.is_float && (v.op == VecOp::Feq || v.op == VecOp::Fne || v.op == VecOp::Flt || v.op == VecOp::Fle)
                      ? float_compare_predicate(v.op)
                      : -1;
  two_operand(&v, row, predicate);
}

bool o1_lane_products(O1* g, IrIndex j) {
  if (!in_lane_products(g, j)) {
    LaneProducts m{};
    if (!match_lane_products(g, j, &m)) return false;
    m.ready_at = g->lanes.ready_at;
    m.ready = g->lanes.ready;
    m.ready_parts = g->lanes.ready_parts;
    m.ready_regs[0] = g->lanes.ready_regs[0];
    m.ready_regs[1] = g->lanes.ready_regs[1];
    g->lanes = m;
  }
  if (j == g->lanes.end) emit_lane_products(g, &g->lanes);
  return true;
}

// zerov of a register vector: pxor into each part's register, a store of
// zero into the frame home for a part kept there.
void o1_vec_zerov(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  IrVarIndex var = o->imm;
  uint32_t words = check::ir_var(g->f, var)->words;
  bool zero_ready = false;
  for (uint32_t w = 0; w < words; w++) {
    const LiveInterval* r = word_of(g, var, w);
    if (in_xmm(r)) {
      Reg x = static_cast<Reg>(r->location - kXmm0);
      sse_rr(g, kRowPxor, x, x);
    } else if (r->location == check::kLocNone) {
      if (!zero_ready) sse_rr(g, kRowPxor, kX0, kX0);
      zero_ready = true;
      movdqu(g, 0x7F, kX0, Address{kRbp, kNoIndex, 0, home_of(g, var)}, w);
    } else {
      lost_var(g, var);
    }
  }
}

}  // namespace x64
