// `bit.*` builtins and the u64 sequence helpers.
#include "check/bit_builtins.h"

#include "check/convert.h"
#include "check/expr.h"
#include "check/intrinsics.h"
#include "check/literals.h"
#include "config/target.h"
#include "sema/compile_state.h"
#include "sema/scalar.h"
#include "wasmcode/builtins.h"
#include "wasmcode/bytecode.h"

namespace check {

using front::TokenKind;

namespace {

// The polynomial stands in bit-reversed form, so the table code shifts right and tests bit 0. Both
// the native and the wasm step read tables built from it.
constexpr uint32_t kCrcPolynomial = 0x82F63B78u;
// 256 entries of 4 bytes. It must agree with what crc32c_emit_tables appends per table, since
// lower_crc32c uses it to step from one table to the next.
constexpr uint32_t kCrcTableBytes = 1024;
// The 4 GiB test counts the padding before the tables as a whole cache line.
constexpr uint64_t kCrcPaddingAllowance = 64;
constexpr uint32_t kCrcTableAlign = 64;

// Holds only while scalar kinds are numbered in the order of the type ids from kTypeI8 on. A
// smaller id would wrap around, so callers test the type first.
uint32_t scalar_kind_of(TypeId t) { return t - sema::kTypeI8; }

// The argument's width on the target: 8, 16, 32 or 64.
uint32_t integer_width(const FnCtx* c, TypeId t) { return sema::scalar_bits_on_target(c->st, scalar_kind_of(t)); }

}  // namespace

// ---------------------------------------------------------------------------
// u64 helpers.

IrVarIndex u64_temp_stored(FnCtx* c, IrIndex value) {
  IrVarIndex v = ir_new_var(c->ir, sema::kTypeU64, 0, 0);
  emit_var(c, 1, v);
  // The temporary takes one frame slot; max_frame_slots keeps the highest count reached, even when
  // frame_slots drops again later.
  c->frame_slots += 1;
  if (c->frame_slots > c->max_frame_slots) c->max_frame_slots = c->frame_slots;
  emit_store_var(c, v, sema::kTypeU64, value, 0);
  return v;
}

IrIndex u64_temp_load(FnCtx* c, IrVarIndex temp) { return emit_load_var(c, temp, sema::kTypeU64, 0); }

IrIndex emit_bin_u64(FnCtx* c, TokenKind op, IrIndex x, IrIndex y) {
  c->cur = emit_binop(c, op, kClassWord, x, y, sema::kScalarU64);
  // The result is a single word, so the high word left by an earlier value must not stay attached
  // to it.
  c->cur_hi = 0;
  return c->cur;
}

IrIndex emit_bin_u64_const(FnCtx* c, TokenKind op, IrIndex x, uint64_t k) {
  // The constant is the right operand, so this fits shift counts and subtrahends, as in x >> k and
  // x - k.
  IrIndex kv = emit_const(c, k);
  return emit_bin_u64(c, op, x, kv);
}

IrIndex emit_cmp_u64(FnCtx* c, Cond cond, IrIndex x, IrIndex y) {
  c->cur = emit_cmp(c, cond, x, y);
  c->cur_hi = 0;
  return c->cur;
}

IrIndex emit_mask(FnCtx* c, IrIndex flag) {
  c->cur = emit_un(c, 0, flag);
  c->cur_hi = 0;
  return c->cur;
}

IrVarIndex select_temps(FnCtx* c, IrVarIndex m, IrVarIndex a, IrVarIndex b) {
  IrIndex av = u64_temp_load(c, a);
  IrIndex bv = u64_temp_load(c, b);
  // With a = 12 and b = 10, a ^ b is 6. An all-ones m keeps the 6 and 10 ^ 6 gives 12, which is a;
  // a zero m leaves 10, which is b. Any other m mixes the two bit by bit.
  IrVarIndex t1 = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Caret, av, bv));
  IrIndex t1v = u64_temp_load(c, t1);
  IrIndex mv = u64_temp_load(c, m);
  IrVarIndex t2 = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Amp, t1v, mv));
  bv = u64_temp_load(c, b);
  IrIndex t2v = u64_temp_load(c, t2);
  return u64_temp_stored(c, emit_bin_u64(c, TokenKind::Caret, bv, t2v));
}

