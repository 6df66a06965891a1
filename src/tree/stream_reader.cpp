#include "tree/stream_reader.h"

#include <bit>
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

// Six bytes as one word, the first byte lowest.
inline uint64_t load_u48(const uint8_t* p) { return uint64_t{load_u32(p)} | uint64_t{load_u32(p + 2)} << 16; }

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

// One node record's fields as the sizing checks leave them: the record
// itself lies whole inside the stream.
struct NodeRecord {
  uint64_t offset;
  const uint8_t* head;
  mem::Bytes text;
  mem::Bytes comment;
  // The child entries, 6 bytes each.
  const uint8_t* entries;
  uint32_t children;
};

// Reads one node record with the checks of the sizing pass, in its order;
// false with the error recorded. `previous` is the id of the record before.
// The fields are read straight from the bytes: each test below stands for
// the cursor reads that would fail there.
[[gnu::always_inline]] inline bool read_node_record(StreamCursor* c, uint64_t previous, NodeRecord* r,
                                                    TreeStreamError* error) {
  uint64_t at = c->pos;
  uint64_t left = c->size - at;
  const uint8_t* h = c->bytes + at;
  r->offset = at;
  if (left < kNodeHeadBytes) {
    set_stream_error(error, E::Truncated, left >= 4 ? load_u32(h) : 0, at);
    return false;
  }
  uint32_t id = load_u32(h);
  uint8_t kind = h[4];
  uint64_t text_len = load_u32(h + 26);
  if (kind == 0 || kind > kSchemaKinds) {
    set_stream_error(error, E::UnknownKind, id, at);
    return false;
  }
  if (id == 0) {
    set_stream_error(error, E::ZeroId, 0, at);
    return false;
  }
  if (id <= previous) {
    set_stream_error(error, E::IdOrder, id, at);
    return false;
  }
  if (text_len > kMaxTextBytes) {
    set_stream_error(error, E::TooLong, id, at);
    return false;
  }
  left -= kNodeHeadBytes;
  // The text and the comment length field.
  if (left < text_len + 4) {
    set_stream_error(error, E::Truncated, id, at);
    return false;
  }
  const uint8_t* p = h + kNodeHeadBytes;
  uint64_t comment_len = load_u32(p + text_len);
  if (comment_len > kMaxTextBytes) {
    set_stream_error(error, E::TooLong, id, at);
    return false;
  }
  left -= text_len + 4;
  // The comment and the child count.
  if (left < comment_len + 4) {
    set_stream_error(error, E::Truncated, id, at);
    return false;
  }
  const uint8_t* q = p + text_len + 4;
  uint32_t children = load_u32(q + comment_len);
  left -= comment_len + 4;
  if (children > kMaxChildEntries || 6 * uint64_t{children} > left) {
    set_stream_error(error, E::Truncated, id, at);
    return false;
  }
  r->head = h;
  r->text = mem::Bytes{p, text_len};
  r->comment = mem::Bytes{q, comment_len};
  r->children = children;
  r->entries = q + comment_len + 4;
  c->pos = at + kNodeHeadBytes + text_len + 4 + comment_len + 4 + 6 * uint64_t{children};
  return true;
}

// The sizing pass over a file's node records (on a copy of the cursor):
// every length checked, the sizes of the TreeFile summed. `previous` is the
// id before the first record.
bool size_tree_stream_file(const Schema* schema, StreamCursor c, uint64_t count, uint64_t previous,
                           TreeFileSizes* sizes, TreeStreamError* error) {
  *sizes = TreeFileSizes{};
  for (uint64_t i = 0; i < count; i++) {
    NodeRecord r;
    if (!read_node_record(&c, previous, &r, error)) return false;
    previous = load_u32(r.head);
    uint8_t kind = r.head[4];
    uint64_t lines = count_comment_lines(r.comment);
    sizes->nodes += 1;
    sizes->slot_words += r.children + uint64_t{schema->slot_count[kind]};
    sizes->text_bytes += r.text.len + r.comment.len + 3 * lines;
    sizes->comment_lines += lines;
    if (r.text.len > sizes->longest_text) sizes->longest_text = r.text.len;
    if (r.children > sizes->most_children) sizes->most_children = r.children;
  }
  return true;
}

// Scratch of the decoding pass: the access modes, parallel to the slot
// words, and per node whether the stream gave it a type index (only nonzero
// bytes are stored; the region comes zeroed).
struct DecodeScratch {
  mem::Arena arena;
  uint8_t* modes;
  uint64_t capacity;
  uint8_t* typed;
};

// How a decoding pass ended.
enum class DecodeEnd : uint8_t {
  Done,
  // A rule was broken: the error is recorded.
  Failed,
  // The comment lines, the texts or the slot words outgrew the room
  // reserved for them (only when the TreeFile was reserved by bounds, not
  // by a sizing pass): nothing is recorded, and the file is to be read
  // again after a sizing pass.
  OutOfRoom,
};

inline void copy_bytes(uint8_t* to, const uint8_t* from, uint64_t n) {
  if (n != 0) std::memcpy(to, from, n);
}

// Splits a node's comment at its line feeds into comment lines "// piece"
// ("//" for an empty piece). False when the lines or their texts would not
// fit the room reserved.
bool decode_comment(TreeFile* t, TreeNode n, mem::Bytes comment) {
  uint64_t first_line = t->comment_lines_used;
  uint64_t lines = count_comment_lines(comment);
  if (lines > t->comment_line_capacity - first_line ||
      comment.len + 3 * lines > t->text_capacity - t->text_used) {
    return false;
  }
  t->first_comment_line[n] = static_cast<uint32_t>(first_line);
  uint64_t start = 0;
  for (uint64_t p = 0; p <= comment.len; p++) {
    if (p < comment.len && comment.ptr[p] != '\n') continue;
    uint64_t len = p - start;
    uint64_t at = t->text_used;
    copy_bytes(t->text + at, reinterpret_cast<const uint8_t*>("// "), len == 0 ? 2 : 3);
    t->text_used += len == 0 ? 2 : 3;
    copy_bytes(t->text + t->text_used, comment.ptr + start, len);
    t->text_used += len;
    uint64_t i = t->comment_lines_used++;
    t->comment_offset[i] = static_cast<uint32_t>(at);
    t->comment_length[i] = static_cast<uint32_t>(t->text_used - at);
    start = p + 1;
  }
  t->comment_line_count[n] = static_cast<uint32_t>(lines);
  return true;
}

