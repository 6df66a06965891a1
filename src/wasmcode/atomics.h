// The wasm code of `atomic` calls: one instruction of the threads extension
// (prefix 0xFE) per operation, or nothing for `pause`. Every wasm atomic
// access is sequentially consistent, so the memory orders the checker
// accepted change nothing here.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace wasmcode {

using check::FnCtx;

// The read-modify-write family, load and store (sema::AtomicOp 0..8): 0xFE,
// the 32-bit opcode or the next one when `wide` (an 8-byte place), the
// natural alignment exponent (2 or 3) and offset 0. The address and the
// value operands are on the stack.
void wasm_emit_atomic_rmw(FnCtx* c, uint8_t op, bool wide);
// atomic.fence: 0xFE 0x03 0x00.
void wasm_emit_atomic_fence(FnCtx* c);
// One atomic operation of any kind (fence and pause included).
void wasm_emit_atomic(FnCtx* c, uint8_t op, bool wide);

}  // namespace wasmcode