bool native_bit_ops(const FnCtx* c) {
  const sema::CompileState* st = c->st;
  bool x64 = st->target == config::TargetKind::WindowsX64 || st->target == config::TargetKind::LinuxX64;
  // popcnt, lzcnt and tzcnt are not in baseline x86-64, and an older processor runs lzcnt as bsr,
  // with a different result and no fault. Hence the test of the level.
  return x64 && st->options.x86_level == config::X86Level::V3 && st->options.simd_scalar == 0;
}

// ---------------------------------------------------------------------------
// Handlers.

uint32_t lower_bit_count(FnCtx* c, NodeIndex call, mem::Bytes name, BitCountMode mode) {
  if (!check_intrinsic_args(c, call, name, 1)) return kNoValue;
  NodeIndex arg = node_child(c, call, 0);
  uint32_t t = check_expr(c, arg, kNoValue);
  if (t == kNoValue) return kNoValue;
  if (!is_integer_type(t)) {
    return report_builtin_needs(c, node_tok(c, arg), name, mem::lit("an integer"), t);
  }
  uint32_t w = integer_width(c, t);
  // The width is handed on here because this path applies no mask of its own.
  if (code_kind(c) == CodeKind::Wasm) {
    wasmcode::WasmBitCount what = wasmcode::WasmBitCount::Popcount;
    switch (mode) {
    case kBitPopcount: what = wasmcode::WasmBitCount::Popcount; break;
    case kBitClz: what = wasmcode::WasmBitCount::Clz; break;
    case kBitCtz: what = wasmcode::WasmBitCount::Ctz; break;
    }
    wasmcode::wasm_emit_bit_count(c, what, w);
    c->cur_hi = 0;
    return sema::kTypeU32;
  }
  // Bits above w must not be counted: an `i8` of -1 held as 64 ones would give a popcount of 64
  // instead of 8. The native path of lower_clz also depends on this mask.
  IrIndex v = mask_to_width(c, c->cur, w);
  switch (mode) {
  case kBitPopcount: lower_popcount(c, v); break;
  case kBitClz: lower_clz(c, v, w); break;
  case kBitCtz: lower_ctz(c, v, w); break;
  }
  c->cur_hi = 0;
  return sema::kTypeU32;
}

uint32_t lower_bit_crc32c(FnCtx* c, NodeIndex call) {
  mem::Bytes name = mem::lit("bit.crc32c");
  if (!check_intrinsic_args(c, call, name, 2)) return kNoValue;
  NodeIndex first = node_child(c, call, 0);
  uint32_t t = check_expr(c, first, sema::kTypeU32);
  if (t == kNoValue) return kNoValue;
  if (t != sema::kTypeU32) {
    return error_text_type_text_value(c, mem::lit("the first argument of `bit.crc32c` is the running `u32` value, found `"),
                                      t, mem::lit("`"), node_tok(c, first));
  }
  bool wasm = code_kind(c) == CodeKind::Wasm;
  // On wasm the running value waits in a local, natively in a frame slot.
  wasmcode::WasmLocal crc_local = 0;
  IrVarIndex crc = 0;
  // The running value is put away before the second argument is lowered, because lowering that
  // argument replaces the current value.
  if (wasm) {
    crc_local = wasmcode::wasm_take_local(c, wasmcode::kI32);
    wasmcode::wasm_local_set(c, crc_local);
  } else {
    crc = u64_temp_stored(c, c->cur);
  }
  NodeIndex second = node_child(c, call, 1);
  // No type is expected here, since the operand's own type decides how many bytes are consumed.
  uint32_t u = check_expr(c, second, kNoValue);
  if (u == kNoValue) return kNoValue;
  if (!is_crc_operand_type(u)) {
    return error_text_type_text_value(
        c, mem::lit("the second argument of `bit.crc32c` is a `u8`, `u16`, `u32` or `u64`, found `"), u,
        mem::lit("`"), node_tok(c, second));
  }
  uint32_t n = crc_operand_bytes(c->st, u);
  // Tested before any table is appended. A `u64` operand needs 8 * 1024 + 64 = 8256 bytes of room,
  // a `u8` needs 1088.
  uint64_t limit = const_data_limit(c) - (uint64_t{n} * kCrcTableBytes + kCrcPaddingAllowance);
  if (c->const_data.length > limit) return report_const_data_limit(c, node_tok(c, call));
  if (wasm) {
    lower_crc32c_wasm(c, crc_local, n);
    c->cur_hi = 0;
    return sema::kTypeU32;
  }
  c->cur = lower_crc32c(c, crc, c->cur, n);
  c->cur_hi = 0;
  return sema::kTypeU32;
}

