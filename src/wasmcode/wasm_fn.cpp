/*
 * Manages the Buffers and per-function fields of a WasmFn record that serves one function after
 * another. buffer_rows is the single list of the Buffers, and init, free and reset loop over it,
 * so a Buffer missing there is not made, released or emptied. Init comes first, on a zeroed
 * record; reset then prepares it for each next function, and wasm_fn_is_clear compares a record
 * with a reset copy of itself.
 */
#include "wasmcode/wasm_fn.h"

#include <cstring>

namespace wasmcode {

namespace {

// First capacities (elements).
inline constexpr uint64_t kFirstLocalTypes = 64;
inline constexpr uint64_t kFirstSmall = 16;
inline constexpr uint64_t kFirstIndirectTypes = 64;

struct WasmBufferRow {
  mem::Buffer* buffer;
  uint64_t elem;
  uint64_t first;
};

// Every Buffer of the record, so init, reset and free walk one list.
uint32_t buffer_rows(WasmFn* w, WasmBufferRow* rows) {
  uint32_t n = 0;
  rows[n++] = {&w->local_types, 1, kFirstLocalTypes};
  for (uint32_t i = 0; i < kFreeLists; i++) rows[n++] = {&w->free_locals[i], 4, kFirstSmall};
  rows[n++] = {&w->listing_marks, 4, kFirstSmall};
  rows[n++] = {&w->indirect_types, 1, kFirstIndirectTypes};
  rows[n++] = {&w->indirect_starts, 4, kFirstSmall};
  rows[n++] = {&w->memory_vars, 4, kFirstSmall};
  // Capacity counts u64 elements, not triples: 16 * 3 = 48 leaves room for 16 patterns.
  rows[n++] = {&w->match_plan, 8, kFirstSmall * 3};
  rows[n++] = {&w->recorded_calls, 4, kFirstSmall};
  return n;
}

// buffer_rows writes 11 rows (7 single Buffers and 4 free lists) without a bounds check, so this
// must not drop below that count.
inline constexpr uint32_t kMaxRows = 16;

}  // namespace

bool wasm_fn_init(WasmFn* w) {
  WasmBufferRow rows[kMaxRows];
  uint32_t n = buffer_rows(w, rows);
  for (uint32_t i = 0; i < n; i++) {
    if (!mem::buffer_init(rows[i].buffer, rows[i].elem, rows[i].first)) {
      // Releases all rows, also those not reached yet, which is why the record must start out
      // zeroed.
      wasm_fn_free(w);
      return false;
    }
  }
  w->scratch_f32 = -1;
  w->scratch_f64 = -1;
  return true;
}

void wasm_fn_free(WasmFn* w) {
  WasmBufferRow rows[kMaxRows];
  uint32_t n = buffer_rows(w, rows);
  for (uint32_t i = 0; i < n; i++) mem::buffer_release(rows[i].buffer);
}

void wasm_fn_reset(WasmFn* w) {
  WasmBufferRow rows[kMaxRows];
  uint32_t n = buffer_rows(w, rows);
  for (uint32_t i = 0; i < n; i++) rows[i].buffer->length = 0;
  w->block_depth = 0;
  w->local_count = 0;
  w->param_words = 0;
  w->frame_pointer = 0;
  w->saved_stack_pointer = 0;
  // The integer and pointer scratch locals are cleared to 0, but the two float ones to -1, as in
  // wasm_fn_init.
  for (uint32_t i = 0; i < 3; i++) w->scratch_i32[i] = w->scratch_ptr[i] = 0;
  w->scratch_i64 = 0;
  w->scratch_f32 = -1;
  w->scratch_f64 = -1;
  w->frame_size = 0;
  w->const_data_align = 0;
  w->data_address_used = 0;
  w->call_token = 0;
  w->register_address_fault = 0;
  w->memory_intrinsic_used = 0;
  w->memory_intrinsic_token = 0;
  w->missing_operation = nullptr;
  w->deferred_construct = nullptr;
  w->deferred_token = 0;
  w->construct_token = 0;
}

bool wasm_fn_is_clear(const WasmFn* w) {
  // A copy shares the Buffers' regions, and resetting it changes only the
  // copy's own fields.
  WasmFn reset;
  std::memcpy(static_cast<void*>(&reset), w, sizeof reset);
  wasm_fn_reset(&reset);
  return std::memcmp(&reset, w, sizeof reset) == 0;
}

}  // namespace wasmcode
