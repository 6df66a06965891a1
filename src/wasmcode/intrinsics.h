// The machine operations of the wasm targets that a program declares with
// `@lib("wasm")` (the `intrin` module): each call becomes one instruction
// over the arguments on the operand stack, never an import.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "wasmcode/wasm_fn.h"

namespace wasmcode {

using check::FnCtx;

// Whether function f is an import of the library "wasm".
bool wasm_library_name_is_wasm(const FnCtx* c, sema::FnIndex f);
// Whether f's declared result, parameter count and first parameter types
// (as many as the count, at most three) are those given.
bool wasm_signature_matches(FnCtx* c, sema::FnIndex f, sema::TypeId result, uint32_t count, sema::TypeId p1,
                            sema::TypeId p2, sema::TypeId p3);
// Records the first call in the function of an intrinsic that uses the heap.
void wasm_note_heap_use(FnCtx* c, front::TokenIndex call_token);
// 1 when f's declaration is that of the intrinsic of its name, or the name
// is no intrinsic's; else the declaration message at the call, 0.
int check_wasm_intrinsic_decl(FnCtx* c, sema::FnIndex f, front::TokenIndex call_token, mem::Bytes name);
// The instruction of intrinsic f, its arguments on the stack; 1, or 0
// after the message at the call.
int lower_wasm_intrinsic(FnCtx* c, sema::FnIndex f, front::TokenIndex call_token);

}  // namespace wasmcode
