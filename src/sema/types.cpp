/*
 * Interns types as triples in three parallel columns, found again through an open-addressed slot
 * array, and derives sizes, alignments and printed text from them. intern_type is the way in for
 * compound types: it tries the frozen base, then the live slots, and appends only when both miss.
 * Freezing turns the live columns and slots into a base that forks read in place for lookups,
 * while each fork keeps its own copy of the columns for reading by id. The order is init, intern,
 * freeze, copy the state, fork, then reset between functions. Size and text functions recurse
 * through the ids stored in a triple.
 */
#include "sema/types.h"

#include "runtime/fmt.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/diag.h"
#include "sema/fields.h"
#include "sema/scalar.h"

namespace sema {

namespace {

using sema::CompileState;

// Slots of a new live table and of a fork: 256 (1 KiB), so resetting a fork
// that did not grow is one 1 KiB fill.
constexpr uint64_t kFirstSlots = 256;

// Column starts are looked up again on each use because reserving room can move a column; a
// pointer taken before type_append must not be used after it.
inline uint8_t* kinds_of(const TypeTable* t) { return mem::at<uint8_t>(t->kinds, 0); }
inline uint32_t* a_of(const TypeTable* t) { return mem::at<uint32_t>(t->a, 0); }
inline uint32_t* b_of(const TypeTable* t) { return mem::at<uint32_t>(t->b, 0); }

// A fresh slot region of `capacity` empty slots.
bool new_slots(mem::Arena* region, uint64_t capacity, uint32_t** slots) {
  mem::Arena fresh{};
  if (!mem::arena_init(&fresh, 4 * capacity)) return false;
  mem::MutBytes s = mem::alloc(&fresh, 4 * capacity, 4);
  if (s.ptr == nullptr) {
    mem::release(&fresh);
    return false;
  }
  // The old region goes only once the new one is in hand, so a failure leaves the caller's slots
  // usable. The old contents are not carried over: callers refill from the columns.
  mem::release(region);
  *region = fresh;
  *slots = reinterpret_cast<uint32_t*>(s.ptr);
  return true;
}

// Stores id + 1 at the first empty live slot from the id's hash.
void place_id(TypeTable* t, TypeId id) {
  // Makes no check for duplicates, so it suits only slots that were just emptied and ids that are
  // each placed once. The probe ends because at least half the slots stay empty.
  uint32_t h = type_hash(static_cast<TypeKind>(kinds_of(t)[id]), a_of(t)[id], b_of(t)[id]);
  uint32_t i = h & t->slot_mask;
  while (t->slots[i] != 0) i = (i + 1) & t->slot_mask;
  t->slots[i] = id + 1;
}

void append_text(mem::Buffer* out, mem::Bytes text) { mem::buffer_append(out, text.ptr, text.len); }

void append_decimal(mem::Buffer* out, uint64_t v) {
  uint8_t buf[fmt::DEC_DIGITS];
  append_text(out, fmt::dec(v, buf));
}

// Appends the text of an element after a pointer, slice or array prefix: a
// function type goes in parentheses.
void element_text(const CompileState* st, TypeId elem, bool qualified, mem::Buffer* out) {
  // Without the parentheses a pointer to a function would print as "*i32 fn(i32)", which reads as
  // a function returning *i32; with them it is "*(i32 fn(i32))".
  if (!fn_type_text_parenthesized(st, elem, qualified, out)) type_text(st, elem, qualified, out);
}

void named_text(const CompileState* st, front::FileIndex file, front::NodeIndex node, bool qualified,
                mem::Buffer* out) {
  if (qualified) {
    append_text(out, mem::base_name(st->file_view.ptr[file].path));
    mem::buffer_push_byte(out, '.');
  }
  append_text(out, node_name(st, file, node));
}

}  // namespace

mem::Bytes type_kind_name(TypeKind kind) {
  // The cases come from the same table as the enumerators, so a kind added there gets its name
  // here without an edit. Only a value cast from outside the enum reaches the "?".
  switch (kind) {
#define TYPE_KIND(name, text) \
  case TypeKind::name:        \
    return mem::lit(text);
#include "sema/type_kinds.def"
  }
  return mem::lit("?");
}

bool type_table_init(CompileState* st) {
  TypeTable* t = &st->types;
  *t = TypeTable{};
  bool ok = mem::buffer_init<uint8_t>(&t->kinds, 64);
  ok = mem::buffer_init<uint32_t>(&t->a, 64) && ok;
  ok = mem::buffer_init<uint32_t>(&t->b, 64) && ok;
  ok = ok && new_slots(&t->slot_region, kFirstSlots, &t->slots);
  if (!ok) return false;
  t->slot_capacity = kFirstSlots;
  t->slot_mask = kFirstSlots - 1;
  // The order of these appends is what gives the builtin ids their values: nul 0, bool 1, the ten
  // integers 2 to 11, the three floats 12 to 14. They bypass the slots, since intern_type computes
  // these ids directly.
  ok = type_append(st, TypeKind::Nul, 0, 0) != kNoType;
  ok = type_append(st, TypeKind::Bool, 0, 0) != kNoType && ok;
  for (uint32_t k = 0; k < 10; k++) ok = type_append(st, TypeKind::Int, k, 0) != kNoType && ok;
  for (uint32_t f = 0; f < 3; f++) ok = type_append(st, TypeKind::Float, f, 0) != kNoType && ok;
  return ok;
}

TypeId type_append(CompileState* st, TypeKind kind, uint32_t a, uint32_t b) {
  TypeTable* t = &st->types;
  // Reserve all three first so a failure leaves the three lengths equal.
  if (!mem::buffer_reserve<uint8_t>(&t->kinds, 1) || !mem::buffer_reserve<uint32_t>(&t->a, 1) ||
      !mem::buffer_reserve<uint32_t>(&t->b, 1)) {
    return kNoType;
  }
  // The id is the index in all three columns, so their lengths and count must move together.
  TypeId id = static_cast<TypeId>(t->count);
  kinds_of(t)[id] = static_cast<uint8_t>(kind);
  a_of(t)[id] = a;
  b_of(t)[id] = b;
  t->kinds.length++;
  t->a.length++;
  t->b.length++;
  t->count++;
  return id;
}

uint32_t type_hash(TypeKind kind, uint32_t a, uint32_t b) {
  uint64_t d = static_cast<uint64_t>(kind) * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(a) * 0xc2b2ae3d27d4eb4full +
               static_cast<uint64_t>(b) * 0x165667b19e3779f9ull;
  d ^= d >> 31;
  d *= 0xbf58476d1ce4e5b9ull;
  // Multiplication carries differences towards the high bits, so the upper half is the better
  // mixed one. Callers mask its low bits to get a slot index.
  return static_cast<uint32_t>(d >> 32);
}

TypeId intern_type(CompileState* st, TypeKind kind, uint32_t a, uint32_t b) {
  switch (kind) {
    case TypeKind::Nul: return kTypeNul;
    case TypeKind::Bool: return kTypeBool;
    // For example scalar kind 5 gives id 7, which is kTypeU8; float format 1 gives 13, kTypeF32.
    case TypeKind::Int: return a + 2;
    case TypeKind::Float: return a + 12;
    case TypeKind::Ptr: case TypeKind::Slice: case TypeKind::Array: case TypeKind::Rec:
    case TypeKind::Enum: case TypeKind::Vec: case TypeKind::Mask: case TypeKind::Soa:
    case TypeKind::Fn: case TypeKind::Param: case TypeKind::ParamWr: case TypeKind::ParamOut:
      break;
  }
  TypeTable* t = &st->types;
  uint32_t h = type_hash(kind, a, b);
  // The base has to be searched first: a fork that appended a triple the base already holds would
  // give one type two ids, and comparing ids would no longer compare types.
  if (t->base_count != 0) {
    TypeId found = type_find_in_base(st, h, kind, a, b);
    if (found != kNoType) return found;
  }
  // Linear probing: an empty slot proves the triple is absent, and i then stays at the place where
  // the new id belongs.
  uint32_t i = h & t->slot_mask;
  const uint8_t* kinds = kinds_of(t);
  const uint32_t* as = a_of(t);
  const uint32_t* bs = b_of(t);
  while (t->slots[i] != 0) {
    TypeId id = t->slots[i] - 1;
    if (kinds[id] == static_cast<uint8_t>(kind) && as[id] == a && bs[id] == b) return id;
    i = (i + 1) & t->slot_mask;
  }
  TypeId id = type_append(st, kind, a, b);
  if (id == kNoType) return kNoType;
  // The count already includes the new id. With 256 slots, 128 hashed ids fit; the 129th gives 258
  // > 256 and doubles the slots to 512.
  if (2 * (t->count - type_first_hashed(st)) > t->slot_capacity) {
    // Growing re-inserts every hashed id, the new one included. When it
    // fails the new triple is taken back, so the live slots still hold
    // exactly the hashed ids.
    if (type_table_grow(st)) return id;
    t->count--;
    t->kinds.length--;
    t->a.length--;
    t->b.length--;
    return kNoType;
  }
  // Still the empty slot the probe stopped at, since nothing was inserted in between. After a
  // growth this store is skipped, because the re-insertion has already placed the id and i belongs
  // to the old mask.
  t->slots[i] = id + 1;
  return id;
}

TypeId intern_fn_type(CompileState* st, TypeId result, TypeId last_cell) {
  return intern_type(st, TypeKind::Fn, result, last_cell);
}

uint64_t type_first_hashed(const CompileState* st) {
  // Zero can stand for "no base" because a frozen table holds at least the builtin ids.
  return st->types.base_count != 0 ? st->types.base_count : kBuiltinTypeCount;
}

bool type_table_grow(CompileState* st) {
  TypeTable* t = &st->types;
  uint64_t capacity = 2 * t->slot_capacity;
  if (!new_slots(&t->slot_region, capacity, &t->slots)) return false;
  t->slot_capacity = capacity;
  t->slot_mask = static_cast<uint32_t>(capacity - 1);
  // Hashes are not stored, so each one is computed again from the columns; base ids are left out
  // because lookups reach them through base_slots.
  for (uint64_t id = type_first_hashed(st); id < t->count; id++) place_id(t, static_cast<TypeId>(id));
  return true;
}

bool type_table_reserve(CompileState* st, uint64_t n) {
  TypeTable* t = &st->types;
  if (!mem::buffer_reserve<uint8_t>(&t->kinds, n) || !mem::buffer_reserve<uint32_t>(&t->a, n) ||
      !mem::buffer_reserve<uint32_t>(&t->b, n)) {
    return false;
  }
  // intern_type grows once more than half the slots are taken.
  uint64_t hashed = t->count + n - type_first_hashed(st);
  // Doubling keeps the capacity a power of two, which the slot mask needs. A new table asked for
  // 300 more ids has hashed = 300, and 600 passes 256 and 512, so it ends at 1024.
  uint64_t capacity = t->slot_capacity;
  while (2 * hashed > capacity) capacity *= 2;
  // The slots already suffice, so they stay where they are and nothing is hashed again.
  if (capacity == t->slot_capacity) return true;
  if (!new_slots(&t->slot_region, capacity, &t->slots)) return false;
  t->slot_capacity = capacity;
  t->slot_mask = static_cast<uint32_t>(capacity - 1);
  for (uint64_t id = type_first_hashed(st); id < t->count; id++) place_id(t, static_cast<TypeId>(id));
  return true;
}

TypeId type_find_in_base(const CompileState* st, uint32_t hash, TypeKind kind, uint32_t a, uint32_t b) {
  const TypeTable* t = &st->types;
  // The caller's hash serves both tables; only the mask differs, as the base may have more slots
  // than the fork. Nothing is written here.
  uint32_t i = hash & t->base_mask;
  while (t->base_slots[i] != 0) {
    TypeId id = t->base_slots[i] - 1;
    if (t->base_kinds[id] == static_cast<uint8_t>(kind) && t->base_a[id] == a && t->base_b[id] == b) {
      return id;
    }
    i = (i + 1) & t->base_mask;
  }
  return kNoType;
}

void freeze_types(CompileState* st) {
  TypeTable* t = &st->types;
  // The base shares storage with the live table, so this table must not intern afterwards: a
  // growth would release the slot region that base_slots still points to.
  t->base_kinds = kinds_of(t);
  t->base_kinds_len = t->count;
  t->base_a = a_of(t);
  t->base_a_len = t->count;
  t->base_b = b_of(t);
  t->base_b_len = t->count;
  t->base_slots = t->slots;
  t->base_slot_capacity = t->slot_capacity;
  t->base_mask = t->slot_mask;
  t->base_count = t->count;
}

bool fork_types(CompileState* st) {
  TypeTable* t = &st->types;
  uint64_t n = t->base_count;
  // The copy still holds the frozen table's Buffers and slots by value: they
  // belong to the frozen state and are never written through here.
  t->kinds = mem::Buffer{};
  t->a = mem::Buffer{};
  t->b = mem::Buffer{};
  t->slot_region = mem::Arena{};
  t->slots = nullptr;
  bool ok = mem::buffer_init<uint8_t>(&t->kinds, n + 64);
  ok = mem::buffer_init<uint32_t>(&t->a, n + 64) && ok;
  ok = mem::buffer_init<uint32_t>(&t->b, n + 64) && ok;
  ok = ok && new_slots(&t->slot_region, kFirstSlots, &t->slots);
  if (!ok) return false;
  // Copying the columns lets type_kind, type_a and type_b index by id alone, without asking
  // whether an id belongs to the base or to the fork. The live slots stay empty, since base ids
  // are found through base_slots.
  mem::copy(mem::MutBytes{kinds_of(t), n}, mem::Bytes{t->base_kinds, n});
  for (uint64_t i = 0; i < n; i++) {
    a_of(t)[i] = t->base_a[i];
    b_of(t)[i] = t->base_b[i];
  }
  // The entries were written directly rather than appended, so the lengths are set by hand; the
  // next type_append then hands out id n.
  t->kinds.length = n;
  t->a.length = n;
  t->b.length = n;
  t->count = n;
  t->slot_capacity = kFirstSlots;
  t->slot_mask = kFirstSlots - 1;
  return true;
}

bool reset_types(CompileState* st) {
  TypeTable* t = &st->types;
  // Nothing was interned since the last reset, so the slots are already empty.
  if (t->count == t->base_count) return true;
  // Ids from base_count upwards become invalid here and will be handed out again for other types,
  // so none may be kept across a reset.
  t->count = t->base_count;
  t->kinds.length = t->base_count;
  t->a.length = t->base_count;
  t->b.length = t->base_count;
  if (t->slot_capacity == kFirstSlots) {
    mem::fill(mem::MutBytes{reinterpret_cast<uint8_t*>(t->slots), 4 * kFirstSlots}, 0);
    return true;
  }
  // A grown fork goes back to 256 slots. When the new region cannot be had
  // the old slots are emptied instead, so the table stays usable.
  if (!new_slots(&t->slot_region, kFirstSlots, &t->slots)) {
    // slot_capacity still describes the old, grown region here, so the whole of it is cleared.
    // Stale slots would name ids that no longer exist.
    mem::fill(mem::MutBytes{reinterpret_cast<uint8_t*>(t->slots), 4 * t->slot_capacity}, 0);
    return false;
  }
  t->slot_capacity = kFirstSlots;
  t->slot_mask = kFirstSlots - 1;
  return true;
}

void free_types(CompileState* st) {
  TypeTable* t = &st->types;
  // Releases what the live fields own and leaves the base pointers alone, as they point into the
  // frozen state that other forks may still read.
  mem::buffer_release(&t->kinds);
  mem::buffer_release(&t->a);
  mem::buffer_release(&t->b);
  mem::release(&t->slot_region);
  t->slots = nullptr;
}

TypeKind type_kind(const CompileState* st, TypeId id) { return static_cast<TypeKind>(kinds_of(&st->types)[id]); }
uint32_t type_a(const CompileState* st, TypeId id) { return a_of(&st->types)[id]; }
uint32_t type_b(const CompileState* st, TypeId id) { return b_of(&st->types)[id]; }

bool is_fn_type(const CompileState* st, TypeId id) {
  return id >= kBuiltinTypeCount && type_kind(st, id) == TypeKind::Fn;
}

uint64_t fn_param_count(const CompileState* st, TypeId fn) {
  uint64_t n = 0;
  // Cells form a chain through b, from the last parameter back to the first. Id 0 can end it
  // because it is nul, which is never a cell.
  for (TypeId cell = type_b(st, fn); cell != 0; cell = type_b(st, cell)) n++;
  return n;
}

TypeId fn_param_type_cell(const CompileState* st, TypeId fn, uint64_t i, uint64_t n) {
  TypeId cell = type_b(st, fn);
  // The chain starts at the last parameter, so parameter i lies n - 1 - i steps along: with n = 3,
  // i = 2 takes none and i = 0 takes two. Writing the test as a sum avoids an unsigned subtraction
  // that could wrap.
  for (uint64_t k = 0; k + 1 + i < n; k++) cell = type_b(st, cell);
  return cell;
}

TypeId fn_type_of_decl(CompileState* st, uint32_t fn_row) {
  const FnTable* fns = &st->decls.fns;
  const ParamTable* params = &st->decls.params;
  uint32_t first = fns->first_param[fn_row];
  uint32_t count = fns->param_count[fn_row];
  TypeId cell = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t row = first + i;
    // Each cell links to the one before it, so functions with the same leading parameters share
    // cells and equal signatures end in the same id. The sum relies on the parameter kinds
    // following one another in the order of the access modes.
    cell = intern_type(st, static_cast<TypeKind>(static_cast<uint32_t>(TypeKind::Param) + params->mode[row]),
                       params->type[row], cell);
    if (cell == kNoType) return kNoType;
  }
  return intern_fn_type(st, fns->result[fn_row], cell);
}

