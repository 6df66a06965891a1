// Where the variables of a wasm function live and how they are read and
// written: the pre-pass that finds the names whose address the body needs
// (they live in the frame, with every aggregate), wasm locals for all other
// variables, and the load and store sequences by storage class.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "wasmcode/wasm_fn.h"

namespace wasmcode {

using check::FnCtx;
using front::NodeIndex;
using sema::TypeId;

// The storage byte of a local on the wasm targets (LocalSym::by_address).
enum WasmStorage : uint8_t {
  kStorageFrame = 0,    // a frame slot; home: its byte offset from the frame pointer
  kStorageAddress = 1,  // at an address held in a local; home: that local
  kStorageLocals = 2,   // wasm locals; home: the first (a slice: pointer, then length)
};

// The pre-pass over a function's body block: marks the names of variables
// whose address the body takes (`&name`, `wr`/`out` arguments that travel
// by address, the place of an atomic operation).
void wasm_scan_body(FnCtx* c, NodeIndex block);
// Whether a variable of that name was marked.
bool wasm_is_memory_var_name(FnCtx* c, front::TokenIndex name);
// Whether evaluating the expression has no effect beyond its value.
bool expr_is_simple(FnCtx* c, NodeIndex node);

// New locals for a variable of type t kept in wasm locals: the first.
WasmLocal wasm_new_local_var(FnCtx* c, TypeId t);
// local.get / local.set of the one or two locals of a value of type t.
void wasm_get_local_value(FnCtx* c, TypeId t, WasmLocal first);
void wasm_set_local_value(FnCtx* c, TypeId t, WasmLocal first);
// The zero of t into the locals.
void wasm_zero_local_var(FnCtx* c, TypeId t, WasmLocal first);
// Pushes a variable's value / pops a value into it, by its storage.
void wasm_load_var(FnCtx* c, TypeId t, uint32_t home, uint8_t storage);
void wasm_store_var(FnCtx* c, TypeId t, uint32_t home, uint8_t storage);

// A frame may hold at most this many 8-byte slots of variables (1 MiB).
inline constexpr int64_t kMaxVariableSlots = 131072;

// Gives a new `let` variable of type t its home: wasm locals, or frame
// slots for an aggregate or a marked name, and stores its initial value
// (on the stack when has_value) or zero there. False after the 1 MiB
// message at `position`.
bool wasm_place_variable(FnCtx* c, uint32_t position, front::TokenIndex name, TypeId t, bool has_value,
                         uint32_t* home, uint8_t* storage);

}  // namespace wasmcode
