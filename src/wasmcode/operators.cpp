/*
 * Appends wasm instructions for integer operators, comparisons and pointer arithmetic to the
 * function being compiled, with the operands already on the operand stack. An integer operator is
 * mapped to its i32 opcode, moved by a fixed distance for 64-bit types, and followed by a
 * renormalisation to the type's width. Signed division at 32 bits or more leaves that path for a
 * guard that works through two scratch locals.
 */
#include "wasmcode/operators.h"

#include "sema/scalar.h"
#include "sema/types.h"
#include "wasmcode/bytecode.h"
#include "wasmcode/values.h"

namespace wasmcode {

namespace {

using front::TokenKind;

// The i32 opcode of an integer operator, by signedness.
uint8_t int_opcode(TokenKind op, bool is_signed) {
  switch (op) {
    case TokenKind::Plus:
      return 0x6a;
    case TokenKind::Minus:
      return 0x6b;
    case TokenKind::Star:
      return 0x6c;
    case TokenKind::Slash:
      return is_signed ? 0x6d : 0x6e;
    case TokenKind::Percent:
      return is_signed ? 0x6f : 0x70;
    case TokenKind::Amp:
      return 0x71;
    case TokenKind::Pipe:
      return 0x72;
    case TokenKind::Caret:
      return 0x73;
    case TokenKind::Shl:
      return 0x74;
    case TokenKind::Shr:
      return is_signed ? 0x75 : 0x76;
    default:
      return 0;
  }
}

// The i32 opcode of a comparison, by signedness.
uint8_t compare_opcode(TokenKind op, bool is_signed) {
  switch (op) {
    case TokenKind::EqEq:
      return 0x46;
    case TokenKind::BangEq:
      return 0x47;
    case TokenKind::Lt:
      return is_signed ? 0x48 : 0x49;
    case TokenKind::Gt:
      return is_signed ? 0x4a : 0x4b;
    case TokenKind::LtEq:
      return is_signed ? 0x4c : 0x4d;
    case TokenKind::GtEq:
      return is_signed ? 0x4e : 0x4f;
    default:
      return 0;
  }
}

bool is_shift(TokenKind op) { return op == TokenKind::Shl || op == TokenKind::Shr; }

}  // namespace

void wasm_emit_int_binary(FnCtx* c, TokenKind op, TypeId t) {
  t = wasm_int_carrier(c, t);
  bool wide = wasm_is_64bit_int(c, t);
  bool is_signed = check::is_signed_integer_type(t);
  uint32_t bits = sema::scalar_bits_on_target(c->st, t - sema::kTypeI8);
  // Narrower types need no guard: i8 -128 / -1 is 128 in the i32, which the renormalisation below
  // wraps to -128. At full width div_s would trap on MIN / -1.
  if (op == TokenKind::Slash && is_signed && bits >= 32) {
    wasm_signed_div_guard(c, wide);
    return;
  }
  // wasm takes an i32 shift count modulo 32, so a narrower type first masks the count on top of
  // the stack to its own width: a u8 shift by 9 becomes a shift by 9 & 7 = 1.
  if (is_shift(op) && bits < 32) {
    wasm_i32_const(c, bits - 1);
    wasm_emit_op(c, 0x71);
  }
  uint8_t code = int_opcode(op, is_signed);
  // The i64 arithmetic opcodes lie 18 above their i32 twins: add is 0x6a and 0x7c.
  wasm_emit_op(c, wide ? static_cast<uint8_t>(code + 18) : code);
  wasm_renormalize(c, t);
}

void wasm_signed_div_guard(FnCtx* c, bool is_64bit) {
  uint8_t vt = is_64bit ? kI64 : kI32;
  uint8_t step = is_64bit ? 18 : 0;
  WasmLocal d = wasm_take_local(c, vt);
  WasmLocal v = wasm_take_local(c, vt);
  // The divisor is on top of the stack, so it is popped before the dividend.
  wasm_local_set(c, v);
  wasm_local_set(c, d);
  wasm_local_get(c, v);
  wasm_const_of_type(c, is_64bit ? sema::kTypeI64 : sema::kTypeI32, ~uint64_t{0});
  wasm_emit_op(c, is_64bit ? 0x51 : 0x46);
  wasm_block_begin(c, 0x04, vt);
  // Divisor -1: 0 - d wraps for MIN instead of trapping. A zero divisor takes the else arm, where
  // div_s traps.
  wasm_const_of_type(c, is_64bit ? sema::kTypeI64 : sema::kTypeI32, 0);
  wasm_local_get(c, d);
  wasm_emit_op(c, static_cast<uint8_t>(0x6b + step));
  wasm_emit_op(c, 0x05);
  wasm_local_get(c, d);
  wasm_local_get(c, v);
  wasm_emit_op(c, static_cast<uint8_t>(0x6d + step));
  wasm_block_end(c);
  wasm_free_local(c, vt, v);
  wasm_free_local(c, vt, d);
}

void wasm_int_compare(FnCtx* c, TokenKind op, TypeId t) {
  TypeId carrier = wasm_int_carrier(c, t);
  bool is_signed = check::is_signed_integer_type(carrier);
  uint8_t code = compare_opcode(op, is_signed);
  // The i64 comparisons lie 11 above the i32 ones: eq is 0x46 and 0x51.
  wasm_emit_op(c, wasm_is_64bit_int(c, carrier) ? static_cast<uint8_t>(code + 11) : code);
}

void wasm_pointer_step(FnCtx* c, bool minus, uint64_t size) {
  if (size != 1) {
    wasm_ptr_const(c, size);
    wasm_ptr_op(c, 0x6c);
  }
  wasm_ptr_op(c, minus ? 0x6b : 0x6a);
}

void wasm_divide_by_size(FnCtx* c, uint64_t size) {
  if (size <= 1) return;
  // For a power of two an arithmetic shift replaces the division: -12 bytes over size 4 is -12 >>
  // 2 = -3. The two agree for negative values only when the difference is a multiple of the size,
  // because the shift rounds down and div_s rounds towards zero.
  if ((size & (size - 1)) == 0) {
    uint64_t k = 0;
    while ((uint64_t{1} << k) != size) k++;
    wasm_ptr_const(c, k);
    wasm_ptr_op(c, 0x75);
    return;
  }
  wasm_ptr_const(c, size);
  wasm_ptr_op(c, 0x6d);
}

}  // namespace wasmcode
