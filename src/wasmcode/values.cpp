/*
 * Appends wasm instructions to the function under construction; nothing is calculated here, so
 * each emitter relies on its operands already being on the wasm operand stack in the documented
 * order. Typed loads and stores map an enum to its carrier, choose an opcode by width, and fall
 * back to pointer width for what is neither a float nor an integer. A slice travels as two stack
 * values, address below length, and is parked in shared scratch locals when an address has to go
 * beneath it, so those locals hold nothing across a call to another emitter. Float arithmetic
 * keeps its operands in locals taken for the purpose, because a NaN result is rebuilt from them
 * afterwards.
 */
#include "wasmcode/values.h"

#include "exact/softfloat.h"
#include "sema/scalar.h"
#include "sema/types.h"
#include "wasmcode/bytecode.h"

namespace wasmcode {

namespace {

using front::TokenKind;

// One row of the float opcode table, by format (f16 / f32 / f64). The f16
// column is never used: the type is refused before emission.
struct FloatOps {
  uint8_t value_type;
  uint8_t ne;
  // The reinterpret pair works on an i32 for f32 and an i64 for f64, so bits_or must be the OR of
  // that same width.
  uint8_t to_bits;
  uint8_t from_bits;
  uint8_t neg;
  uint8_t sqrt;
  uint8_t add;  // sub, mul, div follow at +1, +2, +3
  uint8_t eq;   // ne, lt, gt, le, ge follow at +1 .. +5
  uint8_t load;
  uint8_t store;
  uint8_t bits_or;
  // Signed truncation to i64, which traps on NaN and on values out of range; wasm_float_to_i64
  // replaces such inputs before using it.
  uint8_t trunc_i64;
  uint8_t from_int[4];  // i32 signed, i32 unsigned, i64 signed, i64 unsigned
};

constexpr FloatOps kFloatOps[3] = {
    {kI32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}},
    {kF32, 0x5c, 0xbc, 0xbe, 0x8c, 0x91, 0x92, 0x5b, 0x2a, 0x38, 0x72, 0xae, {0xb2, 0xb3, 0xb4, 0xb5}},
    {kF64, 0x62, 0xbd, 0xbf, 0x9a, 0x9f, 0xa0, 0x61, 0x2b, 0x39, 0x84, 0xb0, {0xb7, 0xb8, 0xb9, 0xba}},
};

// There is no range check: fmt indexes the three rows directly.
const FloatOps& ops_of(WasmFloatFormat fmt) { return kFloatOps[fmt]; }

// The top mantissa bit: with 23 mantissa bits in f32 this is 1 << 22, or 0x400000.
uint64_t quiet_bit(WasmFloatFormat fmt) { return uint64_t{1} << (consts::sf_mant_bits(fmt) - 1); }
uint64_t default_nan(WasmFloatFormat fmt) {
  // Sign, full exponent and quiet bit together give 0xffc00000 for f32. The sign bit is part of
  // the pattern, so this NaN is negative.
  return consts::sf_sign_bit(fmt) | (static_cast<uint64_t>(consts::sf_exp_max(fmt)) << consts::sf_mant_bits(fmt)) |
         quiet_bit(fmt);
}
// 2^63 in the format.
uint64_t two_pow_63(WasmFloatFormat fmt) {
  // A power of two has an empty mantissa, so the biased exponent is enough: for f32, (127 + 63) <<
  // 23 is 0x5f000000.
  return static_cast<uint64_t>(consts::sf_bias(fmt) + 63) << consts::sf_mant_bits(fmt);
}

// i32.const v for f32, i64.const v for f64: a constant of the bit pattern.
void bits_const(FnCtx* c, WasmFloatFormat fmt, uint64_t v) {
  if (fmt == consts::FMT_F64) {
    wasm_i64_const(c, v);
  } else {
    wasm_i32_const(c, v);
  }
}

// The value of L with its quiet bit set.
void quiet(FnCtx* c, WasmFloatFormat fmt, WasmLocal l) {
  // Works on the bit pattern, so the sign and payload of the NaN come through unchanged; wasm
  // float arithmetic does not promise that.
  const FloatOps& t = ops_of(fmt);
  wasm_local_get(c, l);
  wasm_emit_op(c, t.to_bits);
  bits_const(c, fmt, quiet_bit(fmt));
  wasm_emit_op(c, t.bits_or);
  wasm_emit_op(c, t.from_bits);
}

// 1 when L holds a NaN.
void nan_test(FnCtx* c, WasmFloatFormat fmt, WasmLocal l) {
  // Only a NaN differs from itself, so comparing the local with itself is the whole test.
  wasm_local_get(c, l);
  wasm_local_get(c, l);
  wasm_emit_op(c, ops_of(fmt).ne);
}

void default_nan_value(FnCtx* c, WasmFloatFormat fmt) {
  bits_const(c, fmt, default_nan(fmt));
  wasm_emit_op(c, ops_of(fmt).from_bits);
}

// With an operation's result on the stack, keeps it in R and leaves it, or,
// when it is a NaN, the first of the n operands that is a NaN made quiet,
// else the default NaN: the NaN the x86-64 targets give.
void nan_result(FnCtx* c, WasmFloatFormat fmt, WasmLocal r, const WasmLocal* operands, uint32_t n) {
  // Emits nested if/else blocks. For operands x and y the result is: r is a NaN ? (x is a NaN ?
  // quiet x : (y is a NaN ? quiet y : default)) : r. The order of the operands decides which
  // payload wins when both are NaNs. Every arm must leave exactly one value of the format's type,
  // since the blocks are declared with that result.
  const FloatOps& t = ops_of(fmt);
  wasm_local_tee(c, r);
  wasm_local_get(c, r);
  wasm_emit_op(c, t.ne);
  wasm_block_begin(c, 0x04, t.value_type);
  for (uint32_t i = 0; i < n; i++) {
    nan_test(c, fmt, operands[i]);
    wasm_block_begin(c, 0x04, t.value_type);
    quiet(c, fmt, operands[i]);
    wasm_emit_op(c, 0x05);
  }
  default_nan_value(c, fmt);
  // Each operand's test sits in the else arm of the one before, so n ends close them together; the
  // last end below closes the test of the result itself.
  for (uint32_t i = 0; i < n; i++) wasm_block_end(c);
  wasm_emit_op(c, 0x05);
  wasm_local_get(c, r);
  wasm_block_end(c);
}

// The integer width of t on the target (its carrier for an enum); 0 for a
// type that is not an integer.
uint32_t int_bits(const FnCtx* c, TypeId t) {
  if (t == sema::kTypeBool) return 1;
  // Callers pass the type through wasm_int_carrier first, so an enum arrives here as u32.
  if (!check::is_integer_type(t)) return 0;
  // The subtraction turns the type into an index from i8, which needs the integer type ids to be
  // consecutive.
  return sema::scalar_bits_on_target(c->st, t - sema::kTypeI8);
}

// Pointer-width load and store.
uint8_t ptr_load(const FnCtx* c) { return wasm_is_wide(c) ? 0x29 : 0x28; }
uint8_t ptr_store(const FnCtx* c) { return wasm_is_wide(c) ? 0x37 : 0x36; }
// Also the distance from a slice's address word to its length word in memory.
uint64_t ptr_bytes(const FnCtx* c) { return wasm_is_wide(c) ? 8 : 4; }

bool is_slice(const FnCtx* c, TypeId t) { return t != sema::kTypeNul && check::is_slice_type(c, t); }

}  // namespace

