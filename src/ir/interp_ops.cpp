// The word operations of the interpreter that are too large to inline into
// the dispatch loop: float operations through the soft-float routines, and
// the provenance checks of pointer comparison, difference and the escape of a
// top-level result.
#include <utility>

#include "check/ir.h"
#include "exact/fma.h"
#include "exact/softfloat.h"
#include "ir/interp_run.h"

namespace ir {

namespace {

// Whether bits is a NaN of format fmt: with the sign cleared, above the
// all-ones exponent.
bool is_nan(uint64_t bits, uint32_t fmt) {
  uint64_t magnitude = bits & ~consts::sf_sign_bit(fmt);
  uint64_t infinity = static_cast<uint64_t>(consts::sf_exp_max(fmt)) << consts::sf_mant_bits(fmt);
  return magnitude > infinity;
}

// The comparison token of a float `cmp` as a SoftFloatCompare; false for
// every other token (`=` included).
bool float_comparison(uint32_t token, uint32_t* out) {
  if (token == kTokEqEq) *out = consts::SF_CMP_EQ;
  else if (token == kTokBangEq) *out = consts::SF_CMP_NE;
  else if (token == kTokLt) *out = consts::SF_CMP_LT;
  else if (token == kTokLtEq) *out = consts::SF_CMP_LE;
  else if (token == kTokGt) *out = consts::SF_CMP_GT;
  else if (token == kTokGtEq) *out = consts::SF_CMP_GE;
  else return false;
  return true;
}

bool unsigned_64(uint32_t kind) { return kind == sema::kScalarU64 || kind == sema::kScalarUsz; }

}  // namespace

uint32_t interp_float_op(uint32_t sub, uint32_t fmt, uint32_t imm, uint64_t a, uint64_t b, uint64_t c,
                         bool nan_check, uint64_t* out) {
  using check::FloatOp;
  if (sub > static_cast<uint32_t>(FloatOp::Fma) || fmt > consts::FMT_F64) return kOpUnsupported;
  if (fmt == consts::FMT_F16 && sub != static_cast<uint32_t>(FloatOp::Cvt)) return kOpUnsupported;
  if (nan_check) {
    bool nan_operand = false;
    if (sub == static_cast<uint32_t>(FloatOp::Cmp)) nan_operand = is_nan(a, fmt) || is_nan(b, fmt);
    if (sub == static_cast<uint32_t>(FloatOp::ToInt)) nan_operand = is_nan(a, fmt);
    if (nan_operand) return kOpFault;
  }
  // The format whose NaNs the result check reads; none when it is skipped.
  uint32_t result_format = fmt;
  bool check_result = true;
  switch (static_cast<FloatOp>(sub)) {
    case FloatOp::Neg:
      *out = a ^ consts::sf_sign_bit(fmt);
      break;
    case FloatOp::Arith:
      if (imm < kTokPlus || imm > kTokSlash) return kOpUnsupported;
      *out = consts::sf_arith(imm - kTokPlus, fmt, a, b);
      break;
    case FloatOp::Cmp: {
      uint32_t kind = 0;
      if (!float_comparison(imm, &kind)) return kOpUnsupported;
      *out = consts::sf_compare_holds(kind, consts::sf_compare(a, b, fmt)) ? 1 : 0;
      check_result = false;
      break;
    }
    case FloatOp::Cvt:
      if (imm > consts::FMT_F64) return kOpUnsupported;
      *out = consts::sf_convert(a, fmt, imm);
      result_format = imm;
      // Conversions to and from f16 stand for the f16 storage of a value
      // computed in f32; the f32 side is where NaNs are judged.
      check_result = fmt != consts::FMT_F16 && imm != consts::FMT_F16;
      break;
    case FloatOp::ToInt:
      *out = consts::sf_to_int(a, fmt, unsigned_64(imm) ? 1 : 0);
      check_result = false;
      break;
    case FloatOp::FromInt:
      *out = consts::sf_from_int(unsigned_64(imm) ? 0 : 1, a, fmt);
      check_result = false;
      break;
    case FloatOp::Result:
      return kOpUnsupported;
    case FloatOp::Sqrt:
      *out = consts::sf_sqrt(fmt, a);
      break;
    case FloatOp::Fma:
      *out = fmt == consts::FMT_F32 ? consts::fmacore::fused32(a, b, c) : consts::fmacore::fused64(a, b, c);
      break;
  }
  if (nan_check && check_result && is_nan(*out, result_format)) return kOpFault;
  return kOpDone;
}

uint32_t interp_pointer_compare(uint32_t cc, uint64_t a, uint8_t ta, uint64_t b, uint8_t tb) {
  if (ta == kTagPointerGap || tb == kTagPointerGap) return kFaultPointer;
  if ((ta && (a & kPtrOffsetMask) == kPtrPoisoned) || (tb && (b & kPtrOffsetMask) == kPtrPoisoned)) {
    return kFaultPointer;
  }
  uint32_t code = cc & 15;
  if (code != static_cast<uint32_t>(check::Cond::Eq) && code != static_cast<uint32_t>(check::Cond::Ne)) {
    return kFaultAddress;
  }
  // Only nil compares with a pointer.
  if (!ta) return a == 0 ? 0u : static_cast<uint32_t>(kFaultAddress);
  if (!tb) return b == 0 ? 0u : static_cast<uint32_t>(kFaultAddress);
  if ((a >> 32) != (b >> 32)) return kFaultAddress;
  return 0;
}

uint32_t interp_pointer_select(uint32_t op, uint64_t a, uint8_t ta, uint64_t b, uint8_t tb, uint64_t* out,
                               uint8_t* tag) {
  // `&` and `+` commute: the gap of an `&` first, the pointer of a `+`.
  if ((op == kTokAmp && tb == kTagPointerGap) || (op == kTokPlus && tb == 1)) {
    std::swap(a, b);
    std::swap(ta, tb);
  }
  if (op == kTokMinus && ta == 1 && tb == 1) {
    *out = a - b;
    *tag = kTagPointerGap;
    return 0;
  }
  if (op == kTokAmp && ta == kTagPointerGap && tb == 0 && (b == 0 || b == ~uint64_t{0})) {
    *out = a & b;
    *tag = b == 0 ? 0 : kTagPointerGap;
    return 0;
  }
  if (op == kTokPlus && ta == 1 && (tb == kTagPointerGap || (tb == 0 && b == 0))) {
    *out = a + b;
    *tag = 1;
    return 0;
  }
  return kFaultPointer;
}

uint32_t interp_pointer_diff(uint64_t a, uint8_t ta, uint64_t b, uint8_t tb, uint32_t size, uint64_t* out) {
  if (ta == kTagPointerGap || tb == kTagPointerGap) return kFaultPointer;
  if (ta || tb) {
    if (!ta || !tb || (a >> 32) != (b >> 32)) return kFaultPointer;
    if ((a & kPtrOffsetMask) == kPtrPoisoned || (b & kPtrOffsetMask) == kPtrPoisoned) return kFaultPointer;
  }
  int64_t d = static_cast<int64_t>(a - b);
  if (size <= 1) {
    *out = static_cast<uint64_t>(d);
  } else if ((size & (size - 1)) == 0) {
    // The arithmetic shift the native code uses: exact for whole elements.
    *out = static_cast<uint64_t>(d >> __builtin_ctz(size));
  } else {
    *out = static_cast<uint64_t>(d / static_cast<int64_t>(size));
  }
  return 0;
}

bool interp_return_slice(const InterpMachine* m, uint32_t words, const uint64_t* word, const uint8_t* tag) {
  if (words != 2 || tag[0] != 1 || tag[1] || !(word[0] & kPtrConstBit)) return false;
  mem::Bytes bytes{};
  return interp_const_slice(&m->memory, word[0], word[1], &bytes);
}

}  // namespace ir
