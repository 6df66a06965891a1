// The wasm emission primitives: bytes, LEB128 numbers, locals, constants,
// pointer-width forms, blocks and branches, appended to the function body
// (FnCtx::code). A failed append sets the state's out-of-memory flag and
// emission goes on; the function then fails at its end.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "runtime/mem.h"
#include "wasmcode/wasm_fn.h"

namespace wasmcode {

using check::FnCtx;

// Appends the unsigned / signed LEB128 of v to a byte Buffer; false when an
// append failed (the out-of-memory flag is not touched).
bool write_uleb128(mem::Buffer* b, uint64_t v);
bool write_sleb128(mem::Buffer* b, int64_t v);
// The number of bytes write_uleb128 appends for v.
uint32_t uleb128_length(uint64_t v);

// True on wasm64: pointers, isz/usz and function values are i64.
bool wasm_is_wide(const FnCtx* c);
// "wasm32" or "wasm64".
mem::Bytes wasm_target_name(const FnCtx* c);
// The pointer value type: 0x7f on wasm32, 0x7e on wasm64.
uint8_t wasm_ptr_valtype(const FnCtx* c);
// The value type that carries a value of type t (0 for nul and for an
// aggregate handled by address, which is a pointer: see the callers).
uint8_t wasm_value_type(const FnCtx* c, sema::TypeId t);

bool wasm_emit_byte(FnCtx* c, uint8_t b);
bool wasm_emit_uleb(FnCtx* c, uint64_t v);
bool wasm_emit_sleb(FnCtx* c, int64_t v);
bool wasm_emit_op(FnCtx* c, uint8_t op);
bool wasm_emit_op_index(FnCtx* c, uint8_t op, uint64_t n);
bool wasm_local_get(FnCtx* c, WasmLocal n);
bool wasm_local_set(FnCtx* c, WasmLocal n);
bool wasm_local_tee(FnCtx* c, WasmLocal n);
// i32.const of the low 32 bits of v taken as signed.
bool wasm_i32_const(FnCtx* c, uint64_t v);
bool wasm_i64_const(FnCtx* c, uint64_t v);
bool wasm_ptr_const(FnCtx* c, uint64_t v);
// A constant of type t with the value (float types: the bit pattern).
bool wasm_const_of_type(FnCtx* c, sema::TypeId t, uint64_t v);

// Opens a block (0x02), loop (0x03) or if (0x04) with a one-byte block type;
// the new block depth, which names the construct for branches.
uint32_t wasm_block_begin(FnCtx* c, uint8_t op, uint8_t block_type);
bool wasm_block_end(FnCtx* c);
// br (0x0c) or br_if (0x0d) to the construct that wasm_block_begin numbered
// `depth`.
bool wasm_branch(FnCtx* c, uint8_t op, uint32_t depth);

// A new local of value type vt: its number.
WasmLocal wasm_new_local(FnCtx* c, uint8_t vt);
// The last freed local of vt, or a new one.
WasmLocal wasm_take_local(FnCtx* c, uint8_t vt);
// Gives local n of type vt back to its free list.
void wasm_free_local(FnCtx* c, uint8_t vt, WasmLocal n);

// Records that the checker asked for an operation that the wasm emitter does
// not build (`what`, a static text); the function fails with an internal
// error at its name.
void wasm_missing(FnCtx* c, const char* what);

// Records that the function uses a construct (`what`, a static text) whose
// wasm code is not built yet; the function fails with "not supported by
// the stage-0 backend yet: <what> on the <target> target" at its name.
void wasm_deferred(FnCtx* c, const char* what);

}  // namespace wasmcode