bool needs_record_layout(const CompileState* st, TypeId id) {
  for (;;) {
    // Only arrays are followed, since an array's size depends on its element. Pointers and slices
    // stop the walk: their size is the same whatever they point to.
    switch (type_kind(st, id)) {
      case TypeKind::Array:
        id = type_a(st, id);
        break;
      case TypeKind::Rec:
      case TypeKind::Soa:
        return true;
      case TypeKind::Nul: case TypeKind::Bool: case TypeKind::Int: case TypeKind::Ptr:
      case TypeKind::Slice: case TypeKind::Enum: case TypeKind::Float: case TypeKind::Vec:
      case TypeKind::Mask: case TypeKind::Fn: case TypeKind::Param: case TypeKind::ParamWr:
      case TypeKind::ParamOut:
        return false;
    }
  }
}

uint64_t sat_mul(uint64_t x, uint64_t y) {
  // Tests by division, before the product can wrap, and x != 0 guards the division. For 2^33 *
  // 2^31 the quotient is 2^31 - 1, less than y, so the result saturates.
  if (x != 0 && ~0ull / x < y) return ~0ull;
  return x * y;
}

uint64_t element_bytes(const CompileState* st, TypeId id) { return scalar_bits(type_a(st, id)) / 8; }

uint32_t element_count(const CompileState* st, TypeId id) {
  uint32_t b = type_b(st, id);
  if (b != 0) return b;
  // A stored count of 0 marks a width-agnostic type, which is sized to fill 32 bytes: 32 elements
  // of one byte, or 8 of four.
  return static_cast<uint32_t>(32 / element_bytes(st, id));
}

