// The wasm code of calls: direct calls of program functions and host
// imports, the hidden depth argument of `@max` functions and their entry
// guard, function values (table slots) and calls through them. The
// checker's call rules decide what is called and check the arguments; these
// operations emit the call itself once the arguments are on the stack.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "sema/decls.h"
#include "wasmcode/wasm_fn.h"

namespace wasmcode {

using check::FnCtx;

// The call of function row f, whose arguments are on the stack: `call` with
// its wasm index; a host import's narrow result is renormalised.
void wasm_emit_call(FnCtx* c, sema::FnIndex f);

// `call` of a runtime-module function on behalf of a builtin (recorded in a
// library like a direct call, so that the function stays reachable).
void wasm_call_runtime(FnCtx* c, sema::FnIndex f);

// Library builds only: appends (callee row, token) to the recorded calls.
// Sets the out-of-memory flag when the list cannot grow.
void wasm_record_call(FnCtx* c, sema::FnIndex callee, uint32_t token);

// The library refusals of function values and of calls through them: true
// after reporting "not supported in a wasm library yet: ..." at the token.
bool wasm_refuse_function_value(FnCtx* c, uint32_t token);
bool wasm_refuse_indirect_call(FnCtx* c, uint32_t token);

// The hidden depth argument of a call of an `@max` function: the caller's
// depth + 1 inside the callee's cycle, else 0.
void wasm_depth_argument(FnCtx* c, sema::FnIndex callee);

// At the entry of an `@max(N)` function: a trap when the depth is N or more.
void wasm_emit_depth_guard(FnCtx* c, sema::FnIndex fn);

// The value of function row f: its table slot, patched by the module writer.
void wasm_function_value(FnCtx* c, sema::FnIndex f);

// A call through a value: the callee's slot (on the stack) is parked in a
// scratch local before the arguments; the local.
WasmLocal wasm_park_callee(FnCtx* c);
// call_indirect of the function type through the parked slot, whose local
// goes back to its free list.
void wasm_call_indirect(FnCtx* c, WasmLocal callee, sema::TypeId fn_type);

// Appends the wasm type of a function type: 0x60, parameter words, result
// words. False when an append failed.
bool wasm_func_type_of(FnCtx* c, sema::TypeId fn_type, mem::Buffer* out);

// Appends a relocation of the field that starts at the body's end now.
void wasm_add_reloc(FnCtx* c, WasmRelocKind kind, uint32_t target);

}  // namespace wasmcode
