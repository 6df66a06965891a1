// Vector temporaries, operand references, the native decision and the
// element-wise expansion of every VecOp.
#include "check/vec.h"

#include "check/convert.h"
#include "check/vec_native.h"
#include "config/target.h"
#include "sema/compile_state.h"
#include "sema/scalar.h"

namespace check {

using front::TokenKind;

namespace {

// Relies on the scalar type ids following kTypeI8 in the same order as the kinds, so that a kind
// is just a distance from kTypeI8.
TypeId type_of_kind(uint32_t kind) { return sema::kTypeI8 + kind; }

constexpr uint32_t kKindI64 = sema::kTypeI64 - sema::kTypeI8;
constexpr uint32_t kKindU64 = sema::kTypeU64 - sema::kTypeI8;

// 0 - v of a 0/1 value: all ones for 1.
IrIndex emit_mask(FnCtx* c, IrIndex v) { return emit_un(c, 0, v); }

// norm of v to type t unless t's class is the full word.
IrIndex emit_norm_to(FnCtx* c, IrIndex v, TypeId t) {
  // emit_norm works on the current value, so v is made current first and whatever was there is
  // lost.
  c->cur = v;
  emit_norm(c, t);
  return c->cur;
}

// The destination address of one element: addrv of the variable + offset.
IrIndex dst_address(FnCtx* c, IrVarIndex var, uint32_t offset) { return var_address_plus(c, var, offset); }

// min(t, k) or max(t, k) of an i64 temporary and a constant, with a mask
// instead of a branch; the result is a new i64 temporary.
IrVarIndex clamp_step(FnCtx* c, IrVarIndex t, int64_t k, bool is_min) {
  // The comparison gives 1 when t must be replaced, and the mask then lets k - t through. For
  // min(300, 255) the masked difference is -45 and the sum 255; for min(100, 255) the mask is 0
  // and t stays 100.
  IrIndex cmp;
  if (is_min) {
    IrIndex tv = load_temp(c, t, sema::kTypeI64);
    IrIndex kv = emit_const_u64(c, static_cast<uint64_t>(k));
    cmp = emit_cmp(c, Cond::Gt, tv, kv);
  } else {
    IrIndex kv = emit_const_u64(c, static_cast<uint64_t>(k));
    IrIndex tv = load_temp(c, t, sema::kTypeI64);
    cmp = emit_cmp(c, Cond::Gt, kv, tv);
  }
  IrVarIndex m = new_temp_stored(c, sema::kTypeI64, emit_mask(c, cmp));
  IrIndex kv = emit_const_u64(c, static_cast<uint64_t>(k));
  IrIndex tv = load_temp(c, t, sema::kTypeI64);
  IrIndex diff = emit_bin(c, TokenKind::Minus, kKindI64, kv, tv);
  IrIndex masked = emit_bin(c, TokenKind::Amp, kKindI64, diff, load_temp(c, m, sema::kTypeI64));
  IrIndex sum = emit_bin(c, TokenKind::Plus, kKindI64, masked, load_temp(c, t, sema::kTypeI64));
  return new_temp_stored(c, sema::kTypeI64, sum);
}

// v clamped to [lo, hi] with signed 64-bit comparisons.
IrIndex emit_clamp(FnCtx* c, IrIndex v, int64_t lo, int64_t hi) {
  // The upper bound is applied first, then the lower. With the range -32768 to 32767, -40000
  // passes the first step unchanged and the second raises it to -32768. The bounds must satisfy lo
  // <= hi.
  IrVarIndex t0 = new_temp_stored(c, sema::kTypeI64, v);
  IrVarIndex t1 = clamp_step(c, t0, hi, true);
  IrVarIndex t2 = clamp_step(c, t1, lo, false);
  return load_temp(c, t2, sema::kTypeI64);
}

// |v| on 64 bits, wrapping: (v ^ s) - s with s = v >> 63.
IrIndex emit_abs(FnCtx* c, IrIndex v) {
  // The signed shift gives s = -1 for a negative v and 0 otherwise. For v = -5, v ^ s is 4 and 4 -
  // (-1) is 5. The smallest 64-bit value has no positive counterpart and comes back unchanged.
  IrVarIndex t = new_temp_stored(c, sema::kTypeI64, v);
  IrIndex value = load_temp(c, t, sema::kTypeI64);
  IrIndex shifted = emit_bin(c, TokenKind::Shr, kKindI64, value, emit_const_u64(c, 63));
  IrVarIndex s = new_temp_stored(c, sema::kTypeI64, shifted);
  IrIndex again = load_temp(c, t, sema::kTypeI64);
  IrIndex x = emit_bin(c, TokenKind::Caret, kKindI64, again, load_temp(c, s, sema::kTypeI64));
  return emit_bin(c, TokenKind::Minus, kKindI64, x, load_temp(c, s, sema::kTypeI64));
}

// The range of an integer element: signed or unsigned, of `bytes` bytes.
void element_range(uint64_t bytes, bool is_signed, int64_t* lo, int64_t* hi) {
  // One signed byte gives -128 to 127, two unsigned bytes give 0 to 65535. The unsigned upper
  // bound stops at INT64_MAX because emit_clamp compares as signed 64-bit numbers.
  uint32_t bits = static_cast<uint32_t>(bytes * 8);
  if (is_signed) {
    *lo = -(int64_t{1} << (bits - 1));
    *hi = (int64_t{1} << (bits - 1)) - 1;
  } else {
    *lo = 0;
    *hi = bits >= 63 ? INT64_MAX : (int64_t{1} << bits) - 1;
  }
}

TokenKind bin_token_of(VecOp op) {
  struct Row {
    VecOp op;
    TokenKind token;
  };
  static constexpr Row kRows[] = {
      {VecOp::Add, TokenKind::Plus}, {VecOp::Sub, TokenKind::Minus}, {VecOp::Mul, TokenKind::Star},
      {VecOp::Div, TokenKind::Slash}, {VecOp::And, TokenKind::Amp}, {VecOp::Or, TokenKind::Pipe},
      {VecOp::Xor, TokenKind::Caret}, {VecOp::Shl, TokenKind::Shl}, {VecOp::Shr, TokenKind::Shr},
  };
  // The callers pass only operations that are in the table, so the Plus after the loop is not
  // reached from them.
  for (const Row& row : kRows) {
    if (row.op == op) return row.token;
  }
  return TokenKind::Plus;
}

// One element of the expansions whose destination has the operated shape.
void scalarize_element(FnCtx* c, VecOp op, const sema::VectorInfo& in, VecRef a, VecRef b, uint32_t extra,
                       IrVarIndex d, uint32_t i) {
  uint32_t w = static_cast<uint32_t>(in.element_bytes);
  uint32_t off = i * w;
  TypeId te = in.element_type;
  TypeId ti = in.integer_type;
  TypeId tm = in.unsigned_type;
  uint32_t f = in.float_format;
  switch (op) {
  // Elements are moved as integers of the same width, so the bits of a float element are copied
  // without any float operation.
  case VecOp::Load: {
    IrIndex dst = dst_address(c, d, off);
    emit_element_store(c, dst, ti, emit_element_load(c, a, off, ti));
    return;
  }
  // Here the first operand refers to the address written to and the second to the source; the
  // destination variable is not used.
  case VecOp::Store: {
    IrIndex dst = emit_add_offset(c, operand_value(c, a), off);
    emit_element_store(c, dst, ti, emit_element_load(c, b, off, ti));
    return;
  }
  case VecOp::Add:
  case VecOp::Sub:
  case VecOp::Mul:
  case VecOp::Div:
    // Float arithmetic takes its operator as a token in the last argument. Integer Add, Sub and
    // Mul fall through to the case shared with the bitwise operations.
    if (in.is_float) {
      IrIndex dst = dst_address(c, d, off);
      IrIndex x = emit_element_load(c, a, off, te);
      IrIndex y = emit_element_load(c, b, off, te);
      IrIndex r = emit_fop(c, FloatOp::Arith, f, x, y, static_cast<uint32_t>(bin_token_of(op)));
      emit_element_store(c, dst, te, r);
      return;
    }
    if (op == VecOp::Div) return;  // integer vectors have no division
    [[fallthrough]];
  case VecOp::And:
  case VecOp::Or:
  case VecOp::Xor: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, ti);
    IrIndex y = emit_element_load(c, b, off, ti);
    emit_element_store(c, dst, ti, emit_bin(c, bin_token_of(op), in.integer_kind, x, y));
    return;
  }
  // extra is the temporary that holds the shift count. It is loaded again for each element, so one
  // count serves the whole vector.
  case VecOp::Shl:
  case VecOp::Shr: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, ti);
    IrIndex n = load_temp(c, extra, ti);
    emit_element_store(c, dst, ti, emit_bin(c, bin_token_of(op), in.integer_kind, x, n));
    return;
  }
  case VecOp::Neg:
    // Floats need their own negation: 0 - x would give +0 for x = +0, while negation has to give
    // -0.
    if (in.is_float) {
      IrIndex dst = dst_address(c, d, off);
      IrIndex x = emit_element_load(c, a, off, te);
      emit_element_store(c, dst, te, emit_fop(c, FloatOp::Neg, f, x, 0, 0));
      return;
    }
    [[fallthrough]];
  case VecOp::Not: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, ti);
    IrIndex r = emit_un(c, op == VecOp::Not ? kUnComplement : 0, x);
    // The unary operation works on the full word, so the result is brought back to the element
    // type before it is stored.
    emit_element_store(c, dst, ti, emit_norm_to(c, r, ti));
    return;
  }
  // The first operand is the one complemented: for a = 0b1100 and b = 0b1010 the result is 0b0010.
  case VecOp::Andn: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, ti);
    IrIndex nx = emit_norm_to(c, emit_un(c, kUnComplement, x), ti);
    IrIndex y = emit_element_load(c, b, off, ti);
    emit_element_store(c, dst, ti, emit_bin(c, TokenKind::Amp, in.integer_kind, nx, y));
    return;
  }
  case VecOp::Cmpeq:
  case VecOp::Cmpgt: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, te);
    IrIndex y = emit_element_load(c, b, off, te);
    // Signedness decides the order: the byte 0xFF is less than 1 when signed, being -1, but
    // greater when unsigned, being 255. Equality needs no such choice.
    Cond cond = op == VecOp::Cmpeq ? Cond::Eq : in.is_signed ? Cond::Gt : Cond::Ugt;
    IrIndex m = emit_mask(c, emit_cmp(c, cond, x, y));
    emit_element_store(c, dst, tm, emit_norm_to(c, m, tm));
    return;
  }
  // extra selects the comparison and is handed on to emit_fop. Operands are loaded as floats, but
  // the mask is stored through the unsigned type, since all ones is a bit pattern and not a float
  // value.
  case VecOp::Fcmp: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, te);
    IrIndex y = emit_element_load(c, b, off, te);
    IrIndex m = emit_mask(c, emit_fop(c, FloatOp::Cmp, f, x, y, extra));
    emit_element_store(c, dst, tm, emit_norm_to(c, m, tm));
    return;
  }
  case VecOp::Canon: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, tm);
    // Only the top bit of an element counts, and it is spread over the whole element: the byte
    // 0x80 gives 1 and then 0xFF, while 0x7F gives 0.
    IrIndex top = emit_bin(c, TokenKind::Shr, in.unsigned_kind, x, emit_const_u64(c, w * 8 - 1));
    emit_element_store(c, dst, tm, emit_norm_to(c, emit_mask(c, top), tm));
    return;
  }
  // extra is the temporary holding the scalar. For a mask it is a bool widened to all ones or all
  // zeros; otherwise it already has the element type.
  case VecOp::Splat: {
    IrIndex dst = dst_address(c, d, off);
    if (in.is_mask) {
      IrIndex m = emit_mask(c, load_temp(c, extra, sema::kTypeBool));
      emit_element_store(c, dst, tm, emit_norm_to(c, m, tm));
    } else {
      emit_element_store(c, dst, te, load_temp(c, extra, te));
    }
    return;
  }
  case VecOp::Part: {
    IrIndex dst = dst_address(c, d, off);
    // extra is a byte offset into the source: with extra 16 and 4-byte elements, element 1 is read
    // from byte 20.
    emit_element_store(c, dst, ti, emit_element_load(c, a, extra + off, ti));
    return;
  }
  case VecOp::AddSat:
  case VecOp::SubSat: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, te);
    IrIndex y = emit_element_load(c, b, off, te);
    // The sum is formed in 64 bits so that it does not wrap at the element width before the clamp.
    // For unsigned bytes 200 + 100 = 300 becomes 255, and 10 - 20 = -10 becomes 0.
    IrIndex s = emit_bin(c, op == VecOp::AddSat ? TokenKind::Plus : TokenKind::Minus, kKindI64, x, y);
    int64_t lo = 0;
    int64_t hi = 0;
    element_range(w, in.is_signed != 0, &lo, &hi);
    emit_element_store(c, dst, te, emit_clamp(c, s, lo, hi));
    return;
  }
  case VecOp::Avg: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, te);
    IrIndex y = emit_element_load(c, b, off, te);
    // The average rounds up: 3 and 4 give (3 + 4 + 1) >> 1 = 4. Adding in 64 bits keeps the carry,
    // so 255 and 255 give 511 >> 1 = 255.
    IrIndex s = emit_bin(c, TokenKind::Plus, kKindI64, x, y);
    s = emit_bin(c, TokenKind::Plus, kKindI64, s, emit_const_u64(c, 1));
    emit_element_store(c, dst, te, emit_bin(c, TokenKind::Shr, kKindU64, s, emit_const_u64(c, 1)));
    return;
  }
  case VecOp::MulhiSigned:
  case VecOp::MulhiUnsigned: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, te);
    IrIndex y = emit_element_load(c, b, off, te);
    // Both variants share this code, because loading through the element type already extends the
    // operands with the right sign. The shift keeps the part above the low 16 bits: 0x4000 * 4 =
    // 0x10000 gives 1.
    IrIndex p = emit_bin(c, TokenKind::Star, kKindI64, x, y);
    emit_element_store(c, dst, te, emit_bin(c, TokenKind::Shr, kKindI64, p, emit_const_u64(c, 16)));
    return;
  }
  case VecOp::MulhiRound: {
    IrIndex dst = dst_address(c, d, off);
    IrIndex x = emit_element_load(c, a, off, te);
    IrIndex y = emit_element_load(c, b, off, te);
    IrIndex p = emit_bin(c, TokenKind::Star, kKindI64, x, y);
    // Adding 0x4000, half of 1 << 15, rounds the shift to nearest. The clamp matters for -32768 *
    // -32768: 1 << 30 shifted gives 32768, which is one too many and becomes 32767.
    p = emit_bin(c, TokenKind::Plus, kKindI64, p, emit_const_u64(c, 0x4000));
    p = emit_bin(c, TokenKind::Shr, kKindI64, p, emit_const_u64(c, 15));
    emit_element_store(c, dst, te, emit_clamp(c, p, -0x8000, 0x7FFF));
    return;
  }
  case VecOp::Abs: {
    IrIndex dst = dst_address(c, d, off);
    // The absolute value is taken in 64 bits and then stored at element width, so the signed byte
    // -128 becomes 128 and its stored bits read as -128 again.
    emit_element_store(c, dst, te, emit_abs(c, emit_element_load(c, a, off, te)));
    return;
  }
  case VecOp::Permute: {
    IrIndex dst = dst_address(c, d, off);
    IrVarIndex x = new_temp_stored(c, sema::kTypeI64, emit_element_load(c, b, off, sema::kTypeU8));
    IrIndex table = operand_value(c, a);
    IrIndex index = load_temp(c, x, sema::kTypeI64);
    // Masking with 15 keeps the load inside the first 16 bytes of the table, even for an index
    // whose result will be zero.
    IrIndex k = emit_bin(c, TokenKind::Amp, kKindU64, index, emit_const_u64(c, 15));
    // `elem`, not an integer `+`: the table is an address, and the
    // interpreter refuses a pointer as an operand of integer arithmetic.
    c->cur = emit_elem(c, 0, table, k, 1);
    c->cur_hi = 0;
    IrIndex e = emit_load(c, ti, 0);
    IrIndex sixteen = emit_const_u64(c, 16);
    // An index of 16 or more selects zero. Index 18 loads byte 2, but 16 > 18 is false, so the
    // mask is 0 and clears it.
    IrIndex m = emit_mask(c, emit_cmp(c, Cond::Ugt, sixteen, load_temp(c, x, sema::kTypeI64)));
    emit_element_store(c, dst, ti, emit_bin(c, TokenKind::Amp, kKindU64, e, m));
    return;
  }
  // scalarize_vector_op sends Cvt, the packs, Madd and Sad to their own expansions before this
  // switch, and lower_vector_reduce expands Bits through scalarize_bits.
  case VecOp::Bits:
  case VecOp::Count:
  case VecOp::Feq:
  case VecOp::Fne:
  case VecOp::Flt:
  case VecOp::Fle:
  case VecOp::Fmin:
  case VecOp::Fmax:
  case VecOp::Fsum:
  case VecOp::Cvt:
  case VecOp::PackSigned:
  case VecOp::PackUnsigned:
  case VecOp::Madd:
  case VecOp::Sad: return;
  }
}

