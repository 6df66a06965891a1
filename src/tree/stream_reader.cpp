#include "tree/stream_reader.h"

#include <cstring>

#include "front/parse_tree.h"
#include "tree/schema.h"
#include "tree/stream_writer.h"
#include "tree/validator.h"

namespace tree {

namespace {

using E = StreamErrorCode;

// A bounded reader over the input. A read that does not fit, or any read
// after one that did not, sets `failed`, returns 0 or an empty slice and
// leaves the position where it was.
struct StreamCursor {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t pos;
  bool failed;
};

uint64_t bytes_left(const StreamCursor* c) { return c->size - c->pos; }

inline mem::Bytes cursor_take(StreamCursor* c, uint64_t n) {
  if (c->failed || n > bytes_left(c)) {
    c->failed = true;
    return mem::Bytes{nullptr, 0};
  }
  mem::Bytes s{c->bytes + c->pos, n};
  c->pos += n;
  return s;
}

inline uint32_t load_u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t cursor_read_u32(StreamCursor* c) {
  if (c->failed || bytes_left(c) < 4) {
    c->failed = true;
    return 0;
  }
  uint32_t v = load_u32(c->bytes + c->pos);
  c->pos += 4;
  return v;
}

inline uint8_t cursor_read_u8(StreamCursor* c) {
  if (c->failed || bytes_left(c) < 1) {
    c->failed = true;
    return 0;
  }
  return c->bytes[c->pos++];
}

// A node record's fields from its id to its text length.
constexpr uint64_t kNodeHeadBytes = 30;

// What the sizing pass learns of one file.
struct TreeFileSizes {
  uint64_t nodes;
  uint64_t slot_words;
  uint64_t position_words;
  uint64_t text_bytes;
  uint64_t comment_lines;
  uint64_t longest_text;
  uint64_t most_children;
};

uint64_t count_comment_lines(mem::Bytes comment) {
  if (comment.len == 0) return 0;
  uint64_t lines = 1;
  for (uint64_t i = 0; i < comment.len; i++) lines += comment.ptr[i] == '\n' ? 1 : 0;
  return lines;
}

// The first pass over a file's node records (on a copy of the cursor):
// every length checked, the sizes of the TreeFile summed.
bool size_tree_stream_file(const Schema* schema, StreamCursor c, uint64_t count, TreeFileSizes* sizes,
                           TreeStreamError* error) {
  *sizes = TreeFileSizes{};
  uint64_t previous = 0;
  for (uint64_t i = 0; i < count; i++) {
    uint64_t offset = c.pos;
    // The record's first fields, id to text length, read at once.
    mem::Bytes head = cursor_take(&c, kNodeHeadBytes);
    if (head.ptr == nullptr) {
      uint32_t id = bytes_left(&c) >= 4 ? load_u32(c.bytes + c.pos) : 0;
      set_stream_error(error, E::Truncated, id, offset);
      return false;
    }
    uint32_t id = load_u32(head.ptr);
    uint8_t kind = head.ptr[4];
    uint32_t text_len = load_u32(head.ptr + 26);
    if (kind == 0 || kind > kSchemaKinds) {
      set_stream_error(error, E::UnknownKind, id, offset);
      return false;
    }
    if (id == 0) {
      set_stream_error(error, E::ZeroId, 0, offset);
      return false;
    }
    if (id <= previous) {
      set_stream_error(error, E::IdOrder, id, offset);
      return false;
    }
    previous = id;
    if (text_len > kMaxTextBytes) {
      set_stream_error(error, E::TooLong, id, offset);
      return false;
    }
    cursor_take(&c, text_len);
    uint32_t comment_len = cursor_read_u32(&c);
    if (!c.failed && comment_len > kMaxTextBytes) {
      set_stream_error(error, E::TooLong, id, offset);
      return false;
    }
    mem::Bytes comment = cursor_take(&c, comment_len);
    uint32_t children = cursor_read_u32(&c);
    if (c.failed || children > kMaxChildEntries || 6 * uint64_t{children} > bytes_left(&c)) {
      set_stream_error(error, E::Truncated, id, offset);
      return false;
    }
    cursor_take(&c, 6 * uint64_t{children});
    uint64_t lines = count_comment_lines(comment);
    sizes->nodes += 1;
    sizes->slot_words += children + uint64_t{schema->slot_count[kind]};
    sizes->position_words += 2 * uint64_t{kind_position_count(kind)};
    sizes->text_bytes += text_len + uint64_t{comment_len} + 3 * lines;
    sizes->comment_lines += lines;
    if (text_len > sizes->longest_text) sizes->longest_text = text_len;
    if (children > sizes->most_children) sizes->most_children = children;
  }
  return true;
}

// Scratch arrays of the decoding pass.
struct DecodeScratch {
  mem::Arena arena;
  uint8_t* modes;  // parallel to the slot words
  uint8_t* entry_slots;
  uint8_t* entry_modes;
  uint32_t* entry_ids;
};

void append_text(TreeFile* t, const uint8_t* p, uint64_t n) {
  if (n != 0) std::memcpy(t->text + t->text_used, p, n);
  t->text_used += n;
}

void add_comment_line(TreeFile* t, mem::Bytes piece) {
  uint64_t at = t->text_used;
  append_text(t, reinterpret_cast<const uint8_t*>("// "), piece.len == 0 ? 2 : 3);
  append_text(t, piece.ptr, piece.len);
  uint64_t i = t->comment_lines_used++;
  t->comment_offset[i] = static_cast<uint32_t>(at);
  t->comment_length[i] = static_cast<uint32_t>(t->text_used - at);
}

// The second pass: the node records into the TreeFile, whose arrays the
// sizing pass made large enough. Child words still hold child ids; their
// access modes go to the scratch mode array.
bool decode_tree_stream_file(const Schema* schema, StreamCursor* c, uint64_t count, TreeFile* t,
                             DecodeScratch* scratch, TreeStreamError* error) {
  for (uint64_t i = 0; i < count; i++) {
    TreeNode n = static_cast<TreeNode>(i);
    // The sizing pass read the same records: the head is there.
    mem::Bytes head = cursor_take(c, kNodeHeadBytes);
    if (head.ptr == nullptr) {
      set_stream_error(error, E::Truncated, 0, 0);
      return false;
    }
    const uint8_t* h = head.ptr;
    NodeId id = load_u32(h);
    uint8_t kind = h[4];
    t->id[n] = id;
    t->kind[n] = kind;
    // The tree's arrays come zeroed from a fresh arena: zero fields are not
    // stored, so the pages of mostly-zero arrays (flags, comment runs, access
    // modes) are never touched when a file has no flags or comments.
    if (h[5] != 0) t->flags[n] = h[5];
    uint32_t type_index = load_u32(h + 6);
    t->start_line[n] = load_u32(h + 10);
    t->start_column[n] = load_u32(h + 14);
    t->end_line[n] = load_u32(h + 18);
    t->end_column[n] = load_u32(h + 22);
    mem::Bytes text = cursor_take(c, load_u32(h + 26));
    t->text_offset[n] = static_cast<uint32_t>(t->text_used);
    t->text_length[n] = static_cast<uint32_t>(text.len);
    append_text(t, text.ptr, text.len);
    mem::Bytes comment = cursor_take(c, cursor_read_u32(c));
    uint64_t first_line = t->comment_lines_used;
    if (comment.len != 0) {
      t->first_comment_line[n] = static_cast<uint32_t>(first_line);
      uint64_t start = 0;
      for (uint64_t p = 0; p <= comment.len; p++) {
        if (p < comment.len && comment.ptr[p] != '\n') continue;
        add_comment_line(t, mem::Bytes{comment.ptr + start, p - start});
        start = p + 1;
      }
      t->comment_line_count[n] = static_cast<uint32_t>(t->comment_lines_used - first_line);
    }
    uint32_t entries = cursor_read_u32(c);
    uint32_t slots = schema->slot_count[kind];
    bool bad_slot = false;
    for (uint32_t e = 0; e < entries; e++) {
      scratch->entry_slots[e] = cursor_read_u8(c);
      scratch->entry_modes[e] = cursor_read_u8(c);
      scratch->entry_ids[e] = cursor_read_u32(c);
      bad_slot = bad_slot || scratch->entry_slots[e] >= slots;
    }
    if (c->failed) {
      // The sizing pass read the same bytes: this cannot happen.
      set_stream_error(error, E::Truncated, id, 0);
      return false;
    }
    if (bad_slot) {
      set_node_error(error, E::BadSlot, id, kind, 0, 0);
      return false;
    }
    t->first_slot_word[n] = static_cast<uint32_t>(t->slot_words_used);
    for (uint32_t s = 0; s < slots; s++) {
      uint64_t count_word = t->slot_words_used++;
      uint32_t in_slot = 0;
      for (uint32_t e = 0; e < entries; e++) {
        if (scratch->entry_slots[e] != s) continue;
        uint64_t w = t->slot_words_used++;
        t->slot_words[w] = scratch->entry_ids[e];
        if (scratch->entry_modes[e] != 0) scratch->modes[w] = scratch->entry_modes[e];
        in_slot++;
      }
      t->slot_words[count_word] = in_slot;
    }
    // The positions stay (0, 0) until rebuild_positions.
    uint8_t positions = kind_position_count(kind);
    t->position_count[n] = positions;
    t->first_position_word[n] = static_cast<uint32_t>(t->position_words_used);
    t->position_words_used += 2u * positions;
    t->parent[n] = kNoTreeNode;
    if (type_index != 0) t->flags[n] |= kFlagTypeIndex;
  }
  t->node_count = count;
  return true;
}

void set_position(TreeFile* t, TreeNode n, uint32_t p, uint64_t line, uint64_t column) {
  if (p >= t->position_count[n] || line == 0 || column == 0 || line > 0xFFFFFFFF || column > 0xFFFFFFFF) return;
  t->position_words[t->first_position_word[n] + 2 * p] = static_cast<uint32_t>(line);
  t->position_words[t->first_position_word[n] + 2 * p + 1] = static_cast<uint32_t>(column);
}

// Length of the text after its last '.' (the whole text without one).
uint64_t last_component_length(mem::Bytes s) {
  uint64_t n = 0;
  while (n < s.len && s.ptr[s.len - 1 - n] != '.') n++;
  return n;
}

// The recorded token positions, which a stream does not store, rebuilt from
// each node's span and text.
void rebuild_positions(TreeFile* t) {
  using K = front::NodeKind;
  for (uint64_t i = 0; i < t->node_count; i++) {
    TreeNode n = static_cast<TreeNode>(i);
    K kind = static_cast<K>(t->kind[n]);
    uint64_t sl = t->start_line[n], sc = t->start_column[n];
    uint64_t el = t->end_line[n], ec = t->end_column[n];
    if (t->position_count[n] == 0 || sl == 0 || kind == K::BLOCK) continue;
    uint64_t text_len = t->text_length[n];
    switch (kind) {
      case K::ENUMLIT:
      case K::FIELD:
      case K::T_GENERIC:
        set_position(t, n, 0, sl, sc);
        if (text_len < ec) set_position(t, n, 1, el, ec - text_len);
        break;
      case K::T_NAME:
      case K::D_USE: {
        uint64_t l = last_component_length(tree_node_text(t, n));
        set_position(t, n, 0, sl, sc);
        if (l < ec) set_position(t, n, 1, el, ec - l);
        break;
      }
      case K::ASM:
        set_position(t, n, 0, sl, sc);
        if (ec > 1) set_position(t, n, 2, el, ec - 1);
        break;
      case K::ATTR:
        set_position(t, n, 0, sl, sc + 1);
        set_position(t, n, 1, sl, sc);
        break;
      case K::D_FN: {
        set_position(t, n, 0, sl, sc);
        TreeNode result = tree_slot_child(t, n, 1, 0);
        if (t->end_line[result] != 0) set_position(t, n, 1, t->end_line[result], uint64_t{t->end_column[result]} + 1);
        break;
      }
      case K::D_REC:
        set_position(t, n, 0, sl, sc);
        set_position(t, n, 1, sl, sc + 3 + 1);
        break;
      case K::D_UNION:
      case K::D_BENCH:
        set_position(t, n, 0, sl, sc);
        set_position(t, n, 1, sl, sc + 5 + 1);
        break;
      case K::D_ENUM:
      case K::D_TEST:
        set_position(t, n, 0, sl, sc);
        set_position(t, n, 1, sl, sc + 4 + 1);
        break;
      case K::NONE:
      case K::IDENT:
      case K::INT:
      case K::FLOAT:
      case K::STR:
      case K::CHAR:
      case K::TRUE:
      case K::FALSE:
      case K::NIL:
      case K::UNARY:
      case K::BINARY:
      case K::CALL:
      case K::TUPLE:
      case K::INDEX:
      case K::T_PTR:
      case K::T_SLICE:
      case K::T_ARRAY:
      case K::T_SOA:
      case K::T_AOS:
      case K::T_FN:
      case K::T_TUPLE:
      case K::LET:
      case K::LETMULTI:
      case K::CONST:
      case K::RET:
      case K::BRK:
      case K::NXT:
      case K::DEFER:
      case K::IF:
      case K::FOR:
      case K::VEC:
      case K::PAR:
      case K::MATCH:
      case K::WHEN:
      case K::BLOCK:
      case K::ASSIGN:
      case K::ASSIGNMULTI:
      case K::EXPR:
      case K::ARM:
      case K::PARAM:
      case K::FIELDDECL:
      case K::D_CONST:
      case K::D_WHEN:
      case K::FILE:
      case K::NAME:
      case K::ASSUME:
      case K::EXAMPLE:
      case K::EXFAIL:
      case K::T_INSTANCE:
      case K::T_GENLEN:
        set_position(t, n, 0, sl, sc);
        break;
    }
  }
}

bool read_header(const Schema* schema, StreamCursor* c, uint64_t* file_count, bool* type_indexes,
                 uint64_t* type_names, TreeStreamError* error) {
  mem::Bytes magic = cursor_take(c, 4);
  uint8_t version = cursor_read_u8(c);
  uint8_t flags = cursor_read_u8(c);
  if (c->failed || !same_bytes(magic, mem::Bytes{kStreamMagic, 4})) {
    set_stream_error(error, E::BadMagic, 0, 0);
    return false;
  }
  if (version != kSchemaVersion) {
    set_stream_error(error, E::BadVersion, 0, 4);
    return false;
  }
  if ((flags & 0xFE) != 0) {
    set_stream_error(error, E::BadFlags, 0, 5);
    return false;
  }
  if (c->size > kMaxStreamBytes) {
    set_stream_error(error, E::TooLong, 0, 0);
    return false;
  }
  *type_indexes = (flags & 1) != 0;
  uint32_t kinds = cursor_read_u32(c);
  if (c->failed || kinds != kSchemaKinds) {
    set_stream_error(error, E::KindTable, 0, 6);
    return false;
  }
  for (uint32_t k = 1; k <= kSchemaKinds; k++) {
    uint8_t number = cursor_read_u8(c);
    mem::Bytes name = cursor_take(c, cursor_read_u8(c));
    if (c->failed || number != k || !same_bytes(name, schema->name[k])) {
      set_stream_error(error, E::KindTable, 0, c->pos);
      return false;
    }
  }
  uint64_t files = cursor_read_u32(c);
  uint64_t names = cursor_read_u32(c);
  if (c->failed) {
    set_stream_error(error, E::Truncated, 0, c->pos);
    return false;
  }
  if (files == 0) {
    set_stream_error(error, E::NoFile, 0, c->pos);
    return false;
  }
  if (files > kMaxStreamFiles || files * 12 > bytes_left(c)) {
    set_stream_error(error, E::TooManyFiles, 0, c->pos);
    return false;
  }
  if (names == 0 || names > kMaxTypeNames || names * 4 > bytes_left(c)) {
    set_stream_error(error, E::TypeIndex, 0, c->pos);
    return false;
  }
  for (uint64_t i = 0; i < names; i++) {
    uint32_t len = cursor_read_u32(c);
    if (!c->failed && len > kMaxTextBytes) {
      set_stream_error(error, E::TooLong, 0, c->pos);
      return false;
    }
    mem::Bytes name = cursor_take(c, len);
    if (c->failed || (i == 0 && len != 0) || !is_printable_text(name)) {
      set_stream_error(error, E::TypeIndex, 0, c->pos);
      return false;
    }
  }
  *file_count = files;
  *type_names = names;
  return true;
}

// One file record into the next entry of the stream.
bool read_file_record(const Schema* schema, StreamCursor* c, TreeStream* stream, bool type_indexes,
                      uint64_t type_names, TreeStreamError* error) {
  uint64_t offset = c->pos;
  uint32_t name_len = cursor_read_u32(c);
  if (!c->failed && name_len > kMaxFileNameBytes) {
    set_stream_error(error, E::BadFileName, 0, offset);
    return false;
  }
  mem::Bytes name = cursor_take(c, name_len);
  uint32_t root_id = cursor_read_u32(c);
  uint64_t count = cursor_read_u32(c);
  if (c->failed) {
    set_stream_error(error, E::Truncated, 0, offset);
    return false;
  }
  bool printable = name.len != 0;
  for (uint64_t i = 0; i < name.len; i++) printable = printable && name.ptr[i] >= 0x20 && name.ptr[i] <= 0x7E;
  if (!printable) {
    set_stream_error(error, E::BadFileName, 0, offset);
    return false;
  }
  if (!check_file_name(name)) {
    set_stream_error(error, E::FileNamePlace, 0, offset);
    return false;
  }
  for (uint64_t f = 0; f < stream->file_count; f++) {
    if (same_bytes(stream->files[f].name, name)) {
      set_stream_error(error, E::DuplicateFileName, 0, offset);
      return false;
    }
  }
  if (count == 0 || count > kMaxFileNodes || count > bytes_left(c) / kNodeRecordMinBytes) {
    set_stream_error(error, E::TooManyNodes, 0, offset);
    return false;
  }
  TreeFileSizes sizes{};
  if (!size_tree_stream_file(schema, *c, count, &sizes, error)) return false;
  TreeStreamFile* entry = &stream->files[stream->file_count];
  entry->name = name;
  if (!tree_file_init(&entry->tree, count, sizes.slot_words + 8, sizes.position_words + 8, sizes.text_bytes + 8,
                      sizes.comment_lines + 8)) {
    tree_file_free(&entry->tree);
    set_stream_error(error, E::OutOfMemory, 0, 0);
    return false;
  }
  stream->file_count++;
  DecodeScratch scratch{};
  uint64_t children = sizes.most_children + 8;
  uint64_t words = sizes.slot_words + 8;
  bool ok = mem::arena_init(&scratch.arena, words + 6 * children + 64);
  if (ok) {
    scratch.modes = mem::alloc(&scratch.arena, words, 1).ptr;
    scratch.entry_slots = mem::alloc(&scratch.arena, children, 1).ptr;
    scratch.entry_modes = mem::alloc(&scratch.arena, children, 1).ptr;
    scratch.entry_ids = reinterpret_cast<uint32_t*>(mem::alloc(&scratch.arena, 4 * children, 4).ptr);
    ok = scratch.modes != nullptr && scratch.entry_slots != nullptr && scratch.entry_modes != nullptr &&
         scratch.entry_ids != nullptr;
  }
  if (!ok) {
    if (scratch.arena.base != nullptr) mem::release(&scratch.arena);
    set_stream_error(error, E::OutOfMemory, 0, 0);
    return false;
  }
  if (decode_tree_stream_file(schema, c, count, &entry->tree, &scratch, error)) {
    validate_tree(schema, &entry->tree, root_id, sizes.longest_text, type_indexes, type_names, scratch.modes, error);
  }
  mem::release(&scratch.arena);
  if (error->code != 0) return false;
  rebuild_positions(&entry->tree);
  return true;
}

}  // namespace

bool read_tree_stream(const uint8_t* bytes, uint64_t length, TreeStream* stream, TreeStreamError* error) {
  *error = TreeStreamError{};
  *stream = TreeStream{};
  Schema schema;
  schema_load(&schema);
  StreamCursor c{bytes, length, 0, false};
  uint64_t files = 0, type_names = 0;
  bool type_indexes = false;
  if (!read_header(&schema, &c, &files, &type_indexes, &type_names, error)) return false;
  if (!mem::arena_init(&stream->arena, (files + 1) * sizeof(TreeStreamFile) + 64)) {
    set_stream_error(error, E::OutOfMemory, 0, 0);
    return false;
  }
  stream->files = reinterpret_cast<TreeStreamFile*>(
      mem::alloc(&stream->arena, (files + 1) * sizeof(TreeStreamFile), alignof(TreeStreamFile)).ptr);
  bool ok = stream->files != nullptr;
  if (!ok) set_stream_error(error, E::OutOfMemory, 0, 0);
  for (uint64_t f = 0; ok && f < files; f++) {
    ok = read_file_record(&schema, &c, stream, type_indexes, type_names, error);
  }
  if (ok && c.pos != c.size) {
    set_stream_error(error, E::TrailingBytes, 0, c.pos);
    ok = false;
  }
  if (!ok) free_tree_stream(stream);
  return ok;
}

void free_tree_stream(TreeStream* stream) {
  for (uint64_t f = 0; f < stream->file_count; f++) tree_file_free(&stream->files[f].tree);
  if (stream->arena.base != nullptr) mem::release(&stream->arena);
  *stream = TreeStream{};
}

mem::Bytes tree_stream_error_text(uint32_t code) {
  switch (code) {
#define STREAM_ERROR(name, number, text) \
  case number:                           \
    return mem::lit(text);
#include "tree/stream_errors.def"
  }
  return mem::lit("out of memory");
}

void set_stream_error(TreeStreamError* error, StreamErrorCode code, uint32_t node_id, uint64_t offset) {
  if (error->code != 0) return;
  error->code = static_cast<uint32_t>(code);
  error->node_id = node_id;
  error->offset = offset;
}

void set_node_error(TreeStreamError* error, StreamErrorCode code, uint32_t node_id, uint32_t kind, uint32_t slot,
                    uint32_t found_kind) {
  if (error->code != 0) return;
  set_stream_error(error, code, node_id, 0);
  error->kind = kind;
  error->slot = slot;
  error->found_kind = found_kind;
}

bool is_printable_text(mem::Bytes s) {
  for (uint64_t i = 0; i < s.len; i++) {
    uint8_t b = s.ptr[i];
    if (b != '\t' && b != '\n' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

bool check_file_name(mem::Bytes name) {
  uint64_t start = 0;
  for (uint64_t p = 0; p <= name.len; p++) {
    if (p < name.len) {
      uint8_t b = name.ptr[p];
      if (b == '\\' || b == ':') return false;
      if (b != '/') continue;
    }
    mem::Bytes part{name.ptr + start, p - start};
    if (part.len == 0 || same_bytes(part, mem::lit(".")) || same_bytes(part, mem::lit(".."))) return false;
    start = p + 1;
  }
  return true;
}

}  // namespace tree