TypeId wasm_int_carrier(const FnCtx* c, TypeId t) {
  // Ids below kBuiltinTypeCount are built in and cannot be enums, so the enum query is made only
  // for the others.
  if (t >= sema::kBuiltinTypeCount && check::is_enum_type(c, t)) return sema::kTypeU32;
  return t;
}

bool wasm_is_64bit_int(const FnCtx* c, TypeId t) { return wasm_value_type(c, wasm_int_carrier(c, t)) == kI64; }

bool wasm_ptr_op(FnCtx* c, uint8_t op) {
  // i32.add 0x6a becomes i64.add 0x7c. Comparisons do not keep this distance (i32.eq is 0x46,
  // i64.eq 0x51), so they must not be passed here.
  return wasm_emit_op(c, wasm_is_wide(c) ? static_cast<uint8_t>(op + 0x12) : op);
}

bool wasm_emit_memarg(FnCtx* c, uint8_t op, uint64_t offset) {
  wasm_emit_op(c, op);
  // The alignment is an exponent and only a hint: 0 claims one byte, which is valid for any access
  // width and any address.
  wasm_emit_byte(c, 0x00);
  return wasm_emit_uleb(c, offset);
}

bool wasm_memory_copy(FnCtx* c) {
  // The two zero bytes at the end are the destination and source memory indexes. The stack must
  // hold destination, source and byte count, with the count on top.
  wasm_emit_byte(c, 0xfc);
  wasm_emit_byte(c, 0x0a);
  wasm_emit_byte(c, 0x00);
  return wasm_emit_byte(c, 0x00);
}

