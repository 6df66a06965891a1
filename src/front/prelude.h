// The loader's side of --prelude: finding and loading the prelude file
// before any `use` is resolved (from the disk or from a tree stream), the
// facts recorded about it, and the naming rules by which the `tree` command
// stores the files of a build with a prelude in a stream.
//
// The prelude option also changes three rules of the loader: find_file
// matches the embedded flag, and module files are recognised by file
// identity, so one file reached under two paths is loaded once.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"

namespace front {

// Appends the prelude (file 1: the root is loaded, the option is set) and
// records prelude_file, prelude_loaded and prelude_beside_root. A prelude
// that is missing, cannot be opened or read (or is 4 GiB or larger) becomes
// one diagnostic and gives true; false only when memory ran out.
bool load_prelude(LoadState* st);

// One diagnostic "the prelude `<path>" + rest, at the first token of file 0.
void report_prelude_error(LoadState* st, mem::Bytes path, mem::Bytes rest);

// When the prelude is loaded, `file` is the prelude and it has no alias yet:
// the `use` name becomes its import alias (the first such name wins).
void note_prelude_alias(LoadState* st, FileIndex file, mem::Bytes name);

// The part after the last slash, backslash or colon (the whole path when
// there is none).
mem::Bytes path_base_name(mem::Bytes path);

// Bytes up to and including the last slash of a normalised path; 0 for none.
uint64_t directory_length(mem::Bytes norm_path);

// "prelude/" for a file in the prelude's directory when that is not the
// root's; empty otherwise (and always without a loaded prelude).
mem::Bytes stream_directory_prefix(const LoadState* st, mem::Bytes norm_path);

// Whether the module would be found again under `name` in a tree stream
// written from this build.
bool import_matches_stream_name(const LoadState* st, FileIndex importer, FileIndex module,
                                mem::Bytes name);

// Sets buf to the name under which the file is stored in a tree stream.
// False when memory ran out.
bool stream_name_of_file(const LoadState* st, FileIndex file, mem::Buffer* buf);

// The prelude was imported under a name that is not the base name of the
// --prelude path less ".zr" (ASCII case ignored).
bool prelude_alias_differs(const LoadState* st);

}  // namespace front
