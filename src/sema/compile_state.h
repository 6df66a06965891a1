// sema::CompileState, the one record that holds everything a compilation
// knows: the front end's LoadState (files, imports, diagnostics, settings)
// and the declaration part that declaration collection fills.
//
// Its owner zeroes it, sets `target`, `wasm32` and `options` (and, for the
// host-side state of the examples runner, `std_override`), then calls
// build_init. The loader (front/loader.h) fills the file table; declaration
// collection fills the declaration part; every later phase reads it, and the
// checkers work on private copies taken after the type table is frozen.
// free_build releases all of it.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/bufio.h"
#include "runtime/mem.h"
#include "sema/decls.h"
#include "sema/scope.h"
#include "sema/types.h"

namespace sema {

struct EmbedCache;

// A callee written as a plain name in a function body that its module
// declares: its name token and the entry the name has among the module's
// own declarations (find_decl_in_module, declaration namespace). The
// checker's name lookups would compute the same again.
struct CallName {
  front::TokenIndex token;
  DeclEntry entry;
};
static_assert(sizeof(CallName) == 8);

struct CompileState : front::LoadState {
  // ---- Declaration part (declaration collection fills it) ----
  DeclIndex decl_index;
  DeclTables decls;
  TypeTable types;
  // The local-variable and local-constant stacks of the function body being
  // checked, with their hash indexes. Only a checker's private copy of the
  // state holds them (its per-function context creates and frees them);
  // elsewhere they stay zero, which reads as two empty stacks.
  ScopeTables scopes;
  // Library names of @lib, back to back.
  mem::Buffer lib_names;
  // The region the declaration tables are carved from.
  mem::Arena decl_arena;
  uint8_t records_laid_out;
  // Array and soa size checks deferred until records are laid out.
  mem::Buffer deferred_files;   // front::FileIndex
  mem::Buffer deferred_tokens;  // front::TokenIndex
  mem::Buffer deferred_types;   // TypeId
  // The plain-name callees the call graph found declared, each function's
  // together: call_names[call_name_first[f] .. call_name_first[f + 1]] are
  // function f's. Null when no call graph was built.
  mem::Arena call_name_arena;
  CallName* call_names;
  uint32_t* call_name_first;
  // ---- end of the declaration part ----
  // The files `embed` has read in this compile (sema/embed_cache.h). Every
  // driver that checks bodies makes one and points here before the first
  // function; the copies the checkers work on share it. Not owned here.
  EmbedCache* embed_cache;
};

// front::build_init, then the lists of the declaration part. False when a
// region could not be had (nothing released; the caller reports
// "zarn: out of memory").
bool build_init(CompileState* st);

// Releases the declaration part, then everything front::free_build
// releases; the record may be zeroed and set up again afterwards.
void free_build(CompileState* st);

// Loads a build whose sources are the entries of a tree stream's table: a
// fresh build_init, the table hung on the state (the state owns it from
// then on unless the caller takes it back), the first entry as the root and
// every `use` resolved against the table and the embedded library (never
// the disk), then the load diagnostics printed through `w`, each with the
// node of its token when `node_marks`. *initialised is set once build_init
// succeeded: the caller releases the state then. 0 clean, 1 diagnostics
// printed, 2 after "zarn: out of memory".
int load_stream_build(CompileState* st, front::StreamFileTable* table, bool node_marks, bufio::Writer* w,
                      bool* initialised);

}  // namespace sema