// ---------------------------------------------------------------------------
// Sequences.

IrIndex mask_to_width(FnCtx* c, IrIndex x, uint32_t w) {
  // A shift by 64 would be undefined in C++, so the full width returns early. For w = 8 the mask
  // is 255.
  if (w >= 64) return x;
  return emit_bin_u64_const(c, TokenKind::Amp, x, (uint64_t{1} << w) - 1);
}

IrIndex emit_bitc(FnCtx* c, BitOp op, IrIndex x) {
  c->cur = emit_bitc_op(c, op, 64, x);
  c->cur_hi = 0;
  return c->cur;
}

IrIndex lower_popcount(FnCtx* c, IrIndex x) {
  if (native_bit_ops(c)) return emit_bitc(c, BitOp::Popcnt, x);
  IrIndex half = emit_bin_u64_const(c, TokenKind::Shr, x, 1);
  IrIndex odd = emit_bin_u64_const(c, TokenKind::Amp, half, 0x5555555555555555ull);
  // Each pair of bits now holds its own count: 11 becomes 11 - 01 = 10, that is 2.
  IrVarIndex t = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Minus, x, odd));
  IrIndex a = emit_bin_u64_const(c, TokenKind::Amp, u64_temp_load(c, t), 0x3333333333333333ull);
  IrIndex b = emit_bin_u64_const(c, TokenKind::Shr, u64_temp_load(c, t), 2);
  b = emit_bin_u64_const(c, TokenKind::Amp, b, 0x3333333333333333ull);
  // Neighbouring pairs are added, so each group of 4 bits holds a count of at most 4.
  IrIndex d = emit_bin_u64(c, TokenKind::Plus, a, b);
  IrIndex e = emit_bin_u64_const(c, TokenKind::Shr, d, 4);
  // Two such counts add up to at most 8, which still fits in 4 bits, so one mask after the
  // addition is enough.
  e = emit_bin_u64(c, TokenKind::Plus, d, e);
  e = emit_bin_u64_const(c, TokenKind::Amp, e, 0x0F0F0F0F0F0F0F0Full);
  // The multiplication adds all eight byte counts into the top byte. The sum is at most 64, so it
  // cannot overflow that byte, and the shift by 56 brings it down.
  e = emit_bin_u64_const(c, TokenKind::Star, e, 0x0101010101010101ull);
  return emit_bin_u64_const(c, TokenKind::Shr, e, 56);
}

IrIndex smear_right(FnCtx* c, IrIndex x) {
  // The distance doubles, so six steps reach all 64 bits: 0x80 becomes 0xC0, then 0xF0, then 0xFF.
  // Zero stays zero.
  for (uint64_t k = 1; k <= 32; k *= 2) {
    IrIndex shifted = emit_bin_u64_const(c, TokenKind::Shr, x, k);
    x = emit_bin_u64(c, TokenKind::Pipe, x, shifted);
  }
  return x;
}