// cvt: element i of the destination from element i of the source type.
void scalarize_cvt(FnCtx* c, const sema::VectorInfo& out, TypeId source, VecRef a, IrVarIndex d) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, source, &in);
  // Source and destination have separate strides: from 4-byte to 8-byte elements, element 3 is
  // read at byte 12 and written at byte 24.
  uint32_t ws = static_cast<uint32_t>(in.element_bytes);
  uint32_t wd = static_cast<uint32_t>(out.element_bytes);
  // The count comes from the destination, so the source must have at least as many elements.
  for (uint32_t i = 0; i < out.element_count; i++) {
    IrIndex dst = dst_address(c, d, i * wd);
    // With equal formats there is nothing to convert, and the bits are copied as integers.
    if (in.is_float && out.is_float && in.float_format == out.float_format) {
      emit_element_store(c, dst, out.integer_type, emit_element_load(c, a, i * ws, in.integer_type));
      continue;
    }
    IrIndex v = emit_element_load(c, a, i * ws, in.element_type);
    if (in.is_float && out.is_float) {
      v = emit_fop(c, FloatOp::Cvt, in.float_format, v, 0, out.float_format);
    } else if (out.is_float) {
      v = emit_fop(c, FloatOp::FromInt, out.float_format, v, 0, in.element_kind);
    } else if (in.is_float) {
      v = emit_fop(c, FloatOp::ToInt, in.float_format, v, 0, out.element_kind);
      v = emit_norm_to(c, v, out.element_type);
    } else {
      // The load has already extended the value by the source's sign, so normalizing to the
      // destination type is the whole conversion: 300 to an unsigned byte gives 44.
      v = emit_norm_to(c, v, out.element_type);
    }
    emit_element_store(c, dst, out.element_type, v);
  }
}

