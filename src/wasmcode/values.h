// How values live on the wasm operand stack, in locals and in linear
// memory, and the operations that move them: renormalising narrow integers,
// integer width changes, loads and stores by type, frame slots and frame
// variables, block copies and zeroing, and the float sequences whose NaN
// results and out-of-range conversions match the x86-64 targets bit for bit.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/lexer.h"
#include "wasmcode/wasm_fn.h"

namespace wasmcode {

using check::FnCtx;
using sema::TypeId;

// A function's constant data may take at most this many bytes on wasm
// (data addresses are patched as values below 2^31).
inline constexpr uint64_t kMaxWasmConstData = 0x3FFFFFFF;

// A float format: 1 f32, 2 f64 (0, f16, never reaches the wasm emitter).
using WasmFloatFormat = uint32_t;

// u32 for an enum type (its carrier), t itself otherwise.
TypeId wasm_int_carrier(const FnCtx* c, TypeId t);
// True when a value of t is carried as one i64.
bool wasm_is_64bit_int(const FnCtx* c, TypeId t);

// The pointer-width form of an i32 arithmetic opcode (0x6a..0x78): the
// opcode itself on wasm32, 0x12 above it on wasm64.
bool wasm_ptr_op(FnCtx* c, uint8_t op);
// op, alignment 0, offset.
bool wasm_emit_memarg(FnCtx* c, uint8_t op, uint64_t offset);
// memory.copy and memory.fill of memory 0.
bool wasm_memory_copy(FnCtx* c);
bool wasm_memory_fill(FnCtx* c);

// Brings the i32 of a narrow integer (or bool) back to its representation
// after an operation; nothing for 32- and 64-bit integers and other types.
void wasm_renormalize(FnCtx* c, TypeId t);
// Converts the integer on the stack between integer types (enums as u32).
void wasm_convert_int(FnCtx* c, TypeId from, TypeId to);
// A local that may hold a value of t for a moment.
WasmLocal wasm_scratch_for_type(FnCtx* c, TypeId t);

// The byte offset of n new 8-byte frame slots.
int32_t wasm_frame_alloc(FnCtx* c, int32_t n);
// Load of t from the address on the stack plus offset; the matching store
// of the value on the stack to the address beneath it.
void wasm_emit_load(FnCtx* c, TypeId t, uint64_t offset);
void wasm_emit_store(FnCtx* c, TypeId t, uint64_t offset);
// The value of a frame-resident variable at offset; the store of the value
// on the stack into it.
void wasm_load_frame_var(FnCtx* c, TypeId t, uint64_t offset);
void wasm_store_frame_var(FnCtx* c, TypeId t, uint64_t offset);
// The address on the stack replaced by the value there (aggregates and nul:
// nothing); the value on the stack stored to the address beneath it.
void wasm_load_indirect(FnCtx* c, TypeId t);
void wasm_store_indirect(FnCtx* c, TypeId t);
// (base, index) becomes base + index * size.
void wasm_index_address(FnCtx* c, uint64_t size);
// (destination, source): copies n bytes.
void wasm_copy_bytes(FnCtx* c, uint64_t n);
// The frame pointer plus offset.
void wasm_frame_address(FnCtx* c, uint64_t offset);
// Clears `words` 8-byte words of the frame from offset.
void wasm_zero_frame(FnCtx* c, uint64_t offset, uint64_t words);

// Floats.
void wasm_float_const(FnCtx* c, WasmFloatFormat fmt, uint64_t bits);
void wasm_float_compare(FnCtx* c, front::TokenKind op, WasmFloatFormat fmt);
void wasm_float_negate(FnCtx* c, WasmFloatFormat fmt);
// x op y for + - * / with x86-64 NaN results.
void wasm_float_binary(FnCtx* c, front::TokenKind op, WasmFloatFormat fmt);
void wasm_float_sqrt(FnCtx* c, WasmFloatFormat fmt);
// Integer of type `source` to float; float to float; float to integer type
// `target` (out of range and NaN: 0x8000000000000000, then narrowed).
void wasm_int_to_float(FnCtx* c, WasmFloatFormat fmt, TypeId source);
void wasm_float_to_float(FnCtx* c, WasmFloatFormat from, WasmFloatFormat to);
void wasm_float_to_int(FnCtx* c, WasmFloatFormat fmt, TypeId target);
void wasm_float_to_i64(FnCtx* c, WasmFloatFormat fmt);
void wasm_float_to_u64(FnCtx* c, WasmFloatFormat fmt);

// The address of constant data at `offset` of the function's data: a
// pointer-width constant padded to its widest form, with a relocation that
// the module writer patches to the final address.
void wasm_emit_data_address(FnCtx* c, uint64_t offset);
// The slice (address, length) of constant data.
void wasm_emit_data_slice(FnCtx* c, uint64_t offset, uint64_t length);

// The trap sequence: a conversion of NaN to an integer, which traps.
void wasm_emit_trap(FnCtx* c);

}  // namespace wasmcode
