#include "front/loader.h"

#include "front/diag.h"
#include "front/generic_syntax.h"
#include "front/prelude.h"
#include "front/std_select.h"

namespace front {

namespace {

// Module files above this size count as missing: token offsets are 32-bit.
constexpr uint64_t kMaxModuleBytes = 0xFFFFFFFFull;

// The runtime modules: every `use` of them is answered from the embedded
// library, whoever imports them.
constexpr const char* kRuntimeModules[] = {"__zarn_contract", "__zarn_floats", "__zarn_cov",
                                           "__zarn_math", "__zarn_fma"};

bool scratch_set(mem::Buffer* buf, mem::Bytes a) {
  buf->length = 0;
  return mem::buffer_append(buf, a.ptr, a.len);
}

bool scratch_append(mem::Buffer* buf, mem::Bytes a) {
  return mem::buffer_append(buf, a.ptr, a.len);
}

// "module `<name>`" + tail, closed at (file, token).
void report_module(LoadState* st, FileIndex file, TokenIndex token, mem::Bytes name,
                   mem::Bytes tail) {
  diag_begin(st);
  diag_text(st, mem::lit("module `"));
  diag_text(st, name);
  diag_text(st, tail);
  diag_close(st, file, token);
}

// Opens the target-specific variant of the candidate that path_scratch holds
// (candidate_len bytes), appending the variant path after the candidate.
// True with the file open; false with path_scratch cut back to the candidate.
bool open_target_variant(LoadState* st, uint64_t candidate_len, os::File* file) {
  mem::Bytes suffix = target_module_suffix(std_kind(st));
  if (suffix.len == 0 || candidate_len < 3) return false;
  mem::Buffer* scratch = &st->path_scratch;
  // The stem is appended from the buffer itself; buffer_append allows that.
  if (!mem::buffer_append(scratch, mem::at<uint8_t>(*scratch, 0), candidate_len - 3) ||
      !scratch_append(scratch, suffix)) {
    scratch->length = candidate_len;
    return false;
  }
  mem::Bytes variant{mem::at<uint8_t>(*scratch, candidate_len), scratch->length - candidate_len};
  if (os::open_file(variant, file) != os::Open::ok) {
    scratch->length = candidate_len;
    return false;
  }
  return true;
}

// A module file is open: enters it under the candidate path (displayed by
// the variant path when that was opened). Returns the file, kNoFile when it
// cannot be read (the search goes on), or kNoFile with *fatal set.
FileIndex enter_module_file(LoadState* st, mem::Bytes name, uint64_t candidate_len,
                            os::File* file, bool* fatal) {
  mem::Buffer* scratch = &st->path_scratch;
  mem::Bytes candidate{mem::at<uint8_t>(*scratch, 0), candidate_len};
  mem::Bytes variant{mem::at<uint8_t>(*scratch, candidate_len), scratch->length - candidate_len};
  FileIdentity identity{};
  if (st->options.has_prelude) {
    identity = read_identity(variant.len != 0 ? variant : candidate);
    FileIndex same = find_file_by_identity(st, identity);
    if (same != kNoFile) {
      os::close_file(file);
      note_prelude_alias(st, same, name);
      return same;
    }
  }
  FileIndex index = add_file(st);
  if (index == kNoFile || !init_file(st, index, candidate, variant, os::read_room(file))) {
    os::close_file(file);
    *fatal = true;
    return kNoFile;
  }
  SourceFile* f = file_at(st, index);
  mem::Bytes data{};
  if (!os::read_open(file, &f->file_arena, &data)) {
    take_back_last_file(st);
    return kNoFile;
  }
  set_file_text(f, data);
  set_file_identity(f, identity);
  if (!parse_source(st, index) || !path_hash_insert(st, index)) {
    *fatal = true;
    return kNoFile;
  }
  return index;
}

// Loads an embedded runtime module that a file needs for a builtin, unless
// it is loaded already. The module is not recorded among the file's imports.
bool ensure_runtime_module(LoadState* st, FileIndex i, mem::Bytes path, mem::Bytes name) {
  if (find_file(st, path, 1) != kNoFile) return true;
  bool fatal = false;
  load_module(st, i, name, &fatal);
  return !fatal;
}

// Whether file i already imported a module of this name (entries from
// `start` on belong to it).
bool imported_before(const LoadState* st, FileIndex i, uint64_t start, mem::Bytes name) {
  mem::Items<TokenIndex> names = mem::items<TokenIndex>(st->import_names);
  for (uint64_t k = start; k < names.len; k++) {
    if (mem::eq(token_text(st, i, names[k]), name)) return true;
  }
  return false;
}

}  // namespace

mem::Bytes token_text(const LoadState* st, FileIndex file, TokenIndex token) {
  const SourceFile* f = file_at(st, file);
  uint32_t start = f->tokens.starts[token];
  return mem::Bytes{f->text.ptr + start, f->tokens.ends[token] - start};
}

mem::Bytes zarn_math_path() { return mem::lit("std/__zarn_math.zr"); }

mem::Bytes zarn_fma_path() { return mem::lit("std/__zarn_fma.zr"); }

bool is_runtime_module(mem::Bytes name) {
  for (const char* m : kRuntimeModules) {
    if (mem::eq(mem::cstr(m), name)) return true;
  }
  return false;
}

mem::Bytes target_module_suffix(config::TargetKind kind) {
  mem::Bytes suffix = mem::cstr(config::target_info(kind).variant_suffix);
  return suffix.len == 0 ? mem::Bytes{nullptr, 0} : suffix;
}

config::TargetKind std_kind(const LoadState* st) {
  return st->std_override != config::TargetKind::WindowsX64 ? st->std_override : st->target;
}

config::TargetKind std_kind_first(const LoadState* st) {
  if (st->std_override_first && st->std_override != config::TargetKind::WindowsX64) {
    return st->std_override;
  }
  return st->target;
}

bool module_directory(mem::Buffer* buf, mem::Bytes path) {
  buf->length = 0;
  bool has_separator = false;
  uint64_t dir = directory_part(path, &has_separator);
  for (uint64_t k = 0; k < dir; k++) {
    uint8_t c = path.ptr[k] == '\\' ? '/' : path.ptr[k];
    if (!mem::buffer_push_byte(buf, c)) return false;
  }
  if (has_separator && !mem::buffer_push_byte(buf, '/')) return false;
  return true;
}

bool module_path(mem::Buffer* buf, mem::Bytes importer_path, mem::Bytes name) {
  return module_directory(buf, importer_path) && scratch_append(buf, name) &&
         scratch_append(buf, mem::lit(".zr"));
}

const StreamEntry* stream_find(const LoadState* st, mem::Bytes name) {
  const StreamFileTable* table = st->stream_table;
  if (table == nullptr) return nullptr;
  for (uint64_t k = 0; k < table->count; k++) {
    if (mem::eq(table->entries[k].name, name)) return &table->entries[k];
  }
  return nullptr;
}

const StreamEntry* stream_find_ignoring_case(const LoadState* st, mem::Bytes a, mem::Bytes b) {
  const StreamFileTable* table = st->stream_table;
  if (table == nullptr) return nullptr;
  const StreamEntry* found = nullptr;
  for (uint64_t k = 0; k < table->count; k++) {
    const StreamEntry* e = &table->entries[k];
    if (equal_ignoring_ascii_case(e->name, a) || equal_ignoring_ascii_case(e->name, b)) {
      if (found != nullptr) return nullptr;
      found = e;
    }
  }
  return found;
}

bool load_root_file(LoadState* st, mem::Bytes path, os::File* file, bool* read_failed) {
  *read_failed = false;
  FileIndex index = add_file(st);
  if (index == kNoFile || !init_file(st, index, path, mem::Bytes{nullptr, 0}, os::read_room(file))) {
    os::close_file(file);
    return false;
  }
  SourceFile* f = file_at(st, index);
  mem::Bytes data{};
  if (!os::read_open(file, &f->file_arena, &data)) {
    *read_failed = true;
    return false;
  }
  set_file_text(f, data);
  return parse_source(st, index) && path_hash_insert(st, index);
}

bool load_embedded_root(LoadState* st, mem::Bytes path, mem::Bytes text) {
  FileIndex index = add_file(st);
  if (index == kNoFile || !init_file(st, index, path, mem::Bytes{nullptr, 0}, text.len)) return false;
  SourceFile* f = file_at(st, index);
  f->is_std = 1;
  f->is_embedded = 1;
  // A copy in the file's arena, so that the lexer finds the zero padding
  // after the text.
  mem::MutBytes block = mem::alloc(&f->file_arena, text.len, 1);
  if (block.ptr == nullptr) return false;
  mem::copy(block, text);
  set_file_text(f, block);
  return parse_source(st, index) && path_hash_insert(st, index);
}

namespace {

// Adds the stream file `name` with `text` and its token node ids: the text
// is copied into the file's arena, or with `borrow` lexed where it lies (the
// caller has seen the zero padding after it). The arena is sized as for a
// text of this length (its token and parse arrays) either way. kNoFile,
// with *fatal set, when memory ran out.
FileIndex add_stream_file(LoadState* st, mem::Bytes name, mem::Bytes text, mem::U32s node_ids, bool borrow,
                          bool* fatal) {
  *fatal = true;
  FileIndex index = add_file(st);
  if (index == kNoFile || !init_file(st, index, name, mem::Bytes{nullptr, 0}, text.len)) {
    return kNoFile;
  }
  SourceFile* f = file_at(st, index);
  if (borrow) {
    f->text = text;
  } else {
    mem::Bytes copied{nullptr, 0};
    if (text.len != 0) {
      mem::MutBytes block = mem::alloc(&f->file_arena, text.len, 1);
      if (block.ptr == nullptr) return kNoFile;
      mem::copy(block, text);
      copied = block;
    }
    set_file_text(f, copied);
  }
  f->stream_node_ids = node_ids;
  if (!parse_source(st, index) || !path_hash_insert(st, index)) return kNoFile;
  *fatal = false;
  return index;
}

}  // namespace

FileIndex load_stream_entry(LoadState* st, mem::Bytes name, mem::Bytes text, mem::U32s node_ids,
                            bool* fatal) {
  return add_stream_file(st, name, text, node_ids, false, fatal);
}

FileIndex load_stream_entry_from(LoadState* st, mem::Bytes name, const StreamEntry* e, bool* fatal) {
  const mem::Buffer* b = &e->text_buffer;
  const uint8_t* base = b->region.base;
  bool padded = e->text.len != 0 && e->text.ptr == base && b->length == e->text.len &&
                b->capacity - b->length >= kTextPadding;
  for (uint64_t i = 0; padded && i < kTextPadding; i++) padded = base[b->length + i] == 0;
  return add_stream_file(st, name, e->text, e->node_ids, padded, fatal);
}

bool load_stream_file(LoadState* st, mem::Bytes name, mem::Bytes text, mem::U32s node_ids) {
  bool fatal = false;
  return load_stream_entry(st, name, text, node_ids, &fatal) != kNoFile;
}

bool load_build(LoadState* st) {
  if (st->options.has_prelude && st->stream_table == nullptr && st->file_count != 0) {
    SourceFile* root = file_at(st, 0);
    set_file_identity(root, read_identity(root->display));
  }
  if (st->options.has_prelude && !load_prelude(st)) return false;
  for (FileIndex i = 0; i < st->file_count; i++) {
    if (!resolve_uses(st, i)) return false;
  }
  return true;
}

bool resolve_uses_from(LoadState* st, FileIndex k) {
  for (FileIndex i = k; i < st->file_count; i++) {
    if (!resolve_uses(st, i)) return false;
  }
  return true;
}

bool resolve_uses(LoadState* st, FileIndex i) {
  uint64_t start = st->import_names.length;
  file_at(st, i)->first_import = start;
  if (file_at(st, i)->generic_count != 0 && file_at(st, i)->parse_errors.count == 0) {
    reject_generics(st, i);
  }
  // Loading a module may move the file table: the file is re-read through
  // file_at after every load.
  WordIndex root = file_at(st, i)->tree.root;
  uint32_t count = list_count(&file_at(st, i)->tree, root);
  for (uint32_t k = 0; k < count; k++) {
    const ParseTree* tree = &file_at(st, i)->tree;
    NodeIndex node = list_item(tree, root, k);
    if (node_kind(tree, node) != NodeKind::D_USE) continue;
    TokenIndex u = node_a(tree, node);
    TokenIndex last = node_b(tree, node);
    if (last != u + 1) {
      diag_unsupported(st, i, u, mem::lit("nested module paths"));
      continue;
    }
    mem::Bytes name = token_text(st, i, u + 1);
    if (imported_before(st, i, start, name)) {
      report_module(st, i, u, name, mem::lit("` is imported twice"));
      continue;
    }
    bool fatal = false;
    FileIndex module = load_module(st, i, name, &fatal);
    if (fatal) return false;
    if (module == kNoFile) {
      report_module(st, i, u, name, mem::lit("` not found"));
      continue;
    }
    if (st->first_misnamed_import == kNoFile && !import_matches_stream_name(st, i, module, name)) {
      st->first_misnamed_import = module;
    }
    if (!mem::push<TokenIndex>(&st->import_names, u + 1) ||
        !mem::push<FileIndex>(&st->import_files, module)) {
      return false;
    }
  }
  file_at(st, i)->import_count = st->import_names.length - start;
  if (file_at(st, i)->fmod_calls != 0 &&
      !ensure_runtime_module(st, i, zarn_math_path(), mem::lit("__zarn_math"))) {
    return false;
  }
  if (file_at(st, i)->fma_calls != 0 &&
      !ensure_runtime_module(st, i, zarn_fma_path(), mem::lit("__zarn_fma"))) {
    return false;
  }
  return true;
}

FileIndex load_module(LoadState* st, FileIndex i, mem::Bytes name, bool* fatal) {
  *fatal = false;
  if (file_at(st, i)->is_std || is_runtime_module(name)) {
    return load_embedded_module(st, name, fatal);
  }
  mem::Buffer* scratch = &st->path_scratch;
  if (!module_path(scratch, file_at(st, i)->path, name)) {
    *fatal = true;
    return kNoFile;
  }
  uint64_t candidate_len = scratch->length;
  mem::Bytes candidate{mem::at<uint8_t>(*scratch, 0), candidate_len};
  FileIndex found = find_file(st, candidate, 0);
  if (found != kNoFile) return found;
  if (st->stream_table != nullptr) {
    // A stream build never reads module files from the disk.
    const StreamEntry* e = stream_find(st, candidate);
    if (e != nullptr) return load_stream_entry_from(st, candidate, e, fatal);
    found = find_file_ignoring_case(st, candidate);
    if (found != kNoFile) return found;
    return load_embedded_module(st, name, fatal);
  }
  os::File file{};
  if (!open_target_variant(st, candidate_len, &file)) {
    // The variant's append may have moved the scratch region.
    candidate = mem::Bytes{mem::at<uint8_t>(*scratch, 0), candidate_len};
    if (os::open_file(candidate, &file) != os::Open::ok) {
      return load_embedded_module(st, name, fatal);
    }
  }
  if (file.size > kMaxModuleBytes) {
    os::close_file(&file);
    return load_embedded_module(st, name, fatal);
  }
  FileIndex index = enter_module_file(st, name, candidate_len, &file, fatal);
  if (index != kNoFile || *fatal) return index;
  return load_embedded_module(st, name, fatal);
}

FileIndex load_embedded_module(LoadState* st, mem::Bytes name, bool* fatal) {
  *fatal = false;
  mem::Bytes text = std_source(std_kind_first(st), name);
  if (text.len == 0) text = std_source(std_kind(st), name);
  if (text.len == 0) return kNoFile;
  mem::Buffer* scratch = &st->path_scratch;
  if (!scratch_set(scratch, mem::lit("std/")) || !scratch_append(scratch, name) ||
      !scratch_append(scratch, mem::lit(".zr"))) {
    *fatal = true;
    return kNoFile;
  }
  mem::Bytes path = mem::buffer_bytes(scratch);
  FileIndex found = find_file(st, path, 1);
  if (found != kNoFile) return found;
  FileIndex index = add_file(st);
  if (index == kNoFile || !init_file(st, index, path, mem::Bytes{nullptr, 0}, text.len)) {
    *fatal = true;
    return kNoFile;
  }
  SourceFile* f = file_at(st, index);
  f->is_std = 1;
  f->is_embedded = 1;
  // A copy in the file's arena, so that the lexer finds the zero padding
  // after the text.
  mem::MutBytes block = mem::alloc(&f->file_arena, text.len, 1);
  if (block.ptr == nullptr) {
    *fatal = true;
    return kNoFile;
  }
  mem::copy(block, text);
  set_file_text(f, block);
  if (!parse_source(st, index) || !path_hash_insert(st, index)) {
    *fatal = true;
    return kNoFile;
  }
  return index;
}

bool load_named_module(LoadState* st, mem::Bytes name) {
  FileIndex first = static_cast<FileIndex>(st->file_count);
  bool fatal = false;
  FileIndex index = load_embedded_module(st, name, &fatal);
  if (index == kNoFile) return false;
  st->coverage_module = index + 1;
  return resolve_uses_from(st, first);
}

}  // namespace front
