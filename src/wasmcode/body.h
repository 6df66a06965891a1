// The wasm side of one function: its parameter words and start locals, the
// body block, the wasm limits of a function, its code entry and its type.
// The checker's check_function drives these on a wasm target.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "runtime/mem.h"
#include "sema/decls.h"

namespace wasmcode {

using check::FnCtx;

// A function's frame may take at most this many bytes.
inline constexpr uint64_t kMaxFrameBytes = 1048576;
// A function may have at most this many locals.
inline constexpr uint32_t kMaxLocals = 50000;

// Counts the parameter words (the first locals), makes the start locals,
// declares the parameters as locals and opens the body block. 1, or 0 after
// a failed declaration.
int wasm_start_function(FnCtx* c);

// Ends the body after the checker's walk: `r` is the StmtResult of the body
// block, already refused when it is reachable in a function with a result.
// Closes the body block, applies the wasm limits and sets the frame size.
// True when the function is done without error.
bool wasm_finish_function(FnCtx* c, int r);

// Appends the code entry of the checked function (local declarations,
// prologue, body, epilogue, end) without its size; *body_offset = the bytes
// before the body. False when an append failed.
bool wasm_write_body(FnCtx* c, mem::Buffer* out, uint32_t* body_offset);

// The same entry preceded by its size, as the code section holds it: the
// local declarations and prologue are put together in `head` (a reused
// Buffer) first, which gives the size. *body_offset counts from the byte
// after the size, *entry_length = that size. False when an append failed.
bool wasm_write_body_entry(FnCtx* c, mem::Buffer* head, mem::Buffer* out, uint32_t* body_offset,
                           uint32_t* entry_length);

// Appends the encoded function type of function row `fn`. False when an
// append failed.
bool wasm_write_func_type(FnCtx* c, sema::FnIndex fn, mem::Buffer* out);

}  // namespace wasmcode