bool wasm_memory_fill(FnCtx* c) {
  // Takes destination, fill byte and byte count from the stack; a fill names one memory, hence a
  // single index byte.
  wasm_emit_byte(c, 0xfc);
  wasm_emit_byte(c, 0x0b);
  return wasm_emit_byte(c, 0x00);
}

void wasm_renormalize(FnCtx* c, TypeId t) {
  // Narrow integers are calculated as i32 and may carry bits above their width. A u8 sum 200 + 100
  // = 300 is masked to 44; an i8 sum 100 + 100 = 200 is sign-extended from its low byte to -56.
  t = wasm_int_carrier(c, t);
  uint32_t bits = int_bits(c, t);
  bool is_signed = check::is_signed_integer_type(t);
  // A bool shares the u8 mask: its low byte is kept as it is, and a nonzero byte is not turned
  // into 1.
  if (bits == 1 || (bits == 8 && !is_signed)) {
    wasm_i32_const(c, 0xff);
    wasm_emit_op(c, 0x71);
  } else if (bits == 16 && !is_signed) {
    wasm_i32_const(c, 0xffff);
    wasm_emit_op(c, 0x71);
  } else if (bits == 8) {
    wasm_emit_op(c, 0xc0);
  } else if (bits == 16) {
    wasm_emit_op(c, 0xc1);
  }
}

void wasm_convert_int(FnCtx* c, TypeId from, TypeId to) {
  from = wasm_int_carrier(c, from);
  to = wasm_int_carrier(c, to);
  bool from64 = wasm_is_64bit_int(c, from);
  bool to64 = wasm_is_64bit_int(c, to);
  if (from64 && !to64) {
    // The wrap keeps the low 32 bits; a target narrower than that still has to be cut down and
    // extended.
    wasm_emit_op(c, 0xa7);
    wasm_renormalize(c, to);
  } else if (!from64 && to64) {
    // The sign of the source decides the extension, not that of the target: i32 -1 becomes u64
    // 0xffffffffffffffff, u32 0xffffffff becomes i64 4294967295.
    wasm_emit_op(c, check::is_signed_integer_type(from) ? 0xac : 0xad);
  } else if (!from64) {
    // Both sides are an i32, so only a narrow target needs code: u32 300 to u8 gives 44. Two
    // 64-bit types emit nothing at all.
    wasm_renormalize(c, to);
  }
}

WasmLocal wasm_scratch_for_type(FnCtx* c, TypeId t) {
  // The same local comes back for each request with the same value type, so its content must be
  // read before anything else asks for it. The float locals are created on first request; a
  // negative index means not created yet.
  switch (wasm_value_type(c, t)) {
    case kF32:
      if (c->wasm.scratch_f32 < 0) c->wasm.scratch_f32 = static_cast<int32_t>(wasm_new_local(c, kF32));
      return static_cast<WasmLocal>(c->wasm.scratch_f32);
    case kF64:
      if (c->wasm.scratch_f64 < 0) c->wasm.scratch_f64 = static_cast<int32_t>(wasm_new_local(c, kF64));
      return static_cast<WasmLocal>(c->wasm.scratch_f64);
    case kI64:
      return c->wasm.scratch_i64;
    default:
      return c->wasm.scratch_i32[0];
  }
}