// Where a node's text stands in the stream's bytes: its record, which the
// tree reads its text, text length and span from (see node_text). Nothing
// else of them is copied.
inline void store_text_place(TreeFile* t, TreeNode n, mem::Bytes text) {
  t->text_offset[n] = static_cast<uint32_t>(text.ptr - t->node_text);
}

// A tree reserved for the records of a stream that begins at `stream`.
inline void read_from_records(TreeFile* t, const uint8_t* stream) {
  t->node_text = stream;
  t->fields_in_records = 1;
}

// Whether the slot words of a node record fit the room left.
inline bool node_fits(const TreeFile* t, uint32_t slots, const NodeRecord* r) {
  return slots + uint64_t{r->children} <= t->slot_word_capacity - t->slot_words_used;
}

// A node's child entries into its slot words from t->slot_words_used on:
// per slot a count word and the ids of its entries in stream order, access
// modes into the scratch. The writer emits the entries slot by slot, which
// takes one pass; entries out of slot order are grouped a slot at a time.
// False when an entry names a slot the kind does not have (the words
// written then do not matter: the read fails).
bool group_children(const NodeRecord* r, uint32_t slots, TreeFile* t, DecodeScratch* scratch) {
  uint64_t first = t->slot_words_used;
  uint32_t* words = t->slot_words;
  uint8_t* modes = scratch->modes;
  uint64_t w = first + 1;
  uint64_t count_word = first;
  uint32_t s = 0, in_slot = 0;
  bool ordered = true;
  for (uint32_t e = 0; e < r->children; e++) {
    const uint8_t* entry = r->entries + 6 * e;
    uint32_t slot = entry[0];
    if (slot >= slots) return false;
    if (slot < s) {
      ordered = false;
      continue;
    }
    while (s < slot) {
      words[count_word] = in_slot;
      count_word = w++;
      in_slot = 0;
      s++;
    }
    words[w] = load_u32(entry + 2);
    if (entry[1] != 0) modes[w] = entry[1];
    w++;
    in_slot++;
  }
  if (ordered) {
    // The count words of the slots after the last entry's stay 0.
    words[count_word] = in_slot;
    return true;
  }
  // Again slot by slot, over the words the ordered attempt wrote.
  w = first;
  for (s = 0; s < slots; s++) {
    count_word = w++;
    in_slot = 0;
    for (uint32_t e = 0; e < r->children; e++) {
      const uint8_t* entry = r->entries + 6 * e;
      if (entry[0] != s) continue;
      words[w] = load_u32(entry + 2);
      modes[w] = entry[1];
      w++;
      in_slot++;
    }
    words[count_word] = in_slot;
  }
  return true;
}

// The decoding pass: the node records into the TreeFile, with every check
// of the sizing pass made on the way, so that a TreeFile reserved by bounds
// needs no sizing pass before. Child words still hold child ids; their
// access modes go to the scratch mode array. Token positions are not
// stored: the tree's accessors compute them from the spans.
//
// A child entry naming a slot the kind does not have is reported only
// after the remaining records passed the sizing checks, whose errors come
// first. `longest_text` receives the longest node text.
DecodeEnd decode_tree_stream_file(const Schema* schema, StreamCursor* c, uint64_t count, TreeFile* t,
                                  DecodeScratch* scratch, uint64_t* longest_text, TreeStreamError* error) {
  uint64_t previous = 0;
  uint64_t longest = 0;
  for (uint64_t i = 0; i < count; i++) {
    TreeNode n = static_cast<TreeNode>(i);
    NodeRecord r;
    if (!read_node_record(c, previous, &r, error)) return DecodeEnd::Failed;
    const uint8_t* h = r.head;
    NodeId id = load_u32(h);
    uint8_t kind = h[4];
    previous = id;
    uint32_t slots = schema->slot_count[kind];
    // A reservation by bounds holds the texts and child entries of every
    // record the file's node count announces, but only once they are all
    // there: records read so far may hold more than a file cut short leaves
    // room for. The file is then read again after a sizing pass, which
    // finds where it is cut.
    if (!node_fits(t, slots, &r)) return DecodeEnd::OutOfRoom;
    uint64_t w = t->slot_words_used;
    if (r.children != 0 && !group_children(&r, slots, t, scratch)) {
      // The sizing checks of the records left decide first.
      TreeFileSizes rest{};
      if (!size_tree_stream_file(schema, *c, count - i - 1, id, &rest, error)) return DecodeEnd::Failed;
      set_node_error(error, E::BadSlot, id, kind, 0, 0);
      return DecodeEnd::Failed;
    }
    // Without children every count word is 0, as the fresh words read.
    t->slot_words_used = w + slots + r.children;
    t->first_slot_word[n] = static_cast<uint32_t>(w);
    t->id[n] = id;
    t->kind[n] = kind;
    // The tree's arrays come zeroed from a fresh arena: zero fields are not
    // stored, so the pages of mostly-zero arrays (flags, comment runs, access
    // modes) are never touched when a file has no flags or comments.
    if (h[5] != 0) t->flags[n] = h[5];
    if (load_u32(h + 6) != 0) scratch->typed[n] = 1;
    store_text_place(t, n, r.text);
    if (r.text.len > longest) longest = r.text.len;
    if (r.comment.len != 0 && !decode_comment(t, n, r.comment)) return DecodeEnd::OutOfRoom;
  }
  t->node_count = count;
  *longest_text = longest;
  return DecodeEnd::Done;
}

uint64_t comment_line_room(uint64_t nodes);

