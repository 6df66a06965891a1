/*
 * Finds the prelude, loads it as an ordinary source file and later decides how a build's files are
 * named in a tree stream. load_prelude takes the stream path or the disk path and records the file
 * index and the loaded flag in LoadState. The naming functions read that state, so with no prelude
 * loaded they fall back to plain base names. An unusable prelude becomes a diagnostic and loading
 * goes on, while false is kept for failures that stop the load.
 */
#include "front/prelude.h"

#include "front/diag.h"
#include "front/loader.h"
#include "runtime/os.h"

namespace front {

namespace {

// Token offsets are 32-bit: a prelude of 4 GiB or more cannot be lexed and
// is refused as unreadable.
constexpr uint64_t kMaxPreludeBytes = 0xFFFFFFFFull;

mem::Bytes empty_bytes() { return mem::Bytes{nullptr, 0}; }

// No bounds check here: n must not exceed s.len. suffix_from needs the same, or its length would
// wrap around.
mem::Bytes prefix_of(mem::Bytes s, uint64_t n) { return mem::Bytes{s.ptr, n}; }

mem::Bytes suffix_from(mem::Bytes s, uint64_t n) { return mem::Bytes{s.ptr + n, s.len - n}; }

// Whether base is name + ".zr", ASCII case ignored.
bool is_name_with_ending(mem::Bytes base, mem::Bytes name) {
  // The length test comes first because the two slices rely on it. For base "Core.ZR" and name
  // "core", 7 == 4 + 3, then "Core" and ".ZR" are compared.
  return base.len == name.len + 3 && equal_ignoring_ascii_case(prefix_of(base, name.len), name) &&
         equal_ignoring_ascii_case(suffix_from(base, name.len), mem::lit(".zr"));
}

// d must fit in both paths. Callers make sure of it by first checking that both have directory
// length d.
bool same_directory(mem::Bytes a, mem::Bytes b, uint64_t d) {
  return mem::eq(prefix_of(a, d), prefix_of(b, d));
}

// The prelude from the attached tree stream: "prelude/<base>", then
// "<base>", then the one entry that matches either ignoring case.
bool load_prelude_from_stream(LoadState* st, mem::Bytes prelude, FileIndex* index) {
  *index = kNoFile;
  mem::Bytes base = path_base_name(prelude);
  mem::Buffer* scratch = &st->path_scratch;
  // path_scratch is shared through LoadState, so old content is dropped before the candidate name
  // is built. For "lib/core.zr" it becomes "prelude/core.zr".
  scratch->length = 0;
  if (!mem::buffer_append(scratch, mem::lit("prelude/").ptr, 8) ||
      !mem::buffer_append(scratch, base.ptr, base.len)) {
    return false;
  }
  mem::Bytes in_directory = mem::buffer_bytes(scratch);
  mem::Bytes path = in_directory;
  const StreamEntry* entry = stream_find(st, in_directory);
  if (entry == nullptr) {
    entry = stream_find(st, base);
    path = base;
  }
  if (entry == nullptr) {
    entry = stream_find_ignoring_case(st, in_directory, base);
    // The entry's own spelling is taken here, since neither candidate matched it exactly.
    if (entry != nullptr) path = entry->name;
  }
  if (entry == nullptr) {
    report_prelude_error(st, prelude, mem::lit("` is not in the tree stream"));
    return true;
  }
  // A null index and a fatal error are separate results: a load can end without a file and still
  // let the caller go on.
  bool fatal = false;
  *index = load_stream_entry_from(st, path, entry, &fatal);
  return !fatal;
}

// The prelude from the disk. Also decides whether it is the same file as the
// root's directory joined with its base name.
bool load_prelude_from_disk(LoadState* st, mem::Bytes prelude, FileIndex* index) {
  *index = kNoFile;
  os::File file{};
  // Every early exit that gives true leaves *index at kNoFile, which is how load_prelude tells a
  // reported failure from a loaded file.
  if (os::open_file(prelude, &file) != os::Open::ok) {
    report_prelude_error(st, prelude, mem::lit("` cannot be opened"));
    return true;
  }
  // The size is checked before a file row is added, so there is nothing to take back on this path.
  if (file.size > kMaxPreludeBytes) {
    os::close_file(&file);
    report_prelude_error(st, prelude, mem::lit("` cannot be read"));
    return true;
  }
  FileIndex added = add_file(st);
  // The row is set up with empty text and with room for the coming read, because the text is read
  // into the file's own arena below.
  if (added == kNoFile || !init_file(st, added, prelude, empty_bytes(), os::read_room(&file))) {
    os::close_file(&file);
    return false;
  }
  FileIdentity identity = read_identity(prelude);
  SourceFile* f = file_at(st, added);
  mem::Bytes data{};
  if (!os::read_open(&file, &f->file_arena, &data)) {
    // The row was added before the read, so it has to go again, or a file without text would stay
    // in the table.
    take_back_last_file(st);
    report_prelude_error(st, prelude, mem::lit("` cannot be read"));
    return true;
  }
  set_file_text(f, data);
  set_file_identity(f, identity);
  if (!parse_source(st, added) || !path_hash_insert(st, added)) return false;
  mem::Buffer* scratch = &st->path_scratch;
  mem::Bytes base = path_base_name(prelude);
  // Builds the root's directory plus the prelude's base name. With root "src/main.zr" and prelude
  // "lib/../src/p.zr" this gives "src/p.zr", and equal identities show that both spellings lead to
  // one directory.
  if (!module_directory(scratch, file_at(st, 0)->path) ||
      !mem::buffer_append(scratch, base.ptr, base.len)) {
    return false;
  }
  FileIdentity beside = read_identity(mem::buffer_bytes(scratch));
  // Both identities must be valid before the numbers count, otherwise two failed lookups could
  // compare as equal.
  st->prelude_beside_root = identity.valid && beside.valid &&
                            identity.volume_serial == beside.volume_serial &&
                            identity.file_index == beside.file_index;
  *index = added;
  return true;
}

}  // namespace

bool load_prelude(LoadState* st) {
  mem::Bytes prelude = st->options.prelude_path;
  FileIndex index = kNoFile;
  bool ok = st->stream_table != nullptr ? load_prelude_from_stream(st, prelude, &index)
                                        : load_prelude_from_disk(st, prelude, &index);
  if (!ok) return false;
  // Without an index the error is already reported. prelude_loaded then stays as it was, and the
  // naming functions below do not touch prelude_file.
  if (index != kNoFile) {
    st->prelude_file = index;
    st->prelude_loaded = 1;
  }
  return true;
}

// rest has to begin with the closing backquote, as the opening one is written here and the path
// follows it directly.
void report_prelude_error(LoadState* st, mem::Bytes path, mem::Bytes rest) {
  diag_begin(st);
  diag_text(st, mem::lit("the prelude `"));
  diag_text(st, path);
  diag_text(st, rest);
  diag_close(st, 0, 0);
}

// Keeps the slice itself, so the bytes of name must live as long as the file row's alias is read.
void note_prelude_alias(LoadState* st, FileIndex file, mem::Bytes name) {
  if (!st->prelude_loaded || file != st->prelude_file) return;
  SourceFile* f = file_at(st, file);
  if (f->import_alias.len == 0) f->import_alias = name;
}

// Scans backwards to the nearest separator: "C:core.zr" gives "core.zr", and a path ending in a
// slash gives an empty name.
mem::Bytes path_base_name(mem::Bytes path) {
  uint64_t start = path.len;
  while (start > 0) {
    uint8_t c = path.ptr[start - 1];
    if (c == '/' || c == '\\' || c == ':') break;
    start--;
  }
  return suffix_from(path, start);
}

// The slash is counted, so "a/b/c.zr" gives 4 and a bare "c.zr" gives 0. Only '/' is looked for,
// hence the need for a normalised path.
uint64_t directory_length(mem::Bytes norm_path) {
  for (uint64_t k = norm_path.len; k > 0; k--) {
    if (norm_path.ptr[k - 1] == '/') return k;
  }
  return 0;
}

// Compares directories byte for byte, first with the root's and then, if prelude_beside_root is
// set, with the prelude's own spelling of it. A directory that matches neither gets the prefix.
mem::Bytes stream_directory_prefix(const LoadState* st, mem::Bytes norm_path) {
  if (!st->prelude_loaded) return empty_bytes();
  uint64_t d = directory_length(norm_path);
  mem::Bytes root = file_at(st, 0)->norm_path;
  if (d == directory_length(root) && same_directory(norm_path, root, d)) return empty_bytes();
  if (st->prelude_beside_root) {
    // The prelude's directory is the root's, written another way.
    mem::Bytes prelude = file_at(st, st->prelude_file)->norm_path;
    if (d == directory_length(prelude) && same_directory(norm_path, prelude, d)) {
      return empty_bytes();
    }
  }
  return mem::lit("prelude/");
}

bool import_matches_stream_name(const LoadState* st, FileIndex importer, FileIndex module,
                                mem::Bytes name) {
  // A build read from a stream already uses stream names, so there is nothing to compare.
  if (!st->prelude_loaded || st->stream_table != nullptr) return true;
  const SourceFile* m = file_at(st, module);
  if (m->is_std) return true;
  // Importer and module must share a prefix. An import that crosses between the root's directory
  // and a prefixed one fails here, whatever the name.
  if (!mem::eq(stream_directory_prefix(st, file_at(st, importer)->norm_path),
               stream_directory_prefix(st, m->norm_path))) {
    return false;
  }
  if (m->import_alias.len != 0) return equal_ignoring_ascii_case(m->import_alias, name);
  return is_name_with_ending(path_base_name(m->path), name);
}

// An alias replaces the base name: a prelude "lib/base.zr" used as "core" and lying outside the
// root's directory is stored as "prelude/core.zr". On false, buf may hold part of the name.
bool stream_name_of_file(const LoadState* st, FileIndex file, mem::Buffer* buf) {
  buf->length = 0;
  const SourceFile* f = file_at(st, file);
  bool ok = true;
  if (st->prelude_loaded) {
    mem::Bytes prefix = stream_directory_prefix(st, f->norm_path);
    ok = mem::buffer_append(buf, prefix.ptr, prefix.len);
  }
  if (f->import_alias.len != 0) {
    ok = ok && mem::buffer_append(buf, f->import_alias.ptr, f->import_alias.len) &&
         mem::buffer_append(buf, mem::lit(".zr").ptr, 3);
  } else {
    mem::Bytes base = path_base_name(f->path);
    ok = ok && mem::buffer_append(buf, base.ptr, base.len);
  }
  return ok;
}

// A prelude that was never imported has no alias and so counts as not differing.
bool prelude_alias_differs(const LoadState* st) {
  if (!st->prelude_loaded) return false;
  mem::Bytes alias = file_at(st, st->prelude_file)->import_alias;
  if (alias.len == 0) return false;
  return !is_name_with_ending(path_base_name(st->options.prelude_path), alias);
}

}  // namespace front
