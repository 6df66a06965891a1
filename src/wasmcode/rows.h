// The wasm code of `soa` rows. A row has no address: on wasm a row place
// holds two pointer-width scratch locals, the array's base address (in
// Place::base) and the row index (in Place::row); a read gathers its leaves
// into a frame temporary, an assignment scatters a record's leaves back
// column by column. Whoever ends the life of a row place gives the two
// locals back (wasm_free_row_locals).
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/place.h"
#include "wasmcode/wasm_fn.h"

namespace wasmcode {

using check::FnCtx;
using check::Place;
using sema::TypeId;

// With the array's address and then the row index on the stack: moves them
// into the row place's two locals.
void wasm_soa_row_locals(FnCtx* c, Place* row);
// The index local first, then the base local, back to the free list.
void wasm_free_row_locals(FnCtx* c, const Place* row);
// Pushes base + offset + index x size.
void wasm_column_element_address(FnCtx* c, WasmLocal base, uint64_t offset, WasmLocal index, uint64_t size);
// With the destination and then the source address on the stack: copies one
// value of type t.
void wasm_copy_leaf(FnCtx* c, TypeId t);
// Gathers the row into a zeroed frame temporary laid out as one value of
// the row's type and pushes its address; the row's locals stay.
TypeId wasm_emit_row_gather(FnCtx* c, const Place* row);
// Scatters the value of the row's type whose address is on the stack into
// the row, then frees the row's locals.
void wasm_emit_row_scatter(FnCtx* c, const Place* row);
// `s[i] = r` and `s[i].v op= w` once the operator passed its checks: 1, or
// 0 after a message.
int wasm_assign_row(FnCtx* c, check::NodeIndex assign, const Place* row);

}  // namespace wasmcode
