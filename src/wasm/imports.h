// The host imports of a program: one import per module and field name, which
// keeps the type of its first declaration. Another declaration with a
// different wasm type, or a `host.exit` that is not (i32) -> (), would make
// calls that do not match the import: they are refused here.
#pragma once

#include "check/fn_ctx.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "wasm/module.h"

namespace wasm {

// Records an error at each declaration whose wasm type differs from the
// first declaration of its import, and at a `host.exit` import whose type is
// not (i32) -> (). `hosts` is the list wasm_collect_imports made; `ctx` a
// context of the function-body code, which writes the types. Sets the
// out-of-memory flag when an append failed.
void check_host_imports(sema::CompileState* st, const WasmModule* m, const mem::Buffer* hosts, check::FnCtx* ctx);

}  // namespace wasm
