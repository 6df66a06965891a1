/*
 * Keeps the program's top-level declarations in column tables and finds them through one hash
 * index. The order of calls is fixed: count_declarations measures the parse trees,
 * alloc_decl_tables carves columns of exactly that capacity, and the enter functions then append
 * rows, each passing through add_decl to become findable. All of them work on the decls and
 * decl_index of the shared CompileState. A name's length decides how it is identified (packed
 * bytes, two words, or a text hash plus token), and insertion and lookup must agree on that
 * choice. A lookup that fails in its own module may fall back to the prelude's public
 * declarations.
 */
#include "sema/decls.h"

#include <cstring>

#include "front/node_walk.h"
#include "sema/compile_state.h"
#include "sema/diag.h"
#include "sema/name_set.h"
#include "sema/types.h"

namespace sema {

using front::FileIndex;
using front::kNoFile;
using front::NodeIndex;
using front::TokenIndex;
using mem::load_u16;
using mem::load_u32;
using mem::load_u64;

namespace {

using sema::CompileState;
using front::DeclNode;
using front::NodeKind;

// The key of a name, split the way the index stores it.
struct NameKey {
  // False only for names of 1 to 8 bytes; the empty name counts as long.
  bool is_long;
  uint64_t key;  // packed name (short) or text hash (long)
};

// The key of a name of 9 to 15 bytes, from its DeclName: two multiplies
// instead of the text hash's rounds. Its high half (all the index keeps)
// depends on every byte, and the words themselves decide a match.
uint64_t words_key(const DeclName& n) {
  return (n.head * 0x9e3779b97f4a7c15ull) ^ (n.tail * 0xbf58476d1ce4e5b9ull);
}

// Must stay in step with find_decl_in_module, which computes the same keys inline for names of 1
// to 15 bytes. If the length limits here change alone, entries are stored under hashes that
// lookups do not probe.
NameKey name_key(mem::Bytes name) {
  if (name.len >= 1 && name.len <= 8) return NameKey{false, mem::short_key(name)};
  if (name.len >= 9 && name.len <= 15) return NameKey{true, words_key(decl_name_of(name))};
  return NameKey{true, mem::hash_text(name)};
}

// The length class is part of the word because key_lo means different things in the two classes:
// packed bytes for a short name, a token for a long one. Equal words therefore guarantee that the
// other columns are comparable. A long `use` alias in module 3 gives 3 * 4 + 2 + 1 = 15.
uint32_t key_word(FileIndex module, bool is_long, uint32_t ns) {
  return module * 4 + (is_long ? 2 : 0) + (ns == kNamespaceUses ? 1 : 0);
}

// The hash of an entry: the key's high half always takes part, its low half
// only for a short name (a long name keeps a token there).
uint32_t entry_hash(uint32_t w, const NameKey& k) {
  // Uses only what the entry's columns can reproduce, so decl_index_probe_stats can rebuild the
  // hash without the name's text.
  uint64_t hi = k.key >> 32;
  uint64_t lo = k.is_long ? 0 : (k.key & 0xffffffffu);
  return decl_key_hash(w, (hi << 32) | lo);
}

// With up to 2^24 slots the whole top byte is tag. A larger index lends some of those bits to the
// entry number: mask 0x03ffffff leaves the tag bits 0xfc000000.
uint32_t tag_mask(const DeclIndex* x) { return ~x->mask & 0xff000000u; }

// Takes a column of n elements of T from the arena; null capacity-0 column
// for n = 0. False when the arena is short.
template <typename T>
bool carve(mem::Arena* arena, uint64_t n, Column<T>* col) {
  // Both members are set before the early return and before the allocation can fail, so an empty
  // or failed column holds a null pointer rather than a stale one.
  col->at = nullptr;
  col->capacity = n;
  if (n == 0) return true;
  // The element size doubles as the alignment, which makes a DeclName column 16-byte aligned;
  // decl_name_column_size reserves 16 spare bytes for that.
  mem::MutBytes b = mem::alloc(arena, n * sizeof(T), sizeof(T));
  col->at = reinterpret_cast<T*>(b.ptr);
  return b.ptr != nullptr;
}

// Kinds without a `pub` column answer 0, which prelude_visible reads as not visible.
uint8_t pub_of_row(const CompileState* st, DeclKind kind, uint32_t row) {
  switch (kind) {
    case DeclKind::Const: return st->decls.consts.pub[row];
    case DeclKind::Rec: return st->decls.recs.pub[row];
    case DeclKind::Enum: return st->decls.enums.pub[row];
    case DeclKind::Fn: return st->decls.fns.pub[row];
    case DeclKind::None:
    case DeclKind::Use:
      return 0;
  }
  return 0;
}

}  // namespace

mem::Bytes decl_kind_name(DeclKind kind) {
  switch (kind) {
// The same .def list generates the DeclKind enumerators, so a kind added there gains its
// enumerator and its word together.
#define DECL_KIND(name, text) \
  case DeclKind::name:        \
    return mem::lit(text);
#include "sema/decl_kinds.def"
    case DeclKind::None:
      break;
  }
  return mem::lit("?");
}

void count_declarations(const CompileState* st, DeclCounts* counts) {
  *counts = DeclCounts{};
  // Each resolved import takes an index entry but no table row, so uses count towards the entries
  // and slots only.
  counts->uses = st->import_names.length;
  for (uint64_t f = 0; f < st->file_count; f++) {
    const front::ParseTree* t = module_tree(st, static_cast<uint32_t>(f));
    uint32_t root = t->root;
    uint32_t n = root == 0 ? 0 : front::list_count(t, root);
    // Root 0 means the file has no item list, and it contributes nothing.
    for (uint32_t i = 0; i < n; i++) {
      front::NodeIndex node = front::list_item(t, root, i);
      DeclNode kind;
      // An item that is not a declaration gets no row; collection reports it.
      if (!front::root_item_decl(front::node_kind(t, node), &kind)) continue;
      switch (kind) {
        case DeclNode::D_CONST:
          counts->consts++;
          break;
        case DeclNode::D_REC:
          counts->recs++;
          // Counts the variants or fields as written, repeats included. The result is an upper
          // bound: enter_enum drops repeated variants and leaves the spare capacity unused.
          counts->fields += front::list_count(t, front::node_b(t, node));
          break;
        case DeclNode::D_ENUM:
          counts->enums++;
          counts->variants += front::list_count(t, front::node_b(t, node));
          break;
        case DeclNode::D_FN:
          counts->fns++;
          counts->params += front::list_count(t, front::node_extra(t, node, 3));
          // Room for a hidden @max parameter whenever attributes are written.
          if (front::node_extra(t, node, 0) != 0) counts->params++;
          break;
        case DeclNode::D_USE:
          // Counted from the resolved import list above.
        case DeclNode::D_UNION:
        case DeclNode::D_WHEN:
        case DeclNode::D_TEST:
        case DeclNode::D_BENCH:
          break;
      }
    }
  }
}

// Keeping at least half of the slots empty is what ends the probe loops, which stop only at a
// match or an empty slot. 8 entries get 16 slots; 9 need 18 and so get 32. The power of two lets a
// mask replace the modulo.
uint64_t decl_index_capacity(uint64_t n) {
  uint64_t c = 16;
  while (c < 2 * n) c *= 2;
  return c;
}

// The factors are sums of element sizes and must follow every change to the columns. For the
// index, kind takes 1 byte and key, key_lo, id and hash_hi take 4 each, giving 17 per entry; a
// constant's nine columns add up to 32. The fixed 4256 is 4096 + 10 * 16. The names column is
// sized separately by decl_name_column_size.
uint64_t decl_arena_size(const DeclCounts* c) {
  uint64_t entries = c->consts + c->recs + c->enums + c->fns + c->uses;
  uint64_t slots = decl_index_capacity(entries);
  // Per row the sum of its column widths; 16 bytes of slack for each of ten
  // column groups and 4096 for aligning each column.
  return 17 * entries + 4 * slots + 32 * c->consts + 27 * c->recs + 13 * c->fields + 21 * c->enums +
         4 * c->variants + 43 * c->fns + 9 * c->params + 4256;
}

uint64_t decl_name_column_size(const DeclCounts* c) {
  return 16 * (c->consts + c->recs + c->enums + c->fns + c->uses) + 16;
}

DeclName decl_name_of(mem::Bytes name) {
  // Below 9 bytes the packed key already holds the whole name, and above 15 the bytes and the
  // length no longer fit in two words.
  if (name.len < 9 || name.len > 15) return DeclName{0, 0};
  // The last eight bytes, shifted down past the ones the head already holds.
  uint64_t last = load_u64(name.ptr + name.len - 8);
  // For 12 bytes the load covers bytes 4 to 11, and the shift by 8 * (16 - 12) = 32 bits drops
  // bytes 4 to 7, which the head has. At the limit of 15 bytes the shift is still 8 bits, so the
  // top byte is free for the length. That length also makes the tail of any such name nonzero.
  uint64_t rest = last >> (8 * (16 - name.len));
  return DeclName{load_u64(name.ptr), rest | (static_cast<uint64_t>(name.len) << 56)};
}

bool alloc_decl_tables(CompileState* st, const DeclCounts* c) {
  mem::Arena* arena = &st->decl_arena;
  if (!mem::arena_init_from(st->regions, arena, decl_arena_size(c) + decl_name_column_size(c))) return false;
  uint64_t entries = c->consts + c->recs + c->enums + c->fns + c->uses;
  uint64_t slots = decl_index_capacity(entries);
  DeclIndex* x = &st->decl_index;
  DeclTables* d = &st->decls;
  *x = DeclIndex{};
  *d = DeclTables{};
  // The chain stops at the first column that does not fit, and the later groups are skipped
  // through `ok`. Columns not reached keep the null pointers from the reset above.
  bool ok = carve(arena, entries, &x->kind) && carve(arena, entries, &x->key) &&
            carve(arena, entries, &x->key_lo) && carve(arena, entries, &x->id) &&
            carve(arena, entries, &x->hash_hi) && carve(arena, slots, &x->slots) &&
            carve(arena, entries, &x->names);
  // Slots are a power of two, so this mask selects a slot number. It also isolates the entry
  // number in a slot: entry + 1 is at most half the slot count and always fits.
  x->mask = static_cast<uint32_t>(slots - 1);

  ConstTable* k = &d->consts;
  ok = ok && carve(arena, c->consts, &k->module) && carve(arena, c->consts, &k->node) &&
       carve(arena, c->consts, &k->pub) && carve(arena, c->consts, &k->state) &&
       carve(arena, c->consts, &k->kind) && carve(arena, c->consts, &k->int_kind) &&
       carve(arena, c->consts, &k->enum_type) && carve(arena, c->consts, &k->lo) &&
       carve(arena, c->consts, &k->hi);

  RecTable* r = &d->recs;
  ok = ok && carve(arena, c->recs, &r->module) && carve(arena, c->recs, &r->node) &&
       carve(arena, c->recs, &r->pub) && carve(arena, c->recs, &r->state) &&
       carve(arena, c->recs, &r->type) && carve(arena, c->recs, &r->size) &&
       carve(arena, c->recs, &r->align) && carve(arena, c->recs, &r->first_field) &&
       carve(arena, c->recs, &r->field_count);

  FieldTable* fl = &d->fields;
  ok = ok && carve(arena, c->fields, &fl->name) && carve(arena, c->fields, &fl->type) &&
       carve(arena, c->fields, &fl->offset) && carve(arena, c->fields, &fl->flags);

  EnumTable* e = &d->enums;
  ok = ok && carve(arena, c->enums, &e->module) && carve(arena, c->enums, &e->node) &&
       carve(arena, c->enums, &e->type) && carve(arena, c->enums, &e->pub) &&
       carve(arena, c->enums, &e->first_variant) && carve(arena, c->enums, &e->variant_count) &&
       carve(arena, c->variants, &e->variants);

  FnTable* fn = &d->fns;
  ok = ok && carve(arena, c->fns, &fn->module) && carve(arena, c->fns, &fn->node) &&
       carve(arena, c->fns, &fn->pub) && carve(arena, c->fns, &fn->imported) &&
       carve(arena, c->fns, &fn->exported) && carve(arena, c->fns, &fn->sysv) &&
       carve(arena, c->fns, &fn->ready) && carve(arena, c->fns, &fn->lib_offset) &&
       carve(arena, c->fns, &fn->lib_length) && carve(arena, c->fns, &fn->result) &&
       carve(arena, c->fns, &fn->first_param) && carve(arena, c->fns, &fn->param_count) &&
       carve(arena, c->fns, &fn->has_max) && carve(arena, c->fns, &fn->max) &&
       carve(arena, c->fns, &fn->component) && carve(arena, c->fns, &fn->call_flags);

  ParamTable* p = &d->params;
  ok = ok && carve(arena, c->params, &p->name) && carve(arena, c->params, &p->type) &&
       carve(arena, c->params, &p->mode);
  return ok;
}

// Both ends of the result are used, the low bits as the first slot and the top byte as the tag, so
// the mixing has to reach all of them. The shift between the multiplies carries high bits down; a
// long name's key has only zeros in its low half and depends on this.
uint32_t decl_key_hash(uint32_t w, uint64_t k) {
  uint64_t x = k ^ (static_cast<uint64_t>(w) * 0x9e3779b97f4a7c15ull);
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 32;
  x *= 0x94d049bb133111ebull;
  return static_cast<uint32_t>(x >> 32);
}

// Nothing checks the capacity: the entry must have been counted by count_declarations. Inserting a
// name twice is allowed, and both entries stay in the index.
DeclEntry add_decl(CompileState* st, DeclKind kind, FileIndex module, TokenIndex token, uint32_t id) {
  DeclIndex* x = &st->decl_index;
  mem::Bytes name = module_token_text(st, module, token);
  NameKey k = name_key(name);
  uint32_t w = key_word(module, k.is_long, kind == DeclKind::Use ? kNamespaceUses : kNamespaceDecls);
  DeclEntry e = static_cast<DeclEntry>(x->count);
  x->kind[e] = static_cast<uint8_t>(kind);
  x->id[e] = id;
  x->key[e] = w;
  // A long name keeps its token here so that its text can be fetched again; the token is relative
  // to the module encoded in the key word.
  x->key_lo[e] = k.is_long ? token : static_cast<uint32_t>(k.key);
  x->hash_hi[e] = static_cast<uint32_t>(k.key >> 32);
  x->names[e] = k.is_long ? decl_name_of(name) : DeclName{0, 0};
  x->count = e + 1;
  uint32_t h = entry_hash(w, k);
  // Linear probing without deletion. Two entries of the same name start at the same slot, so the
  // later one lands further along and lookups keep returning the one entered first.
  uint32_t i = h & x->mask;
  while (x->slots[i] != 0) i = (i + 1) & x->mask;
  // Storing entry + 1 keeps 0 free as the mark of an empty slot, even for entry 0 with a zero tag.
  x->slots[i] = (h & tag_mask(x)) | (e + 1);
  return e;
}

namespace {

// The lookup of a name of 16 bytes or more (or none), apart from the common
// paths: its text compare keeps several values live across the probe loop,
// and with it inline every lookup paid for saving those registers.
[[gnu::noinline]] DeclEntry find_long_decl(const CompileState* st, FileIndex module, uint32_t ns,
                                           mem::Bytes name) {
  const DeclIndex* x = &st->decl_index;
  NameKey k = name_key(name);
  uint32_t w = key_word(module, k.is_long, ns);
  uint32_t h = entry_hash(w, k);
  uint32_t tags = tag_mask(x);
  uint32_t hi = static_cast<uint32_t>(k.key >> 32);
  uint32_t lo = static_cast<uint32_t>(k.key);
  // A long name with a DeclName is compared by it alone: equal words are
  // equal bytes and length, and an entry without one has another length.
  DeclName words = k.is_long ? decl_name_of(name) : DeclName{0, 0};
  bool by_words = words.tail != 0;
  for (uint32_t i = h & x->mask;; i = (i + 1) & x->mask) {
    uint32_t s = x->slots[i];
    if (s == 0) return kNoEntry;
    // A differing tag rules the entry out from the slot word alone, without touching the entry's
    // columns.
    if ((s & tags) != (h & tags)) continue;
    DeclEntry e = (s & x->mask) - 1;
    if (x->key[e] != w) continue;
    // The words decide alone: hash_hi is not read.
    if (by_words) {
      const DeclName& n = x->names[e];
      if (n.head == words.head && n.tail == words.tail) return e;
      continue;
    }
    // Compares the stored hash half first, because the text comparison below has to go through the
    // token to the module's source.
    if (x->hash_hi[e] != hi) continue;
    if (!k.is_long) {
      if (x->key_lo[e] == lo) return e;
    } else if (bytes_equal(module_token_text(st, module, x->key_lo[e]), name)) {
      return e;
    }
  }
}

}  // namespace

DeclEntry find_decl_in_module(const CompileState* st, FileIndex module, uint32_t ns, mem::Bytes name) {
  const DeclIndex* x = &st->decl_index;
  // Lets a lookup made before the tables exist answer "not found"; once they are allocated there
  // are at least 16 slots.
  if (x->slots.at == nullptr) return kNoEntry;
  // The subtraction is unsigned, so length 0 wraps to a huge value and one comparison sends both
  // the empty name and names of 16 bytes or more to the slow path. Lengths 1 to 15 continue here.
  if (name.len - 1 >= 15) return find_long_decl(st, module, ns, name);
  uint32_t tags = tag_mask(x);
  if (name.len > 8) {
    // 9 to 15 bytes: the DeclName words decide alone (entry_hash keeps only
    // the key's high half for a long name).
    DeclName words = decl_name_of(name);
    uint32_t w = key_word(module, true, ns);
    // Clearing the low half reproduces what entry_hash did at insertion. Hashing the full key
    // would start the probe at the wrong slot.
    uint32_t h = decl_key_hash(w, words_key(words) & 0xffffffff00000000ull);
    for (uint32_t i = h & x->mask;; i = (i + 1) & x->mask) {
      uint32_t s = x->slots[i];
      if (s == 0) return kNoEntry;
      if ((s & tags) != (h & tags)) continue;
      DeclEntry e = (s & x->mask) - 1;
      const DeclName& n = x->names[e];
      // Entries of 16 bytes or more share this key word but store zero words. They cannot match,
      // since the tail searched for carries a nonzero length.
      if (x->key[e] == w && n.head == words.head && n.tail == words.tail) return e;
    }
  }
  // A name of 1 to 8 bytes is its own key: the packed bytes are compared,
  // high half by hash_hi, low half by key_lo.
  uint64_t key = mem::short_key(name);
  uint32_t w = key_word(module, false, ns);
  // No masking here: for a short name entry_hash recombines both halves, which gives back the key
  // itself.
  uint32_t h = decl_key_hash(w, key);
  uint32_t hi = static_cast<uint32_t>(key >> 32);
  uint32_t lo = static_cast<uint32_t>(key);
  for (uint32_t i = h & x->mask;; i = (i + 1) & x->mask) {
    uint32_t s = x->slots[i];
    if (s == 0) return kNoEntry;
    if ((s & tags) != (h & tags)) continue;
    DeclEntry e = (s & x->mask) - 1;
    if (x->key[e] == w && x->hash_hi[e] == hi && x->key_lo[e] == lo) return e;
  }
}

// The module's own declaration hides a prelude one of the same name, because the prelude is asked
// only after a miss.
DeclEntry find_decl(const CompileState* st, FileIndex module, uint32_t ns, mem::Bytes name) {
  DeclEntry e = find_decl_in_module(st, module, ns, name);
  if (e != kNoEntry || !st->prelude_loaded) return e;
  return prelude_lookup(st, module, ns, name);
}

bool find_main(const CompileState* st, FnIndex* fn) {
  *fn = kNoFn;
  // find_decl's prelude fallback never answers for "main".
  DeclEntry e = find_decl(st, 0, kNamespaceDecls, mem::lit("main"));
  // A constant, record or enum called `main` in the root file counts as no entry function; *fn
  // then stays kNoFn.
  if (e == kNoEntry || static_cast<DeclKind>(st->decl_index.kind[e]) != DeclKind::Fn) return false;
  *fn = st->decl_index.id[e];
  return true;
}

// Reads the result and imported columns, which enter_function leaves at 0, so it must run after
// the signature checks have filled them. `main` must be a real row, not kNoFn.
void check_main_signature(CompileState* st, FnIndex main) {
  const FnTable* fns = &st->decls.fns;
  front::NodeIndex node = fns->node[main];
  bool has_body = !fns->imported[main] && front::node_extra(module_tree(st, 0), node, 4) != 0;
  TypeId result = fns->result[main];
  if (has_body && declared_param_count(fns, main) == 0 &&
      (result == kTypeNul || result == kTypeI32)) {
    return;
  }
  // A failed append sets the state's out-of-memory flag.
  front::diag_error(st, 0, front::node_token(st, 0, node), mem::lit("`main` must be `nul main()` or `i32 main()`"));
}

DeclEntry prelude_lookup(const CompileState* st, FileIndex module, uint32_t ns, mem::Bytes name) {
  // Aliases are private to the file that wrote them, and standard-library files do not see the
  // prelude implicitly.
  if (ns == kNamespaceUses || !st->prelude_loaded || st->file_view.ptr[module].is_std) return kNoEntry;
  DeclEntry e = find_decl_in_module(st, st->prelude_file, kNamespaceDecls, name);
  if (e == kNoEntry || !prelude_visible(st, e, name)) return kNoEntry;
  return e;
}

// `main` is refused even when it is `pub`; find_main relies on this so that its search through
// find_decl cannot return a prelude function.
bool prelude_visible(const CompileState* st, DeclEntry entry, mem::Bytes name) {
  if (mem::eq(name, mem::lit("main"))) return false;
  DeclKind kind = static_cast<DeclKind>(st->decl_index.kind[entry]);
  return pub_of_row(st, kind, st->decl_index.id[entry]) != 0;
}

FileIndex find_use_alias(const CompileState* st, FileIndex module, mem::Bytes name) {
  // find_decl's fallback answers nothing in this namespace, so only the module's own aliases are
  // found. The id of a use entry is a file index, not a table row.
  DeclEntry e = find_decl(st, module, kNamespaceUses, name);
  return e == kNoEntry ? kNoFile : st->decl_index.id[e];
}

// Constants take the numbers from 0 and records follow: with 5 constants, record row 2 is node 7.
// The numbers hold only once all constants are entered, as another constant would shift every
// record. A name resolved through the prelude works too, since rows are program-wide.
DeclGraphNode decl_graph_node(const CompileState* st, FileIndex module, mem::Bytes name) {
  DeclEntry e = find_decl(st, module, kNamespaceDecls, name);
  if (e == kNoEntry) return kNoGraphNode;
  uint32_t id = st->decl_index.id[e];
  switch (static_cast<DeclKind>(st->decl_index.kind[e])) {
    case DeclKind::Const: return id;
    case DeclKind::Rec: return static_cast<uint32_t>(st->decls.consts.count) + id;
    case DeclKind::None: case DeclKind::Enum: case DeclKind::Fn: case DeclKind::Use:
      return kNoGraphNode;
  }
  return kNoGraphNode;
}

NodeIndex decl_node_of_entry(const CompileState* st, DeclEntry entry) {
  uint32_t id = st->decl_index.id[entry];
  switch (static_cast<DeclKind>(st->decl_index.kind[entry])) {
    case DeclKind::Const: return st->decls.consts.node[id];
    case DeclKind::Rec: return st->decls.recs.node[id];
    case DeclKind::Enum: return st->decls.enums.node[id];
    case DeclKind::None: case DeclKind::Fn: case DeclKind::Use:
      return st->decls.fns.node[id];
  }
  return st->decls.fns.node[id];
}

void decl_index_probe_stats(const CompileState* st, uint64_t* longest, uint64_t* total) {
  const DeclIndex* x = &st->decl_index;
  *longest = 0;
  *total = 0;
  for (uint64_t e = 0; e < x->count; e++) {
    uint32_t w = x->key[e];
    bool is_long = (w & 2) != 0;
    // Rebuilds the key from the columns. A long entry's key_lo is a token and took no part in the
    // hash, so it is replaced by 0.
    NameKey k{is_long, (static_cast<uint64_t>(x->hash_hi[e]) << 32) | (is_long ? 0 : x->key_lo[e])};
    uint32_t i = entry_hash(w, k) & x->mask;
    uint64_t n = 1;
    // Follows the path add_decl took, until it meets the slot holding this very entry. Matching on
    // the entry number rather than the name measures duplicates correctly too. An entry in its
    // first slot counts as 1.
    while ((x->slots[i] & x->mask) != e + 1) {
      i = (i + 1) & x->mask;
      n++;
    }
    *total += n;
    if (n > *longest) *longest = n;
  }
}

bool bytes_equal(mem::Bytes a, mem::Bytes b) {
  uint64_t n = a.len;
  if (n != b.len) return false;
  if (n == 0) return true;
  const uint8_t* p = a.ptr;
  const uint8_t* q = b.ptr;
  if (n == 1) return p[0] == q[0];
  // The two loads overlap instead of handling odd lengths bytewise: for 3 bytes they cover 0 to 1
  // and 1 to 2. The next line does the same with four-byte loads for 4 to 7 bytes.
  if (n < 4) return load_u16(p) == load_u16(q) && load_u16(p + n - 2) == load_u16(q + n - 2);
  if (n < 8) return load_u32(p) == load_u32(q) && load_u32(p + n - 4) == load_u32(q + n - 4);
  // Stops before the last eight bytes, which the final load covers, possibly overlapping. For 20
  // bytes the loop compares from 0 and 8 and the final load from 12; for exactly 8 it does not
  // run. The earlier returns ensure that n - 8 cannot wrap.
  for (uint64_t i = 0; i < n - 8; i += 8) {
    if (load_u64(p + i) != load_u64(q + i)) return false;
  }
  return load_u64(p + n - 8) == load_u64(q + n - 8);
}

void enter_const(CompileState* st, FileIndex module, NodeIndex node, uint8_t pub) {
  ConstTable* c = &st->decls.consts;
  uint32_t row = static_cast<uint32_t>(c->count);
  c->module[row] = module;
  c->node[row] = node;
  c->pub[row] = pub;
  // Pending means the value columns below hold placeholders; readers must wait until the state is
  // done.
  c->state[row] = kDeclPending;
  c->kind[row] = 0;
  c->int_kind[row] = 0;
  c->enum_type[row] = 0;
  c->lo[row] = 0;
  c->hi[row] = 0;
  c->count = row + 1;
  add_decl(st, DeclKind::Const, module, front::node_a(module_tree(st, module), node), row);
}

TypeId enter_record(CompileState* st, FileIndex module, NodeIndex node, uint8_t pub) {
  RecTable* r = &st->decls.recs;
  uint32_t row = static_cast<uint32_t>(r->count);
  r->module[row] = module;
  r->node[row] = node;
  r->pub[row] = pub;
  r->state[row] = kDeclPending;
  r->size[row] = 0;
  r->align[row] = 1;
  r->first_field[row] = 0;
  r->field_count[row] = 0;
  r->count = row + 1;
  add_decl(st, DeclKind::Rec, module, decl_name_token(st, module, node), row);
  // The row number is part of the type's identity, so two records with identical fields still have
  // different types. On failure the row and its index entry remain, with kNoType as the type, and
  // the caller has to notice the out-of-memory flag.
  TypeId t = intern_type(st, TypeKind::Rec, row, 0);
  if (t == kNoType) st->out_of_memory = 1;
  r->type[row] = t;
  return t;
}

VariantIndex enter_enum(CompileState* st, FileIndex module, NodeIndex node, uint8_t pub, TokenIndex report_token) {
  EnumTable* en = &st->decls.enums;
  uint32_t row = static_cast<uint32_t>(en->count);
  en->module[row] = module;
  en->node[row] = node;
  en->pub[row] = pub;
  en->count = row + 1;
  add_decl(st, DeclKind::Enum, module, decl_name_token(st, module, node), row);
  TypeId t = intern_type(st, TypeKind::Enum, row, 0);
  if (t == kNoType) st->out_of_memory = 1;
  en->type[row] = t;

  const front::ParseTree* tree = module_tree(st, module);
  uint32_t list = front::node_b(tree, node);
  uint32_t n = list == 0 ? 0 : front::list_count(tree, list);
  // Variants of all enums share one column, and each enum starts where the previous one ended. The
  // enum's variants must therefore be appended in one go, before another enum is entered.
  uint32_t base = static_cast<uint32_t>(en->variant_total);
  uint32_t k = 0;
  // The names are hashed: an enum may have very many variants.
  NameSet seen;
  bool have_set = name_set_init(&seen, front::file_at(st, module), n);
  if (!have_set) st->out_of_memory = 1;
  // Without the name set no variant is entered at all: the enum ends up with a count of 0 and the
  // out-of-memory flag set.
  for (uint32_t i = 0; have_set && i < n; i++) {
    uint32_t tok = front::list_item(tree, list, i);
    mem::Bytes text = module_token_text(st, module, tok);
    // A result other than kNoToken means the name was seen before. The repeat is reported and
    // skipped without advancing k, so the numbers stay dense: for `A, B, A, C`, C becomes number 2
    // and the count is 3.
    if (name_set_add(&seen, tok) != front::kNoToken) {
      diag_begin(st);
      diag_text(st, mem::lit("variant `"));
      diag_text(st, text);
      diag_text(st, mem::lit("` is declared twice in `"));
      diag_text(st, node_name(st, module, node));
      diag_byte(st, '`');
      diag_close(st, module, tok);
      continue;
    }
    en->variants[base + k] = tok;
    k++;
  }
  if (have_set) name_set_release(&seen);
  // Tests the written list, not k, so an enum left without variants by a failed name set does not
  // get this message as well.
  if (n == 0) {
    diag_begin(st);
    diag_text(st, mem::lit("enum `"));
    diag_text(st, node_name(st, module, node));
    diag_text(st, mem::lit("` has no variants"));
    diag_close(st, module, report_token);
  }
  en->first_variant[row] = base;
  en->variant_count[row] = k;
  // Advances by the variants kept, not those written, so repeats leave no gap before the next
  // enum.
  en->variant_total = base + k;
  return base;
}

void enter_function(CompileState* st, FileIndex module, NodeIndex node, uint8_t pub) {
  FnTable* f = &st->decls.fns;
  uint32_t row = static_cast<uint32_t>(f->count);
  f->module[row] = module;
  f->node[row] = node;
  f->pub[row] = pub;
  f->imported[row] = 0;
  f->exported[row] = 0;
  f->sysv[row] = 0;
  // Stays 0 until the signature is accepted; the contract-line checks skip functions that are not
  // ready.
  f->ready[row] = 0;
  f->lib_offset[row] = 0;
  f->lib_length[row] = 0;
  f->result[row] = 0;
  f->first_param[row] = 0;
  f->param_count[row] = 0;
  f->has_max[row] = 0;
  f->max[row] = 0;
  f->component[row] = 0;
  f->call_flags[row] = 0;
  f->count = row + 1;
  add_decl(st, DeclKind::Fn, module, decl_name_token(st, module, node), row);
}

}  // namespace sema