// The quick reading of a file: decoding and the checks of validate_tree in
// one pass, node by node, for streams as `tree` writes them. It decides only
// that a file is sound; at anything else (a broken rule, a child that comes
// before its parent and is not a leaf, entries out of slot order, too little
// room) it gives up, and the file is read again by the exact path (decoding,
// then validate_tree), which finds the first error in its order. So a file
// it accepts is exactly one the exact path accepts, with the same tree.
//
// The shape is proven without parents: each node's height (1 for a leaf)
// is known when it is decoded, because its children come before it; a
// child that comes after its parent (`tree` numbers a few names that way)
// must be a leaf, and is checked once every node is decoded. A node's info
// marks whether some slot holds it. With no node held twice, the root
// held by none and node count - 1 children in all, every node but the root
// has one parent, and following parents climbs to higher indexes (a leaf's
// parent is not a leaf) until the root: a tree, whose depth is the root's
// height.
struct QuickRead {
  TreeFile* t;
  NodeChecker* checker;
  // Per node: its kind in bits 0-5, or kHeldKind once some slot holds it,
  // and its height less one from bit 6 on (at most 1023), so that a child
  // costs one load.
  uint16_t* info;
  // Children that come after their parent: pairs of the slot word's index
  // and the slot's schema index.
  uint32_t* later;
  uint64_t later_count;
  uint64_t later_capacity;
  uint64_t children;
  // Where the walk is, between blocks: the stream's first byte, the next
  // record, the bytes the records left may hold beyond their minimum, the
  // id of the last record read, the slot words used and the first id.
  const uint8_t* bytes;
  const uint8_t* h;
  uint64_t slack;
  uint64_t previous;
  uint64_t used;
  uint64_t first_id;
  // Flags and type indexes, the byte and the word after the kind, go to
  // quick_flags_ok unless both are 0 (a type index only when the stream may
  // not give one).
  uint64_t odd_mask;
  ReadFor what;
};

constexpr uint32_t kHeldKind = 63;
constexpr uint32_t kHeightShift = 6;
static_assert((kMaxTreeDepth - 1) << kHeightShift <= 0xFFFF, "a node's info is 16 bits");

// What the quick reading asks of the schema about one kind, in one row, in
// the form it asks it: a node costs one row instead of a load from each of
// the schema's columns.
struct QuickSlot {
  // The kinds the slot takes, the least children and how many more it may
  // hold (a count c is allowed exactly when c - least, taken unsigned, is
  // at most spread: one test instead of two), and the first access mode it
  // does not take, but at most 3: a spread (3), in a slot that takes one,
  // is taken aside (spread_slots).
  uint64_t allowed;
  uint32_t least;
  uint32_t spread;
  // The least when the slot is that of a node's last child entry, after
  // which no later slot may need a child (0xFFFFFFFF, taking no count,
  // where one does).
  uint32_t last_least;
  uint32_t mode_limit;
};

// A row takes 128 bytes, so that its address is the kind shifted.
struct alignas(128) QuickKind {
  // A slot's row is reached by a pointer that moves with the slot.
  QuickSlot slot[kSlotsPerKind];
  // The slots that take a spread argument, as bits.
  uint8_t spread_slots;
  uint8_t slots;
  NodePayload payload;
  uint8_t comments_ok;
  // 1 FOR, 2 LET, 3 D_FN: the kinds with rules of their own.
  uint8_t rule;
  // Set when a node of the kind without children needs a second look: a
  // slot needs a child, or the kind has a rule (quick_leaf_ok).
  uint8_t leaf_aside;
  // The kind the sound texts of the kind are kept under: the first kind of
  // its payload for names and paths, whose checks do not depend on the kind
  // (a function's name is then known sound at its calls), else itself.
  uint8_t text_key;
};

static_assert(sizeof(QuickKind) == 128, "a kind's row is 128 bytes");

struct QuickSchema {
  QuickKind kinds[kKindEntries];
};

void quick_schema_init(const Schema* schema, QuickSchema* q) {
  using K = front::NodeKind;
  *q = QuickSchema{};
  uint8_t first_name = 0, first_path = 0;
  for (uint32_t k = 1; k <= kSchemaKinds; k++) {
    QuickKind* row = &q->kinds[k];
    uint32_t text_kind = k;
    if (schema->payload[k] == NodePayload::Name) {
      if (first_name == 0) first_name = static_cast<uint8_t>(k);
      text_kind = first_name;
    }
    if (schema->payload[k] == NodePayload::Path) {
      if (first_path == 0) first_path = static_cast<uint8_t>(k);
      text_kind = first_path;
    }
    row->text_key = static_cast<uint8_t>(text_kind);
    NodeCategory c = schema->category[k];
    row->comments_ok = c == NodeCategory::Stmt || c == NodeCategory::Decl || k == static_cast<uint32_t>(K::ARM);
    K kind = static_cast<K>(k);
    row->rule = kind == K::FOR ? 1 : kind == K::LET ? 2 : kind == K::D_FN ? 3 : 0;
    row->slots = schema->slot_count[k];
    row->payload = schema->payload[k];
    bool leaf_ok = true;
    for (uint32_t s = 0; s < schema->slot_count[k]; s++) {
      uint32_t si = slot_index(k, s);
      SlotArity arity = schema->arity[si];
      uint32_t least = slot_minimum(k, s);
      if (arity == SlotArity::One && least < 1) least = 1;
      if (least != 0) leaf_ok = false;
      row->slot[s].allowed = schema->allowed[si];
      uint32_t most = arity == SlotArity::One ? 1 : arity == SlotArity::Opt ? 1 : 0xFFFFFFFF;
      // A slot that needs more than it may hold takes no count: a least
      // above every count the stream can give.
      row->slot[s].least = least <= most ? least : 0xFFFFFFFF;
      row->slot[s].spread = least <= most ? most - least : 0;
      uint8_t limit = 1;
      if (schema->takes_modes[si]) limit = kind == K::CALL || kind == K::EXAMPLE || kind == K::EXFAIL ? 4 : 3;
      row->slot[s].mode_limit = limit < 3 ? limit : 3;
      if (limit == 4) row->spread_slots |= static_cast<uint8_t>(1u << s);
    }
    row->leaf_aside = !leaf_ok || row->rule != 0;
    for (uint32_t s = 0; s < schema->slot_count[k]; s++) {
      row->slot[s].last_least = row->slot[s].least;
      for (uint32_t later = s + 1; later < schema->slot_count[k]; later++) {
        if (row->slot[later].least != 0) row->slot[s].last_least = 0xFFFFFFFF;
      }
    }
  }
}