// The expansions whose destination has a shape of its own.
void scalarize_reshaping(FnCtx* c, VecOp op, const sema::VectorInfo& in, VecRef a, VecRef b, IrVarIndex d) {
  sema::VectorInfo out{};
  // The result shape is read from the destination variable's type, so set_var_type must have been
  // called on it. The default type from new_vector_temp would give the wrong shape.
  sema::vector_info(c->st, ir_var(c->ir, d)->type, &out);
  uint32_t w = static_cast<uint32_t>(in.element_bytes);
  uint32_t wd = static_cast<uint32_t>(out.element_bytes);
  TypeId te = in.element_type;
  for (uint32_t i = 0; i < out.element_count; i++) {
    IrIndex dst = dst_address(c, d, i * wd);
    IrIndex v = 0;
    if (op == VecOp::PackSigned || op == VecOp::PackUnsigned) {
      // The first n results come from the first operand and the rest from the second: with n = 8,
      // result 10 is element 2 of the second.
      uint32_t n = in.element_count;
      v = i < n ? emit_element_load(c, a, i * w, te) : emit_element_load(c, b, (i - n) * w, te);
      int64_t lo = 0;
      int64_t hi = 0;
      // The bounds are those of the narrower destination: packing 300 into bytes gives 127 when
      // signed and 255 when unsigned, and -5 gives 0 when unsigned.
      element_range(wd, op == VecOp::PackSigned, &lo, &hi);
      v = emit_clamp(c, v, lo, hi);
    } else if (op == VecOp::Madd) {
      // Each result adds the products of two neighbouring pairs: (1, 2) and (3, 4) give 1 * 3 + 2
      // * 4 = 11.
      IrIndex a0 = emit_element_load(c, a, 2 * i * w, te);
      IrIndex p0 = emit_bin(c, TokenKind::Star, kKindI64, a0, emit_element_load(c, b, 2 * i * w, te));
      IrIndex a1 = emit_element_load(c, a, (2 * i + 1) * w, te);
      IrIndex p1 = emit_bin(c, TokenKind::Star, kKindI64, a1, emit_element_load(c, b, (2 * i + 1) * w, te));
      v = emit_bin(c, TokenKind::Plus, kKindI64, p0, p1);
    } else {  // sad
      // Each result sums eight absolute differences, so result 1 covers elements 8 to 15. Elements
      // 3 and 10 differ by -7 and contribute 7.
      v = emit_const_u64(c, 0);
      for (uint32_t j = 0; j < 8; j++) {
        uint32_t o = (8 * i + j) * w;
        IrIndex left = emit_element_load(c, a, o, te);
        IrIndex diff = emit_bin(c, TokenKind::Minus, kKindI64, left, emit_element_load(c, b, o, te));
        v = emit_bin(c, TokenKind::Plus, kKindI64, v, emit_abs(c, diff));
      }
    }
    emit_element_store(c, dst, out.element_type, v);
  }
}

}  // namespace