uint64_t size_of_type(const CompileState* st, TypeId id) {
  uint64_t pointer = st->wasm32 ? 4 : 8;
  switch (type_kind(st, id)) {
    case TypeKind::Nul: return 0;
    case TypeKind::Bool: return 1;
    case TypeKind::Int: return scalar_bits_on_target(st, type_a(st, id)) / 8;
    case TypeKind::Ptr: return pointer;
    case TypeKind::Slice: return 2 * pointer;
    // Saturation carries through nested arrays: an inner size of 2^64 - 1 stays there for any
    // count except 0, which gives 0.
    case TypeKind::Array: return sat_mul(size_of_type(st, type_a(st, id)), type_b(st, id));
    case TypeKind::Rec: return st->decls.recs.size[type_a(st, id)];
    case TypeKind::Enum: return 4;
    case TypeKind::Float: return float_bits(type_a(st, id)) / 8;
    case TypeKind::Vec:
    case TypeKind::Mask: return element_bytes(st, id) * element_count(st, id);
    case TypeKind::Soa: {
      uint64_t size = 0;
      uint64_t align = 1;
      soa_size_align(st, type_a(st, id), type_b(st, id), &size, &align);
      return size;
    }
    case TypeKind::Fn: return pointer;
    case TypeKind::Param: case TypeKind::ParamWr: case TypeKind::ParamOut: return 4;
  }
  return 0;
}

