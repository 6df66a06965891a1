// The module loader: turns one root source file into the whole set of files
// of a program. The root is file 0; with --prelude the prelude is file 1;
// then the `use` lines of files 0, 1, 2, ... are resolved in table order and
// every module found for the first time is appended (breadth-first), read
// whole, lexed and parsed. A name is looked for beside the importing file
// (on disk, or in a decoded tree stream) and then in the embedded standard
// library. User errors become diagnostics; only exhausted memory fails.
#pragma once

#include <cstdint>

#include "config/target.h"
#include "front/load_state.h"
#include "runtime/mem.h"
#include "runtime/os.h"

namespace front {

// Appends the root file (already opened) as file 0 and lexes and parses it.
// False on failure: *read_failed tells a failed read (the caller reports the
// system error for the path) apart from exhausted memory.
bool load_root_file(LoadState* st, mem::Bytes path, os::File* file, bool* read_failed);

// Appends a file whose text comes from a tree stream (the root entry of a
// stream build). False when memory ran out.
bool load_stream_file(LoadState* st, mem::Bytes name, mem::Bytes text, mem::U32s node_ids);

// Appends a file whose text comes from a tree stream under `name` (the text
// is copied, the node ids are not). kNoFile, with *fatal set, when memory ran
// out.
FileIndex load_stream_entry(LoadState* st, mem::Bytes name, mem::Bytes text, mem::U32s node_ids,
                            bool* fatal);

// load_stream_entry for entry e of the attached table under `name`, without
// copying its text when the entry's text buffer holds kTextPadding zero
// bytes after it (as the tree tools leave them): the file then borrows the
// text, which the table keeps as long as the build. Otherwise the text is
// copied. kNoFile, with *fatal set, when memory ran out.
FileIndex load_stream_entry_from(LoadState* st, mem::Bytes name, const StreamEntry* e, bool* fatal);

// Appends an embedded text as the root file (file 0) under `path`, marked
// as standard library and embedded: its `use` lines and those of every
// module it brings in name embedded modules only, never files beside
// `path`. False when memory ran out.
bool load_embedded_root(LoadState* st, mem::Bytes path, mem::Bytes text);

// Loads the prelude when the option is set, then resolves the imports of
// every file in table order. False only when memory ran out.
bool load_build(LoadState* st);

// Resolves the `use` lines of one file (reporting dotted paths, repeated
// imports and missing modules), after reporting its generic constructs, and
// pulls in the software-arithmetic runtime modules it needs. False only when
// memory ran out.
bool resolve_uses(LoadState* st, FileIndex i);

// resolve_uses for k, k + 1, ... while below file_count (files appended
// meanwhile included); stops at the first false.
bool resolve_uses_from(LoadState* st, FileIndex k);

// Finds or loads module `name` for importer i. kNoFile when not found, or,
// with *fatal set, when memory ran out.
FileIndex load_module(LoadState* st, FileIndex i, mem::Bytes name, bool* fatal);

// Finds or loads "std/<name>.zr" from the embedded library. kNoFile when the
// library has no such module, or, with *fatal set, when memory ran out.
FileIndex load_embedded_module(LoadState* st, mem::Bytes name, bool* fatal);

// Loads an embedded module for the driver (the coverage runtime), records it
// in coverage_module and resolves the imports of every file it brought in.
// False when it could not be loaded (the caller reports out of memory).
bool load_named_module(LoadState* st, mem::Bytes name);

// Sets buf to module_directory(importer path) + name + ".zr". False when
// memory ran out.
bool module_path(mem::Buffer* buf, mem::Bytes importer_path, mem::Bytes name);

// Sets buf to the directory part of path (backslashes as slashes) followed
// by one slash when the path has a separator; empty for a bare name; the
// drive for a drive-relative name. False when memory ran out.
bool module_directory(mem::Buffer* buf, mem::Bytes path);

// The first entry of the attached stream table named exactly `name`; null
// when none (or no table).
const StreamEntry* stream_find(const LoadState* st, mem::Bytes name);

// The one entry whose name equals a or b ignoring ASCII case; null when no
// entry or several entries match.
const StreamEntry* stream_find_ignoring_case(const LoadState* st, mem::Bytes a, mem::Bytes b);

// "std/__zarn_math.zr" and "std/__zarn_fma.zr": with find_file (embedded 1)
// the file index of the software-arithmetic runtime modules.
mem::Bytes zarn_math_path();
mem::Bytes zarn_fma_path();

// The runtime modules, always taken from the embedded library.
bool is_runtime_module(mem::Bytes name);

// ".wasm.zr", ".linux.zr", ".macos.zr" by target; empty for Windows.
mem::Bytes target_module_suffix(config::TargetKind kind);

// The target whose library texts and module variants the loader uses, and
// the one it looks the embedded library up for first.
config::TargetKind std_kind(const LoadState* st);
config::TargetKind std_kind_first(const LoadState* st);

// The text of a token of a file.
mem::Bytes token_text(const LoadState* st, FileIndex file, TokenIndex token);

}  // namespace front
