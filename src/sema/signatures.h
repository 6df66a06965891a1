// Function signatures: the attributes of every function (`@lib`, `@abi`,
// `@fp`, `@max`), its parameters with their access modes, its result, and
// the rules of `ext` functions that cross the C ABI. A function that passes
// gets its function row completed and its parameter rows, and is marked
// ready; one that fails gets exactly one diagnostic (the first problem) and
// stays not ready, so later program-wide checks skip it.
//
// Also the two checks that run once at the end of collection: names of the
// exported functions (check_exports) and the array and `soa` sizes whose
// check waited for record layout (check_array_sizes, declared in
// sema/collect.h).
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"
#include "sema/decls.h"

namespace sema {
struct CompileState;
}

namespace sema {

// The whole check of function row `fn`: its rows, its ready flag and at most
// one diagnostic. Runs once per function, in row order, after declaration
// ordering has evaluated constants and laid out records.
void check_function_signature(sema::CompileState* st, FnIndex fn);

// `@fp` arguments: every one a plain name that is_fp_flag accepts; otherwise
// one message at `token` and false. Repeats and an empty list pass.
bool check_fp_flags(sema::CompileState* st, front::FileIndex file, front::TokenIndex token, uint32_t args);

// The name is one of the `@fp` flags: strict, fma, reassoc, recip, nonan,
// fast.
bool is_fp_flag(mem::Bytes name);

// `@max(n)`: one constant integer of at least 1, stored capped at 2^32 - 1.
// False after one message (the evaluator's own messages are dropped).
bool parse_fn_max(sema::CompileState* st, front::FileIndex file, front::TokenIndex token, uint32_t args,
                  uint32_t* bound);

// Appends the library name of a string literal (its token text, quotes
// included) to the state's lib_names: the text inside the quotes with A-Z
// lowered, then ".dll" unless the build is a DLL and the name ends in
// ".exe". False when an append failed (the caller sets out_of_memory).
bool append_library_name(sema::CompileState* st, mem::Bytes literal);

// The name has at least 5 bytes and ends in ".exe".
bool ends_with_exe(mem::Bytes name);

// The file is the root file (0) and the declaration is named main.
bool is_root_main(const sema::CompileState* st, front::FileIndex file, front::NodeIndex node);

// Reports every exported function whose name is also exported by an earlier
// function, names a standard-library function, or is main. Sets
// out_of_memory (reporting nothing) when its work region cannot be had.
void check_exports(sema::CompileState* st);

// The deferred array and `soa` size checks, in the order they were deferred.
void check_array_sizes(sema::CompileState* st);

}  // namespace sema