IrIndex emit_bin(FnCtx* c, TokenKind op, uint32_t kind, IrIndex left, IrIndex right) {
  return emit_binop(c, op, value_class(c, type_of_kind(kind)), left, right, kind);
}

// The value must already be emitted when this is called. Keeping it in a variable lets an
// expansion use it several times, each time through its own load.
IrVarIndex new_temp_stored(FnCtx* c, TypeId type, IrIndex value) {
  IrVarIndex v = ir_new_var(c->ir, type, 0, 0);
  emit_var(c, 1, v);
  c->frame_slots += 1;
  emit_store_var(c, v, type, value, 0);
  return v;
}

IrIndex load_temp(FnCtx* c, IrVarIndex var, TypeId type) { return emit_load_var(c, var, type, 0); }

// Reserves four slots whatever the vector type, against one for a scalar temporary. The 64-bit
// integer type is a default; callers set the real one with set_var_type.
IrVarIndex new_vector_temp(FnCtx* c) {
  IrVarIndex v = ir_new_var(c->ir, sema::kTypeU64, 0, 0);
  emit_var(c, 4, v);
  c->frame_slots += 4;
  return v;
}

void set_var_type(FnCtx* c, IrVarIndex var, TypeId type) {
  // An index beyond the variables is ignored and changes nothing.
  if (var < ir_var_count(c->ir)) ir_var(c->ir, var)->type = type;
}