// Node texts of 1 to 14 bytes known sound, by kind, which repeat: names,
// numbers and operators (on a generated 10 MiB program 99.8% of the texts
// of 1 to 16 bytes, more than half of them of 1 to 3). Only sound texts are
// kept, since the quick reading gives up at the first text that is not.
// Direct-mapped by a hash of kind, length and bytes, in a region of its own
// whose fresh memory reads as empty entries, sized by the file's node
// count: about one entry for 8 nodes (a file of 150,000 nodes has some
// 10,000 distinct short texts), at most 16,384 entries. The table is probed
// at random while the stream and the tree's arrays stream through the
// cache, so its size counts more than its misses: on a file of 1.5 million
// nodes with 65,000 distinct short texts, 262,144 entries (6 MB of the
// 24-byte entries once used) read slower than 16,384 that send more texts
// to the lexer, and 16-byte entries (256 KB) read faster than 24-byte ones.
struct TextVerdicts {
  // A text's bytes as quick_text_ok packs them, first byte lowest: up to 8
  // in `low`, the rest in `high`, each pushed up to the top of its word.
  // A text of up to 14 bytes leaves the low 2 bytes of `high` free: they
  // hold the kind's text_key | length << 8, so that an entry answers only
  // the same kind, length and bytes. Both words are 0 while the entry is
  // empty, which no text of 1 byte or more matches.
  struct Entry {
    uint64_t low;
    uint64_t high;
  };
  mem::Arena arena;
  Entry* entries;
  uint32_t shift;
};

static_assert(sizeof(TextVerdicts::Entry) == 16, "a text verdict is 16 bytes");

// The longest text the verdicts keep: its bytes, its kind and its length
// fill the entry's two words.
constexpr uint64_t kVerdictTextBytes = 14;

bool text_verdicts_init(TextVerdicts* v, uint64_t nodes) {
  uint32_t bits = 9;
  while (bits < 14 && (uint64_t{1} << bits) < nodes / 8) bits++;
  uint64_t bytes = sizeof(TextVerdicts::Entry) << bits;
  *v = TextVerdicts{};
  v->shift = 64 - bits;
  if (!mem::arena_init(&v->arena, bytes + 64)) return false;
  v->entries = reinterpret_cast<TextVerdicts::Entry*>(mem::alloc(&v->arena, bytes, 16).ptr);
  return v->entries != nullptr;
}

void text_verdicts_free(TextVerdicts* v) {
  if (v->arena.base != nullptr) mem::release(&v->arena);
}

// A text of 1 to 14 bytes packed into an entry's two words, and the entry
// it takes: each half loaded whole (a text is followed by at least 8 bytes
// of its record, the comment length and the child count) and shifted up
// past the bytes that are not the text's, which the little-endian load puts
// at the top; the kind and the length go below the bytes of the second
// word.
struct PackedText {
  TextVerdicts::Entry words;
  TextVerdicts::Entry* entry;
};

inline PackedText pack_text(const TextVerdicts* verdicts, uint32_t text_key, mem::Bytes text) {
  static_assert(std::endian::native == std::endian::little, "texts are packed with their first byte lowest");
  uint64_t len = text.len;
  uint64_t low;
  std::memcpy(&low, text.ptr, 8);
  uint64_t high = text_key | len << 8;
  uint64_t mix;
  if (len <= 8) {
    low <<= 64 - 8 * len;
    mix = low ^ high;
  } else {
    uint64_t rest;
    std::memcpy(&rest, text.ptr + 8, 8);
    high |= rest << (128 - 8 * len);
    mix = low ^ high * 0xC2B2AE3D27D4EB4Full;
  }
  return PackedText{{low, high}, &verdicts->entries[(mix * 0x9E3779B97F4A7C15ull) >> verdicts->shift]};
}

// Whether the verdicts hold node text `text` as sound (never for texts of
// a length they do not keep).
inline bool text_verdict_known(const TextVerdicts* verdicts, uint32_t text_key, mem::Bytes text) {
  if (text.len - 1 >= kVerdictTextBytes) return false;
  PackedText k = pack_text(verdicts, text_key, text);
  return ((k.entry->low ^ k.words.low) | (k.entry->high ^ k.words.high)) == 0;
}

// The text check of node text `text` of a kind whose payload is not None;
// a sound text of 1 to 14 bytes is kept in the verdicts.
bool quick_text_ok(const Schema* schema, QuickRead* q, TextVerdicts* verdicts, uint32_t kind, uint32_t text_key,
                   mem::Bytes text) {
  if (text.len - 1 >= kVerdictTextBytes) return node_checker_text(schema, q->checker, kind, text);
  PackedText k = pack_text(verdicts, text_key, text);
  if (k.entry->low == k.words.low && k.entry->high == k.words.high) return true;
  if (!node_checker_text(schema, q->checker, kind, text)) return false;
  *k.entry = k.words;
  return true;
}

// After the last node: the children that came after their parents, the
// root and the count of children.
[[gnu::noinline]] bool finish_quick(const Schema* schema, QuickRead* q, NodeId root_id) {
  TreeFile* t = q->t;
  for (uint64_t i = 0; i < q->later_count; i++) {
    uint32_t at = q->later[2 * i];
    uint32_t word = t->slot_words[at];
    TreeNode child = find_node_by_id(t, word & kChildIndexMask);
    // A leaf no slot holds yet.
    if (child == kNoTreeNode || (schema->allowed[q->later[2 * i + 1]] & (uint64_t{1} << t->kind[child])) == 0 ||
        q->info[child] != t->kind[child]) {
      return false;
    }
    q->info[child] |= kHeldKind;
    t->slot_words[at] = child | (word >> kChildModeShift << kChildModeShift);
  }
  TreeNode root = find_node_by_id(t, root_id);
  if (root == kNoTreeNode || t->kind[root] != static_cast<uint8_t>(front::NodeKind::FILE) ||
      (q->info[root] & kHeldKind) == kHeldKind || q->children + 1 != t->node_count) {
    return false;
  }
  t->root = root;
  return true;
}