uint64_t align_of_type(const CompileState* st, TypeId id) {
  uint64_t pointer = st->wasm32 ? 4 : 8;
  switch (type_kind(st, id)) {
    case TypeKind::Nul: return 1;
    case TypeKind::Bool: return 1;
    case TypeKind::Int: return scalar_bits_on_target(st, type_a(st, id)) / 8;
    case TypeKind::Ptr:
    case TypeKind::Slice: return pointer;
    case TypeKind::Array: return align_of_type(st, type_a(st, id));
    case TypeKind::Rec: return st->decls.recs.align[type_a(st, id)];
    case TypeKind::Enum: return 4;
    case TypeKind::Float: return float_bits(type_a(st, id)) / 8;
    case TypeKind::Vec:
    // Vectors and masks align to one element, not to their full width: eight 4-byte elements have
    // size 32 but alignment 4.
    case TypeKind::Mask: return element_bytes(st, id);
    case TypeKind::Soa: {
      uint64_t size = 0;
      uint64_t align = 1;
      soa_size_align(st, type_a(st, id), type_b(st, id), &size, &align);
      return align;
    }
    case TypeKind::Fn: return pointer;
    case TypeKind::Param: case TypeKind::ParamWr: case TypeKind::ParamOut: return 4;
  }
  return 1;
}