// A reference is the variable number times 4 plus a tag. For variable 5, 21 means its address, 22
// the address it holds as a by-address variable, and 20 a temporary in which the address was
// saved.
VecRef operand_ref(FnCtx* c, IrIndex value) {
  IrFunc* f = c->ir;
  // Only the newest instruction can be taken back. Once it is, the old value index is no longer
  // valid, and the caller must go through operand_value instead.
  if (value + 1 == f->count && value != 0) {
    const IrOp* op = ir_op(f, value);
    if (op->opcode == static_cast<uint8_t>(IrOpcode::Addrv)) {
      uint32_t var = op->imm;
      f->count -= 1;
      return var * 4 + 1;
    }
    if (op->opcode == static_cast<uint8_t>(IrOpcode::Ldv) && ir_var(f, op->imm)->by_address != 0) {
      uint32_t var = op->imm;
      f->count -= 1;
      return var * 4 + 2;
    }
  }
  return new_temp_stored(c, sema::kTypeU64, value) * 4;
}

IrIndex operand_value(FnCtx* c, VecRef ref) {
  IrVarIndex var = ref / 4;
  // Each call emits a fresh instruction, so a reference can be used any number of times while an
  // earlier value index need not be kept.
  switch (ref & 3) {
  case 1: return emit_addr_var(c, var);
  case 2: return emit_load_var(c, var, ir_var(c->ir, var)->type, 0);
  default: return emit_load_var(c, var, sema::kTypeU64, 0);
  }
}

