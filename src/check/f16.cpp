// Half-precision widening and narrowing sequences and the f16 operations.
#include "check/f16.h"

#include "check/bit_builtins.h"
#include "exact/softfloat.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace check {

using front::TokenKind;

namespace {

constexpr uint32_t kFormatF16 = 0;
constexpr uint32_t kFormatF32 = 1;
constexpr uint32_t kFormatF64 = 2;
// 2^-24, the value of one binary16 subnormal unit, as binary32.
constexpr uint64_t kF16UnitAsF32 = 0x33800000;

IrIndex load(FnCtx* c, IrVarIndex t) { return u64_temp_load(c, t); }

// A temporary of (temporary op k).
IrVarIndex temp_op_const(FnCtx* c, TokenKind op, IrVarIndex x, uint64_t k) {
  return u64_temp_stored(c, emit_bin_u64_const(c, op, load(c, x), k));
}

// A temporary of mask(x cond k).
IrVarIndex temp_mask(FnCtx* c, Cond cond, IrVarIndex x, uint64_t k) {
  IrIndex xv = load(c, x);
  IrIndex kv = emit_const(c, k);
  return u64_temp_stored(c, emit_mask(c, emit_cmp_u64(c, cond, xv, kv)));
}

// The unsigned minimum of a temporary and a constant, as a temporary.
IrVarIndex umin_const(FnCtx* c, IrVarIndex x, uint64_t k) {
  IrVarIndex m = temp_mask(c, Cond::Ugt, x, k);
  IrVarIndex kt = u64_temp_stored(c, emit_const(c, k));
  return select_temps(c, m, kt, x);
}

// The parameters of a source format.
struct NarrowFormat {
  uint64_t m;  // mantissa bits
  uint64_t e;  // exponent bits
  uint64_t b;  // bias
  uint64_t x;  // largest exponent
  uint64_t s;  // the sign bit
};

NarrowFormat narrow_format(uint32_t format) {
  consts::FloatFormat f = static_cast<consts::FloatFormat>(format);
  return NarrowFormat{consts::sf_mant_bits(f), consts::sf_exp_bits(f), static_cast<uint64_t>(consts::sf_bias(f)),
                      static_cast<uint64_t>(consts::sf_exp_max(f)), consts::sf_sign_bit(f)};
}

// Stores the current f16 value in a temporary (see f16_binary).
void save_operands(FnCtx* c, IrVarIndex* left, IrVarIndex* right) {
  IrIndex l = c->cur;
  IrIndex r = c->cur_hi;
  // The later-produced operand first.
  if (r > l) {
    *right = u64_temp_stored(c, r);
    *left = u64_temp_stored(c, l);
  } else {
    *left = u64_temp_stored(c, l);
    *right = u64_temp_stored(c, r);
  }
}

// Re-reads both saved operands widened: the left then the right f32 value.
void widen_operands(FnCtx* c, IrVarIndex left, IrVarIndex right, IrIndex* l, IrIndex* r) {
  load(c, left);
  f16_widen_current(c);
  *l = c->cur;
  load(c, right);
  f16_widen_current(c);
  *r = c->cur;
}

}  // namespace

