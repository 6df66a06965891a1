/*
 * Expands vector and mask operations into scalar wasm code, one group of instructions per element,
 * with operands and results in linear memory. wasm_scalarize_vector_op is the centre: element_form
 * picks the shape of the code, element_code emits it for one element, and the loop stores the
 * result into a frame temporary. Conversion, part extraction and mask bits have loops of their
 * own. Around these stand helpers that reserve temporaries and move stack values into scratch
 * locals, which callers must release with the value type they were taken with.
 */
#include "wasmcode/vectors.h"

#include "check/convert.h"
#include "sema/compile_state.h"
#include "sema/vector.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/operators.h"
#include "wasmcode/values.h"

namespace wasmcode {

namespace {

using front::TokenKind;

// Every vector fits four 8-byte slots.
constexpr int32_t kVectorTempSlots = 4;

sema::VectorInfo info_of(const FnCtx* c, TypeId t) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  return in;
}

// Eight-byte elements are computed as i64 and narrower ones as i32, which decides the instructions
// used for masks.
bool is_wide_element(const sema::VectorInfo& in) { return in.element_bytes == 8; }

// The zero of the unsigned view, the start of a mask element 0 - (0 or 1).
void unsigned_zero(FnCtx* c, const sema::VectorInfo& in) { wasm_const_of_type(c, in.unsigned_type, 0); }

// 0 - the i32 0/1 on the stack in the unsigned view: all ones for 1.
void mask_from_truth(FnCtx* c, const sema::VectorInfo& in) {
  // The truth value is always an i32, so for wide elements it is first widened to match the i64
  // zero beneath it. The zero must have been pushed before the comparison, since the subtraction
  // takes it as its left operand.
  if (is_wide_element(in)) {
    wasm_emit_op(c, 0xad);
    wasm_emit_op(c, 0x7d);
    return;
  }
  wasm_emit_op(c, 0x6b);
}

// Called only for the binary and shift forms, and among their operations only Add reaches the
// default.
TokenKind token_of(VecOp op) {
  switch (op) {
    case VecOp::Sub:
      return TokenKind::Minus;
    case VecOp::Mul:
      return TokenKind::Star;
    case VecOp::Div:
      return TokenKind::Slash;
    case VecOp::And:
      return TokenKind::Amp;
    case VecOp::Or:
      return TokenKind::Pipe;
    case VecOp::Xor:
      return TokenKind::Caret;
    case VecOp::Shl:
      return TokenKind::Shl;
    case VecOp::Shr:
      return TokenKind::Shr;
    default:
      return TokenKind::Plus;
  }
}

// The shape of one element's code. element_form is the one switch over
// VecOp that decides it, so whether an op has element code and what that
// code is cannot drift apart.
enum class ElementForm : uint8_t {
  // No element code: the op is built elsewhere, or not for this type.
  None,
  FloatBinary,
  IntBinary,
  Andn,
  Not,
  FloatNeg,
  IntNeg,
  Shift,
  IntCompare,
  FloatCompare,
  MaskSplat,
  Splat,
  Canon,
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new VecOp that was given no form here.
ElementForm element_form(VecOp op, const sema::VectorInfo& in) {
  switch (op) {
    case VecOp::Add:
    case VecOp::Sub:
    case VecOp::Mul:
      return in.is_float ? ElementForm::FloatBinary : ElementForm::IntBinary;
    case VecOp::And:
    case VecOp::Or:
    case VecOp::Xor:
      // Bitwise operations use the integer form even on float vectors, working on the raw bits of
      // the elements.
      return ElementForm::IntBinary;
    case VecOp::Div:
      // The checker has no integer vector division.
      return in.is_float ? ElementForm::FloatBinary : ElementForm::None;
    case VecOp::Andn:
      return ElementForm::Andn;
    case VecOp::Not:
      return ElementForm::Not;
    case VecOp::Neg:
      return in.is_float ? ElementForm::FloatNeg : ElementForm::IntNeg;
    case VecOp::Shl:
    case VecOp::Shr:
      return ElementForm::Shift;
    case VecOp::Cmpeq:
    case VecOp::Cmpgt:
      return ElementForm::IntCompare;
    case VecOp::Fcmp:
      return ElementForm::FloatCompare;
    case VecOp::Splat:
      return in.is_mask ? ElementForm::MaskSplat : ElementForm::Splat;
    case VecOp::Canon:
      return ElementForm::Canon;
    // Load and store copy whole values; conversions, parts and the mask
    // queries have their own expansions; the simd kinds are simd.cpp's.
    case VecOp::Load:
    case VecOp::Store:
    case VecOp::Bits:
    case VecOp::Cvt:
    case VecOp::Part:
    case VecOp::Count:
    case VecOp::Feq:
    case VecOp::Fne:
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
    case VecOp::Permute:
      return ElementForm::None;
  }
  return ElementForm::None;
}

// The code of element i between the frame pointer and the store, in the
// form element_form gave for op (never None); returns the type the result
// is stored as.
TypeId element_code(FnCtx* c, ElementForm form, VecOp op, const sema::VectorInfo& in, WasmLocal a, WasmLocal b,
                    uint32_t extra, uint64_t off) {
  // Three views of the same bytes: te for arithmetic and comparison, ti for bit operations, tu for
  // building masks. The view a case returns also selects the store.
  TypeId te = in.element_type;
  TypeId ti = in.integer_type;
  TypeId tu = in.unsigned_type;
  switch (form) {
    case ElementForm::FloatBinary:
      wasm_load_element_at(c, a, off, te);
      wasm_load_element_at(c, b, off, te);
      wasm_float_binary(c, token_of(op), in.float_format);
      return te;
    case ElementForm::IntBinary:
      wasm_load_element_at(c, a, off, ti);
      wasm_load_element_at(c, b, off, ti);
      wasm_emit_int_binary(c, token_of(op), ti);
      return ti;
    // Computes (not a) and b, so the first operand is the inverted one: a = 1100 and b = 1010 give
    // 0010.
    case ElementForm::Andn:
      wasm_load_element_at(c, a, off, ti);
      wasm_const_of_type(c, ti, ~uint64_t{0});
      wasm_emit_int_binary(c, TokenKind::Caret, ti);
      wasm_load_element_at(c, b, off, ti);
      wasm_emit_int_binary(c, TokenKind::Amp, ti);
      return ti;
    // Flipping the bits also negates a mask, since a true element is all ones and a false one is
    // zero.
    case ElementForm::Not:
      wasm_load_element_at(c, a, off, ti);
      wasm_const_of_type(c, ti, ~uint64_t{0});
      wasm_emit_int_binary(c, TokenKind::Caret, ti);
      return ti;
    // Negation has its own helper for floats because 0 - x would turn +0 into +0 rather than -0.
    case ElementForm::FloatNeg:
      wasm_load_element_at(c, a, off, te);
      wasm_float_negate(c, in.float_format);
      return te;
    case ElementForm::IntNeg:
      wasm_const_of_type(c, te, 0);
      wasm_load_element_at(c, a, off, te);
      wasm_emit_int_binary(c, TokenKind::Minus, te);
      return te;
    case ElementForm::Shift:
      wasm_load_element_at(c, a, off, ti);
      // Here `extra` is a local index. The count was evaluated once and is read again for each
      // element.
      wasm_local_get(c, extra);
      wasm_emit_int_binary(c, token_of(op), ti);
      return ti;
    case ElementForm::IntCompare:
      // Pushed before the operands so that it lies beneath the comparison's result when
      // mask_from_truth subtracts.
      unsigned_zero(c, in);
      wasm_load_element_at(c, a, off, te);
      wasm_load_element_at(c, b, off, te);
      // Comparing in the element type lets its signedness decide greater-than.
      wasm_int_compare(c, op == VecOp::Cmpeq ? TokenKind::EqEq : TokenKind::Gt, te);
      mask_from_truth(c, in);
      return tu;
    case ElementForm::FloatCompare:
      unsigned_zero(c, in);
      wasm_load_element_at(c, a, off, te);
      wasm_load_element_at(c, b, off, te);
      // Here `extra` is the comparison token itself, not a local.
      wasm_float_compare(c, static_cast<TokenKind>(extra), in.float_format);
      mask_from_truth(c, in);
      return tu;
    case ElementForm::MaskSplat:
      unsigned_zero(c, in);
      // The local holds an i32 0 or 1 whatever the element width; mask_from_truth widens it where
      // needed.
      wasm_local_get(c, extra);
      mask_from_truth(c, in);
      return tu;
    case ElementForm::Splat:
      wasm_local_get(c, extra);
      return te;
    // Spreads the top bit over the whole element by computing 0 - (x >> top). For a one-byte
    // element top is 7: 0x80 gives 1 and then 0xff, while 0x7f gives 0. The unsigned view makes
    // the shift bring in zeros; copies of the sign bit would spoil the subtraction.
    case ElementForm::Canon: {
      unsigned_zero(c, in);
      wasm_load_element_at(c, a, off, tu);
      uint64_t top = in.element_bytes * 8 - 1;
      wasm_const_of_type(c, tu, top);
      wasm_emit_int_binary(c, TokenKind::Shr, tu);
      wasm_emit_int_binary(c, TokenKind::Minus, tu);
      return tu;
    }
    case ElementForm::None:
      return 0;
  }
  return 0;
}


// What the internal error names when an op without element code reaches
// the expansion.
constexpr const char* kMissingVecOp[] = {
#define IR_VEC_OP(name, text) "the vector operation `" text "` element by element",
#include "check/ir_ops.def"
};
// The table is indexed by VecOp value, so its length must match the enumeration, with Permute as
// the last entry.
static_assert(sizeof kMissingVecOp / sizeof kMissingVecOp[0] == static_cast<uint32_t>(VecOp::Permute) + 1);

}  // namespace

// The size is the same for all types, so a caller can reserve the result before it knows more than
// that a vector will come.
int32_t wasm_frame_temp(FnCtx* c) { return wasm_frame_alloc(c, kVectorTempSlots); }

WasmLocal wasm_take_local_set(FnCtx* c, uint8_t vt) {
  WasmLocal n = wasm_take_local(c, vt);
  wasm_local_set(c, n);
  return n;
}

WasmLocal wasm_take_ptr_local_set(FnCtx* c) { return wasm_take_local_set(c, wasm_ptr_valtype(c)); }

void wasm_release_local(FnCtx* c, uint8_t vt, WasmLocal local) {
  if (local == kNoWasmLocal) return;
  wasm_free_local(c, vt, local);
}

void wasm_free_ptr_local(FnCtx* c, WasmLocal local) { wasm_release_local(c, wasm_ptr_valtype(c), local); }

// The scalar is evaluated once into a local and then read for each element, so its side effects
// happen a single time.
uint32_t wasm_emit_splat(FnCtx* c, check::NodeIndex scalar, TypeId t) {
  int32_t r = wasm_frame_temp(c);
  bool mask = sema::is_mask_type(c->st, t);
  TypeId element = sema::element_scalar_type(c->st, t);
  int ok = mask ? check::check_condition(c, scalar) : check::check_expr_as(c, scalar, element);
  if (!ok) return check::kNoValue;
  // A condition leaves an i32 even when the mask's elements are eight bytes wide, so the local's
  // type cannot be taken from the element.
  uint8_t vt = mask ? kI32 : wasm_value_type(c, element);
  WasmLocal s = wasm_take_local_set(c, vt);
  wasm_scalarize_vector_op(c, VecOp::Splat, t, kNoWasmLocal, kNoWasmLocal, s, r);
  wasm_release_local(c, vt, s);
  wasm_frame_address(c, static_cast<uint64_t>(r));
  return t;
}

void wasm_load_element_at(FnCtx* c, WasmLocal local, uint64_t offset, TypeId t) {
  wasm_local_get(c, local);
  wasm_emit_load(c, t, offset);
}

void wasm_scalarize_vector_op(FnCtx* c, VecOp op, TypeId t, WasmLocal a, WasmLocal b, uint32_t extra,
                              int32_t dest) {
  uint64_t size = sema::size_of_type(c->st, t);
  // Load and store move the whole value as bytes and need no element layout, so they leave before
  // the form is chosen.
  if (op == VecOp::Load) {
    wasm_frame_address(c, static_cast<uint64_t>(dest));
    wasm_local_get(c, a);
    wasm_copy_bytes(c, size);
    return;
  }
  if (op == VecOp::Store) {
    wasm_local_get(c, a);
    wasm_local_get(c, b);
    wasm_copy_bytes(c, size);
    return;
  }
  sema::VectorInfo in = info_of(c, t);
  ElementForm form = element_form(op, in);
  // Every producer of these kinds builds them itself; one that reached here
  // would leave its temporary unwritten, so the function is refused.
  if (form == ElementForm::None) {
    wasm_missing(c, kMissingVecOp[static_cast<uint32_t>(op)]);
    return;
  }
  for (uint32_t i = 0; i < in.element_count; i++) {
    uint64_t off = i * in.element_bytes;
    // The store needs its address beneath the value, so the frame pointer goes first and the
    // element's place is added as the store's offset. With dest 64 and four 4-byte elements, the
    // stores go to 64, 68, 72 and 76.
    wasm_local_get(c, c->wasm.frame_pointer);
    // An element is fully computed before its store, so an operand may be the destination itself,
    // but not overlap it at a shifted position.
    TypeId stored = element_code(c, form, op, in, a, b, extra, off);
    wasm_emit_store(c, stored, static_cast<uint64_t>(dest) + off);
  }
}

int wasm_check_vector_operand(FnCtx* c, check::NodeIndex expr, TypeId t, bool copy, WasmLocal* out) {
  *out = kNoWasmLocal;
  int32_t temp = copy ? wasm_frame_temp(c) : 0;
  if (!check::check_expr_as(c, expr, t)) return 0;
  WasmLocal local = wasm_take_ptr_local_set(c);
  // The local is pointed at the copy afterwards, so callers use *out the same way in both cases.
  if (copy) {
    wasm_frame_address(c, static_cast<uint64_t>(temp));
    wasm_local_get(c, local);
    wasm_copy_bytes(c, sema::size_of_type(c->st, t));
    wasm_frame_address(c, static_cast<uint64_t>(temp));
    wasm_local_set(c, local);
  }
  *out = local;
  return 1;
}

// Both sides advance by their own element size: from 4-byte to 8-byte elements, sources 0 and 4 go
// to 0 and 8. The destination must therefore not share memory with the source, as the first wide
// store would cover the second source element.
void wasm_convert_vector(FnCtx* c, TypeId to, TypeId from, WasmLocal src, int32_t dest) {
  sema::VectorInfo out = info_of(c, to);
  sema::VectorInfo in = info_of(c, from);
  for (uint32_t i = 0; i < out.element_count; i++) {
    uint64_t src_off = i * in.element_bytes;
    uint64_t dst_off = static_cast<uint64_t>(dest) + i * out.element_bytes;
    wasm_local_get(c, c->wasm.frame_pointer);
    // With equal float formats nothing needs converting, so the elements move as integers and keep
    // their exact bits, NaN payloads included.
    if (in.is_float && out.is_float && in.float_format == out.float_format) {
      wasm_load_element_at(c, src, src_off, in.integer_type);
      wasm_emit_store(c, out.integer_type, dst_off);
      continue;
    }
    wasm_load_element_at(c, src, src_off, in.element_type);
    if (in.is_float && out.is_float) {
      wasm_float_to_float(c, in.float_format, out.float_format);
    } else if (out.is_float) {
      wasm_int_to_float(c, out.float_format, in.element_type);
    } else if (in.is_float) {
      wasm_float_to_int(c, in.float_format, out.element_type);
    } else {
      wasm_convert_int(c, in.element_type, out.element_type);
    }
    wasm_emit_store(c, out.element_type, dst_off);
  }
}

// Here t is the type of the part, not of the source. Taking the upper 16 bytes of a 32-byte vector
// with 4-byte elements uses offset 16 and reads 16, 20, 24 and 28 into 0, 4, 8 and 12.
void wasm_extract_part(FnCtx* c, TypeId t, WasmLocal src, uint64_t offset, int32_t dest) {
  sema::VectorInfo in = info_of(c, t);
  for (uint32_t j = 0; j < in.element_count; j++) {
    uint64_t off = j * in.element_bytes;
    wasm_local_get(c, c->wasm.frame_pointer);
    wasm_load_element_at(c, src, off + offset, in.integer_type);
    wasm_emit_store(c, in.integer_type, static_cast<uint64_t>(dest) + off);
  }
}

// Starts from zero and merges one bit per element into the i64 on the stack. A four-element mask
// of true, false, true, true gives 1 + 4 + 8 = 13.
void wasm_expand_mask_bits(FnCtx* c, TypeId mask_type, WasmLocal src) {
  sema::VectorInfo in = info_of(c, mask_type);
  wasm_i64_const(c, 0);
  for (uint32_t i = 0; i < in.element_count; i++) {
    // The unsigned load keeps the bits above a narrow element zero, so after the shift only its
    // top bit is left.
    wasm_load_element_at(c, src, i * in.element_bytes, in.unsigned_type);
    if (!is_wide_element(in)) wasm_emit_op(c, 0xad);
    wasm_i64_const(c, in.element_bytes * 8 - 1);
    wasm_emit_op(c, 0x88);
    // Element 0 already has its bit in place, so no shift is emitted for it.
    if (i > 0) {
      wasm_i64_const(c, i);
      wasm_emit_op(c, 0x86);
    }
    wasm_emit_op(c, 0x84);
  }
}

}  // namespace wasmcode