IrIndex emit_element_load(FnCtx* c, VecRef ref, uint32_t offset, TypeId element) {
  // The load takes its address from the current value, so whatever was current before is
  // overwritten.
  c->cur = emit_add_offset(c, operand_value(c, ref), offset);
  c->cur_hi = 0;
  return emit_load(c, element, 0);
}

void emit_element_store(FnCtx* c, IrIndex address, TypeId element, IrIndex value) {
  emit_store(c, element, address, value, 0);
}

IrIndex var_address_plus(FnCtx* c, IrVarIndex var, uint32_t offset) {
  return emit_add_offset(c, emit_addr_var(c, var), offset);
}

// Both the lowering and the copies ask this before emitting a vector instruction; a false answer
// sends them to the element-wise expansion or a plain copy.
bool vector_op_native(const FnCtx* c, VecOp op, TypeId t) {
  const sema::CompileState* st = c->st;
  if (st->options.simd_scalar != 0) return false;
  config::TargetKind k = st->target;
  bool x86 = k == config::TargetKind::WindowsX64 || k == config::TargetKind::LinuxX64;
  bool arm = k == config::TargetKind::LinuxArm64 || k == config::TargetKind::MacosArm64;
  if (!x86 && !arm) return false;
  uint64_t size = type_size(c, t);
  // Other sizes are never handled natively, whatever the target.
  if (size != 16 && size != 32) return false;
  sema::VectorInfo info{};
  sema::vector_info(st, t, &info);
  if (x86 && op == VecOp::Splat && info.is_mask) return false;
  // A mask is judged by the width of its unsigned elements and as not float, even when its element
  // kind is a float.
  uint32_t bits = sema::scalar_bits(info.is_mask ? info.unsigned_kind : info.element_kind);
  bool is_float = info.is_float != 0 && info.is_mask == 0;
  if (x86) return x86_vector_op_native(st->options.x86_level, op, bits, is_float);
  // On arm64 the native forms are used only above optimization level 0; x86 decides by its
  // instruction level instead.
  if (st->options.opt_level == 0) return false;
  return arm64_vector_op_native(op, bits, is_float);
}