IrIndex f16_to_f32_ir(FnCtx* c, IrIndex h) {
  IrVarIndex th = u64_temp_stored(c, h);
  IrIndex sign = emit_bin_u64_const(c, TokenKind::Amp, load(c, th), 0x8000);
  IrVarIndex tsign = u64_temp_stored(c, emit_bin_u64_const(c, TokenKind::Shl, sign, 16));
  IrIndex shifted = emit_bin_u64_const(c, TokenKind::Shr, load(c, th), 10);
  IrVarIndex texp = u64_temp_stored(c, emit_bin_u64_const(c, TokenKind::Amp, shifted, 31));
  IrVarIndex tman = temp_op_const(c, TokenKind::Amp, th, 1023);
  IrIndex e = load(c, texp);
  IrVarIndex tspec = u64_temp_stored(c, emit_cmp_u64(c, Cond::Eq, e, emit_const(c, 31)));
  // The rebiased exponent, 255 for an infinity or NaN.
  IrIndex biased = emit_bin_u64_const(c, TokenKind::Plus, load(c, texp), 112);
  IrIndex extra = emit_bin_u64_const(c, TokenKind::Star, load(c, tspec), 112);
  IrVarIndex te32 = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Plus, biased, extra));
  IrIndex mv = load(c, tman);
  IrVarIndex tnz = u64_temp_stored(c, emit_cmp_u64(c, Cond::Ne, mv, emit_const(c, 0)));
  // Every NaN gets the binary32 quiet bit.
  IrIndex special = load(c, tspec);
  IrIndex nan = emit_bin_u64(c, TokenKind::Amp, special, load(c, tnz));
  IrVarIndex tquiet = u64_temp_stored(c, emit_bin_u64_const(c, TokenKind::Shl, nan, 22));
  IrIndex ex = emit_bin_u64_const(c, TokenKind::Shl, load(c, te32), 23);
  IrIndex man = emit_bin_u64_const(c, TokenKind::Shl, load(c, tman), 13);
  IrIndex norm = emit_bin_u64(c, TokenKind::Pipe, ex, man);
  IrVarIndex tnorm = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Pipe, norm, load(c, tquiet)));
  // A subnormal (or zero) is its mantissa times 2^-24, exact in binary32.
  IrIndex asf = emit_fop(c, FloatOp::FromInt, kFormatF32, load(c, tman), 0, sema::kScalarI64);
  IrIndex unit = emit_const(c, kF16UnitAsF32);
  IrIndex sub = emit_fop(c, FloatOp::Arith, kFormatF32, asf, unit, static_cast<uint32_t>(TokenKind::Star));
  IrVarIndex tsub = u64_temp_stored(c, sub);
  IrVarIndex tzero = temp_mask(c, Cond::Eq, texp, 0);
  IrVarIndex chosen = select_temps(c, tzero, tsub, tnorm);
  IrIndex cv = load(c, chosen);
  return emit_bin_u64(c, TokenKind::Pipe, cv, load(c, tsign));
}

IrIndex f32_to_f16_ir(FnCtx* c, IrIndex x, uint32_t format) {
  NarrowFormat f = narrow_format(format);
  IrVarIndex tx = u64_temp_stored(c, x);
  IrIndex sh = emit_bin_u64_const(c, TokenKind::Shr, load(c, tx), f.m + f.e - 15);
  IrVarIndex tsign = u64_temp_stored(c, emit_bin_u64_const(c, TokenKind::Amp, sh, 0x8000));
  IrVarIndex tabs = temp_op_const(c, TokenKind::Amp, tx, f.s - 1);
  // The exponent and the upper ten mantissa bits, truncated.
  IrVarIndex tt = temp_op_const(c, TokenKind::Shr, tabs, f.m - 10);
  IrVarIndex tlsb = temp_op_const(c, TokenKind::Amp, tt, 1);
  // Rebiased, plus half an f16 unit minus one, plus the truncated lowest
  // bit: round to nearest, ties to even.
  IrIndex r = emit_bin_u64_const(c, TokenKind::Minus, load(c, tabs), (f.b - 15) << f.m);
  r = emit_bin_u64_const(c, TokenKind::Plus, r, (uint64_t{1} << (f.m - 11)) - 1);
  IrVarIndex tr = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Plus, r, load(c, tlsb)));
  // Any overflow, the carry of rounding into exponent 31 included,
  // saturates to infinity.
  IrVarIndex tn = umin_const(c, temp_op_const(c, TokenKind::Shr, tr, f.m - 10), 0x7C00);
  IrVarIndex tnan = temp_mask(c, Cond::Ugt, tabs, f.x << f.m);
  IrIndex payload = emit_bin_u64_const(c, TokenKind::Amp, load(c, tt), 1023);
  IrVarIndex tnanv = u64_temp_stored(c, emit_bin_u64_const(c, TokenKind::Pipe, payload, 0x7E00));
  // Magnitudes below 2^-14, the smallest binary16 normal, zero included.
  IrVarIndex tsubm = temp_mask(c, Cond::Ult, tabs, (f.b - 14) << f.m);
  // The right shift that turns the full significand into subnormal units.
  IrIndex base = emit_const(c, f.m + f.b - 24);
  IrIndex exp = emit_bin_u64_const(c, TokenKind::Shr, load(c, tabs), f.m);
  IrVarIndex tsh = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Minus, base, exp));
  IrVarIndex tv = umin_const(c, tsh, f.m + 2);
  IrIndex sig = emit_bin_u64_const(c, TokenKind::Amp, load(c, tabs), (uint64_t{1} << f.m) - 1);
  IrVarIndex tsig = u64_temp_stored(c, emit_bin_u64_const(c, TokenKind::Pipe, sig, uint64_t{1} << f.m));
  IrIndex one = emit_const(c, 1);
  IrIndex vm1 = emit_bin_u64_const(c, TokenKind::Minus, load(c, tv), 1);
  IrIndex half = emit_bin_u64(c, TokenKind::Shl, one, vm1);
  IrVarIndex thalf = u64_temp_stored(c, emit_bin_u64_const(c, TokenKind::Minus, half, 1));
  IrIndex sig_for_low = load(c, tsig);
  IrIndex low = emit_bin_u64(c, TokenKind::Shr, sig_for_low, load(c, tv));
  IrVarIndex tlsb2 = u64_temp_stored(c, emit_bin_u64_const(c, TokenKind::Amp, low, 1));
  IrIndex sig_for_sum = load(c, tsig);
  IrIndex sum = emit_bin_u64(c, TokenKind::Plus, sig_for_sum, load(c, thalf));
  sum = emit_bin_u64(c, TokenKind::Plus, sum, load(c, tlsb2));
  IrVarIndex tsubv = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Shr, sum, load(c, tv)));
  IrVarIndex inner = select_temps(c, tsubm, tsubv, tn);
  IrVarIndex outer = select_temps(c, tnan, tnanv, inner);
  IrIndex ov = load(c, outer);
  return emit_bin_u64(c, TokenKind::Pipe, ov, load(c, tsign));
}