int32_t wasm_frame_alloc(FnCtx* c, int32_t n) {
  // Slots are handed out upwards: with 3 in use, a request for 2 returns byte offset 24 and leaves
  // 5 in use. The peak is recorded apart from the current count, so it stays if the count is
  // lowered. The memory is not cleared here.
  int32_t offset = c->frame_slots * 8;
  c->frame_slots += n;
  if (c->frame_slots > c->max_frame_slots) c->max_frame_slots = c->frame_slots;
  return offset;
}

void wasm_emit_load(FnCtx* c, TypeId t, uint64_t offset) {
  t = wasm_int_carrier(c, t);
  if (t == sema::kTypeF32 || t == sema::kTypeF64) {
    // Subtracting kTypeF16 turns the type into a format, f32 to 1 and f64 to 2, so the three float
    // ids must stay consecutive.
    wasm_emit_memarg(c, ops_of(t - sema::kTypeF16).load, offset);
    return;
  }
  // Picking the sign- or zero-extending load puts a narrow integer on the stack in its normal
  // representation, so no wasm_renormalize has to follow.
  bool is_signed = check::is_signed_integer_type(t);
  switch (int_bits(c, t)) {
    case 1:
      wasm_emit_memarg(c, 0x2d, offset);
      return;
    case 8:
      wasm_emit_memarg(c, is_signed ? 0x2c : 0x2d, offset);
      return;
    case 16:
      wasm_emit_memarg(c, is_signed ? 0x2e : 0x2f, offset);
      return;
    case 32:
      wasm_emit_memarg(c, 0x28, offset);
      return;
    case 64:
      wasm_emit_memarg(c, 0x29, offset);
      return;
    default:
      // Width 0 means the type is not an integer: it is moved as one pointer-width word.
      wasm_emit_memarg(c, ptr_load(c), offset);
      return;
  }
}

void wasm_emit_store(FnCtx* c, TypeId t, uint64_t offset) {
  t = wasm_int_carrier(c, t);
  if (t == sema::kTypeF32 || t == sema::kTypeF64) {
    wasm_emit_memarg(c, ops_of(t - sema::kTypeF16).store, offset);
    return;
  }
  // Signedness plays no part here: a narrow store writes just the low bytes of the i32.
  switch (int_bits(c, t)) {
    case 1:
    case 8:
      wasm_emit_memarg(c, 0x3a, offset);
      return;
    case 16:
      wasm_emit_memarg(c, 0x3b, offset);
      return;
    case 32:
      wasm_emit_memarg(c, 0x36, offset);
      return;
    case 64:
      wasm_emit_memarg(c, 0x37, offset);
      return;
    default:
      wasm_emit_memarg(c, ptr_store(c), offset);
      return;
  }
}

void wasm_load_frame_var(FnCtx* c, TypeId t, uint64_t offset) {
  WasmLocal fp = c->wasm.frame_pointer;
  if (is_slice(c, t)) {
    wasm_local_get(c, fp);
    wasm_emit_memarg(c, ptr_load(c), offset);
    wasm_local_get(c, fp);
    // The length follows the address at once, not in the next 8-byte slot: a slice at offset 16
    // has its length at 24 on wasm64 but at 20 on wasm32.
    wasm_emit_memarg(c, ptr_load(c), offset + ptr_bytes(c));
    return;
  }
  wasm_local_get(c, fp);
  wasm_emit_load(c, t, offset);
}

void wasm_store_frame_var(FnCtx* c, TypeId t, uint64_t offset) {
  const WasmFn* w = &c->wasm;
  if (is_slice(c, t)) {
    // The length is on top, so it is popped first. Both words must leave the stack because a wasm
    // store wants its address beneath the value.
    wasm_local_set(c, w->scratch_ptr[1]);
    wasm_local_set(c, w->scratch_ptr[0]);
    wasm_local_get(c, w->frame_pointer);
    wasm_local_get(c, w->scratch_ptr[0]);
    wasm_emit_memarg(c, ptr_store(c), offset);
    wasm_local_get(c, w->frame_pointer);
    wasm_local_get(c, w->scratch_ptr[1]);
    wasm_emit_memarg(c, ptr_store(c), offset + ptr_bytes(c));
    return;
  }
  WasmLocal s = wasm_scratch_for_type(c, t);
  wasm_local_set(c, s);
  wasm_local_get(c, c->wasm.frame_pointer);
  wasm_local_get(c, s);
  wasm_emit_store(c, t, offset);
}