void lower_vector_op(FnCtx* c, VecOp op, TypeId t, VecRef first, VecRef second, uint32_t extra,
                     IrVarIndex destination) {
  if (!vector_op_native(c, op, t)) {
    scalarize_vector_op(c, op, t, first, second, extra, destination);
    return;
  }
  IrIndex x = first == kNoRef ? 0 : operand_value(c, first);
  IrIndex y = 0;
  // Splat has no second vector; its second operand is the scalar loaded from the temporary in
  // extra, a bool when the type is a mask.
  if (op == VecOp::Splat) {
    TypeId scalar = sema::is_mask_type(c->st, t) ? sema::kTypeBool : sema::element_scalar_type(c->st, t);
    y = load_temp(c, extra, scalar);
  } else if (second != kNoRef) {
    y = operand_value(c, second);
  }
  // The destination is passed as variable number plus 1, so that 0 can mean none, as for Store,
  // which writes through its first operand.
  c->cur = emit_vop(c, op, t, x, y, op == VecOp::Store ? 0 : destination + 1);
  c->cur_hi = 0;
}

void scalarize_vector_op(FnCtx* c, VecOp op, TypeId t, VecRef first, VecRef second, uint32_t extra,
                         IrVarIndex destination) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  if (op == VecOp::Cvt) {
    // t is the destination type here; extra the source type.
    scalarize_cvt(c, in, extra, first, destination);
    return;
  }
  if (op == VecOp::PackSigned || op == VecOp::PackUnsigned || op == VecOp::Madd || op == VecOp::Sad) {
    scalarize_reshaping(c, op, in, first, second, destination);
    return;
  }
  // Elements are written one after the other, and Permute reads its table again for each of them,
  // so its destination must not overlap the table.
  for (uint32_t i = 0; i < in.element_count; i++) scalarize_element(c, op, in, first, second, extra, destination, i);
}