// The checks of a node's comment as the exact path makes them; false when
// the comment is refused or (reading everything) does not fit.
[[gnu::noinline]] bool quick_comment_ok(const QuickKind* row, ReadFor what, TreeFile* t, TreeNode n,
                                        mem::Bytes comment) {
  if (row->comments_ok == 0) return false;
  if (what == ReadFor::FaithfulPrint) {
    // Checked, not stored: each comment line is "//" or "// " and a
    // piece of the comment between its line feeds, so the lines are
    // printable exactly when the comment is.
    return is_printable_text(comment);
  }
  if (!decode_comment(t, n, comment)) return false;
  for (uint32_t j = 0; j < t->comment_line_count[n]; j++) {
    if (!is_printable_text(tree_comment_text(t, t->first_comment_line[n] + j))) return false;
  }
  return true;
}

// Whether a node's flags (bits 8-15 of `head`, the bytes from its kind on)
// are allowed for its kind, only flag lines of the kind and no flag together
// with one it excludes, and its type index (bits 16-47) is 0 or allowed:
// `odd_mask` keeps the type index only when it is not. Stores the flags.
[[gnu::noinline]] bool quick_flags_ok(const Schema* schema, TreeFile* t, TreeNode n, uint32_t kind, uint64_t head,
                    uint64_t odd_mask) {
  if ((head & odd_mask & ~uint64_t{0xFFFF}) != 0) return false;
  uint32_t f = (head >> 8) & 0xFF;
  t->flags[n] = static_cast<uint8_t>(f);
  if ((f & ~uint32_t{schema->flag_mask[kind]}) != 0) return false;
  for (uint32_t b = 0; b < kFlagsPerKind; b++) {
    if ((f & (1u << b)) != 0 && (schema->excludes[kind * kFlagsPerKind + b] & f) != 0) return false;
  }
  return true;
}

// Whether node n, whose child words are final, breaks the rule of its kind
// (row->rule is not 0). A D_FN's parameters decide by their flags: they
// must be decoded already.
[[gnu::noinline]] bool breaks_quick_rule(const QuickKind* row, const TreeFile* t, TreeNode n, bool later) {
  const uint32_t* words = t->slot_words + t->first_slot_word[n];
  uint32_t count0 = words[0];
  uint32_t count1 = words[1 + count0];
  switch (row->rule) {
    case 1:
      return count1 == 1 && count0 == 0;
    case 2:
      return count0 == 0 && count1 == 0;
    case 3:
      return later || breaks_kind_rule(t, n);
    default:
      return false;
  }
}

