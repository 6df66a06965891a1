// Scalar float operations of the optimising generator on values in XMM
// registers (see o1_float.h). Only integer operands and results, comparison
// results and the u64 conversions pass through general registers; the u64
// conversions reuse the general-register sequences of float_gpr.h.
//
// The first operand comes into xmm0 when it has no register, the second
// into xmm1; a result without a register is formed in xmm0 and stored to
// its spill slot. The allocator gives a result the register of its first
// operand at most (when that one dies here), never that of the second, so
// copying the first operand into the result register keeps the second.
#include "sema/scalar.h"
#include "x64/float_gpr.h"
#include "x64/o1_float.h"
#include "x64/sse.h"

namespace x64 {

using check::FloatOp;
using check::IrIndex;
using check::IrOp;

namespace {

constexpr uint8_t kXorps = 0x57;
// setcc opcodes of the comparison table that need the parity step.
constexpr uint8_t kSete = 0x94;
constexpr uint8_t kSetne = 0x95;
constexpr uint8_t kSeta = 0x97;
constexpr uint8_t kSetae = 0x93;
// jcc opcodes (second byte of 0F 8x).
constexpr uint8_t kJb = 0x82;
constexpr uint8_t kJe = 0x84;
constexpr uint8_t kJne = 0x85;
constexpr uint8_t kJbe = 0x86;
constexpr uint8_t kJp = 0x8A;

bool vex(const O1* g) { return x64_use_vex(g->c->st); }

uint8_t scalar_prefix(uint32_t format) { return format == sema::kFloatF32 ? 0xF3 : 0xF2; }

bool is_format(uint32_t format) { return format == sema::kFloatF32 || format == sema::kFloatF64; }

bool unsigned_64(uint32_t kind) { return kind == sema::kScalarU64 || kind == sema::kScalarUsz; }

// The general-register sequence of a u64 conversion: operand and result in
// rax, xmm0, xmm1 and rcx as scratch.
void xmm_float_via_gpr(O1* g, FloatOp kind, uint32_t format, uint32_t imm) {
  uint8_t out[64];
  uint64_t n = emit_float_op_gpr(vex(g), static_cast<uint32_t>(kind), format, imm, out);
  if (n == 0) {
    o1_lost_value(g, 0);
    return;
  }
  x64_emit_bytes(g->c, mem::Bytes{out, n});
}

// ucomiss/ucomisd on the operands of fop j in table order; the setcc byte
// of the comparison, 0 for a token that is not one.
uint8_t xmm_float_ucomis(O1* g, const IrOp* o) {
  uint8_t setcc = float_compare_byte(o->imm, 1);
  if (setcc == 0) return 0;
  Reg x = xmm_value_in(g, o->x, 0);
  Reg y = xmm_value_in(g, o->y, 1);
  bool swap = float_compare_byte(o->imm, 0) != 0;
  xmm_emit_rr(g, o->aux == sema::kFloatF64 ? 0x66 : 0x00, 0, kOp0F | 0x2E, swap ? y : x, swap ? x : y);
  return setcc;
}

void xmm_float_neg(O1* g, IrIndex j, const IrOp* o) {
  Reg x = xmm_value_in(g, o->x, 0);
  Reg r = xmm_result_reg(g, j, 0);
  bool f64 = o->aux == sema::kFloatF64;
  x64_load_imm(g->c, kRax, f64 ? uint64_t{1} << 63 : uint64_t{1} << 31);
  xmm_from_gpr64(g, 1, kRax);
  xmm_move(g, r, x);
  xmm_emit_rr(g, 0x00, 0, kOp0F | kXorps, r, 1);
  xmm_result_writeback(g, j, r);
}

void xmm_float_sqrt(O1* g, IrIndex j, const IrOp* o) {
  Reg x = xmm_value_in(g, o->x, 0);
  Reg r = xmm_result_reg(g, j, 0);
  xmm_emit_rr(g, scalar_prefix(o->aux), 0, kOp0F | 0x51, r, x);
  xmm_result_writeback(g, j, r);
}

void xmm_float_arith(O1* g, IrIndex j, const IrOp* o) {
  uint32_t opcode = float_arith_opcode(o->imm);
  if (opcode == 0) {
    o1_lost_value(g, j);
    return;
  }
  Reg x = xmm_value_in(g, o->x, 0);
  Reg y = xmm_value_in(g, o->y, 1);
  Reg r = xmm_result_reg(g, j, 0);
  xmm_move(g, r, x);
  xmm_emit_rr(g, scalar_prefix(o->aux), 0, opcode, r, y);
  xmm_result_writeback(g, j, r);
}

// sete and setne also test parity: an unordered pair is not equal. seta and
// setae are already false for it.
void xmm_float_compare(O1* g, IrIndex j, const IrOp* o) {
  uint8_t setcc = xmm_float_ucomis(g, o);
  if (setcc == 0) {
    o1_lost_value(g, j);
    return;
  }
  x64_emit_bytes(g->c, {0x0F, setcc, 0xC0});
  if (setcc == kSete || setcc == kSetne) {
    x64_emit_bytes(g->c, {0x0F, float_compare_byte(o->imm, 2), 0xC1, float_compare_byte(o->imm, 3), 0xC8});
  }
  Reg t = result_reg(g, j, kRax);
  x64_emit_rr(g->c, 0, 0x0FB6, t, kRax);
  spill_result(g, j, t);
}

// f32 to f64 or back. The xorps breaks the dependency on the old contents
// of a result register that cvtss2sd/cvtsd2ss merge into.
void xmm_float_convert(O1* g, IrIndex j, const IrOp* o) {
  if (!is_format(o->aux) || !is_format(o->imm) || o->aux == o->imm) {
    o1_lost_value(g, j);
    return;
  }
  Reg x = xmm_value_in(g, o->x, 0);
  Reg r = xmm_result_reg(g, j, 0);
  if (r != x) xmm_zero(g, r);
  xmm_emit_rr(g, scalar_prefix(o->aux), 0, kOp0F | 0x5A, r, x);
  xmm_result_writeback(g, j, r);
}

void xmm_float_to_int(O1* g, IrIndex j, const IrOp* o) {
  Reg x = xmm_value_in(g, o->x, 0);
  Reg t = result_reg(g, j, kRax);
  if (unsigned_64(o->imm)) {
    xmm_to_gpr(g, o->aux, kRax, x);
    xmm_float_via_gpr(g, FloatOp::ToInt, o->aux, o->imm);
    x64_mov_reg(g->c, t, kRax);
  } else {
    // Truncation in 64 bits: every narrower kind's range fits.
    xmm_emit_rr(g, scalar_prefix(o->aux), 1, kOp0F | 0x2C, t, x);
  }
  spill_result(g, j, t);
}

void xmm_float_from_int(O1* g, IrIndex j, const IrOp* o) {
  Reg i = operand_reg(g, o->x, kRax);
  Reg r = xmm_result_reg(g, j, 0);
  if (unsigned_64(o->imm)) {
    x64_mov_reg(g->c, kRax, i);
    xmm_float_via_gpr(g, FloatOp::FromInt, o->aux, o->imm);
    xmm_from_gpr64(g, r, kRax);
  } else {
    xmm_zero(g, r);
    xmm_emit_rr(g, scalar_prefix(o->aux), 1, kOp0F | 0x2A, r, i);
  }
  xmm_result_writeback(g, j, r);
}

// The call just before left its float result in xmm0.
void xmm_float_result(O1* g, IrIndex j) {
  Reg r = xmm_result_reg(g, j, 0);
  xmm_move(g, r, 0);
  xmm_result_writeback(g, j, r);
}

bool has_xmm_result(O1* g, IrIndex j) {
  uint32_t cls = iv(g, j)->reg_class;
  return cls == check::kRegF32 || cls == check::kRegF64;
}

}  // namespace

void emit_float_op_xmm(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  if (o->flags > static_cast<uint8_t>(FloatOp::Fma)) {
    o1_lost_value(g, j);
    return;
  }
  FloatOp kind = static_cast<FloatOp>(o->flags);
  bool integer_result = kind == FloatOp::Cmp || kind == FloatOp::ToInt;
  if ((!integer_result && !has_xmm_result(g, j)) || !is_format(o->aux)) {
    o1_lost_value(g, j);
    return;
  }
  switch (kind) {
    case FloatOp::Neg:
      xmm_float_neg(g, j, o);
      break;
    case FloatOp::Arith:
      xmm_float_arith(g, j, o);
      break;
    case FloatOp::Cmp:
      xmm_float_compare(g, j, o);
      break;
    case FloatOp::Cvt:
      xmm_float_convert(g, j, o);
      break;
    case FloatOp::ToInt:
      xmm_float_to_int(g, j, o);
      break;
    case FloatOp::FromInt:
      xmm_float_from_int(g, j, o);
      break;
    case FloatOp::Result:
      xmm_float_result(g, j);
      break;
    case FloatOp::Sqrt:
      xmm_float_sqrt(g, j, o);
      break;
    // The interval builder hands functions with fma to the baseline
    // generator.
    case FloatOp::Fma:
      o1_lost_value(g, j);
      break;
  }
}

// The branch is taken exactly when the comparison is false: below-or-equal
// fails "above", below fails "above or equal", and an unordered pair (parity
// set) fails == and satisfies !=.
void xmm_float_compare_branch(O1* g, IrIndex j, check::IrLabel label) {
  const IrOp* o = op_at(g, j);
  if (!is_format(o->aux)) {
    o1_lost_value(g, j);
    return;
  }
  uint8_t setcc = xmm_float_ucomis(g, o);
  switch (setcc) {
    case kSeta:
      x64_jcc_to_label(g, kJbe, label);
      break;
    case kSetae:
      x64_jcc_to_label(g, kJb, label);
      break;
    case kSete:
      x64_jcc_to_label(g, kJne, label);
      x64_jcc_to_label(g, kJp, label);
      break;
    case kSetne:
      // jp over the je: unordered operands are not equal.
      x64_emit_bytes(g->c, {0x0F, kJp, 0x06, 0x00, 0x00, 0x00});
      x64_jcc_to_label(g, kJe, label);
      break;
    default:
      o1_lost_value(g, j);
      break;
  }
}

}  // namespace x64
