// The wasm module of a build: the record that the build driver fills with
// the compiled bodies, their constant data and relocations, and the writer
// that numbers the functions, keeps the list of function types, lays out
// linear memory, patches the relocations and writes the module file.
//
// File format: a WebAssembly binary module, version 1 (wasm64: a 64-bit
// memory), sections in id order and a custom "name" section last.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"

namespace wasm {

using sema::FnIndex;

// "No function" for the index of `main` and the per-function arrays.
inline constexpr uint32_t kNoFunction = 0xFFFF'FFFF;

// The address at which a program's constant data starts; nothing lies below
// it (the wasm `os` keeps its state at 1024).
inline constexpr uint64_t kDataAddress = 4096;
// The stack of a program: 4 MiB below the heap, growing down.
inline constexpr uint64_t kStackBytes = 0x400000;
inline constexpr uint64_t kPageBytes = 65536;
// Data addresses are patched as values below 2^31 (a padded LEB that is
// also a valid signed constant); a program's data must end below it.
inline constexpr uint64_t kDataAddressLimit = 0x8000'0000;

// The module of one build. Zeroed by its owner; the per-function arrays
// come from `arena`, one entry per function row plus a spare one.
struct WasmModule {
  // The finished module file: a view into `bodies` (a program, whose code
  // entries are written once, in place) or into `output`.
  mem::Bytes file;
  mem::Buffer output;        // u8: the module file when it is not in bodies (the writer's)
  // u8: room for the sections before the code (code_start bytes), then the
  // code entries of all functions, each after its size; then the writer
  // appends the rest of a program's file.
  mem::Buffer bodies;
  uint64_t code_start;
  mem::Buffer body_head;     // u8: a function's local declarations and prologue, reused
  mem::Buffer data;          // u8: the constant data of all functions, the one data segment
  mem::Buffer data_relocs;   // u32 pairs (position of a padded field in bodies, offset in data)
  mem::Buffer table_relocs;  // u32 pairs (position of a padded field in bodies, function row)
  mem::Buffer type_bytes;    // u8: the distinct encoded function types, back to back
  mem::Buffer type_offsets;  // u32: start of each type in type_bytes
  mem::Arena arena;
  uint32_t* wasm_index;   // index in the function index space (imports first)
  uint32_t* type_index;   // type index of the function
  uint32_t* table_slot;   // 0 not in the table, else the 1-based slot
  uint32_t* code_offset;  // start of the body entry in bodies (after its size)
  uint32_t* code_length;  // its length
  mem::Buffer marks;      // u32 pairs (offset from the body entry's start, token)
  uint32_t* mark_start;   // with --listing-marks: first word of the function's marks
  uint32_t* mark_count;   // and their number of words
  // Libraries only (--lib), per function row:
  uint8_t* features;      // kUsesFrame | kUsesData | kUsesHeap of its body
  uint8_t* reachable;     // 1 when an exported function reaches it
  uint32_t* call_start;   // first word of its recorded calls in `calls`
  uint32_t* call_count;   // their number of words (two per call)
  uint32_t* work;         // the work stack of the reachability walk
  uint32_t* heap_token;   // token of its first heap-intrinsic call
  mem::Buffer calls;      // u32 pairs (callee row, token of the call)
  uint64_t failed;        // functions whose check failed
  uint64_t import_count;  // function imports, the added exit included
  uint64_t defined_count; // functions with a body
  uint32_t exit_index;    // function index of the host exit
  uint32_t exit_type;     // its type index when the writer adds it
  uint8_t needs_exit;     // 1: the writer adds the import "host" "exit"
};

// Bits of WasmModule::features.
inline constexpr uint8_t kUsesFrame = 1;
inline constexpr uint8_t kUsesData = 2;
inline constexpr uint8_t kUsesHeap = 4;

// Releases every Buffer and the arena; a zeroed Buffer is left alone.
void wasm_module_free(WasmModule* m);

// The import module name of function row fn: its library name without the
// ".dll" ending.
mem::Bytes import_module_name(const sema::CompileState* st, FnIndex fn);
// The field name: the text of the function's name token.
mem::Bytes import_field_name(const sema::CompileState* st, FnIndex fn);
// An imported function that the module imports from its host: in a program
// every imported function not of the library "wasm", whose intrinsics are
// lowered inline; in a library only those of the host module
// (wasm_host_module_name).
bool is_host_import(const sema::CompileState* st, FnIndex fn);

// Numbers the host imports (one entry of `hosts` per distinct pair of
// module and field name, the first declaration's row), the exit import and
// the defined functions. False when memory ran out.
bool wasm_collect_imports(const sema::CompileState* st, WasmModule* m, mem::Buffer* hosts);

// The index of the encoded type, appended when no equal type is listed yet.
// False when memory ran out.
bool wasm_intern_func_type(WasmModule* m, mem::Bytes type, uint32_t* index);

// Overwrites the padded LEB128 field at `position` (5 bytes, 10 when wide)
// with the 32-bit value.
void wasm_patch_leb(uint8_t* bytes, uint64_t length, uint64_t position, uint32_t value, bool wide);

// Interns the type of the function's call_indirect site `target` and patches
// its 5-byte index at `position` of bodies. False when memory ran out.
bool wasm_patch_type_reloc(WasmModule* m, const check::FnCtx* c, uint32_t position, uint32_t target);

// i32.const (i64.const when wide) of the value, then end. False when an
// append failed.
bool wasm_write_const_expr(mem::Buffer* b, uint64_t value, bool wide);
// A name: its ULEB length and its bytes.
bool wasm_write_name(mem::Buffer* b, mem::Bytes text);
// A section: id, ULEB payload length, payload.
bool wasm_write_section(mem::Buffer* out, uint8_t id, mem::Bytes payload);

// The memory layout of a program whose constant data has `data_length`
// bytes (64-bit arithmetic).
struct ProgramLayout {
  uint64_t stack_limit;
  uint64_t stack_top;
  uint64_t heap_base;
  uint64_t pages;
};
ProgramLayout program_layout(uint64_t data_length);

// Interns the types of the host imports, of the added host exit and of the
// defined functions, in that order (after the types of indirect calls that
// the bodies interned), into m->type_index and m->exit_type. `c` is a
// context of the function-body code: the one that compiled the bodies. False
// when memory ran out.
bool wasm_intern_function_types(WasmModule* m, check::FnCtx* c, const mem::Buffer* hosts);

// Writes the whole module file (m->file): a program (`main` the row of
// `main` or kNoFunction: then no `_start`) or, with --lib, a library that
// imports its memory and globals. False when memory ran out.
bool write_wasm_module(sema::CompileState* st, WasmModule* m, uint32_t main, const mem::Buffer* hosts);

}  // namespace wasm