void wasm_load_indirect(FnCtx* c, TypeId t) {
  // For an aggregate the address itself stands for the value, so it stays on the stack.
  if (t == sema::kTypeNul || check::is_memory_aggregate(c, t)) return;
  if (is_slice(c, t)) {
    WasmLocal s = c->wasm.scratch_ptr[0];
    // The first load consumes the address, so a copy is kept for loading the length.
    wasm_local_tee(c, s);
    wasm_emit_memarg(c, ptr_load(c), 0);
    wasm_local_get(c, s);
    wasm_emit_memarg(c, ptr_load(c), ptr_bytes(c));
    return;
  }
  wasm_emit_load(c, t, 0);
}

void wasm_store_indirect(FnCtx* c, TypeId t) {
  const WasmFn* w = &c->wasm;
  if (is_slice(c, t)) {
    // Pops length, address word and then the destination beneath them; the destination is needed
    // once for each of the two stores. All three pointer scratch locals are overwritten.
    wasm_local_set(c, w->scratch_ptr[1]);
    wasm_local_set(c, w->scratch_ptr[0]);
    wasm_local_set(c, w->scratch_ptr[2]);
    wasm_local_get(c, w->scratch_ptr[2]);
    wasm_local_get(c, w->scratch_ptr[0]);
    wasm_emit_memarg(c, ptr_store(c), 0);
    wasm_local_get(c, w->scratch_ptr[2]);
    wasm_local_get(c, w->scratch_ptr[1]);
    wasm_emit_memarg(c, ptr_store(c), ptr_bytes(c));
    return;
  }
  wasm_emit_store(c, t, 0);
}

void wasm_index_address(FnCtx* c, uint64_t size) {
  // The index must already be pointer width and is not bounds-checked. Base 1000, index 3 and size
  // 12 give 1036; for size 1 the multiplication is left out.
  if (size != 1) {
    wasm_ptr_const(c, size);
    wasm_ptr_op(c, 0x6c);
  }
  wasm_ptr_op(c, 0x6a);
}

void wasm_copy_bytes(FnCtx* c, uint64_t n) {
  wasm_ptr_const(c, n);
  wasm_memory_copy(c);
}

void wasm_frame_address(FnCtx* c, uint64_t offset) {
  wasm_local_get(c, c->wasm.frame_pointer);
  if (offset == 0) return;
  wasm_ptr_const(c, offset);
  wasm_ptr_op(c, 0x6a);
}

void wasm_zero_frame(FnCtx* c, uint64_t offset, uint64_t words) {
  // Up to four words are cleared by separate i64 stores, more by one fill; zero words emit
  // nothing.
  if (words > 4) {
    wasm_frame_address(c, offset);
    // The fill byte is an i32 on both targets, while the address and the byte count have pointer
    // width.
    wasm_i32_const(c, 0);
    wasm_ptr_const(c, words * 8);
    wasm_memory_fill(c);
    return;
  }
  for (uint64_t i = 0; i < words; i++) {
    wasm_local_get(c, c->wasm.frame_pointer);
    wasm_i64_const(c, 0);
    wasm_emit_memarg(c, 0x37, offset + 8 * i);
  }
}

// ---------------------------------------------------------------------------
// Floats.

void wasm_float_const(FnCtx* c, WasmFloatFormat fmt, uint64_t bits) {
  // The value is given as its bit pattern, so limits such as -2^63 are written exactly, with no
  // decimal conversion.
  wasm_const_of_type(c, fmt == consts::FMT_F64 ? sema::kTypeF64 : sema::kTypeF32, bits);
}

