// The `bit` builtins: `bit.popcount(x)`, `bit.clz(x)`, `bit.ctz(x)` and
// `bit.crc32c(crc, x)`, and the straight-line u64 sequences they lower to.
// Where the target has them (native_bit_ops) the counts are one native
// `bitc`; elsewhere they are branch-free integer sequences: a SWAR
// population count, clz by smearing the highest bit down, ctz through
// (x - 1) & ~x. CRC-32C is always a table-driven slicing step, unrolled,
// with its tables in the function's constant data; it applies no initial or
// final complement (the builtin updates a raw CRC register).
//
// The u64 helpers here (temporaries, `bin` of kind u64, masks) are shared
// with the half-precision sequences of check/f16.h.
//
// Handlers return the type `u32` with the result as the current value, or
// kNoValue after their one message.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/lexer.h"
#include "runtime/mem.h"

namespace check {

// ---- u64 sequence helpers ----

// A fresh one-slot `u64` variable (`var` with aux 1) written at once with
// `stv` of `value`; its number. The temporary dies with the block's scope.
IrVarIndex u64_temp_stored(FnCtx* c, IrIndex value);
// `ldv` of a u64 temporary; the current value.
IrIndex u64_temp_load(FnCtx* c, IrVarIndex temp);
// `bin` op of ScalarKind u64 on x and y; the current value.
IrIndex emit_bin_u64(FnCtx* c, front::TokenKind op, IrIndex x, IrIndex y);
// `const` k then `bin` op of x and it.
IrIndex emit_bin_u64_const(FnCtx* c, front::TokenKind op, IrIndex x, uint64_t k);
// `cmp` of x and y (0 or 1).
IrIndex emit_cmp_u64(FnCtx* c, Cond cond, IrIndex x, IrIndex y);
// `un` negation of a 0/1 value: 0 or all ones.
IrIndex emit_mask(FnCtx* c, IrIndex flag);
// b ^ ((a ^ b) & m) through three temporaries: a for an all-ones m, b for 0.
// a, b and m are temporaries; the result's temporary.
IrVarIndex select_temps(FnCtx* c, IrVarIndex m, IrVarIndex a, IrVarIndex b);

// ---- target ----

// 1 exactly when the x86 level is x86-64-v3, `--simd=scalar` is not given
// and the target is Windows x86-64 or Linux x86-64.
bool native_bit_ops(const FnCtx* c);

// ---- handlers ----

// Modes of lower_bit_count.
enum BitCountMode : uint8_t {
  kBitPopcount = 0,
  kBitClz = 1,
  kBitCtz = 2,
};

// `bit.popcount`, `bit.clz`, `bit.ctz` (mode); `name` is the builtin's full
// name for the messages. An argument of w bits is counted as its w-bit
// pattern, and a zero gives w for clz and ctz.
uint32_t lower_bit_count(FnCtx* c, NodeIndex call, mem::Bytes name, BitCountMode mode);

// `bit.crc32c(crc, x)`: crc a `u32`, x a `u8`, `u16`, `u32` or `u64`.
uint32_t lower_bit_crc32c(FnCtx* c, NodeIndex call);

// ---- sequences ----

// x reduced to its low w bits (nothing for w = 64).
IrIndex mask_to_width(FnCtx* c, IrIndex x, uint32_t w);
// Population count of a 64-bit value.
IrIndex lower_popcount(FnCtx* c, IrIndex x);
// Leading zeros of a w-bit value (w for 0).
IrIndex lower_clz(FnCtx* c, IrIndex x, uint32_t w);
// Trailing zeros of a w-bit value (w for 0).
IrIndex lower_ctz(FnCtx* c, IrIndex x, uint32_t w);
// x with every bit below its highest set bit set.
IrIndex smear_right(FnCtx* c, IrIndex x);
// `bitc` (aux 64) of x.
IrIndex emit_bitc(FnCtx* c, BitOp op, IrIndex x);
// The CRC of the temporary `crc` updated by the n bytes (1, 2, 4 or 8) of
// x; appends the n tables to the constant data. On a failed append the
// out-of-memory flag is set and x comes back with no IR appended.
IrIndex lower_crc32c(FnCtx* c, IrVarIndex crc, IrIndex x, uint32_t n);
// The same on wasm: the n-byte data on the stack, the running value in
// local crc (given back); appends the tables to the constant data at a
// 64-byte alignment and pushes the new running value.
void lower_crc32c_wasm(FnCtx* c, wasmcode::WasmLocal crc, uint32_t n);

// ---- CRC-32C tables ----

// The reflected CRC-32C (polynomial 0x82F63B78) of one byte: entry j of
// table 0.
uint32_t crc32c_byte(uint32_t j);
// Entry j of table k: the CRC of byte j followed by k zero bytes.
uint32_t crc32c_entry(uint32_t k, uint32_t j);
// Appends tables 0 .. n - 1 (1024 little-endian bytes each); false when the
// buffer cannot grow.
bool crc32c_emit_tables(mem::Buffer* out, uint32_t n);
// `u8`, `u16`, `u32` and `u64`.
bool is_crc_operand_type(TypeId t);
// The operand's width on the target in bytes.
uint32_t crc_operand_bytes(const sema::CompileState* st, TypeId t);

}  // namespace check
