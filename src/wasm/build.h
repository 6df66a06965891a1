// The wasm build: every function body is checked by the checker while it
// emits wasm bytecode (no IR on this road), one function after the other on
// a private copy of the state with one reused context; then `main` is found
// and checked, the diagnostics are printed, and the module file is written
// into memory. The caller writes module.file to disk.
#pragma once

#include <cstdint>

#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "wasm/module.h"

namespace wasm {

// Builds the module of the collected program `st` (a wasm target) into the
// zeroed `m`: a program, or a library with --lib (which has no `main`).
// `path` is the root source path, named by the messages that are no
// diagnostics. A missing `main` is an error unless `main_optional`; a
// library without exported functions is one when `exports_required`.
// 0: the file is m->file; 1: the program has errors (printed); 2: out
// of memory (message printed).
int build_wasm(sema::CompileState* st, WasmModule* m, bufio::Writer* w, mem::Bytes path, bool main_optional,
               bool exports_required);

// build_wasm of a program: `main` is required (build, ends, examples).
int build_wasm_module(sema::CompileState* st, WasmModule* m, bufio::Writer* w, mem::Bytes path);

// build_wasm for the listing (the caller sets --listing-marks): `main` is
// optional, but one that is present must be `nul main()` or `i32 main()`.
int build_wasm_module_for_listing(sema::CompileState* st, WasmModule* m, bufio::Writer* w, mem::Bytes path);

// Checks and emits every defined function into the module, then interns
// the function types (of the host imports in `hosts` too). False when
// memory ran out.
bool wasm_compile_all(sema::CompileState* st, WasmModule* m, const mem::Buffer* hosts);

}  // namespace wasm