void emit_vector_copy_in(FnCtx* c, TypeId t, IrIndex address, IrVarIndex var) {
  if (vector_op_native(c, VecOp::Load, t)) {
    // The variable number is passed plus 1, as in lower_vector_op.
    emit_vop(c, VecOp::Load, t, address, 0, var + 1);
    return;
  }
  emit_copyv(c, static_cast<uint32_t>(type_size(c, t)), address, var);
}

void emit_vector_copy_out(FnCtx* c, TypeId t, IrIndex source, IrIndex destination) {
  if (vector_op_native(c, VecOp::Store, t)) {
    // The address written to comes first and the source second, the same order scalarize_element
    // expects for Store.
    emit_vop(c, VecOp::Store, t, destination, source, 0);
    return;
  }
  // The baseline generator takes the source of a `copy` from the value just
  // computed; a destination address formed after the source (an assignment
  // re-reads its target after the right side) pushes the source aside, so
  // the source is re-read as the newest value.
  if (source + 1 != c->ir->count) source = emit_addi(c, source, 0);
  emit_copy(c, source, destination, static_cast<uint32_t>(type_size(c, t)));
}

int check_vector_operand(FnCtx* c, NodeIndex node, TypeId t, bool copy, VecRef* out) {
  *out = kNoRef;
  // A copy fixes the operand's value now, so code lowered later cannot change it. Without one the
  // reference may name the variable itself and sees later writes. On failure the caller is left
  // with kNoRef.
  if (copy) {
    IrVarIndex temp = new_vector_temp(c);
    set_var_type(c, temp, t);
    if (!check_expr_as(c, node, t)) return 0;
    emit_vector_copy_in(c, t, c->cur, temp);
    *out = temp * 4 + 1;
    return 1;
  }
  if (!check_expr_as(c, node, t)) return 0;
  *out = operand_ref(c, c->cur);
  return 1;
}

// Bit i of the result is the top bit of element i: four elements with top bits 1, 0, 1, 1 give 1 +
// 4 + 8 = 13. Loading as unsigned makes the shift leave just that bit.
IrIndex scalarize_bits(FnCtx* c, TypeId t, VecRef ref) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  uint32_t w = static_cast<uint32_t>(in.element_bytes);
  IrIndex acc = emit_const_u64(c, 0);
  for (uint32_t i = 0; i < in.element_count; i++) {
    IrIndex e = emit_element_load(c, ref, i * w, in.unsigned_type);
    IrIndex top = emit_bin(c, TokenKind::Shr, kKindU64, e, emit_const_u64(c, w * 8 - 1));
    if (i > 0) top = emit_bin(c, TokenKind::Shl, kKindU64, top, emit_const_u64(c, i));
    acc = emit_bin(c, TokenKind::Pipe, kKindU64, acc, top);
  }
  return acc;
}

// Both paths leave the same kind of result, an integer with one bit per element, as the current
// value.
void lower_vector_reduce(FnCtx* c, TypeId t, VecRef ref) {
  if (vector_op_native(c, VecOp::Bits, t)) {
    c->cur = emit_vop(c, VecOp::Bits, t, operand_value(c, ref), 0, 0);
  } else {
    c->cur = scalarize_bits(c, t, ref);
  }
  c->cur_hi = 0;
}

// A vector value is represented by its address, so emitting the temporary's address makes the
// vector current.
void current_vector_temp(FnCtx* c, IrVarIndex var) { emit_addr_var(c, var); }

}  // namespace check
