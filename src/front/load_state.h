// LoadState, the part of a compilation's state that the front end fills
// and reads: the file table of SourceFile entries, the imports, the path
// hash, the diagnostics store and the build settings. sema::LoadState
// (sema/compile_state.h) extends it with the declaration part; a front-end
// function takes a LoadState and so never sees declarations.
//
// Its owner zeroes it, sets `target`, `wasm32` and `options` (and, for the
// host-side state of the examples runner, `std_override`), then calls
// build_init. The loader (front/loader.h) fills the file table; every later
// phase reads it. free_build releases all of it.
//
// Files are appended in this order by every loader path: add_file,
// init_file (with the size of the text to come), the text into file_arena
// and set_file_text, set_file_identity when one was read, parse_source,
// path_hash_insert. Entries are never reordered.
#pragma once

#include <cstdint>

#include "config/build_options.h"
#include "config/target.h"
#include "front/diagnostics.h"
#include "front/lexer.h"
#include "front/parse_tree.h"
#include "runtime/mem.h"

namespace front {

// Index of a file in the file table; kNoFile = none (also "not found").
using FileIndex = uint32_t;
inline constexpr FileIndex kNoFile = 0xffffffff;

// Zero bytes kept after every file's text (the lexer reads 8 bytes at a time
// and needs a NUL after the text).
inline constexpr uint64_t kTextPadding = 16;

// Slots of a fresh path hash (a power of two).
inline constexpr uint32_t kFirstPathSlots = 64;

// One entry of the file table.
struct SourceFile {
  // The path as given (copied into file_arena): the root path as typed,
  // "<importer directory>/<name>.zr" for a module found on disk (also when
  // its target variant was read), "std/<name>.zr" for an embedded module,
  // the entry name for a file from a tree stream.
  mem::Bytes path;
  // The normalised path: the key of the path hash.
  mem::Bytes norm_path;
  // The path that messages print: the display path given to init_file, else
  // `path` itself.
  mem::Bytes display;
  // The source text, followed in memory by kTextPadding zero bytes.
  mem::Bytes text;
  TokenList tokens;
  ParseTree tree;
  ParseErrors parse_errors;
  // Range of this file's resolved `use` lines in import_names/import_files.
  uint64_t first_import;
  uint64_t import_count;
  // A standard-library file: one from the embedded library (a user file
  // under a std/ directory is an ordinary file).
  uint8_t is_std;
  // Path copies, the text with its padding and the token arrays.
  mem::Arena file_arena;
  // The parse tree and the parser's work arrays.
  mem::Arena parse_arena;
  // Parser counts: functions with contract lines, accesses of math.fmod and
  // math.wrap, generic constructs (all, and all but bare `$T`), accesses of
  // math.fma.
  uint64_t contract_count;
  uint64_t fmod_calls;
  uint64_t generic_count;
  uint64_t generic_aux;
  uint64_t fma_calls;
  // Generated token -> user token, filled by the contract instrumentation.
  mem::U32s position_map;
  mem::Arena instrument_arena;
  // Node number of each token position of a file from (or for) a tree stream.
  mem::U32s stream_node_ids;
  mem::Arena stream_arena;
  // File identity (device and inode), to recognise one file under two paths.
  uint8_t identity_valid;
  uint64_t volume_serial;
  uint64_t file_index;
  // The text came from the embedded standard library.
  uint8_t is_embedded;
  // The name under which the prelude was imported with `use`, when that
  // differs from its path; empty otherwise.
  mem::Bytes import_alias;
};

// The file table as last refreshed: (region base, length).
struct SourceFileView {
  SourceFile* ptr;
  uint64_t len;
};

// A file identity passed between the loader's steps. Two identities are
// equal when both are valid and both numbers are equal.
struct FileIdentity {
  uint8_t valid;
  uint64_t volume_serial;
  uint64_t file_index;
};

// One file of a decoded tree stream as the loader sees it.
struct StreamEntry {
  mem::Bytes name;             // the file's name in the stream
  mem::Bytes text;             // its source text, printed back from the tree
  mem::U32s node_ids;          // the node number of each token position
  mem::Buffer text_buffer;     // holds `text`
  mem::Buffer node_id_buffer;  // holds `node_ids`
};

// The decoded files of a tree stream, attached to LoadState::stream_table.
struct StreamFileTable {
  StreamEntry* entries;
  uint64_t count;
  mem::Arena entry_arena;
  mem::Arena name_arena;
};

struct LoadState {
  // The file table; index 0 is the root. Read through file_view.
  mem::Buffer files;
  SourceFileView file_view;
  uint64_t file_count;
  // One entry per resolved `use`, in resolution order: the token of the
  // module name in the importing file, and the imported file.
  mem::Buffer import_names;  // TokenIndex
  mem::Buffer import_files;  // FileIndex
  // The path hash: slot = file index + 1, 0 = empty.
  mem::Arena path_hash_arena;
  mem::U32s path_slots;
  uint32_t path_mask;
  // Work area of the loader for candidate paths; never outlives one call.
  mem::Buffer path_scratch;


