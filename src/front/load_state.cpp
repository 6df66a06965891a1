#include "front/load_state.h"

#include <cstring>

#include "front/parse_commands.h"
#include "runtime/io.h"
#include "runtime/os.h"

namespace front {

namespace {

bool is_separator(uint8_t c) { return c == '/' || c == '\\'; }

// Copies bytes into the arena (alignment 1); the empty slice for an empty
// text or when the arena cannot hold it.
mem::Bytes copy_into(mem::Arena* arena, mem::Bytes s) {
  if (s.len == 0) return mem::Bytes{nullptr, 0};
  mem::MutBytes block = mem::alloc(arena, s.len, 1);
  if (block.ptr == nullptr) return mem::Bytes{nullptr, 0};
  mem::copy(block, s);
  return block;
}

// Packs what the tree and the error list need of the arena the parser took
// its arrays from, once it is done (the node arrays and the words, each with
// kTokenSlack spare elements copied as they are, and the error positions and
// codes, which no one reads past their count), and gives back the pages
// past them: the child stack, the generic marks and the unused ends of the
// arrays. n + 8 nodes and 2n + 32 words are reserved for n tokens; about two
// thirds of the nodes and a quarter of the words are used, and with 2 MiB
// pages the page each array ends in was written whole. Moved together
// (mem::pack) in any arena: in one of 2 MiB pages, giving back the unused
// ends in place would split the pages the tree lies in, which the checker
// and the code generator then fault in again a 4 KiB page at a time.
void pack_parse_arena(mem::Arena* arena, Parser* p) {
  ParseTree* t = &p->tree;
  ParseErrors* e = &p->errors;
  auto offset = [arena](const void* q) {
    return static_cast<uint64_t>(static_cast<const uint8_t*>(q) - arena->base);
  };
  auto kept = [](uint64_t used, uint64_t capacity) {
    return used + kTokenSlack < capacity ? used + kTokenSlack : capacity;
  };
  uint64_t nodes = t->node_count;
  // In the order parser_init takes them from the arena.
  mem::LiveBlock blocks[] = {{offset(t->node_kinds), kept(nodes, t->node_kinds_capacity), 1},
                             {offset(t->node_a), 4 * kept(nodes, t->node_a_capacity), 4},
                             {offset(t->node_b), 4 * kept(nodes, t->node_b_capacity), 4},
                             {offset(t->node_c), 4 * kept(nodes, t->node_c_capacity), 4},
                             {offset(t->words), 4 * kept(t->words_used, t->words_capacity), 4},
                             {offset(e->positions), 4 * e->count, 4},
                             {offset(e->codes), 4 * e->count, 4}};
  mem::pack(arena, blocks, 7);
  t->node_kinds = reinterpret_cast<NodeKind*>(arena->base + blocks[0].offset);
  t->node_kinds_capacity = blocks[0].bytes;
  t->node_a = reinterpret_cast<uint32_t*>(arena->base + blocks[1].offset);
  t->node_a_capacity = blocks[1].bytes / 4;
  t->node_b = reinterpret_cast<uint32_t*>(arena->base + blocks[2].offset);
  t->node_b_capacity = blocks[2].bytes / 4;
  t->node_c = reinterpret_cast<uint32_t*>(arena->base + blocks[3].offset);
  t->node_c_capacity = blocks[3].bytes / 4;
  t->words = reinterpret_cast<uint32_t*>(arena->base + blocks[4].offset);
  t->words_capacity = blocks[4].bytes / 4;
  e->positions = reinterpret_cast<uint32_t*>(arena->base + blocks[5].offset);
  e->positions_capacity = blocks[5].bytes / 4;
  e->codes = reinterpret_cast<uint32_t*>(arena->base + blocks[6].offset);
  e->codes_capacity = blocks[6].bytes / 4;
}

// Stores file j in the first free slot of its probe sequence.
void place_file(LoadState* st, FileIndex j) {
  uint64_t h = mem::hash_text(file_at(st, j)->norm_path);
  uint32_t slot = static_cast<uint32_t>(h) & st->path_mask;
  while (st->path_slots.ptr[slot] != 0) slot = (slot + 1) & st->path_mask;
  st->path_slots.ptr[slot] = j + 1;
}

void release_if_held(mem::Arena* a) {
  if (a->base != nullptr) mem::release(a);
  *a = mem::Arena{};
}

}  // namespace

bool build_init(LoadState* st) {
  st->file_count = 0;
  st->out_of_memory = 0;
  st->stream_table = nullptr;
  st->node_numbers = 0;
  st->prelude_loaded = 0;
  st->prelude_file = 0;
  st->prelude_beside_root = 0;
  st->first_misnamed_import = kNoFile;
  st->path_mask = 0;
  bool ok = mem::buffer_init<SourceFile>(&st->files, 16);
  ok = mem::buffer_init<TokenIndex>(&st->import_names, 16) && ok;
  ok = mem::buffer_init<FileIndex>(&st->import_files, 16) && ok;
  ok = mem::buffer_init<uint8_t>(&st->path_scratch, 4096) && ok;
  ok = diagnostics_init(&st->diagnostics) && ok;
  if (mem::arena_init(&st->path_hash_arena, 4 * kFirstPathSlots)) {
    mem::MutBytes slots = mem::alloc(&st->path_hash_arena, 4 * kFirstPathSlots, 4);
    st->path_slots = mem::U32s{reinterpret_cast<uint32_t*>(slots.ptr), kFirstPathSlots};
    st->path_mask = kFirstPathSlots - 1;
    ok = ok && slots.ptr != nullptr;
  } else {
    ok = false;
  }
  st->file_view = SourceFileView{nullptr, 0};
  return ok;
}

FileIndex add_file(LoadState* st) {
  if (!mem::buffer_reserve<SourceFile>(&st->files, 1)) return kNoFile;
  SourceFile* base = mem::at<SourceFile>(st->files, 0);
  // A slot given back by take_back_last_file may hold an old entry.
  std::memset(static_cast<void*>(&base[st->files.length]), 0, sizeof(SourceFile));
  st->files.length += 1;
  st->file_view = SourceFileView{base, st->files.length};
  FileIndex index = static_cast<FileIndex>(st->file_count);
  st->file_count += 1;
  return index;
}

void take_back_last_file(LoadState* st) {
  SourceFile* f = file_at(st, static_cast<FileIndex>(st->file_count - 1));
  release_if_held(&f->file_arena);
  release_if_held(&f->parse_arena);
  st->file_count -= 1;
  st->files.length -= 1;
  st->file_view = SourceFileView{mem::at<SourceFile>(st->files, 0), st->files.length};
}

bool init_file(LoadState* st, FileIndex i, mem::Bytes path, mem::Bytes display,
               uint64_t text_size) {
  SourceFile* f = file_at(st, i);
  // The text and its padding, the token arrays, the parser's arrays (see
  // parse_source), two copies of the path and the display copy. Only the
  // pages written count: the arrays are reserved for one token per byte and
  // packed once filled.
  uint64_t size = text_size + kTextPadding + token_arena_size(text_size) +
                  parse_arena_size(token_capacity(text_size)) + 2 * path.len + display.len;
  if (!mem::arena_init_from(st->regions, &f->file_arena, size)) return false;
  f->path = copy_into(&f->file_arena, path);
  f->norm_path = normalize_path(&f->file_arena, path);
  f->display = display.len != 0 ? copy_into(&f->file_arena, display) : f->path;
  // Only the embedded library is standard library: a user file that lies in
  // a directory named std/ is an ordinary file (load_embedded_module sets
  // the flag).
  f->is_std = 0;
  f->identity_valid = 0;
  f->is_embedded = 0;
  f->import_alias = mem::Bytes{nullptr, 0};
  return true;
}

void set_file_text(SourceFile* f, mem::Bytes text) {
  mem::MutBytes pad = mem::alloc(&f->file_arena, kTextPadding, 1);
  f->text = text.len != 0 ? text : mem::Bytes{pad.ptr, 0};
}

bool parse_source(LoadState* st, FileIndex i) {
  SourceFile* f = file_at(st, i);
  if (!token_arrays_init(&f->tokens, &f->file_arena, token_capacity(f->text.len))) {
    io::eprint_out_of_memory_in(f->path);
    return false;
  }
  Parser parser{};
  // The tree goes into the file's arena right after the packed tokens, so
  // that the two share a page instead of each ending in one of its own.
  if (!lex_and_parse(f->path, f->text, &f->tokens, &f->parse_arena, &parser, st->regions, &f->file_arena)) return false;
  // Nothing more is taken from the arena. The rest of its last 2 MiB page
  // stays (at most 2 MiB of zeroes): giving it back (mem::trim_tail) would
  // split the page, whose 4 KiB pages the later phases, reading the tree,
  // then fault in again one at a time, a trap of several microseconds each
  // where the system maps pages through software.
  pack_parse_arena(&f->file_arena, &parser);
  f->tree = parser.tree;
  f->parse_errors = parser.errors;
  f->contract_count = parser.contract_count;
  f->fmod_calls = parser.fmod_calls;
  f->generic_count = parser.generic_count;
  f->generic_aux = parser.generic_aux;
  f->fma_calls = parser.fma_calls;
  return true;
}

bool path_hash_insert(LoadState* st, FileIndex i) {
  if (2 * (st->file_count + 1) > static_cast<uint64_t>(st->path_mask) + 1) {
    uint64_t n = 2 * (static_cast<uint64_t>(st->path_mask) + 1);
    mem::Arena grown{};
    if (!mem::arena_init(&grown, 4 * n)) return false;
    mem::MutBytes slots = mem::alloc(&grown, 4 * n, 4);
    if (slots.ptr == nullptr) {
      mem::release(&grown);
      return false;
    }
    mem::release(&st->path_hash_arena);
    st->path_hash_arena = grown;
    st->path_slots = mem::U32s{reinterpret_cast<uint32_t*>(slots.ptr), n};
    st->path_mask = static_cast<uint32_t>(n - 1);
    for (FileIndex j = 0; j < st->file_count; j++) {
      if (j != i) place_file(st, j);
    }
  }
  place_file(st, i);
  return true;
}

FileIndex find_file(const LoadState* st, mem::Bytes path, uint8_t embedded) {
  if (st->path_mask == 0) return kNoFile;
  uint32_t slot = static_cast<uint32_t>(mem::hash_text(path)) & st->path_mask;
  for (;;) {
    uint32_t v = st->path_slots.ptr[slot];
    if (v == 0) return kNoFile;
    const SourceFile* f = file_at(st, v - 1);
    if (mem::eq(f->norm_path, path) && f->is_embedded == embedded) {
      return v - 1;
    }
    slot = (slot + 1) & st->path_mask;
  }
}

bool equal_ignoring_ascii_case(mem::Bytes a, mem::Bytes b) {
  if (a.len != b.len) return false;
  for (uint64_t i = 0; i < a.len; i++) {
    uint8_t x = a.ptr[i];
    uint8_t y = b.ptr[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<uint8_t>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<uint8_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

FileIndex find_file_ignoring_case(const LoadState* st, mem::Bytes path) {
  if (!st->options.has_prelude) return kNoFile;
  for (FileIndex i = 0; i < st->file_count; i++) {
    const SourceFile* f = file_at(st, i);
    if (!f->is_embedded && equal_ignoring_ascii_case(f->norm_path, path)) return i;
  }
  return kNoFile;
}

FileIdentity read_identity(mem::Bytes path) {
  FileIdentity id{};
  id.valid = os::file_identity(path, &id.volume_serial, &id.file_index) ? 1 : 0;
  return id;
}

void set_file_identity(SourceFile* f, FileIdentity id) {
  f->identity_valid = id.valid;
  f->volume_serial = id.volume_serial;
  f->file_index = id.file_index;
}

FileIndex find_file_by_identity(const LoadState* st, FileIdentity id) {
  if (!id.valid) return kNoFile;
  for (FileIndex i = 0; i < st->file_count; i++) {
    const SourceFile* f = file_at(st, i);
    if (f->identity_valid && f->volume_serial == id.volume_serial &&
        f->file_index == id.file_index) {
      return i;
    }
  }
  return kNoFile;
}

uint64_t directory_part(mem::Bytes p, bool* has_separator) {
  uint64_t last = p.len;
  for (uint64_t k = p.len; k > 0; k--) {
    if (is_separator(p.ptr[k - 1])) {
      last = k - 1;
      break;
    }
  }
  if (last == p.len) {
    *has_separator = false;
    // A drive-relative name keeps its drive as the directory part.
    return p.len >= 2 && p.ptr[1] == ':' ? 2 : 0;
  }
  *has_separator = true;
  // Drop the separators and single-dot components that end the directory.
  uint64_t d = last;
  for (;;) {
    if (d > 0 && is_separator(p.ptr[d - 1])) {
      d -= 1;
    } else if (d >= 2 && p.ptr[d - 1] == '.' && is_separator(p.ptr[d - 2])) {
      d -= 1;
    } else {
      break;
    }
  }
  return d;
}

mem::Bytes normalize_path(mem::Arena* arena, mem::Bytes p) {
  if (p.len == 0) return mem::Bytes{nullptr, 0};
  mem::MutBytes out = mem::alloc(arena, p.len, 1);
  if (out.ptr == nullptr) return mem::Bytes{nullptr, 0};
  bool has_separator = false;
  uint64_t dir = directory_part(p, &has_separator);
  uint64_t name_start = dir;
  if (has_separator) {
    name_start = p.len;
    while (!is_separator(p.ptr[name_start - 1])) name_start--;
  }
  uint64_t n = 0;
  for (uint64_t k = 0; k < dir; k++) out.ptr[n++] = p.ptr[k] == '\\' ? '/' : p.ptr[k];
  if (has_separator) out.ptr[n++] = '/';
  for (uint64_t k = name_start; k < p.len; k++) out.ptr[n++] = p.ptr[k];
  return mem::Bytes{out.ptr, n};
}

void free_build(LoadState* st) {
  for (FileIndex i = 0; i < st->file_count; i++) {
    SourceFile* f = file_at(st, i);
    // Their regions go to the next run of a benchmark; the loader reads
    // every file into its arena, none is a mapped file.
    mem::release_to(st->regions, &f->file_arena);
    mem::release_to(st->regions, &f->parse_arena);
    release_if_held(&f->instrument_arena);
    release_if_held(&f->stream_arena);
  }
  st->file_count = 0;
  if (st->stream_table != nullptr) {
    // The table lives in its own two arenas: keep them before releasing the
    // entries' buffers.
    StreamFileTable* table = st->stream_table;
    mem::Arena entry_arena = table->entry_arena;
    mem::Arena name_arena = table->name_arena;
    for (uint64_t k = 0; k < table->count; k++) {
      mem::buffer_release(&table->entries[k].text_buffer);
      mem::buffer_release(&table->entries[k].node_id_buffer);
    }
    st->stream_table = nullptr;
    mem::release(&entry_arena);
    mem::release(&name_arena);
  }
  mem::buffer_release(&st->files);
  st->file_view = SourceFileView{nullptr, 0};
  mem::buffer_release(&st->import_names);
  mem::buffer_release(&st->import_files);
  mem::buffer_release(&st->path_scratch);
  diagnostics_release(&st->diagnostics);
  mem::release(&st->path_hash_arena);
  st->path_slots = mem::U32s{nullptr, 0};
  st->path_mask = 0;
}

}  // namespace front
