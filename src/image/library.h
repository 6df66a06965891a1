// Libraries (`build --lib`): what every library output shares. The program
// is compiled whole, then only the functions that its exports reach are
// written: an exported function is an `ext` function with a body (its
// declared name is its symbol, `pub` plays no part), and everything it
// reaches through calls or function addresses comes along. The writers
// (the Linux ELF object here, the COFF object and the DLL) copy the
// included code and constant data into fresh buffers, add the thunks and
// stubs their convention needs, and produce the file bytes.
//
// Every entry point that reports returns 0 (done), 1 (diagnostics or an
// error message printed), 2 ("zarn: out of memory" printed), or
// kLibraryNotBuilt when the program needs a generator that is not built
// (nothing printed; the driver ends like any step that is not built).
#pragma once

#include <cstdint>

#include "ir/image.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "x64/linux_imports.h"

namespace image {

inline constexpr int kLibraryNotBuilt = -1;

// What the build driver's compile loop came to.
enum class CompileOutcome : uint8_t {
  // Every function with a body was checked; those without errors have code.
  Done,
  // Memory ran out (the state's flag is set).
  OutOfMemory,
  // A function checked but reached a generator that is not built yet.
  NotBuilt,
};

// The build driver's compile loop over every function with a body into the
// zeroed Image (no start stub for a library). The library writers sit below
// the driver and get it passed in.
using CompileProgramFn = CompileOutcome (*)(sema::CompileState* st, ir::Image* image);

// The per-build tables of a library, each with (function count + 1)
// entries indexed by function row, carved from one scratch arena that the
// writer releases when its output is built.
struct LibraryPlan {
  uint64_t fn_count;
  // 1 for every function that the output carries.
  uint8_t* included;
  // The function's offset in the output's code.
  uint32_t* code_offset;
  // The offset of the function's constant data in the output's read-only
  // data.
  uint32_t* data_offset;
  // The size of the function's constant data in the Image.
  uint32_t* data_size;
  // The work stack of mark_included_functions; once the walk is done the
  // same storage holds the offset of each `@abi("sysv")` function's entry
  // thunk in the output's code (Windows outputs).
  uint32_t* work;
  uint32_t* thunk_offset;
  // Two tables for the import slots of the COFF writer, which gives them
  // their meaning.
  uint32_t* import_a;
  uint32_t* import_b;
  // The number of exported functions.
  uint64_t export_count;
};

// Compiles the whole program (compile), then prints what it reported: 0
// when only warnings, findings and notes were recorded (the lists are then
// emptied), 1 after errors, 2 when memory ran out, kLibraryNotBuilt.
int compile_library_program(sema::CompileState* st, ir::Image* image, bufio::Writer* w, CompileProgramFn compile);

// Prints the recorded diagnostics sorted and flushes: 2 ("zarn: out of
// memory") when printing ran out of memory or the state's flag is set, 1
// when an error was printed, else 0.
int report_library_diagnostics(sema::CompileState* st, bufio::Writer* w);

// The functions with the exported flag.
uint64_t count_exported_functions(const sema::CompileState* st);

// "<source>: error: the library exports no functions" on standard error.
void report_no_exports(mem::Bytes source);

// Bytes of the arena that library_plan_init carves (with alignment room).
uint64_t library_plan_bytes(uint64_t fn_count);

// Carves `included` and six u32 tables (work/thunk_offset, code_offset,
// data_offset, data_size, import_a, import_b), zeroed, from the arena.
// False when it has no room.
bool library_plan_init(mem::Arena* arena, uint64_t fn_count, LibraryPlan* plan);

// Sets `included` for every export and every function reached from one
// through calls (kind 0) and function addresses (kind 5); imports reach
// nothing.
void mark_included_functions(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan);

// Fills `data_size` from the Image's constant-data offsets (the compile loop
// lays out each function's constant data in function order).
void compute_data_sizes(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan);

// Appends the code and constant data of every included function, in row
// order, to the two buffers (code at multiples of 16 after 0xCC fill, data
// at each function's alignment), setting `code_offset` and `data_offset`;
// a reference to constant data always finds a non-empty read-only section.
// False when an append failed.
bool copy_included_functions(const sema::CompileState* st, const ir::Image* image, LibraryPlan* plan,
                             mem::Buffer* code, mem::Buffer* rodata);

// The System V entry thunk of every `@abi("sysv")` function, in row order,
// each at a multiple of 16, setting `thunk_offset` (Windows outputs). False
// when an append failed.
bool emit_sysv_export_thunks(const sema::CompileState* st, LibraryPlan* plan, mem::Buffer* code);

// The first half shared by the COFF object and the DLL: compile, count the
// exports (none: report when require_exports, else *ready stays 0 and the
// result is 0), carve the plan from `arena` (initialised here; the caller
// releases it), mark the included functions and size their data. *ready is
// 1 when the plan is filled.
int prepare_library(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                    bool require_exports, CompileProgramFn compile, LibraryPlan* plan, mem::Arena* arena,
                    uint8_t* ready);

// The Linux library checks over the included functions: parameter limits of
// the System V thunks, user functions that reach the `os` module's state
// (which lives in an executable's state page), and imports that no Linux
// library can serve. Records the diagnostics (a failed append sets the
// state's out-of-memory flag); uses_os_state and import_seen are zeroed
// per-function tables.
void check_linux_library(sema::CompileState* st, const ir::Image* image, const LibraryPlan* plan,
                         uint8_t* uses_os_state, uint8_t* import_seen);

// How an import is served in a Linux library: a system call (number in
// *number), one of the three kernel32 substitutes, NotAvailable, or
// ForeignC for a C function of another library.
x64::LinuxImportKind linux_library_import_kind(const sema::CompileState* st, sema::FnIndex fn, int32_t* number);

// The `--lib` step of `build` (require_exports 1, dll_name the output's file
// name) and `tree` (0, the source path): compiles, checks and writes the
// library for the state's target into *out (emptied first; the caller
// releases it). With require_exports 0 a library without exports gives 0
// and no bytes.
int build_library(sema::CompileState* st, ir::Image* image, bufio::Writer* w, mem::Bytes source,
                  mem::Bytes dll_name, bool require_exports, CompileProgramFn compile, mem::Buffer* out);

}  // namespace image
