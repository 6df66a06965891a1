// Wasm libraries (--lib on wasm32 and wasm64): a module that imports its
// memory, its stack globals and its host functions from one host module,
// exports the program's `ext` functions and keeps only the code they reach.
//
// The host module is the one a --host profile names, else "env". A library
// imports from it "memory" (at least 1 page), then, when a reachable
// function uses the stack frame or constant data, the globals
// "__stack_pointer" (mutable), "__memory_base" (where the data segment is
// placed) and "__stack_limit", then its host functions. Those four names are
// reserved in the host module. Imports from any other module, the heap
// intrinsics, function values and indirect calls are refused.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "config/build_options.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "wasm/module.h"

namespace wasm {

// The module a library imports from: the profile's, else "env".
mem::Bytes wasm_host_module_name(const config::BuildOptions* b);

// The page maximum of a library's imported memory; all ones for none. With
// --shared-memory a maximum that is not given or below 65536 becomes 65536.
uint64_t wasm_max_pages(const config::BuildOptions* b);

// The number of functions with the `exported` flag.
uint64_t wasm_export_count(const sema::CompileState* st);

// Stores a compiled function's features, first heap token and recorded
// calls. False when an append failed.
bool wasm_record_library_calls(WasmModule* m, sema::FnIndex fn, const check::FnCtx* c);

// Whether any reachable defined function has one of the feature bits.
bool wasm_any_export_needs(const sema::CompileState* st, const WasmModule* m, uint8_t bits);

// The library checks, run once every body checked clean: the --host
// profile, the reserved names, reachability from the exports, and the heap
// and foreign imports of reachable functions. They only add diagnostics.
void wasm_check_library(sema::CompileState* st, WasmModule* m);

// The body of a function that is not reachable: no locals, unreachable,
// end.
mem::Bytes wasm_empty_body();

}  // namespace wasm
