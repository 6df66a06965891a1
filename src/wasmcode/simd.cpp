/*
 * Expands vector operations into per-element scalar wasm code, for targets of either pointer
 * width. Vector operands come as locals holding addresses, and vector results go to a frame offset
 * `dest`: each element pushes the frame pointer, computes its value above it and stores at a
 * constant offset. The loops here run while compiling, so the emitted code is unrolled and has no
 * branches of its own. Partial loads and stores redirect the surplus elements to frame memory, and
 * mask operations first turn the mask into an i64 of bits.
 */
#include "wasmcode/simd.h"

#include "sema/compile_state.h"
#include "sema/types.h"
#include "sema/vector.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/operators.h"
#include "wasmcode/values.h"

namespace wasmcode {

namespace {

using front::TokenKind;

// i32 opcodes used by the element arithmetic below.
constexpr uint8_t kI32Add = 0x6a;
constexpr uint8_t kI32Sub = 0x6b;
constexpr uint8_t kI32Mul = 0x6c;
constexpr uint8_t kI32And = 0x71;
constexpr uint8_t kI32Or = 0x72;
constexpr uint8_t kI32Xor = 0x73;
constexpr uint8_t kI32Shl = 0x74;
constexpr uint8_t kI32ShrS = 0x75;
constexpr uint8_t kI32ShrU = 0x76;
constexpr uint8_t kI32LtS = 0x48;
constexpr uint8_t kI32LtU = 0x49;
constexpr uint8_t kI32GtS = 0x4a;
// select pops a condition and the two values under it, and keeps the lower one when the condition
// is not zero.
constexpr uint8_t kSelect = 0x1b;
constexpr uint8_t kI64ExtendU = 0xad;
constexpr uint8_t kI64ExtendS = 0xac;
constexpr uint8_t kI64Add = 0x7c;
constexpr uint8_t kI64Or = 0x84;
constexpr uint8_t kI64ShrU = 0x88;
constexpr uint8_t kI32WrapI64 = 0xa7;

sema::VectorInfo info_of(const FnCtx* c, TypeId t) {
  sema::VectorInfo in{};
  sema::vector_info(c->st, t, &in);
  return in;
}

void op(FnCtx* c, uint8_t code) { wasm_emit_op(c, code); }

// Clamps the i32 on the stack to [lo, hi] (signed comparisons), through
// the scratch local x.
void emit_clamp_i32(FnCtx* c, WasmLocal x, int64_t lo, int64_t hi) {
  wasm_local_set(c, x);
  // Leaves hi when x > hi, else x; the second half does the same with lo. Clamping 300 to [0, 255]
  // gives 255, which the lower test leaves alone. As the comparisons are signed, a difference such
  // as 3 - 5 = -2 clamps to 0 for an unsigned element.
  wasm_i32_const(c, static_cast<uint64_t>(hi));
  wasm_local_get(c, x);
  wasm_local_get(c, x);
  wasm_i32_const(c, static_cast<uint64_t>(hi));
  op(c, kI32GtS);
  op(c, kSelect);
  wasm_local_set(c, x);
  wasm_i32_const(c, static_cast<uint64_t>(lo));
  wasm_local_get(c, x);
  wasm_local_get(c, x);
  wasm_i32_const(c, static_cast<uint64_t>(lo));
  op(c, kI32LtS);
  op(c, kSelect);
}

// (x xor s) - s with s = x >> 31: the absolute value of the i32 on the
// stack; -2^31 stays itself.
void emit_abs_i32(FnCtx* c, WasmLocal x) {
  wasm_local_set(c, x);
  // For x = -5 the shift gives -1, the xor gives 4, and 4 - (-1) is 5. For x >= 0 the shift gives
  // 0 and both steps change nothing.
  wasm_local_get(c, x);
  wasm_local_get(c, x);
  wasm_i32_const(c, 31);
  op(c, kI32ShrS);
  op(c, kI32Xor);
  wasm_local_get(c, x);
  wasm_i32_const(c, 31);
  op(c, kI32ShrS);
  op(c, kI32Sub);
}

// The limits of an integer element type of `bytes` bytes.
void limits_of(bool is_signed, uint64_t bytes, int64_t* lo, int64_t* hi) {
  // One byte gives -128 to 127 or 0 to 255.
  uint32_t w = static_cast<uint32_t>(bytes * 8);
  if (is_signed) {
    *lo = -(int64_t{1} << (w - 1));
    *hi = (int64_t{1} << (w - 1)) - 1;
  } else {
    *lo = 0;
    *hi = (int64_t{1} << w) - 1;
  }
}

// The integer type of `bytes` bytes and the signedness.
TypeId int_type_of(bool is_signed, uint64_t bytes) {
  switch (bytes) {
    case 1:
      return is_signed ? sema::kTypeI8 : sema::kTypeU8;
    case 2:
      return is_signed ? sema::kTypeI16 : sema::kTypeU16;
    case 4:
      return is_signed ? sema::kTypeI32 : sema::kTypeU32;
    default:
      return is_signed ? sema::kTypeI64 : sema::kTypeU64;
  }
}

// add_sat, sub_sat, avg, the high products and abs: per element in i32
// arithmetic, stored at the element's width.
void expand_lanewise(FnCtx* c, VecOp kind, const sema::VectorInfo& in, WasmLocal a, WasmLocal b, int32_t dest) {
  TypeId e = in.element_type;
  int64_t lo = 0;
  int64_t hi = 0;
  limits_of(in.is_signed != 0, in.element_bytes, &lo, &hi);
  WasmLocal x = wasm_take_local(c, kI32);
  for (uint32_t i = 0; i < in.element_count; i++) {
    uint64_t off = i * in.element_bytes;
    // The store's base address must lie below the value, so it is pushed before the operands are
    // loaded.
    wasm_local_get(c, c->wasm.frame_pointer);
    wasm_load_element_at(c, a, off, e);
    // abs has one operand; an element of b would stay on the stack unused and unbalance it.
    if (kind != VecOp::Abs) wasm_load_element_at(c, b, off, e);
    switch (kind) {
      case VecOp::AddSat:
      case VecOp::SubSat:
        // The sum or difference of 8- or 16-bit elements fits the i32 exactly, so the clamp sees
        // the true result.
        op(c, kind == VecOp::AddSat ? kI32Add : kI32Sub);
        emit_clamp_i32(c, x, lo, hi);
        break;
      case VecOp::Avg:
        // (a + b + 1) >> 1 rounds halves up: 1 and 2 give 2.
        op(c, kI32Add);
        wasm_i32_const(c, 1);
        op(c, kI32Add);
        wasm_i32_const(c, 1);
        op(c, kI32ShrU);
        break;
      case VecOp::MulhiSigned:
      case VecOp::MulhiUnsigned:
        // The high half of a 32-bit product. The unsigned shift matters for large u16 elements:
        // 0xffff x 0xffff is 0xfffe0001, whose top bit belongs to the value and is not a sign.
        op(c, kI32Mul);
        wasm_i32_const(c, 16);
        op(c, kind == VecOp::MulhiSigned ? kI32ShrS : kI32ShrU);
        break;
      case VecOp::MulhiRound:
        // Adding 0x4000 before the shift by 15 rounds to nearest. The clamp matters for -0x8000 x
        // -0x8000: 0x40000000 + 0x4000 shifted by 15 is 0x8000, one above the i16 maximum.
        op(c, kI32Mul);
        wasm_i32_const(c, 0x4000);
        op(c, kI32Add);
        wasm_i32_const(c, 15);
        op(c, kI32ShrS);
        emit_clamp_i32(c, x, -0x8000, 0x7fff);
        break;
      default:
        // Of the kinds wasm_simd_vector_op sends here, abs is the one left. The store keeps the
        // low bits, so abs of an i8 -128 is stored as -128 again.
        emit_abs_i32(c, x);
        break;
    }
    wasm_emit_store(c, e, static_cast<uint64_t>(dest) + off);
  }
  wasm_free_local(c, kI32, x);
}

// narrow_sat: a's elements, then b's, each clamped to the result element.
void expand_narrow_sat(FnCtx* c, bool to_signed, const sema::VectorInfo& in, WasmLocal a, WasmLocal b,
                       int32_t dest) {
  // Halving the element width lets the 2n results fill exactly the size of one source vector.
  uint64_t rb = in.element_bytes / 2;
  TypeId r = int_type_of(to_signed, rb);
  int64_t lo = 0;
  int64_t hi = 0;
  limits_of(to_signed, rb, &lo, &hi);
  WasmLocal x = wasm_take_local(c, kI32);
  uint32_t n = in.element_count;
  for (uint32_t j = 0; j < 2 * n; j++) {
    wasm_local_get(c, c->wasm.frame_pointer);
    WasmLocal source = j < n ? a : b;
    // With n = 8 elements of 2 bytes, j = 9 reads b's element 1 at byte 2 and stores its clamped
    // value at dest + 9.
    wasm_load_element_at(c, source, (j % n) * in.element_bytes, in.element_type);
    emit_clamp_i32(c, x, lo, hi);
    wasm_emit_store(c, r, static_cast<uint64_t>(dest) + j * rb);
  }
  wasm_free_local(c, kI32, x);
}

// madd: i32 element j = a[2j] b[2j] + a[2j+1] b[2j+1], wrapping.
void expand_madd(FnCtx* c, const sema::VectorInfo& in, WasmLocal a, WasmLocal b, int32_t dest) {
  for (uint32_t j = 0; j < in.element_count / 2; j++) {
    // Both products stay on the stack above the frame pointer until the one add joins them. With
    // i16 elements the sum leaves the i32 range just when all four inputs are -32768: 2^30 + 2^30
    // wraps to -2^31.
    wasm_local_get(c, c->wasm.frame_pointer);
    for (uint32_t k = 0; k < 2; k++) {
      uint64_t off = (2 * j + k) * in.element_bytes;
      wasm_load_element_at(c, a, off, in.element_type);
      wasm_load_element_at(c, b, off, in.element_type);
      op(c, kI32Mul);
    }
    op(c, kI32Add);
    wasm_emit_store(c, sema::kTypeI32, static_cast<uint64_t>(dest) + 4 * j);
  }
}

// sad: u64 element j = the sum of |a - b| over bytes 8j .. 8j + 7.
void expand_sad(FnCtx* c, const sema::VectorInfo& in, WasmLocal a, WasmLocal b, int32_t dest) {
  WasmLocal x = wasm_take_local(c, kI32);
  for (uint32_t j = 0; j < in.element_count / 8; j++) {
    wasm_local_get(c, c->wasm.frame_pointer);
    // The running sum starts at 0 and stays on the stack below each new difference. It reaches at
    // most 8 x 255 = 2040, so i32 is enough and the widening to u64 happens once at the end.
    wasm_i32_const(c, 0);
    for (uint32_t k = 0; k < 8; k++) {
      wasm_load_element_at(c, a, 8 * j + k, sema::kTypeU8);
      wasm_load_element_at(c, b, 8 * j + k, sema::kTypeU8);
      op(c, kI32Sub);
      emit_abs_i32(c, x);
      op(c, kI32Add);
    }
    op(c, kI64ExtendU);
    wasm_emit_store(c, sema::kTypeU64, static_cast<uint64_t>(dest) + 8 * j);
  }
  wasm_free_local(c, kI32, x);
}

// permute: t[i[j]] for i[j] below 16, else 0.
void expand_permute(FnCtx* c, WasmLocal t, WasmLocal index, int32_t dest) {
  WasmLocal x = wasm_take_local(c, kI32);
  bool wide = wasm_is_wide(c);
  for (uint32_t j = 0; j < 16; j++) {
    wasm_local_get(c, c->wasm.frame_pointer);
    wasm_load_element_at(c, index, j, sema::kTypeU8);
    wasm_local_set(c, x);
    // The index is cut to its low four bits before the load, so the read stays within the table's
    // 16 bytes whatever the index is; the mask below then decides whether the byte counts.
    wasm_local_get(c, t);
    wasm_local_get(c, x);
    wasm_i32_const(c, 15);
    op(c, kI32And);
    if (wide) op(c, kI64ExtendU);
    op(c, wide ? kI64Add : kI32Add);
    wasm_emit_load(c, sema::kTypeU8, 0);
    // 0 - (x < 16) is all ones for an index in range and 0 otherwise. Index 3 keeps t[3]; index 20
    // reads t[4] and turns it into 0.
    wasm_i32_const(c, 0);
    wasm_local_get(c, x);
    wasm_i32_const(c, 16);
    op(c, kI32LtU);
    op(c, kI32Sub);
    op(c, kI32And);
    wasm_emit_store(c, sema::kTypeU8, static_cast<uint64_t>(dest) + j);
  }
  wasm_free_local(c, kI32, x);
}

// The address p + i x bytes while i < n, else the frame address of d.
void guarded_address(FnCtx* c, WasmLocal p, WasmLocal n, uint32_t i, uint64_t bytes, uint64_t d) {
  // Both addresses are computed, but the caller's load or store touches just the selected one.
  // With n = 3, element 2 uses p + 2 x bytes and element 3 uses the frame.
  bool wide = wasm_is_wide(c);
  wasm_local_get(c, p);
  if (i > 0) {
    wasm_ptr_const(c, i * bytes);
    op(c, wide ? kI64Add : kI32Add);
  }
  wasm_frame_address(c, d);
  // The test is n > i, unsigned and at pointer width, so n must be a pointer-width local. For n =
  // 0 no element uses p.
  wasm_local_get(c, n);
  wasm_ptr_const(c, i);
  // P.gt_u: 0x4B on i32, 0x56 on i64.
  op(c, wide ? 0x56 : 0x4b);
  op(c, kSelect);
}

}  // namespace

// Operations with saturation, widening, pairing or table lookup are expanded here; the others go
// to the general scalar expansion, the one path that uses `extra`. The switch has no default, so a
// kind missing from its cases would emit nothing.
void wasm_simd_vector_op(FnCtx* c, VecOp kind, TypeId t, WasmLocal a, WasmLocal b, uint32_t extra, int32_t dest) {
  sema::VectorInfo in = info_of(c, t);
  switch (kind) {
    case VecOp::AddSat:
    case VecOp::SubSat:
    case VecOp::Avg:
    case VecOp::MulhiSigned:
    case VecOp::MulhiUnsigned:
    case VecOp::MulhiRound:
    case VecOp::Abs:
      expand_lanewise(c, kind, in, a, b, dest);
      return;
    case VecOp::PackSigned:
    case VecOp::PackUnsigned:
      expand_narrow_sat(c, kind == VecOp::PackSigned, in, a, b, dest);
      return;
    case VecOp::Madd:
      expand_madd(c, in, a, b, dest);
      return;
    case VecOp::Sad:
      expand_sad(c, in, a, b, dest);
      return;
    case VecOp::Permute:
      expand_permute(c, a, b, dest);
      return;
    case VecOp::Add:
    case VecOp::Sub:
    case VecOp::Mul:
    case VecOp::Div:
    case VecOp::And:
    case VecOp::Or:
    case VecOp::Xor:
    case VecOp::Andn:
    case VecOp::Not:
    case VecOp::Neg:
    case VecOp::Shl:
    case VecOp::Shr:
    case VecOp::Cmpeq:
    case VecOp::Cmpgt:
    case VecOp::Fcmp:
    case VecOp::Splat:
    case VecOp::Canon:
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
      wasm_scalarize_vector_op(c, kind, t, a, b, extra, dest);
      return;
  }
}

void wasm_simd_shuffle(FnCtx* c, TypeId t, WasmLocal a, WasmLocal b, const uint8_t* indexes, bool two,
                       int32_t dest) {
  sema::VectorInfo in = info_of(c, t);
  for (uint32_t i = 0; i < in.element_count; i++) {
    uint32_t k = indexes[i];
    // With two sources the indexes run on from a into b: for 4 elements, index 6 is b's element 2.
    // With one source every index selects from a and must be below the element count.
    bool second = two && k >= in.element_count;
    if (second) k -= in.element_count;
    wasm_local_get(c, c->wasm.frame_pointer);
    // Elements move through an integer type, so float elements are copied as plain bits. dest must
    // not overlap a or b, because elements are written while later ones are still to be read.
    wasm_load_element_at(c, second ? b : a, k * in.element_bytes, in.integer_type);
    wasm_emit_store(c, in.integer_type, static_cast<uint64_t>(dest) + i * in.element_bytes);
  }
}

void wasm_simd_load_n(FnCtx* c, TypeId t, WasmLocal p, WasmLocal n, int32_t dest) {
  sema::VectorInfo in = info_of(c, t);
  bool wide = wasm_is_wide(c);
  for (uint32_t i = 0; i < in.element_count; i++) {
    uint64_t d = static_cast<uint64_t>(dest) + i * in.element_bytes;
    wasm_local_get(c, c->wasm.frame_pointer);
    // Past n the load reads the element's own destination slot, which is always readable memory;
    // what it finds there is dropped by the select below.
    guarded_address(c, p, n, i, in.element_bytes, d);
    wasm_emit_load(c, in.integer_type, 0);
    // Keeps the loaded value while i < n and else takes 0, so the tail of the result is zero and
    // not old frame contents.
    wasm_const_of_type(c, in.integer_type, 0);
    wasm_local_get(c, n);
    wasm_ptr_const(c, i);
    op(c, wide ? 0x56 : 0x4b);
    op(c, kSelect);
    wasm_emit_store(c, in.integer_type, d);
  }
}

void wasm_simd_store_n(FnCtx* c, TypeId t, WasmLocal p, WasmLocal v, WasmLocal n, int32_t sink) {
  sema::VectorInfo in = info_of(c, t);
  for (uint32_t i = 0; i < in.element_count; i++) {
    // Elements from n on are written to their slot in the sink, so memory past the first n
    // elements of p stays untouched. The sink must have room for a whole vector, since n = 0 sends
    // every element there.
    guarded_address(c, p, n, i, in.element_bytes, static_cast<uint64_t>(sink) + i * in.element_bytes);
    wasm_load_element_at(c, v, i * in.element_bytes, in.integer_type);
    wasm_emit_store(c, in.integer_type, 0);
  }
}

void wasm_simd_mask_query(FnCtx* c, TypeId m, WasmLocal src, WasmMaskQuery query) {
  uint32_t n = info_of(c, m).element_count;
  // Leaves an i64 with one bit per element. The bits, count and first queries end as an i64, any
  // and all as an i32 truth value.
  wasm_expand_mask_bits(c, m, src);
  switch (query) {
    case WasmMaskQuery::Bits:
      return;
    case WasmMaskQuery::Count:
      op(c, 0x7b);
      return;
    case WasmMaskQuery::Any:
      wasm_i64_const(c, 0);
      op(c, 0x52);
      return;
    case WasmMaskQuery::All:
      // The whole i64 is compared, so the bits from n up must be zero; 16 elements compare with
      // 0xffff. For 64 elements the mask is written out, as a shift by 64 is undefined in C++.
      wasm_i64_const(c, n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
      op(c, 0x51);
      return;
    case WasmMaskQuery::First:
      // A stop bit at n makes the index of no true element n.
      wasm_i64_const(c, uint64_t{1} << n);
      op(c, kI64Or);
      op(c, 0x7a);
      return;
  }
}

void wasm_simd_store_bits(FnCtx* c, TypeId m, WasmLocal buffer, WasmLocal k, WasmLocal mask) {
  uint32_t n = info_of(c, m).element_count;
  bool wide = wasm_is_wide(c);
  uint8_t p = wasm_ptr_valtype(c);
  // The mask is expanded once and its bits kept in a local, because the byte loop below reads them
  // for each byte.
  wasm_expand_mask_bits(c, m, mask);
  WasmLocal bits = wasm_take_local_set(c, kI64);
  if (n < 8) {
    // The group lies inside one byte: replace its n bits, keep the others.
    wasm_local_get(c, k);
    wasm_ptr_const(c, n);
    op(c, wide ? 0x7e : kI32Mul);
    WasmLocal first_bit = wasm_take_local_set(c, p);
    wasm_local_get(c, buffer);
    wasm_local_get(c, first_bit);
    wasm_ptr_const(c, 3);
    op(c, wide ? 0x88 : kI32ShrU);
    op(c, wide ? kI64Add : kI32Add);
    WasmLocal address = wasm_take_local_set(c, p);
    wasm_local_get(c, first_bit);
    // Only the low three bits are used, so dropping the upper half loses nothing.
    if (wide) op(c, kI32WrapI64);
    wasm_i32_const(c, 7);
    op(c, kI32And);
    WasmLocal shift = wasm_take_local_set(c, kI32);
    // One copy of the address is consumed by the load, the other stays below for the store.
    wasm_local_get(c, address);
    wasm_local_get(c, address);
    wasm_emit_load(c, sema::kTypeU8, 0);
    // Clears the group's bits in the old byte: n = 4 at shift 4 gives 0xf0, and the xor with all
    // ones turns it into a mask that keeps the low four bits.
    wasm_i32_const(c, (uint64_t{1} << n) - 1);
    wasm_local_get(c, shift);
    op(c, kI32Shl);
    wasm_i32_const(c, ~uint64_t{0});
    op(c, kI32Xor);
    op(c, kI32And);
    // The new bits are not masked here, so bits from n up must be zero or they would spill into
    // the neighbouring group.
    wasm_local_get(c, bits);
    op(c, kI32WrapI64);
    wasm_local_get(c, shift);
    op(c, kI32Shl);
    op(c, kI32Or);
    wasm_emit_store(c, sema::kTypeU8, 0);
    wasm_free_local(c, kI32, shift);
    wasm_free_local(c, p, address);
    wasm_free_local(c, p, first_bit);
  } else {
    // Byte k x n / 8 + j receives bits 8j to 8j + 7.
    uint32_t bytes = n / 8;
    for (uint32_t j = 0; j < bytes; j++) {
      // Whole bytes are overwritten, so nothing has to be read first. With n = 32, k = 2 and j =
      // 1, byte 2 x 4 + 1 = 9 receives bits 8 to 15.
      wasm_local_get(c, buffer);
      wasm_local_get(c, k);
      if (bytes > 1) {
        wasm_ptr_const(c, bytes);
        op(c, wide ? 0x7e : kI32Mul);
      }
      wasm_ptr_const(c, j);
      op(c, wide ? kI64Add : kI32Add);
      op(c, wide ? kI64Add : kI32Add);
      wasm_local_get(c, bits);
      if (j > 0) {
        wasm_i64_const(c, 8 * j);
        op(c, kI64ShrU);
      }
      // The store writes just the low byte, so the higher bits need no masking.
      op(c, kI32WrapI64);
      wasm_emit_store(c, sema::kTypeU8, 0);
    }
  }
  wasm_free_local(c, kI64, bits);
}

// Here `wide` asks for an i64 sum and says nothing of the pointer width. The elements 200 and 100
// of a u8 vector add up to 300 when wide, and to 44 otherwise, as each narrow addition is
// renormalised to the element type.
void wasm_simd_int_sum(FnCtx* c, TypeId t, WasmLocal a, bool wide) {
  sema::VectorInfo in = info_of(c, t);
  for (uint32_t i = 0; i < in.element_count; i++) {
    wasm_load_element_at(c, a, i * in.element_bytes, in.element_type);
    if (wide && in.element_bytes < 8) op(c, in.is_signed ? kI64ExtendS : kI64ExtendU);
    // The first element itself becomes the running sum, so there is nothing to add yet.
    if (i == 0) continue;
    if (wide) {
      op(c, kI64Add);
    } else {
      wasm_emit_int_binary(c, TokenKind::Plus, in.element_type);
    }
  }
}

void wasm_simd_float_sum(FnCtx* c, TypeId t, WasmLocal a, int32_t temp) {
  sema::VectorInfo in = info_of(c, t);
  WasmFloatFormat fmt = static_cast<WasmFloatFormat>(in.float_format);
  wasm_frame_address(c, static_cast<uint64_t>(temp));
  // Stores address the temporary by its frame offset, but wasm_load_element_at takes a local
  // holding an address, so later passes need this one.
  WasmLocal half = wasm_take_ptr_local_set(c);
  WasmLocal source = a;
  // Each pass adds the upper half to the lower half: four elements give (a0 + a2) + (a1 + a3).
  // Float addition is not associative, so another order could change the result.
  for (uint32_t h = in.element_count / 2; h > 0; h /= 2) {
    for (uint32_t i = 0; i < h; i++) {
      wasm_local_get(c, c->wasm.frame_pointer);
      wasm_load_element_at(c, source, i * in.element_bytes, in.element_type);
      wasm_load_element_at(c, source, (i + h) * in.element_bytes, in.element_type);
      wasm_float_binary(c, TokenKind::Plus, fmt);
      // From the second pass on, the temporary is both source and destination. Slot i is written
      // after it has been read, and later steps of the pass read higher slots. The first pass
      // needs room for half the elements, and a itself is not written.
      wasm_emit_store(c, in.element_type, static_cast<uint64_t>(temp) + i * in.element_bytes);
    }
    source = half;
  }
  wasm_load_element_at(c, source, 0, in.element_type);
  wasm_free_ptr_local(c, half);
}

}  // namespace wasmcode
