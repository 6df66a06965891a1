// Declaration collection, the phase between loading and the checking of
// function bodies: counts and enters every top-level declaration of the
// program into the declaration tables, index and type table, reports the
// problems of declarations as a whole (unsupported kinds, reserved names,
// names declared twice, clashes with the prelude), then orders the
// declarations (constants evaluated, records laid out) and runs the
// program-wide checks: function signatures, the call graph when it is
// needed, contract lines, exported names and the deferred array sizes.
#pragma once

#include <cstdint>

#include "front/load_state.h"

namespace sema {
struct CompileState;
}

namespace sema {

// The whole phase. False only when memory ran out (the caller prints "zarn:
// out of memory" and ends with status 2); true whatever diagnostics were
// reported.
bool collect_declarations(sema::CompileState* st);

// The first part of the phase: count, allocate the tables and the type
// table, enter the `use` aliases and the declarations, check prelude
// clashes, order the declarations. False when memory ran out.
bool collect_tables(sema::CompileState* st);

// One `use` entry per resolved `use` line of every file.
void enter_use_aliases(sema::CompileState* st);

// One row and index entry per acceptable top-level declaration of every
// file; refused ones are reported and left out.
void enter_declarations(sema::CompileState* st);

// The clashes of user files with the prelude's `pub` declarations.
void check_prelude_conflicts(sema::CompileState* st);
void check_prelude_conflict(sema::CompileState* st, front::FileIndex file, front::TokenIndex token, bool is_use);

// 1 plus the number of newlines before the token.
uint64_t line_of_token(const sema::CompileState* st, front::FileIndex file, front::TokenIndex token);

// The array and `soa` size checks postponed until every record was laid
// out, in the order they were deferred.
void check_array_sizes(sema::CompileState* st);

}  // namespace sema