void wasm_float_compare(FnCtx* c, TokenKind op, WasmFloatFormat fmt) {
  // The offsets follow the order of the wasm opcodes: f64 <= is 0x61 + 4 = 0x65. The result is an
  // i32, so no NaN repair is needed.
  uint8_t offset = 0;
  switch (op) {
    case TokenKind::BangEq:
      offset = 1;
      break;
    case TokenKind::Lt:
      offset = 2;
      break;
    case TokenKind::Gt:
      offset = 3;
      break;
    case TokenKind::LtEq:
      offset = 4;
      break;
    case TokenKind::GtEq:
      offset = 5;
      break;
    default:
      // == (and the plain = entry of the table, never used).
      break;
  }
  wasm_emit_op(c, static_cast<uint8_t>(ops_of(fmt).eq + offset));
}

// Negation only flips the sign bit, for a NaN too, so its result needs no nan_result.
void wasm_float_negate(FnCtx* c, WasmFloatFormat fmt) { wasm_emit_op(c, ops_of(fmt).neg); }

void wasm_float_binary(FnCtx* c, TokenKind op, WasmFloatFormat fmt) {
  const FloatOps& t = ops_of(fmt);
  // Plus keeps offset 0, as would any token other than the three tested.
  uint8_t offset = 0;
  if (op == TokenKind::Minus) offset = 1;
  if (op == TokenKind::Star) offset = 2;
  if (op == TokenKind::Slash) offset = 3;
  WasmLocal x = wasm_take_local(c, t.value_type);
  WasmLocal y = wasm_take_local(c, t.value_type);
  WasmLocal r = wasm_take_local(c, t.value_type);
  // The right operand is on top. Both go to locals because the operation consumes them and
  // nan_result reads them again; x comes first in the list, so its NaN wins over that of y.
  wasm_local_set(c, y);
  wasm_local_tee(c, x);
  wasm_local_get(c, y);
  wasm_emit_op(c, static_cast<uint8_t>(t.add + offset));
  const WasmLocal operands[] = {x, y};
  nan_result(c, fmt, r, operands, 2);
  wasm_free_local(c, t.value_type, r);
  wasm_free_local(c, t.value_type, y);
  wasm_free_local(c, t.value_type, x);
}

void wasm_float_sqrt(FnCtx* c, WasmFloatFormat fmt) {
  const FloatOps& t = ops_of(fmt);
  WasmLocal x = wasm_take_local(c, t.value_type);
  WasmLocal r = wasm_take_local(c, t.value_type);
  wasm_local_tee(c, x);
  wasm_emit_op(c, t.sqrt);
  // The root of a negative number is a NaN without a NaN operand, so it becomes the default NaN.
  nan_result(c, fmt, r, &x, 1);
  wasm_free_local(c, t.value_type, r);
  wasm_free_local(c, t.value_type, x);
}

void wasm_int_to_float(FnCtx* c, WasmFloatFormat fmt, TypeId source) {
  source = wasm_int_carrier(c, source);
  // Index into from_int: 2 for a 64-bit source plus 1 for an unsigned one, so i32 gives 0 and u64
  // gives 3. Narrow integers are already extended to i32.
  uint32_t k = (wasm_is_64bit_int(c, source) ? 2 : 0) + (check::is_signed_integer_type(source) ? 0 : 1);
  wasm_emit_op(c, ops_of(fmt).from_int[k]);
}