IrIndex lower_clz(FnCtx* c, IrIndex x, uint32_t w) {
  if (native_bit_ops(c)) {
    // x must already be reduced to w bits. For w = 8 and x = 1, lzcnt gives 63, and 63 - 56 = 7.
    IrIndex n = emit_bitc(c, BitOp::Lzcnt, x);
    // lzcnt counts over the whole word, whose top 64 - w bits are zero.
    if (w < 64) n = emit_bin_u64_const(c, TokenKind::Minus, n, 64 - w);
    return n;
  }
  // For w = 8 and x = 0x10 the smear gives 0x1F with 5 ones, and 8 - 5 = 3 leading zeros. A zero
  // has no ones and gives w.
  IrIndex s = smear_right(c, mask_to_width(c, x, w));
  IrIndex p = lower_popcount(c, s);
  // p - w, negated: w - p.
  IrIndex d = emit_bin_u64_const(c, TokenKind::Minus, p, w);
  c->cur = emit_un(c, 0, d);
  return c->cur;
}

IrIndex lower_ctz(FnCtx* c, IrIndex x, uint32_t w) {
  if (native_bit_ops(c)) {
    // A stop bit at w makes a zero argument count w.
    if (w < 64) x = emit_bin_u64_const(c, TokenKind::Pipe, x, uint64_t{1} << w);
    // For w = 64 there is no room for a stop bit and no need of one: tzcnt itself gives 64 for
    // zero.
    return emit_bitc(c, BitOp::Tzcnt, x);
  }
  IrVarIndex t = u64_temp_stored(c, mask_to_width(c, x, w));
  IrIndex n = emit_un(c, kUnComplement, u64_temp_load(c, t));
  IrIndex less = emit_bin_u64_const(c, TokenKind::Minus, u64_temp_load(c, t), 1);
  // (x - 1) & ~x: ones exactly below the lowest set bit, all w for x = 0.
  IrIndex m = emit_bin_u64(c, TokenKind::Amp, n, less);
  // The second mask matters for x = 0, where m is all 64 ones and must count as w. For x = 8, m is
  // 7 and the count is 3.
  return lower_popcount(c, mask_to_width(c, m, w));
}

IrIndex lower_crc32c(FnCtx* c, IrVarIndex crc, IrIndex x, uint32_t n) {
  // Padding the offset below aligns the tables only if the function's data itself starts at a
  // multiple of 64.
  c->const_align = kCrcTableAlign;
  if (!mem::pad_to_multiple(&c->const_data, kCrcTableAlign)) {
    c->st->out_of_memory = 1;
    return x;
  }
  uint64_t off = c->const_data.length;
  if (!crc32c_emit_tables(&c->const_data, n)) {
    c->st->out_of_memory = 1;
    return x;
  }
  // The data with the running CRC folded into its low 32 bits.
  IrVarIndex e = u64_temp_stored(c, emit_bin_u64(c, TokenKind::Caret, x, u64_temp_load(c, crc)));
  // The CRC bits the data does not consume.
  IrIndex rest = n >= 4 ? emit_const(c, 0) : emit_bin_u64_const(c, TokenKind::Shr, u64_temp_load(c, crc), 8 * n);
  // g collects the new CRC. For n = 1 it starts as crc >> 8; from n = 4 on, all 32 CRC bits are
  // already folded into e, so it starts at 0.
  IrVarIndex g = u64_temp_stored(c, rest);
  for (uint32_t i = 0; i < n; i++) {
    // An earlier byte has more bytes after it and so needs a higher table: for n = 4, byte 0 uses
    // table 3 and byte 3 uses table 0.
    uint64_t table = off + uint64_t{n - 1 - i} * kCrcTableBytes;
    // Only the address word of the table is used: no `hi` follows.
    IrIndex address = emit_rodata_address(c, static_cast<uint32_t>(table), kCrcTableBytes);
    IrIndex byte = u64_temp_load(c, e);
    if (i > 0) byte = emit_bin_u64_const(c, TokenKind::Shr, byte, 8 * i);
    // Also drops the CRC bits that lie above the data in e when n is below 4; those are already in
    // g.
    byte = emit_bin_u64_const(c, TokenKind::Amp, byte, 255);
    IrIndex entry = emit_elem(c, 0, address, byte, 4);
    IrIndex value = emit_load_class(c, kClassU32, sema::kTypeU32, entry);
    IrIndex acc = emit_bin_u64(c, TokenKind::Caret, value, u64_temp_load(c, g));
    emit_store_var(c, g, sema::kTypeU64, acc, 0);
  }
  return u64_temp_load(c, g);
}