  Diagnostics diagnostics;
  // Set by any failed append to a list of this record; the command ends with
  // "zarn: out of memory" at its next safe point.
  uint8_t out_of_memory;
  // The target is wasm32 (4-byte pointers).
  uint8_t wasm32;
  // The compilation target.
  config::TargetKind target;
  // The target whose library texts and module variants are wanted instead of
  // `target`'s; WindowsX64 (0) = none.
  config::TargetKind std_override;
  // Look the embedded library up for std_override first.
  uint8_t std_override_first;
  // Files come from this decoded tree stream instead of the disk.
  StreamFileTable* stream_table;
  // Diagnostics end with the node number of their token.
  uint8_t node_numbers;
  config::BuildOptions options;
  // File index + 1 of the coverage runtime, 0 when none.
  uint32_t coverage_module;
  uint8_t prelude_loaded;
  FileIndex prelude_file;
  // The prelude is (by identity) the root's directory joined with the
  // prelude's base name.
  uint8_t prelude_beside_root;
  // The first module whose `use` name does not reproduce its place in a tree
  // stream; kNoFile = none.
  FileIndex first_misnamed_import;
  // Regions given back by earlier phases or runs, for the large regions of
  // this one (the files' arenas, the call graph, the image); null = none.
  // Owned by the command that set it.
  mem::RegionCache* regions;
};

// The file table entry i (i < file_count).
inline SourceFile* file_at(LoadState* st, FileIndex i) { return &st->file_view.ptr[i]; }
inline const SourceFile* file_at(const LoadState* st, FileIndex i) {
  return &st->file_view.ptr[i];
}

// The bytes of all loaded source files, from which code buffers are sized.
inline uint64_t total_source_bytes(const LoadState* st) {
  uint64_t total = 0;
  for (FileIndex i = 0; i < st->file_count; i++) total += file_at(st, i)->text.len;
  return total;
}

// Sets up the lists and the path hash of a zeroed state whose target and
// options are set. False when a region could not be had (nothing released;
// the caller reports "zarn: out of memory").
bool build_init(LoadState* st);

// Appends one zeroed SourceFile; the new index, or kNoFile when memory ran out.
FileIndex add_file(LoadState* st);

// Takes the entry back that add_file appended last (a disk read failed after
// init_file): its arena is released and the table shrinks by one.
void take_back_last_file(LoadState* st);

// Creates the file's arena for a text of text_size bytes and fills its path
// fields and flags. False when the arena cannot be had.
bool init_file(LoadState* st, FileIndex i, mem::Bytes path, mem::Bytes display,
               uint64_t text_size);

// Takes the kTextPadding bytes after the text (the text is file_arena's last
// allocation) and sets `text`; an empty text points at the padding.
void set_file_text(SourceFile* f, mem::Bytes text);

// Lexes and parses the file's text into its tokens, tree, parse errors and
// counts. False when memory ran out ("zarn: <path>: out of memory" printed
// for the arenas and the parser's overflow).
bool parse_source(LoadState* st, FileIndex i);

// Enters the file's norm_path into the path hash, doubling it first when
// 2 x (file_count + 1) would exceed the slots. False when memory ran out.
bool path_hash_insert(LoadState* st, FileIndex i);

// The file whose norm_path is `path` and whose is_embedded equals
// `embedded`. kNoFile when none. A user file may lie under a std/ path (no
// path makes a file standard library), so an embedded module and a user file
// can share a path; the flag keeps them apart.
FileIndex find_file(const LoadState* st, mem::Bytes path, uint8_t embedded);

// With the prelude option: the first non-embedded file whose norm_path
// equals `path` ignoring ASCII case; kNoFile otherwise.
FileIndex find_file_ignoring_case(const LoadState* st, mem::Bytes path);

// The identity of the file at `path` (as open_file opens it).
FileIdentity read_identity(mem::Bytes path);

void set_file_identity(SourceFile* f, FileIdentity id);

// The lowest-indexed file with a valid identity equal to `id`; kNoFile when
// `id` is not valid or no file matches.
FileIndex find_file_by_identity(const LoadState* st, FileIdentity id);

// The normalised path of p in the arena: backslashes become slashes and the
// run of separators and single-dot components that ends the directory part
// is dropped (a\b.zr, a//b.zr and a/./b.zr give a/b.zr). Empty when the
// arena cannot hold it.
mem::Bytes normalize_path(mem::Arena* arena, mem::Bytes p);

// Length of the directory part of p by the rule of normalize_path, and
// whether a separator stands after it (false for a bare or drive-relative
// name).
uint64_t directory_part(mem::Bytes p, bool* has_separator);

// ASCII case-insensitive equality (A-Z fold to a-z; lengths must be equal).
bool equal_ignoring_ascii_case(mem::Bytes a, mem::Bytes b);

// Releases every region of the state; the record may be zeroed and set up
// again afterwards.
void free_build(LoadState* st);

}  // namespace front