void wasm_float_to_float(FnCtx* c, WasmFloatFormat from, WasmFloatFormat to) {
  // With equal formats the value is untouched, so a signalling NaN is not quieted.
  if (from == to) return;
  WasmFloatFormat wide = consts::FMT_F64;
  WasmLocal a = wasm_take_local(c, ops_of(from).value_type);
  WasmLocal b = wasm_take_local(c, ops_of(to).value_type);
  wasm_local_tee(c, a);
  if (from == wide) {
    // f64 to f32: a NaN keeps its sign and the top 22 payload bits below a
    // forced quiet bit.
    wasm_emit_op(c, 0xb6);
    wasm_local_tee(c, b);
    wasm_local_get(c, b);
    wasm_emit_op(c, 0x5c);
    wasm_block_begin(c, 0x04, kF32);
    wasm_local_get(c, a);
    wasm_emit_op(c, 0xbd);
    // 29 is 52 - 23, the difference in mantissa width; the shift lines up the upper payload bits
    // and the mask drops the exponent and the old quiet bit.
    wasm_i64_const(c, 29);
    wasm_emit_op(c, 0x88);
    wasm_i64_const(c, 0x3fffff);
    wasm_emit_op(c, 0x83);
    wasm_local_get(c, a);
    wasm_emit_op(c, 0xbd);
    // Moves the sign from bit 63 to bit 31.
    wasm_i64_const(c, 32);
    wasm_emit_op(c, 0x88);
    wasm_i64_const(c, 0x80000000);
    wasm_emit_op(c, 0x83);
    wasm_emit_op(c, 0x84);
    // Sets the exponent and the quiet bit: the NaN 0xfff0000020000000 becomes 0xffc00001.
    wasm_i64_const(c, 0x7fc00000);
    wasm_emit_op(c, 0x84);
    wasm_emit_op(c, 0xa7);
    wasm_emit_op(c, 0xbe);
  } else {
    // f32 to f64: a NaN keeps its sign and its whole payload, quieted.
    wasm_emit_op(c, 0xbb);
    wasm_local_tee(c, b);
    wasm_local_get(c, b);
    wasm_emit_op(c, 0x62);
    wasm_block_begin(c, 0x04, kF64);
    wasm_local_get(c, a);
    wasm_emit_op(c, 0xbc);
    wasm_emit_op(c, 0xad);
    wasm_i64_const(c, 0x7fffff);
    wasm_emit_op(c, 0x83);
    wasm_i64_const(c, 29);
    wasm_emit_op(c, 0x86);
    wasm_local_get(c, a);
    wasm_emit_op(c, 0xbc);
    wasm_emit_op(c, 0xad);
    wasm_i64_const(c, 0x80000000);
    wasm_emit_op(c, 0x83);
    wasm_i64_const(c, 32);
    wasm_emit_op(c, 0x86);
    wasm_emit_op(c, 0x84);
    // Sets the exponent and the quiet bit: the f32 NaN 0x7f800001 becomes 0x7ff8000020000000.
    wasm_i64_const(c, 0x7ff8000000000000);
    wasm_emit_op(c, 0x84);
    wasm_emit_op(c, 0xbf);
  }
  wasm_emit_op(c, 0x05);
  wasm_local_get(c, b);
  wasm_block_end(c);
  wasm_free_local(c, ops_of(to).value_type, b);
  wasm_free_local(c, ops_of(from).value_type, a);
}

void wasm_float_to_i64(FnCtx* c, WasmFloatFormat fmt) {
  const FloatOps& t = ops_of(fmt);
  WasmLocal a = wasm_take_local(c, t.value_type);
  WasmLocal b = wasm_take_local(c, kI32);
  // b becomes 1 when -2^63 <= a < 2^63. The lower limit is included because it fits an i64, the
  // upper one does not. A NaN fails both comparisons and so counts as out of range.
  wasm_local_tee(c, a);
  wasm_float_const(c, fmt, consts::sf_sign_bit(fmt) | two_pow_63(fmt));
  wasm_emit_op(c, static_cast<uint8_t>(t.eq + 5));
  wasm_local_get(c, a);
  wasm_float_const(c, fmt, two_pow_63(fmt));
  wasm_emit_op(c, static_cast<uint8_t>(t.eq + 2));
  wasm_emit_op(c, 0x71);
  wasm_local_set(c, b);
  wasm_local_get(c, a);
  // Puts 0 in place of an input out of range, since the truncation below would trap on it.
  wasm_float_const(c, fmt, 0);
  wasm_local_get(c, b);
  wasm_emit_op(c, 0x1b);
  wasm_emit_op(c, t.trunc_i64);
  // The second select swaps the dummy result for the fixed pattern when b is 0: for 2^63 the code
  // truncates 0, then yields 0x8000000000000000.
  wasm_i64_const(c, 0x8000000000000000);
  wasm_local_get(c, b);
  wasm_emit_op(c, 0x1b);
  wasm_free_local(c, kI32, b);
  wasm_free_local(c, t.value_type, a);
}

