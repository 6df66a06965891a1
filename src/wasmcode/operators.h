// The wasm code of the scalar operators: integer arithmetic and bit
// operators with their renormalisation and the guarded signed division,
// integer comparisons, and pointer steps and differences.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/lexer.h"

namespace wasmcode {

using check::FnCtx;
using sema::TypeId;

// One integer operator on the two values on top of the stack, both of type
// t (an integer type, an enum as u32); the result renormalised for t.
void wasm_emit_int_binary(FnCtx* c, front::TokenKind op, TypeId t);
// Signed division that gives 0 - x for a divisor of -1 (MIN / -1 is MIN,
// as on x86-64 and in the interpreter) and still traps on 0.
void wasm_signed_div_guard(FnCtx* c, bool is_64bit);
// A comparison of two values of type t (not a float): i32 0 or 1. bool,
// unsigned integers, pointers, enums and function values compare unsigned.
void wasm_int_compare(FnCtx* c, front::TokenKind op, TypeId t);
// (pointer, index): pointer +/- index * size.
void wasm_pointer_step(FnCtx* c, bool minus, uint64_t size);
// The byte difference on the stack divided by the element size, signed
// (a pointer below the other gives a negative count, as on x86-64).
void wasm_divide_by_size(FnCtx* c, uint64_t size);

}  // namespace wasmcode
