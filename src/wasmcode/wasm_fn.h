// The wasm side of the function context: what only the wasm emitter keeps
// while the checker walks a function for a wasm target. The checker's own
// fields (diagnostics, locals, out parameters, loops, defers, the frame
// slot counters) stay those of FnCtx, and the body, its constant data and
// its relocations use FnCtx's code, const_data and relocs Buffers.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace wasmcode {

// Value type bytes, and the empty block type.
inline constexpr uint8_t kI32 = 0x7f;
inline constexpr uint8_t kI64 = 0x7e;
inline constexpr uint8_t kF32 = 0x7d;
inline constexpr uint8_t kF64 = 0x7c;
inline constexpr uint8_t kEmptyBlock = 0x40;

// The index of the free list of a value type: 0x7f minus the type byte.
inline constexpr uint32_t kFreeLists = 4;

// A wasm local number (parameter words first).
using WasmLocal = uint32_t;

// WasmReloc kinds (12 bytes a record, as CodeReloc: kind, offset of the
// padded field in the body, target).
enum WasmRelocKind : uint32_t {
  kRelocData = 2,   // an address of constant data; target: offset in the function's data
  kRelocTable = 3,  // the table slot of a function; target: function row
  kRelocType = 4,   // the type index of a call_indirect; target: entry of indirect_types
};

// One relocation of a body, in FnCtx::relocs.
struct WasmReloc {
  uint32_t kind;    // WasmRelocKind
  uint32_t offset;  // the padded field, from the first byte of the body
  uint32_t target;  // by kind: constant-data offset, function row, indirect type
};
static_assert(sizeof(WasmReloc) == 12);

struct WasmFn {
  // The module's wasm function index of every function row (set by the
  // module builder; read by direct calls).
  const uint32_t* function_index_map;
  uint64_t function_count;
  // Type index of the block type of a body whose result is a slice.
  uint32_t slice_block_type;
  // Open block, loop and if constructs; the body block is depth 1.
  uint32_t block_depth;
  // Wasm locals of the function, parameter words included.
  uint32_t local_count;
  // Parameter words (the first locals).
  uint32_t param_words;
  mem::Buffer local_types;             // u8: value type of every non-parameter local
  mem::Buffer free_locals[kFreeLists]; // u32 per value type: i32, i64, f32, f64
  WasmLocal frame_pointer;
  WasmLocal saved_stack_pointer;
  WasmLocal scratch_i32[3];
  WasmLocal scratch_i64;
  WasmLocal scratch_ptr[3];
  int32_t scratch_f32;
  int32_t scratch_f64;
  // Frame bytes of the finished function; 0: no frame.
  int32_t frame_size;
  // u32 pairs (offset in the body, token) with --listing-marks.
  mem::Buffer listing_marks;
  // Encoded function types of the call_indirect sites (bytes), and the start
  // of each (u32).
  mem::Buffer indirect_types;
  mem::Buffer indirect_starts;
  // Name tokens of the variables that live in the frame.
  mem::Buffer memory_vars;
  // u64 triples (lo key, hi key, arm index) of the `match` whose br_table is
  // being planned, one per pattern in source order.
  mem::Buffer match_plan;
  uint32_t const_data_align;
  uint8_t data_address_used;
  // A library build (--lib): data addresses add the imported memory base,
  // and calls are recorded for the reachability walk.
  uint8_t library;
  // The token of the call being lowered, set by the checker before it
  // emits the call.
  uint32_t call_token;
  // Library builds: u32 pairs (callee row, token of the call).
  mem::Buffer recorded_calls;
  uint8_t register_address_fault;
  // A call of an intrinsic that uses the heap (memory_grow, memory_size,
  // heap_base): the flag and the first such call's token.
  uint8_t memory_intrinsic_used;
  uint32_t memory_intrinsic_token;
  // The checker asked for an operation the wasm emitter does not build: the
  // first one's name (a static text), reported at the function's name.
  const char* missing_operation;
  // The function uses a construct whose wasm code comes later (match,
  // vectors, atomics, bit builtins): the first one's name, reported at the
  // function's name as not supported yet.
  const char* deferred_construct;
  // Where it was met, and the token of the innermost statement or
  // expression the checker is in (kept by check_stmt and check_expr).
  uint32_t deferred_token;
  uint32_t construct_token;
};

// Makes the Buffers of a zeroed record; false when one could not be made
// (what was made is released).
bool wasm_fn_init(WasmFn* w);
// Releases them.
void wasm_fn_free(WasmFn* w);
// Empties the per-function lists and zeroes the counters for the next
// function; the function index map and the slice block type stay.
void wasm_fn_reset(WasmFn* w);
// Whether the record is as wasm_fn_reset leaves it.
bool wasm_fn_is_clear(const WasmFn* w);

}  // namespace wasmcode
