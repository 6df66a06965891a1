// The baseline lowering of fop. Float values live in integer registers as
// bit patterns (an f32 zero-extended to 64 bits); an operation moves its
// operands to f0 and f1, runs one F or D instruction and moves the result
// back. Around it the lowering sets the results the instructions leave to
// the target where the x86-64 targets define them: a NaN operand is passed
// on made quiet (the first operand first), a NaN made from numbers is the
// negative quiet NaN, a conversion to an integer that overflows or meets a
// NaN gives 0x8000000000000000, and a conversion between formats keeps a
// NaN's sign and top mantissa bits.
#include "check/ir.h"
#include "front/lexer.h"
#include "rv64/o0_internal.h"
#include "rv64/patch.h"
#include "sema/scalar.h"

namespace rv64 {

using check::FloatOp;
using check::IrIndex;
using check::IrOp;

namespace {

// The constants of a format.
struct FloatConsts {
  uint32_t width;
  uint64_t sign;
  uint64_t quiet;
  uint64_t default_nan;
  uint64_t two_pow_63;
};
constexpr FloatConsts kF32{32, 0x80000000ull, 0x400000ull, 0xFFC00000ull, 0x5F000000ull};
constexpr FloatConsts kF64{64, 0x8000000000000000ull, 0x8000000000000ull, 0xFFF8000000000000ull,
                           0x43E0000000000000ull};

void emit_checked(RvFn* g, bool ok, RvWord w) { rv_emit_if(g, ok, w); }

void rv_fmv_to_f(RvFn* g, const FloatConsts& k, RvReg f, RvReg x) {
  RvWord w = 0;
  bool ok = rv_fmv_f_x(&w, k.width, f, x);
  emit_checked(g, ok, w);
}

// fmv.x.w sign-extends; the pattern of an f32 stays zero-extended.
void rv_fmv_to_x(RvFn* g, const FloatConsts& k, RvReg x, RvReg f) {
  RvWord w = 0;
  bool ok = rv_fmv_x_f(&w, k.width, x, f);
  emit_checked(g, ok, w);
  if (k.width == 32) rv_emit_extend(g, x, 32, false);
}

void rv_fp_operands(RvFn* g, const FloatConsts& k) {
  rv_fmv_to_f(g, k, kF0, kA0);
  rv_fmv_to_f(g, k, kF1, kA2);
}

// feq x, f, f: 1 unless f holds a NaN.
void rv_emit_isnan_test(RvFn* g, const FloatConsts& k, RvReg x, RvReg f) {
  RvWord w = 0;
  bool ok = rv_feq(&w, k.width, x, f, f);
  emit_checked(g, ok, w);
}

// A forward branch with offset 0; its code offset.
uint64_t rv_emit_branch_here(RvFn* g, RvWord word) {
  uint64_t at = g->c->code.length;
  rv_emit(g, word);
  return at;
}

// Sets the branch at `at` to reach the current end of the code.
void rv_patch_branch_here(RvFn* g, uint64_t at) {
  if (g->c->st->out_of_memory) return;
  if (!rv_patch_branch(&g->c->code, at, static_cast<int64_t>(g->c->code.length - at))) rv_fail(g, 1);
}

// t1 = reg with the quiet bit (in t2) when f holds a NaN.
void rv_emit_quiet_if_nan(RvFn* g, const FloatConsts& k, RvReg f, RvReg reg) {
  rv_emit_isnan_test(g, k, kT0, f);
  rv_emit_branch_over(g, rv_bne(kT0, kZero), 8);
  rv_emit(g, rv_or(kT1, reg, kT2));
}

void rv_o0_fneg(RvFn* g, const FloatConsts& k) {
  rv_emit_li(g, kT0, k.sign);
  rv_emit(g, rv_xor(kA0, kA0, kT0));
}

// The result in t1; when it is a NaN, the first NaN operand made quiet, or
// the default NaN when the operands were numbers.
void fix_nan_result(RvFn* g, const FloatConsts& k, bool two_operands) {
  rv_fmv_to_x(g, k, kT1, kF2);
  rv_emit_isnan_test(g, k, kT0, kF2);
  uint64_t to_end = rv_emit_branch_here(g, rv_bne(kT0, kZero));
  rv_emit_li(g, kT2, k.quiet);
  rv_emit_li(g, kT1, k.default_nan);
  if (two_operands) rv_emit_quiet_if_nan(g, k, kF1, kA2);
  rv_emit_quiet_if_nan(g, k, kF0, kA0);
  rv_patch_branch_here(g, to_end);
  rv_emit_mv(g, kA0, kT1);
}

void rv_o0_farith(RvFn* g, const FloatConsts& k, uint32_t op) {
  using front::TokenKind;
  rv_fp_operands(g, k);
  RvWord w = 0;
  bool ok = false;
  auto t = static_cast<TokenKind>(op & 0xFF);
  if (t == TokenKind::Plus) ok = rv_fadd(&w, k.width, kF2, kF0, kF1, kRmRne);
  else if (t == TokenKind::Minus) ok = rv_fsub(&w, k.width, kF2, kF0, kF1, kRmRne);
  else if (t == TokenKind::Star) ok = rv_fmul(&w, k.width, kF2, kF0, kF1, kRmRne);
  else ok = rv_fdiv(&w, k.width, kF2, kF0, kF1, kRmRne);
  emit_checked(g, ok, w);
  fix_nan_result(g, k, true);
}

void rv_o0_fsqrt(RvFn* g, const FloatConsts& k) {
  rv_fmv_to_f(g, k, kF0, kA0);
  RvWord w = 0;
  bool ok = rv_fsqrt(&w, k.width, kF2, kF0, kRmRne);
  emit_checked(g, ok, w);
  fix_nan_result(g, k, false);
}

// Every comparison with a NaN is false but !=.
void rv_o0_fcmp(RvFn* g, const FloatConsts& k, uint32_t op) {
  using front::TokenKind;
  rv_fp_operands(g, k);
  RvWord w = 0;
  bool ok = false;
  auto t = static_cast<TokenKind>(op & 0xFF);
  if (t == TokenKind::Lt) ok = rv_flt(&w, k.width, kA0, kF0, kF1);
  else if (t == TokenKind::Gt) ok = rv_flt(&w, k.width, kA0, kF1, kF0);
  else if (t == TokenKind::LtEq) ok = rv_fle(&w, k.width, kA0, kF0, kF1);
  else if (t == TokenKind::GtEq) ok = rv_fle(&w, k.width, kA0, kF1, kF0);
  else if (t == TokenKind::EqEq || t == TokenKind::BangEq) ok = rv_feq(&w, k.width, kA0, kF0, kF1);
  emit_checked(g, ok, w);
  if (t == TokenKind::BangEq) {
    ok = rv_xori(&w, kA0, kA0, 1);
    emit_checked(g, ok, w);
  }
}

void shift(RvFn* g, RvReg rd, RvReg rs, bool left, uint32_t n) {
  RvWord w = 0;
  bool ok = left ? rv_slli(&w, rd, rs, n) : rv_srli(&w, rd, rs, n);
  emit_checked(g, ok, w);
}

// How a conversion between formats rebuilds a NaN from the source pattern
// in a0: the payload's top bits shifted into place, the sign moved, the
// target's exponent and quiet bit set.
struct NanRebuild {
  uint32_t mant_left, mant_right;
  uint32_t sign_right, sign_left;
  uint64_t exponent_quiet;
};
constexpr NanRebuild kNanToF64{41, 12, 31, 63, 0x7FF8000000000000ull};
constexpr NanRebuild kNanToF32{12, 41, 63, 31, 0x7FC00000ull};

// The converted value is in t1 and the source in f0; a NaN source replaces
// it by the rebuilt NaN. The result goes to a0.
void rebuild_nan(RvFn* g, const FloatConsts& from, const NanRebuild& n) {
  rv_emit_isnan_test(g, from, kT0, kF0);
  uint64_t to_end = rv_emit_branch_here(g, rv_bne(kT0, kZero));
  shift(g, kT1, kA0, true, n.mant_left);
  shift(g, kT1, kT1, false, n.mant_right);
  shift(g, kT0, kA0, false, n.sign_right);
  shift(g, kT0, kT0, true, n.sign_left);
  rv_emit(g, rv_or(kT1, kT1, kT0));
  rv_emit_li(g, kT2, n.exponent_quiet);
  rv_emit(g, rv_or(kT1, kT1, kT2));
  rv_patch_branch_here(g, to_end);
  rv_emit_mv(g, kA0, kT1);
}

// f32 to f64 and back (rounding to nearest); a NaN keeps its sign and the
// top mantissa bits, made quiet.
void rv_o0_fcvt(RvFn* g, uint32_t from, uint32_t to) {
  if (from == sema::kFloatF32 && to == sema::kFloatF64) {
    rv_fmv_to_f(g, kF32, kF0, kA0);
    rv_emit(g, rv_fcvt_d_s(kF1, kF0));
    rv_fmv_to_x(g, kF64, kT1, kF1);
    rebuild_nan(g, kF32, kNanToF64);
    return;
  }
  if (from == sema::kFloatF64 && to == sema::kFloatF32) {
    rv_fmv_to_f(g, kF64, kF0, kA0);
    RvWord w = 0;
    bool ok = rv_fcvt_s_d(&w, kF1, kF0, kRmRne);
    emit_checked(g, ok, w);
    rv_fmv_to_x(g, kF32, kT1, kF1);
    rebuild_nan(g, kF64, kNanToF32);
    return;
  }
  rv_fail(g, 1);
}

bool unsigned_64(uint32_t kind) { return kind == sema::kScalarU64 || kind == sema::kScalarUsz; }

// Toward zero into 64 bits; an overflow or a NaN gives 0x8000000000000000.
// A u64 target takes 2^63 off a value of at least 2^63 first and puts it
// back as the top bit.
void rv_o0_toint(RvFn* g, const FloatConsts& k, uint32_t kind) {
  bool u64 = unsigned_64(kind);
  rv_fmv_to_f(g, k, kF0, kA0);
  RvWord w = 0;
  bool ok = true;
  if (u64) {
    rv_emit_li(g, kT2, k.two_pow_63);
    rv_fmv_to_f(g, k, kF1, kT2);
    ok = rv_fle(&w, k.width, kT3, kF1, kF0);
    emit_checked(g, ok, w);
    uint64_t skip = rv_emit_branch_here(g, rv_beq(kT3, kZero));
    ok = rv_fsub(&w, k.width, kF0, kF0, kF1, kRmRne);
    emit_checked(g, ok, w);
    rv_patch_branch_here(g, skip);
  }
  ok = rv_fcvt_to_int(&w, kCvtL, k.width, kA0, kF0, kRmRtz);
  emit_checked(g, ok, w);
  ok = rv_addi(&w, kT0, kA0, 1);
  emit_checked(g, ok, w);
  rv_emit(g, rv_slt(kT0, kT0, kA0));
  rv_emit(g, rv_add(kA0, kA0, kT0));
  if (u64) {
    shift(g, kT3, kT3, true, 63);
    rv_emit(g, rv_or(kA0, kA0, kT3));
  }
}

void rv_o0_fromint(RvFn* g, const FloatConsts& k, uint32_t kind) {
  RvWord w = 0;
  bool ok = rv_fcvt_from_int(&w, k.width, unsigned_64(kind) ? kCvtLu : kCvtL, kF0, kA0, kRmRne);
  emit_checked(g, ok, w);
  rv_fmv_to_x(g, k, kA0, kF0);
}

// x * y + the variable imm, rounded once.
void rv_o0_ffma(RvFn* g, const FloatConsts& k, IrIndex i) {
  check::IrVar* addend = rv_var_of(g, i, op_at(g, i)->imm);
  if (addend == nullptr) return;
  rv_fp_operands(g, k);
  rv_emit_ld_sp(g, kT0, addend->home);
  rv_fmv_to_f(g, k, kF2, kT0);
  RvWord w = 0;
  bool ok = rv_fmadd(&w, k.width, kF0, kF0, kF1, kF2, kRmRne);
  emit_checked(g, ok, w);
  rv_fmv_to_x(g, k, kA0, kF0);
}

void rv_o0_fop_dispatch(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (o->aux != sema::kFloatF32 && o->aux != sema::kFloatF64) {
    rv_fail(g, i);
    return;
  }
  const FloatConsts& k = o->aux == sema::kFloatF32 ? kF32 : kF64;
  switch (static_cast<FloatOp>(o->flags)) {
    case FloatOp::Neg:
      rv_o0_fneg(g, k);
      return;
    case FloatOp::Arith:
      rv_o0_farith(g, k, o->imm);
      return;
    case FloatOp::Cmp:
      rv_o0_fcmp(g, k, o->imm);
      return;
    case FloatOp::Cvt:
      rv_o0_fcvt(g, o->aux, o->imm);
      return;
    case FloatOp::ToInt:
      rv_o0_toint(g, k, o->imm);
      return;
    case FloatOp::FromInt:
      rv_o0_fromint(g, k, o->imm);
      return;
    case FloatOp::Sqrt:
      rv_o0_fsqrt(g, k);
      return;
    case FloatOp::Fma:
      rv_o0_ffma(g, k, i);
      return;
    case FloatOp::Result:
      break;
  }
  rv_fail(g, i);
}

}  // namespace

// A float result of a call is already in a0 as its pattern.
void rv_o0_fop(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (o->flags == static_cast<uint8_t>(FloatOp::Result)) {
    rv_spill_a0(g);
    g->a0_holds = i;
    g->a2_holds = 0;
    return;
  }
  if (o->flags > static_cast<uint8_t>(FloatOp::Fma)) {
    rv_fail(g, i);
    return;
  }
  rv_consume(g, o->x);
  rv_consume(g, o->y);
  if (o->y != 0) {
    rv_operands_a0_a2(g, o->x, o->y, i);
  } else {
    rv_spill_a0_a1(g);
    rv_to_a0(g, o->x, i);
  }
  rv_o0_fop_dispatch(g, i);
  g->a0_holds = i;
  g->a1_holds = g->a2_holds = 0;
  rv_release_slot(g, o->x);
}

}  // namespace rv64