void lower_crc32c_wasm(FnCtx* c, wasmcode::WasmLocal crc, uint32_t n) {
  // Only the 8-byte operand is an i64 on the wasm stack; the narrower ones are i32, and the local
  // must match.
  uint8_t vt = n == 8 ? wasmcode::kI64 : wasmcode::kI32;
  wasmcode::WasmLocal data = wasmcode::wasm_take_local(c, vt);
  wasmcode::wasm_local_set(c, data);
  // The module writer places the function's data at a multiple of its
  // largest alignment.
  if (c->wasm.const_data_align < kCrcTableAlign) c->wasm.const_data_align = kCrcTableAlign;
  if (!mem::pad_to_multiple(&c->const_data, kCrcTableAlign)) c->st->out_of_memory = 1;
  uint64_t off = c->const_data.length;
  if (!crc32c_emit_tables(&c->const_data, n)) c->st->out_of_memory = 1;
  wasmcode::wasm_crc32c(c, crc, data, n, off);
  // Each local goes back under the type it was taken with. crc was taken by lower_bit_crc32c,
  // which must not use it after this call.
  wasmcode::wasm_free_local(c, vt, data);
  wasmcode::wasm_free_local(c, wasmcode::kI32, crc);
}

// ---------------------------------------------------------------------------
// Tables.

uint32_t crc32c_byte(uint32_t j) {
  uint32_t crc = j;
  // One step per bit. For j = 128, seven plain shifts leave 1, and the eighth shifts it out and
  // gives the polynomial itself.
  for (int i = 0; i < 8; i++) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kCrcPolynomial : 0);
  return crc;
}

uint32_t crc32c_entry(uint32_t k, uint32_t j) {
  uint32_t crc = crc32c_byte(j);
  // Each round feeds in one zero byte: the low byte is replaced by its table 0 value and the rest
  // moves down. With k = 0 the result is crc32c_byte(j).
  for (uint32_t i = 0; i < k; i++) crc = (crc >> 8) ^ crc32c_byte(crc & 255);
  return crc;
}

bool crc32c_emit_tables(mem::Buffer* out, uint32_t n) {
  // Table 0 is computed once, so the higher tables need only lookups. The values must stay equal
  // to those of crc32c_entry.
  uint32_t table0[256];
  for (uint32_t j = 0; j < 256; j++) table0[j] = crc32c_byte(j);
  for (uint32_t k = 0; k < n; k++) {
    for (uint32_t j = 0; j < 256; j++) {
      uint32_t crc = table0[j];
      for (uint32_t i = 0; i < k; i++) crc = (crc >> 8) ^ table0[crc & 255];
      for (uint32_t b = 0; b < 4; b++) {
        // Writing the low byte first fixes the layout whatever the host's byte order. On failure
        // the bytes already appended stay in the buffer.
        if (!mem::push<uint8_t>(out, static_cast<uint8_t>(crc >> (8 * b)))) return false;
      }
    }
  }
  return true;
}

bool is_crc_operand_type(TypeId t) {
  // Signed integers are refused, even though their widths would fit.
  return t == sema::kTypeU8 || t == sema::kTypeU16 || t == sema::kTypeU32 || t == sema::kTypeU64;
}

uint32_t crc_operand_bytes(const sema::CompileState* st, TypeId t) {
  // For the types accepted above this gives 1, 2, 4 or 8, which is also the number of tables
  // appended.
  return sema::scalar_bits_on_target(st, scalar_kind_of(t)) / 8;
}

}  // namespace check