// The node among the first n whose id is `id` (ids ascend); kNoTreeNode
// when none.
[[gnu::noinline]] TreeNode find_decoded(const NodeId* ids, TreeNode n, NodeId id) {
  uint64_t lo = 0, hi = n;
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (ids[mid] < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < n && ids[lo] == id ? static_cast<TreeNode>(lo) : kNoTreeNode;
}

// Records are read in blocks of this many: first the records of a block
// (their bounds, fields and texts), then their children, while the block's
// bytes are still in the processor's cache. Each half keeps few values
// live, so that its loop holds them in registers.
constexpr uint64_t kQuickBlock = 256;

// The first half of a block: records n .. end - 1 read straight from the
// bytes with the checks of read_node_record, their flags, texts and
// comments checked. Each record must also leave the kNodeRecordMinBytes of
// every record after it (a complete file does): then the first record
// always has its head, and the slot words used stay within the reservation
// by bounds, which gives spare / 6 words to the child entries of all
// records, so that neither is checked per record. A record's
// first_slot_word holds, until its children are read, the offset of its
// child count, and bit 7 of its kind whether it has children. True when every record is sound.
//
// The checks that need a call (flags or a type index, a comment, a text
// the verdicts do not hold) are made after the block's loop, for the
// records it listed: a loop without calls keeps its values in registers.
[[gnu::noinline]] bool quick_records(const Schema* schema, QuickRead* q, const QuickSchema* qs,
                                     TextVerdicts* verdicts, uint64_t n, uint64_t end) {
  TreeFile* t = q->t;
  const uint8_t* bytes = q->bytes;
  // Positions are offsets into the bytes, which the tree stores.
  uint64_t h = static_cast<uint64_t>(q->h - bytes);
  // Where record n must end at the latest: the records after it keep their
  // minimum when the records so far took at most the slack beyond theirs.
  uint64_t limit = h + q->slack + kNodeRecordMinBytes;
  uint64_t previous = q->previous;
  uint64_t odd_mask = q->odd_mask;
  NodeId* ids = t->id;
  uint8_t* kinds = t->kind;
  uint32_t* text_offset = t->text_offset;
  uint32_t* count_at = t->first_slot_word;
  const TextVerdicts known_texts = *verdicts;
  uint32_t aside[kQuickBlock];
  uint32_t aside_count = 0;
  uint64_t first = n;
  // A broken rule ends the reading at once: what the block leaves in q
  // then does not matter, and the loop keeps no values for it.
  for (; n < end; n++) {
    // The record: its head, text, comment length, comment, child count and
    // child entries must lie in the slack. The fields are stored as soon
    // as they are read, so that few values stay live.
    NodeId id = load_u32(bytes + h);
    ids[n] = id;
    // The kind, the flags and the type index, and above them two bytes of
    // the span that odd_mask leaves out.
    uint64_t head;
    std::memcpy(&head, bytes + h + 4, 8);
    uint32_t kind = head & 0xFF;
    text_offset[n] = static_cast<uint32_t>(h + kNodeHeadBytes);
    uint64_t text_len = load_u32(bytes + h + 26);
    uint64_t p = h + kNodeHeadBytes + text_len;
    if (kind - 1 >= kSchemaKinds || id <= previous || p + 8 > limit) return false;
    previous = id;
    // Each record's place depends on loads from the one before: with the
    // comment taken as empty (nearly always so), the child count is loaded
    // beside the comment length instead of after it, and the next record's
    // place waits for two loads instead of three.
    uint64_t comment_len = load_u32(bytes + p);
    uint64_t at = p + 4;
    uint64_t children = load_u32(bytes + at);
    if (comment_len != 0) [[unlikely]] {
      at += comment_len;
      if (at + 4 > limit || comment_len > kMaxTextBytes) return false;
      children = load_u32(bytes + at);
    }
    count_at[n] = static_cast<uint32_t>(at);
    // Until quick_children reads the node, bit 7 of its kind tells a parent
    // (a node with children), so that quick_children knows a leaf without
    // loading its child count from the record.
    static_assert(kSchemaKinds < 0x80, "bit 7 of a kind is free");
    kinds[n] = static_cast<uint8_t>(kind | (children != 0) << 7);
    if (text_len > kMaxTextBytes) return false;
    uint64_t next = at + 4 + 6 * children;
    if (children > kMaxChildEntries || next > limit) return false;
    limit += kNodeRecordMinBytes;
    const QuickKind* row = &qs->kinds[kind];
    bool known = true;
    if (row->payload == NodePayload::None) {
      if (text_len != 0) return false;
    } else {
      known = text_verdict_known(&known_texts, row->text_key, mem::Bytes{bytes + h + kNodeHeadBytes, text_len});
    }
    h = next;
    aside[aside_count] = static_cast<uint32_t>(n - first);
    aside_count += static_cast<uint32_t>(((head & odd_mask) | comment_len) != 0) | static_cast<uint32_t>(!known);
  }
  q->slack = limit - h - kNodeRecordMinBytes;
  q->h = bytes + h;
  q->previous = previous;
  for (uint32_t i = 0; i < aside_count; i++) {
    TreeNode m = static_cast<TreeNode>(first + aside[i]);
    const uint8_t* text = bytes + text_offset[m];
    const uint8_t* record = text - kNodeHeadBytes;
    uint64_t head = load_u48(record + 4);
    uint32_t kind = head & 0xFF;
    uint64_t text_len = load_u32(record + 26);
    uint64_t comment_len = load_u32(text + text_len);
    const QuickKind* row = &qs->kinds[kind];
    if ((head & odd_mask) != 0 && !quick_flags_ok(schema, t, m, kind, head, odd_mask)) return false;
    if (row->payload != NodePayload::None &&
        !quick_text_ok(schema, q, verdicts, kind, row->text_key, mem::Bytes{text, text_len})) {
      return false;
    }
    if (comment_len != 0 && !quick_comment_ok(row, q->what, t, m, mem::Bytes{text + text_len + 4, comment_len})) {
      return false;
    }
  }
  return true;
}

// Whether node n, without children, may be one: no slot of its kind needs
// a child and it keeps the rule of its kind.
[[gnu::noinline]] bool quick_leaf_ok(const QuickKind* row, const TreeFile* t, TreeNode n) {
  for (uint32_t s = 0; s < row->slots; s++) {
    if (row->slot[s].least != 0) return false;
  }
  return row->rule == 0 || !breaks_quick_rule(row, t, n, false);
}

// Nodes of a block whose checks need a call, listed by quick_children_loop
// for after its loop: the node's place in the block, with these bits.
constexpr uint32_t kAsideLeaf = 1u << 30;
constexpr uint32_t kAsideLater = 1u << 31;

// The loop of quick_children over records n .. end - 1; the checks that
// need a call (a leaf's, the rule of a kind) are listed in `aside`. With
// `kDense`, the ids of the block's nodes and all before them follow each
// other from the first id, so that a child's index is its id's distance
// from the first id without a look at the ids. False when a node is
// unsound.
template <bool kDense>
[[gnu::noinline]] bool quick_children_loop(QuickRead* q, const QuickSchema* qs, uint64_t n, uint64_t end,
                                           uint32_t* aside, uint32_t* aside_count) {
  TreeFile* t = q->t;
  const uint8_t* bytes = q->bytes;
  const NodeId* ids = t->id;
  uint8_t* kinds = t->kind;
  uint32_t* first_slot_word = t->first_slot_word;
  uint32_t* words = t->slot_words;
  uint16_t* info = q->info;
  uint64_t used = q->used;
  uint64_t children_total = q->children;
  uint64_t first_id = q->first_id;
  uint64_t block = n;
  uint32_t listed = 0;
  for (; n < end; n++) {
    const uint8_t* at = bytes + first_slot_word[n];
    uint32_t kind = kinds[n] & 0x7F;
    bool parent = kinds[n] >> 7 != 0;
    kinds[n] = static_cast<uint8_t>(kind);
    const QuickKind* row = &qs->kinds[kind];
    uint64_t first = used;
    first_slot_word[n] = static_cast<uint32_t>(first);
    if (!parent) {
      used = first + row->slots;
      // Every count word stays 0, as the fresh words read; a leaf's height
      // less one is 0.
      if (row->leaf_aside != 0) aside[listed++] = static_cast<uint32_t>(n - block) | kAsideLeaf;
      info[n] = static_cast<uint16_t>(kind);
      continue;
    }
    uint64_t children = load_u32(at);
    used = first + row->slots + children;
    // The node's height less one: the largest height of its children,
    // which is (the largest info of its children >> the height's shift) + 1
    // (a later child counts as a leaf, info 0).
    uint32_t top_info = 0;
    uint32_t later = 0;
    uint32_t* count_word = words + first;
    uint32_t* w = count_word + 1;
    uint32_t s = 0;
    const QuickSlot* sp = row->slot;
    uint32_t limit = sp->mode_limit;
    uint64_t allowed = sp->allowed;
    const uint8_t* entry = at + 4;
    const uint8_t* entries_end = entry + 6 * children;
    do {
      uint32_t slot = entry[0];
      if (slot != s) {
        // The next slot, past empty ones; the kinds without slots have
        // no mode below their limit 0 at slot 0.
        if (slot >= row->slots || slot < s) return false;
        do {
          uint64_t in_slot = static_cast<uint64_t>(w - count_word) - 1;
          if (in_slot - sp->least > sp->spread) return false;
          *count_word = static_cast<uint32_t>(in_slot);
          count_word = w++;
          s++;
          sp++;
        } while (s < slot);
        limit = sp->mode_limit;
        allowed = sp->allowed;
      }
      uint32_t m = entry[1];
      NodeId child_id = load_u32(entry + 2);
      entry += 6;
      if (m >= limit) [[unlikely]] {
        // A spread, where the slot takes one, is its last entry: no
        // mode is below limit 0. Any other mode at the limit is refused.
        if (m != 3 || limit == 0 || ((row->spread_slots >> s) & 1) == 0) return false;
        limit = 0;
      }
      // Ids `tree` writes are dense: a child is mostly at its id's
      // distance from the first id.
      uint64_t guess = uint64_t{child_id} - first_id;
      uint64_t child;
      if (guess < n && (kDense || ids[guess] == child_id)) [[likely]] {
        child = guess;
      } else if (child_id > (kDense ? first_id + n : ids[n])) {
        if (child_id > kChildIndexMask || q->later_count == q->later_capacity) return false;
        q->later[2 * q->later_count] = static_cast<uint32_t>(w - words);
        q->later[2 * q->later_count + 1] = slot_index(kind, s);
        q->later_count++;
        later = kAsideLater;
        // A leaf, as finish_quick checks.
        *w++ = child_id | m << kChildModeShift;
        continue;
      } else {
        // Dense ids leave no earlier node to find.
        if (kDense) return false;
        child = find_decoded(ids, static_cast<TreeNode>(n), child_id);
        if (child == kNoTreeNode) return false;
      }
      // A held node reads as kind kHeldKind, which no slot takes.
      uint32_t ci = info[child];
      if (((allowed >> (ci & kHeldKind)) & 1) == 0) return false;
      info[child] = static_cast<uint16_t>(ci | kHeldKind);
      if (ci > top_info) top_info = ci;
      *w++ = static_cast<uint32_t>(child) | m << kChildModeShift;
    } while (entry != entries_end);
    // The slot of the last entry (the empty slots after it keep count
    // words of 0, which no later slot may need).
    uint64_t in_slot = static_cast<uint64_t>(w - count_word) - 1;
    if (in_slot - sp->last_least > sp->spread) return false;
    *count_word = static_cast<uint32_t>(in_slot);
    children_total += children;
    uint32_t top = (top_info >> kHeightShift) + 1;
    if (row->rule != 0) aside[listed++] = static_cast<uint32_t>(n - block) | later;
    if (top >= kMaxTreeDepth) return false;
    info[n] = static_cast<uint16_t>(kind | top << kHeightShift);
  }
  q->used = used;
  q->children = children_total;
  *aside_count = listed;
  return true;
}

// The second half of a block: the children of records n .. end - 1, checked
// as validate_tree checks them: per slot a count word, then child index |
// access mode << 30 for each child. The entries must come slot by slot (as
// `tree` writes them). Children are looked up among the nodes before their
// parent; one with a later id is left for finish_quick. True when every
// node is sound.
bool quick_children(QuickRead* q, const QuickSchema* qs, uint64_t n, uint64_t end) {
  const NodeId* ids = q->t->id;
  uint32_t aside[kQuickBlock];
  uint32_t listed = 0;
  // The ids ascend (quick_records checked), so they are dense up to the
  // block's end exactly when the last one is the first id plus its index.
  bool dense = ids[end - 1] - q->first_id == end - 1;
  if (!(dense ? quick_children_loop<true>(q, qs, n, end, aside, &listed)
              : quick_children_loop<false>(q, qs, n, end, aside, &listed))) {
    return false;
  }
  for (uint32_t i = 0; i < listed; i++) {
    TreeNode m = static_cast<TreeNode>(n + (aside[i] & (kAsideLeaf - 1)));
    const QuickKind* row = &qs->kinds[q->t->kind[m]];
    if ((aside[i] & kAsideLeaf) != 0) {
      if (!quick_leaf_ok(row, q->t, m)) return false;
    } else if (breaks_quick_rule(row, q->t, m, (aside[i] & kAsideLater) != 0)) {
      return false;
    }
  }
  return true;
}

// The quick reading of one file's `count` records into t, reserved by
// bounds as reserve_by_bounds does, block by block (quick_records, then
// quick_children). True when the file is read and sound; false when it is
// left to the exact path (t is then released and the cursor where it was).
// The tree's arrays and counts are kept in locals of the two halves: the
// byte stores of kinds and flags could otherwise alias them and make the
// compiler load each again after every store.
[[gnu::noinline]] bool read_file_quick(const Schema* schema, StreamCursor* c, uint64_t count, NodeId root_id,
                                       bool type_indexes, uint64_t type_names, ReadFor what, TreeFile* t) {
  static_assert(kSchemaKinds < kHeldKind, "a held node's kind must be one no slot takes");
  uint64_t records = c->pos;
  uint64_t spare = bytes_left(c) - count * kNodeRecordMinBytes;
  uint64_t lines = comment_line_room(count);
  if (!tree_file_init(t, count, spare / 6 + count * kSlotsPerKind + 8, 8, spare + 3 * lines + 8, lines)) {
    tree_file_free(t);
    return false;
  }
  read_from_records(t, c->bytes);
  QuickRead q{};
  q.t = t;
  // The node infos and the later children from the surplus of the tree's
  // arena.
  q.later_capacity = count / 8 + 64;
  q.info = reinterpret_cast<uint16_t*>(mem::alloc(&t->arena, 2 * count, 2).ptr);
  q.later = reinterpret_cast<uint32_t*>(mem::alloc(&t->arena, 8 * q.later_capacity, 4).ptr);
  q.checker = node_checker_open(schema);
  bool ok = q.info != nullptr && q.later != nullptr && q.checker != nullptr;
  QuickSchema qs;
  quick_schema_init(schema, &qs);
  TextVerdicts verdicts;
  if (!text_verdicts_init(&verdicts, count)) ok = false;
  q.bytes = c->bytes;
  q.h = c->bytes + c->pos;
  // The bytes the records left may hold beyond their minimum: the record
  // being read may take this much for its text, comment and child entries,
  // so that every record after it still has its minimum (count <= bytes
  // left / minimum, as read_file_record checked).
  q.slack = spare;
  q.first_id = load_u32(q.h);
  q.odd_mask = type_indexes && type_names > 1 ? 0xFF00 : 0xFFFFFFFFFF00;
  q.what = what;
  for (uint64_t n = 0; ok && n < count; n += kQuickBlock) {
    uint64_t end = count - n > kQuickBlock ? n + kQuickBlock : count;
    ok = quick_records(schema, &q, &qs, &verdicts, n, end) && quick_children(&q, &qs, n, end);
  }
  if (ok) {
    t->slot_words_used = q.used;
    t->node_count = count;
    ok = finish_quick(schema, &q, root_id);
  }
  if (q.checker != nullptr) node_checker_close(q.checker);
  text_verdicts_free(&verdicts);
  if (ok) {
    c->pos = static_cast<uint64_t>(q.h - q.bytes);
    t->positions_from_spans = 1;
    t->slot_words_in_order = 1;
    return true;
  }
  tree_file_free(t);
  c->pos = records;
  return false;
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

// The scratch for `slot_words` slot words and `nodes` nodes, in a region of
// `bytes` (at least slot_words + nodes + 64).
bool scratch_init(DecodeScratch* scratch, uint64_t slot_words, uint64_t nodes, uint64_t bytes) {
  *scratch = DecodeScratch{};
  if (!mem::arena_init(&scratch->arena, bytes)) return false;
  scratch->modes = mem::alloc(&scratch->arena, slot_words, 1).ptr;
  scratch->typed = mem::alloc(&scratch->arena, nodes, 1).ptr;
  scratch->capacity = slot_words;
  if (scratch->modes != nullptr && scratch->typed != nullptr) return true;
  mem::release(&scratch->arena);
  return false;
}

// Comment lines the reservation by bounds has room for: comments are rare
// (a file whose comments need more is read again after a sizing pass).
uint64_t comment_line_room(uint64_t nodes) { return nodes / 8 + 64; }

// Reserves the file's TreeFile and decoding scratch by bounds taken from the
// node count and the bytes left, instead of by a sizing pass: every record
// is at least kNodeRecordMinBytes long, so the rest, `spare`, bounds the
// texts, comments and child entries together. Only the pages written take
// memory. False, with nothing reserved, when a region cannot be had (the
// caller then sizes the file first, which keeps the order of the errors).
bool reserve_by_bounds(const StreamCursor* c, uint64_t count, TreeFile* t, DecodeScratch* scratch) {
  uint64_t spare = bytes_left(c) - count * kNodeRecordMinBytes;
  uint64_t slot_words = spare / 6 + count * kSlotsPerKind + 8;
  uint64_t lines = comment_line_room(count);
  if (!tree_file_init(t, count, slot_words, 8, spare + 3 * lines + 8, lines)) {
    tree_file_free(t);
    return false;
  }
  read_from_records(t, c->bytes);
  if (scratch_init(scratch, slot_words, count, slot_words + count + 64)) return true;
  tree_file_free(t);
  return false;
}

// One file record into the next entry of the stream.
bool read_file_record(const Schema* schema, StreamCursor* c, TreeStream* stream, bool type_indexes,
                      uint64_t type_names, ReadFor what, TreeStreamError* error) {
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
  TreeStreamFile* entry = &stream->files[stream->file_count];
  entry->name = name;
  if (read_file_quick(schema, c, count, root_id, type_indexes, type_names, what, &entry->tree)) {
    stream->file_count++;
    return true;
  }
  DecodeScratch scratch{};
  uint64_t longest_text = 0;
  uint64_t records = c->pos;
  DecodeEnd end = DecodeEnd::OutOfRoom;
  if (reserve_by_bounds(c, count, &entry->tree, &scratch)) {
    stream->file_count++;
    end = decode_tree_stream_file(schema, c, count, &entry->tree, &scratch, &longest_text, error);
    if (end == DecodeEnd::OutOfRoom) {
      // Read the file again the exact way.
      mem::release(&scratch.arena);
      scratch = DecodeScratch{};
      tree_file_free(&entry->tree);
      stream->file_count--;
      c->pos = records;
    }
  }
  if (end == DecodeEnd::OutOfRoom) {
    TreeFileSizes sizes{};
    if (!size_tree_stream_file(schema, *c, count, 0, &sizes, error)) return false;
    if (!tree_file_init(&entry->tree, count, sizes.slot_words + 8, 8, sizes.text_bytes + 8,
                        sizes.comment_lines + 8)) {
      tree_file_free(&entry->tree);
      set_stream_error(error, E::OutOfMemory, 0, 0);
      return false;
    }
    stream->file_count++;
    read_from_records(&entry->tree, c->bytes);
    // The region is as large as when it also held a copy of each node's
    // child entries, so that a memory limit ends a read where it used to.
    uint64_t words = sizes.slot_words + 8;
    if (!scratch_init(&scratch, words, count, words + count + 6 * (sizes.most_children + 8) + 64)) {
      set_stream_error(error, E::OutOfMemory, 0, 0);
      return false;
    }
    end = decode_tree_stream_file(schema, c, count, &entry->tree, &scratch, &longest_text, error);
    // Sized exactly, the file fits: running out of room cannot happen.
    if (end == DecodeEnd::OutOfRoom) set_stream_error(error, E::OutOfMemory, 0, 0);
  }
  if (end == DecodeEnd::Done) {
    validate_tree(schema, &entry->tree, root_id, longest_text, type_indexes, type_names, scratch.modes,
                  scratch.typed, error);
  }
  mem::release(&scratch.arena);
  if (error->code != 0) return false;
  entry->tree.positions_from_spans = 1;
  return true;
}

}  // namespace

bool read_tree_stream(const uint8_t* bytes, uint64_t length, TreeStream* stream, TreeStreamError* error) {
  return read_tree_stream_for(bytes, length, ReadFor::Everything, stream, error);
}

bool read_tree_stream_for(const uint8_t* bytes, uint64_t length, ReadFor what, TreeStream* stream,
                          TreeStreamError* error) {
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
    ok = read_file_record(&schema, &c, stream, type_indexes, type_names, what, error);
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
