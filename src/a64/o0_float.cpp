// The baseline generator's float lowerings: operand bit patterns in x0 and
// x2, the arithmetic in v0 to v2 (S or D by format), scratch x3 to x6, the
// result back in x0 as bits. A NaN result follows the interpreter: the first
// operand quieted if it is a NaN, else the second quieted if it is one,
// else the default NaN.
#include "a64/encode_fp.h"
#include "a64/o0_internal.h"
#include "front/lexer.h"
#include "sema/scalar.h"

namespace a64 {

using check::FloatOp;
using check::IrIndex;
using check::IrOp;
using front::TokenKind;

namespace {

struct FloatBits {
  uint32_t width;
  uint64_t default_nan;
  uint64_t quiet;
  uint64_t sign;
  // 2^63 in the format.
  uint64_t two63;
};

constexpr FloatBits kF32{32, 0xFFC00000, 0x400000, 0x80000000, 0x5F000000};
constexpr FloatBits kF64{64, 0xFFF8000000000000ull, 0x8000000000000ull, 0x8000000000000000ull,
                         0x43E0000000000000ull};

void to_fp(A64Fn* g, const FloatBits& f, Reg v, Reg x) { a64_emit(g, a64_fmov_from_gpr(f.width, v, x)); }
void from_fp(A64Fn* g, const FloatBits& f, Reg x, Reg v) { a64_emit(g, a64_fmov_to_gpr(f.width, x, v)); }

// x4 = x4 unless v(reg) is a NaN, then x(src) with the quiet bit set.
void nan_candidate(A64Fn* g, const FloatBits& f, Reg v, Reg src) {
  a64_emit_encoded(g, a64_orr_imm(64, 5, src, f.quiet));
  a64_emit(g, a64_fcmp(f.width, v, v));
  a64_emit(g, a64_csel(64, 4, 5, 4, kVs));
}

// x0 = x3 (the computed bits) unless v2 is a NaN, then x4.
void nan_result(A64Fn* g, const FloatBits& f) {
  a64_emit(g, a64_fcmp(f.width, 2, 2));
  a64_emit(g, a64_csel(64, 0, 4, 3, kVs));
}

void fp_arith(A64Fn* g, const FloatBits& f, TokenKind op) {
  to_fp(g, f, 0, 0);
  to_fp(g, f, 1, 2);
  uint32_t w = op == TokenKind::Plus    ? a64_fadd(f.width, 2, 0, 1)
               : op == TokenKind::Minus ? a64_fsub(f.width, 2, 0, 1)
               : op == TokenKind::Star  ? a64_fmul(f.width, 2, 0, 1)
                                        : a64_fdiv(f.width, 2, 0, 1);
  a64_emit(g, w);
  from_fp(g, f, 3, 2);
  a64_emit_const(g, 4, f.default_nan);
  nan_candidate(g, f, 1, 2);
  nan_candidate(g, f, 0, 0);
  nan_result(g, f);
}

void fp_sqrt(A64Fn* g, const FloatBits& f) {
  to_fp(g, f, 0, 0);
  a64_emit(g, a64_fsqrt(f.width, 2, 0));
  from_fp(g, f, 3, 2);
  a64_emit_const(g, 4, f.default_nan);
  nan_candidate(g, f, 0, 0);
  nan_result(g, f);
}

// Ordered comparisons are false with a NaN operand; != is true.
A64Cond fp_cond_of(TokenKind op) {
  if (op == TokenKind::Lt) return kMi;
  if (op == TokenKind::Gt) return kGt;
  if (op == TokenKind::EqEq) return kEq;
  if (op == TokenKind::BangEq) return kNe;
  if (op == TokenKind::LtEq) return kLs;
  if (op == TokenKind::GtEq) return kGe;
  return kNoCond;
}

void fp_cmp(A64Fn* g, const FloatBits& f, TokenKind op) {
  to_fp(g, f, 0, 0);
  to_fp(g, f, 1, 2);
  a64_emit(g, a64_fcmp(f.width, 0, 1));
  A64Cond cond = fp_cond_of(op);
  if (cond == kNoCond) a64_fail(g, kFailEncoding);
  else a64_emit_encoded(g, a64_cset(32, 0, cond));
}

void fp_cvt(A64Fn* g, uint32_t from, uint32_t to) {
  if (from == sema::kFloatF32 && to == sema::kFloatF64) {
    to_fp(g, kF32, 0, 0);
    a64_emit(g, a64_fcvt_s_to_d(0, 0));
    from_fp(g, kF64, 0, 0);
  } else if (from == sema::kFloatF64 && to == sema::kFloatF32) {
    to_fp(g, kF64, 0, 0);
    a64_emit(g, a64_fcvt_d_to_s(0, 0));
    from_fp(g, kF32, 0, 0);
  } else {
    a64_fail(g, kFailEncoding);
  }
}

bool is_u64_kind(uint32_t kind) { return kind == sema::kScalarU64 || kind == sema::kScalarUsz; }

// Every invalid conversion (NaN, out of range) gives 0x8000000000000000;
// for u64 and usz values from 2^63 up convert with 2^63 taken off first and
// put back as the top bit. Narrower targets are normalised by the IR's
// following norm.
void fp_to_int(A64Fn* g, const FloatBits& f, uint32_t kind) {
  to_fp(g, f, 0, 0);
  bool wide_unsigned = is_u64_kind(kind);
  if (wide_unsigned) {
    a64_emit_const(g, 5, f.two63);
    to_fp(g, f, 1, 5);
    a64_emit(g, a64_fcmp(f.width, 0, 1));
    a64_emit_encoded(g, a64_cset(64, 6, kGe));
    a64_emit(g, a64_fsub(f.width, 2, 0, 1));
    a64_emit(g, a64_fcsel(f.width, 0, 2, 0, kGe));
    a64_emit_encoded(g, a64_lsl_imm(64, 6, 6, 63));
  }
  a64_emit(g, a64_fcvtzs(64, f.width, 0, 0));
  a64_emit(g, a64_fcmp(f.width, 0, 0));
  a64_emit_encoded(g, a64_movz(64, 4, 0x8000, 48));
  a64_emit(g, a64_csel(64, 0, 4, 0, kVs));
  a64_emit_encoded(g, a64_mvn(64, 5, 4, kLsl, 0));
  a64_emit_encoded(g, a64_cmp_reg(64, 0, 5, kLsl, 0));
  a64_emit(g, a64_csel(64, 0, 4, 0, kEq));
  if (wide_unsigned) a64_emit_encoded(g, a64_orr_reg(64, 0, 0, 6, kLsl, 0));
}

void fp_from_int(A64Fn* g, const FloatBits& f, uint32_t kind) {
  a64_emit(g, is_u64_kind(kind) ? a64_ucvtf(64, f.width, 0, 0) : a64_scvtf(64, f.width, 0, 0));
  from_fp(g, f, 0, 0);
}

// x x y + var imm with one rounding; no NaN rule.
void fp_fma(A64Fn* g, const FloatBits& f, uint32_t var) {
  const check::IrVar* v = a64_var(g, var);
  if (v == nullptr) return;
  to_fp(g, f, 0, 0);
  to_fp(g, f, 1, 2);
  a64_emit_load_sp(g, 5, v->home);
  to_fp(g, f, 2, 5);
  a64_emit(g, a64_fmadd(f.width, 0, 0, 1, 2));
  from_fp(g, f, 0, 0);
}

void fop_by_kind(A64Fn* g, const IrOp* o, const FloatBits& f) {
  switch (static_cast<FloatOp>(o->flags)) {
    case FloatOp::Neg:
      a64_emit_encoded(g, a64_eor_imm(f.width, 0, 0, f.sign));
      return;
    case FloatOp::Arith:
      fp_arith(g, f, static_cast<TokenKind>(o->imm));
      return;
    case FloatOp::Cmp:
      fp_cmp(g, f, static_cast<TokenKind>(o->imm));
      return;
    case FloatOp::Cvt:
      fp_cvt(g, o->aux, o->imm);
      return;
    case FloatOp::ToInt:
      fp_to_int(g, f, o->imm);
      return;
    case FloatOp::FromInt:
      fp_from_int(g, f, o->imm);
      return;
    case FloatOp::Sqrt:
      fp_sqrt(g, f);
      return;
    case FloatOp::Fma:
      fp_fma(g, f, o->imm);
      return;
    case FloatOp::Result:
      return;
  }
  a64_lost(g);
}

}  // namespace

void a64_o0_fop(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (o->flags == static_cast<uint8_t>(FloatOp::Result)) {
    // The call just before left the float's bits in x0.
    a64_spill_x0(g);
    g->cached_x0 = i;
    g->cached_x2 = 0;
    return;
  }
  a64_use_done(g, o->x);
  a64_use_done(g, o->y);
  if (o->y != 0) {
    a64_load_x0_x2(g, o->x, o->y);
  } else {
    a64_spill_x0_x1(g);
    a64_load_x0(g, o->x);
  }
  // Only f32 and f64 are lowered here; f16 arrives as integer sequences.
  if (o->aux == sema::kFloatF32) fop_by_kind(g, o, kF32);
  else if (o->aux == sema::kFloatF64) fop_by_kind(g, o, kF64);
  else a64_lost(g);
  g->cached_x0 = i;
  g->cached_x1 = g->cached_x2 = 0;
  a64_release_slot(g, o->x);
}

}  // namespace a64