void f16_widen_current(FnCtx* c) {
  if (native_bit_ops(c)) {
    emit_fop(c, FloatOp::Cvt, kFormatF16, c->cur, 0, kFormatF32);
    return;
  }
  f16_to_f32_ir(c, c->cur);
  c->cur_hi = 0;
}

void f16_narrow_current(FnCtx* c, uint32_t format) {
  if (format == kFormatF32 && native_bit_ops(c)) {
    emit_fop(c, FloatOp::Cvt, kFormatF32, c->cur, 0, kFormatF16);
    return;
  }
  f32_to_f16_ir(c, c->cur, format);
  c->cur_hi = 0;
}

namespace {

// The f32 operation on the widened operands (left in the current value,
// right in the current high word).
void f16_through_f32(FnCtx* c, FloatOp fop, TokenKind op) {
  IrVarIndex left = 0;
  IrVarIndex right = 0;
  save_operands(c, &left, &right);
  IrIndex l = 0;
  IrIndex r = 0;
  widen_operands(c, left, right, &l, &r);
  emit_fop(c, fop, kFormatF32, l, r, static_cast<uint32_t>(op));
}

}  // namespace

void f16_binary(FnCtx* c, TokenKind op) {
  f16_through_f32(c, FloatOp::Arith, op);
  f16_narrow_current(c, kFormatF32);
}

void f16_compare(FnCtx* c, TokenKind op) { f16_through_f32(c, FloatOp::Cmp, op); }

void f16_negate(FnCtx* c) { emit_bin_u64_const(c, TokenKind::Caret, c->cur, 0x8000); }

void f16_widen_value(FnCtx* c, TypeId source, TypeId target) {
  if (source == sema::kTypeF16) {
    f16_widen_current(c);
    if (target == sema::kTypeF64) emit_fop(c, FloatOp::Cvt, kFormatF32, c->cur, 0, kFormatF64);
    return;
  }
  f16_narrow_current(c, source - sema::kTypeF16);
}

void f16_narrow_value(FnCtx* c, uint32_t kind) {
  emit_fop(c, FloatOp::FromInt, kFormatF32, c->cur, 0, kind);
  f16_narrow_current(c, kFormatF32);
}

void f16_to_int(FnCtx* c, uint32_t kind) {
  f16_widen_current(c);
  emit_fop(c, FloatOp::ToInt, kFormatF32, c->cur, 0, kind);
}

}  // namespace check
