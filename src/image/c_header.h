// The C header of a library build (`build --lib --header <file>`): one
// prototype per exported function, in function-table order, inside an
// include guard and an `extern "C"` block, so that C and C++ programs can
// call the library. Only integers, `f32`, `f64`, `nul` results and pointers
// to those have a C form; anything else, and a function name that C cannot
// use as written, is a diagnostic at the function's name. Parameter names
// that clash with C are renamed instead, since callers never see them.
//
// On Windows x86-64 the `@abi("sysv")` exports are declared with the
// ZARN_SYSV_ABI attribute inside "#if ZARN_HAS_SYSV_ABI" groups: a compiler
// that cannot call them (MSVC) still reads the rest of the header.
#pragma once

#include <cstdint>

#include "runtime/mem.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/types.h"

namespace image {

// Why a name cannot stand in a C header (rows in image/c_name_classes.def).
enum class CNameClass : uint8_t {
#define C_NAME_CLASS(name, wording) name,
#include "image/c_name_classes.def"
};

// The first capacity of the header text: a guard, the fixed lines and a few
// prototypes fit without growing.
inline constexpr uint64_t kCHeaderFirstRoom = 1024;

// The header text being built; every failed append clears `ok`, and later
// appends are then skipped.
struct CHeaderWriter {
  mem::Buffer text;
  uint8_t ok;
};

// Appends bytes to the writer (nothing once `ok` is clear).
void c_header_append(CHeaderWriter* w, mem::Bytes bytes);

// Appends the guard macro of a header path: "ZARN_" and the path's base name
// (after its last '/' or '\') with a-z upper-cased, A-Z and 0-9 kept and
// every other byte as '_'; "_H" follows when that gives ZARN_SYSV_ABI or
// ZARN_HAS_SYSV_ABI.
void c_header_guard(CHeaderWriter* w, mem::Bytes header_path);

// True when the name equals the guard macro of the header path.
bool is_c_header_guard(mem::Bytes name, mem::Bytes header_path);

// The name test: true, with the first class that applies, when the name
// cannot stand in the header as written.
bool c_name_class(mem::Bytes name, mem::Bytes header_path, CNameClass* out);

// The text that completes "it is " in the diagnostic of a class.
mem::Bytes c_name_class_wording(CNameClass c);

// Tests a function's name; false after recording "cannot declare `<name>`
// in a C header: it is <wording>" at its name token.
bool check_c_name(sema::CompileState* st, sema::FnIndex fn, mem::Bytes header_path);

// True when the type has a C form: an integer, `f32`, `f64`, `nul`, or a
// pointer to one of them (pointers nest).
bool has_c_form(const sema::CompileState* st, sema::TypeId type);

// Appends the C text of a type ("int32_t", "double**", "void*"); false,
// appending nothing, when it has no C form.
bool c_type_name(CHeaderWriter* w, const sema::CompileState* st, sema::TypeId type);

// Checks one exported function and appends its prototype; false after its
// diagnostics (the name, the result, every parameter without a C form), and
// then nothing of it is appended.
bool declare_c_function(CHeaderWriter* w, sema::CompileState* st, sema::FnIndex fn, mem::Bytes header_path);

// The whole header into `out` (a fresh byte Buffer the caller releases).
// False, with `out` empty, when a function could not be declared (its
// diagnostics are recorded in the state) or memory ran out (the state's
// out-of-memory flag is set, no diagnostic).
bool generate_c_header(sema::CompileState* st, mem::Bytes header_path, mem::Buffer* out);

}  // namespace image