void type_text(const CompileState* st, TypeId id, bool qualified, mem::Buffer* out) {
  uint32_t a = type_a(st, id);
  uint32_t b = type_b(st, id);
  switch (type_kind(st, id)) {
    case TypeKind::Nul: append_text(out, mem::lit("nul")); return;
    case TypeKind::Bool: append_text(out, mem::lit("bool")); return;
    case TypeKind::Int: append_text(out, scalar_name(a)); return;
    case TypeKind::Float: append_text(out, float_name(a)); return;
    case TypeKind::Ptr:
      mem::buffer_push_byte(out, '*');
      element_text(st, a, qualified, out);
      return;
    case TypeKind::Slice:
      append_text(out, mem::lit("[]"));
      element_text(st, a, qualified, out);
      return;
    case TypeKind::Array:
      mem::buffer_push_byte(out, '[');
      append_decimal(out, b);
      mem::buffer_push_byte(out, ']');
      element_text(st, a, qualified, out);
      return;
    case TypeKind::Soa:
      append_text(out, mem::lit("soa ["));
      append_decimal(out, b);
      mem::buffer_push_byte(out, ']');
      type_text(st, a, qualified, out);
      return;
    case TypeKind::Vec:
    case TypeKind::Mask:
      // A vector prints its scalar and count, as in "i32x8"; a mask prints only the element width,
      // as in "m32x8". A width-agnostic type ends in "xw".
      if (type_kind(st, id) == TypeKind::Vec) {
        append_text(out, scalar_name(a));
      } else {
        mem::buffer_push_byte(out, 'm');
        append_decimal(out, scalar_bits(a));
      }
      mem::buffer_push_byte(out, 'x');
      if (b == 0) {
        mem::buffer_push_byte(out, 'w');
      } else {
        append_decimal(out, b);
      }
      return;
    case TypeKind::Rec:
      // Here a is a row of the record table, not a type id, so it must not be passed to type_text;
      // enums work the same way with their own table.
      named_text(st, st->decls.recs.module[a], st->decls.recs.node[a], qualified, out);
      return;
    case TypeKind::Enum:
      named_text(st, st->decls.enums.module[a], st->decls.enums.node[a], qualified, out);
      return;
    case TypeKind::Fn: {
      // The result comes first, then the parameters in source order, as in "i32 fn(wr i32, bool)".
      // Because the chain runs backwards, each cell is looked up by index, walking from the end
      // every time.
      type_text(st, a, qualified, out);
      append_text(out, mem::lit(" fn("));
      uint64_t n = fn_param_count(st, id);
      for (uint64_t i = 0; i < n; i++) {
        if (i != 0) append_text(out, mem::lit(", "));
        TypeId cell = fn_param_type_cell(st, id, i, n);
        TypeKind ck = type_kind(st, cell);
        if (ck == TypeKind::ParamWr) append_text(out, mem::lit("wr "));
        if (ck == TypeKind::ParamOut) append_text(out, mem::lit("out "));
        type_text(st, type_a(st, cell), qualified, out);
      }
      mem::buffer_push_byte(out, ')');
      return;
    }
    case TypeKind::Param:
    case TypeKind::ParamWr:
    case TypeKind::ParamOut:
      // A cell is no type of its own; show the parameter's type.
      type_text(st, a, qualified, out);
      return;
  }
}

bool fn_type_text_parenthesized(const CompileState* st, TypeId id, bool qualified, mem::Buffer* out) {
  // Tests before writing anything, so on false element_text can print the type plainly into the
  // same Buffer.
  if (!is_fn_type(st, id)) return false;
  mem::buffer_push_byte(out, '(');
  type_text(st, id, qualified, out);
  mem::buffer_push_byte(out, ')');
  return true;
}

mem::Bytes node_name(const CompileState* st, front::FileIndex file, front::NodeIndex node) {
  return module_token_text(st, file, decl_name_token(st, file, node));
}

void diag_type(CompileState* st, TypeId id) {
  mem::Buffer scratch{};
  if (!mem::buffer_init<uint8_t>(&scratch, 64)) {
    st->out_of_memory = 1;
    return;
  }
  // type_text writes to a Buffer while the message takes finished bytes, so the text is built
  // aside and handed over in one piece before the scratch is released.
  type_text(st, id, false, &scratch);
  diag_text(st, mem::buffer_bytes(&scratch));
  mem::buffer_release(&scratch);
}

}  // namespace sema