void wasm_float_to_u64(FnCtx* c, WasmFloatFormat fmt) {
  const FloatOps& t = ops_of(fmt);
  WasmLocal a = wasm_take_local(c, t.value_type);
  WasmLocal b = wasm_take_local(c, kI32);
  // Inputs from 2^63 up are lowered by 2^63, converted as signed, and get the top bit back by OR:
  // 2^63 + 2048 converts as 2048 and gives 0x8000000000000800. At 2^64 the lowered value is still
  // out of range and the result is 0x8000000000000000. Below 2^63 the signed conversion stands
  // alone, so -1.0 gives all ones.
  wasm_local_set(c, a);
  wasm_local_get(c, a);
  wasm_float_const(c, fmt, two_pow_63(fmt));
  wasm_emit_op(c, static_cast<uint8_t>(t.eq + 5));
  wasm_local_set(c, b);
  wasm_local_get(c, a);
  wasm_float_const(c, fmt, two_pow_63(fmt));
  wasm_emit_op(c, static_cast<uint8_t>(t.add + 1));
  wasm_local_get(c, a);
  wasm_local_get(c, b);
  wasm_emit_op(c, 0x1b);
  // Takes locals of its own, while a and b stay taken because b is read again afterwards.
  wasm_float_to_i64(c, fmt);
  wasm_i64_const(c, 0x8000000000000000);
  wasm_i64_const(c, 0);
  wasm_local_get(c, b);
  wasm_emit_op(c, 0x1b);
  wasm_emit_op(c, 0x84);
  wasm_free_local(c, kI32, b);
  wasm_free_local(c, t.value_type, a);
}

void wasm_float_to_int(FnCtx* c, WasmFloatFormat fmt, TypeId target) {
  target = wasm_int_carrier(c, target);
  // The signed conversion covers the whole range of each narrower target, u32 included; only a
  // 64-bit unsigned target needs the other path.
  if (target == sema::kTypeU64 || target == sema::kTypeUsz) {
    wasm_float_to_u64(c, fmt);
  } else {
    wasm_float_to_i64(c, fmt);
  }
  // Narrowing keeps the low bits: 300.0 to u8 gives 44, and an input out of range gives 0 for
  // targets of 32 bits or fewer.
  wasm_convert_int(c, sema::kTypeI64, target);
}

void wasm_emit_data_address(FnCtx* c, uint64_t offset) {
  c->wasm.data_address_used = 1;
  bool wide = wasm_is_wide(c);
  // A library's data lies at the memory base the host gives it (global 1);
  // the patched constant is the offset from there.
  if (c->wasm.library) wasm_emit_op_index(c, 0x23, 1);
  wasm_emit_op(c, wide ? 0x42 : 0x41);
  // Taken after the opcode is written, so the recorded position is that of the constant's first
  // byte.
  WasmReloc r{kRelocData, static_cast<uint32_t>(c->code.length), static_cast<uint32_t>(offset)};
  if (!mem::push<WasmReloc>(&c->relocs, r)) c->st->out_of_memory = 1;
  // A padded LEB128 of 0: 5 bytes on wasm32, 10 on wasm64.
  uint32_t padded = wide ? 10 : 5;
  // Continuation bytes keep the constant at a fixed length, so patching it moves no later code.
  for (uint32_t i = 0; i + 1 < padded; i++) wasm_emit_byte(c, 0x80);
  wasm_emit_byte(c, 0x00);
  if (c->wasm.library) wasm_emit_op(c, wide ? 0x7c : 0x6a);
}

void wasm_emit_data_slice(FnCtx* c, uint64_t offset, uint64_t length) {
  wasm_emit_data_address(c, offset);
  wasm_ptr_const(c, length);
}

void wasm_emit_trap(FnCtx* c) {
  wasm_float_const(c, consts::FMT_F32, 0x7fc00000);
  wasm_emit_op(c, 0xa8);
  // Validation still sees an i32 result after the conversion, so it is dropped to keep the stack
  // balanced.
  wasm_emit_op(c, 0x1a);
}

}  // namespace wasmcode
