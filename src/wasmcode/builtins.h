// The wasm code of the scalar `bit` builtins: the counts on the value on
// the stack, and CRC-32C by table lookups, one table per byte of the data,
// in the function's constant data.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "wasmcode/wasm_fn.h"

namespace wasmcode {

using check::FnCtx;

// What a bit count counts.
enum class WasmBitCount : uint8_t { Popcount, Clz, Ctz };

// The count of the integer value on the stack, `width` bits wide on the
// target (8, 16, 32 or 64): an i32 result. Narrow values are masked first
// (they are carried sign-extended); clz and ctz of 0 give the width.
void wasm_emit_bit_count(FnCtx* c, WasmBitCount what, uint32_t width);

// CRC-32C of the n-byte data in local `data` (an i64 for n = 8, else an
// i32) folded into the running u32 in local `crc`, with the n tables at
// `table_offset` of the function's constant data: pushes the new running
// value. No inversion before or after, as the x86 instruction.
void wasm_crc32c(FnCtx* c, WasmLocal crc, WasmLocal data, uint32_t n, uint64_t table_offset);

}  // namespace wasmcode
