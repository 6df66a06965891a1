// The type table: every type of a compilation is a u32 id naming one interned
// triple (TypeKind, a, b), so two types are equal exactly when their ids are.
// Ids 0..14 are the builtin types; later ids are handed out in the order the
// types are first asked for.
//
// Lifecycle: collection calls type_table_init once and interns into the live
// table. Before bodies are checked a driver calls freeze_types and copies the
// CompileState; each copy calls fork_types (a private table whose first
// base_count ids are the frozen base), reset_types before every function and
// free_types at the end. Only forks intern into a frozen table.
//
// This module also gives sizes and alignments on the target and the text of a
// type as messages and listings show it.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"

namespace sema {
struct CompileState;
}

namespace sema {

// Index of an interned type; kNoType = no type (a failed interning, or an
// unresolved type for callers).
using TypeId = uint32_t;
inline constexpr TypeId kNoType = 0xffffffff;

// Kinds of types (rows and field meanings in sema/type_kinds.def).
enum class TypeKind : uint8_t {
#define TYPE_KIND(name, text) name,
#include "sema/type_kinds.def"
};
inline constexpr uint32_t kTypeKindCount = 16;
static_assert(static_cast<uint32_t>(TypeKind::ParamOut) == 15);

// The printed name of a kind ("ptr", "param_wr"); "?" beyond the table.
mem::Bytes type_kind_name(TypeKind kind);

// The first fifteen ids, entered by type_table_init in this order. The id of
// a scalar type is its ScalarKind plus 2, of a float type its format plus 12.
enum BuiltinType : TypeId {
  kTypeNul = 0,
  kTypeBool = 1,
  kTypeI8 = 2,
  kTypeI16 = 3,
  kTypeI32 = 4,
  kTypeI64 = 5,
  kTypeIsz = 6,
  kTypeU8 = 7,
  kTypeU16 = 8,
  kTypeU32 = 9,
  kTypeU64 = 10,
  kTypeUsz = 11,
  kTypeF16 = 12,
  kTypeF32 = 13,
  kTypeF64 = 14,
};
inline constexpr uint64_t kBuiltinTypeCount = 15;

// Sizes, offsets and counts of arrays, records and `soa` values are limited
// to this many bytes; computations before the check saturate at 2^64 - 1.
inline constexpr uint64_t kMaxObjectBytes = 1ull << 30;

// The type table of a CompileState (and of each checker's copy). The three
// Buffers hold `count` elements each (u8 kinds, u32 a, u32 b). The live slots
// hold id + 1 (0 = empty) of exactly the hashed ids: 15..count-1 in a table
// that was never frozen, base_count..count-1 in a fork; builtin ids are never
// hashed. The live slots are at most half full.
struct TypeTable {
  mem::Buffer kinds;
  mem::Buffer a;
  mem::Buffer b;
  mem::Arena slot_region;
  uint32_t* slots;
  uint64_t slot_capacity;  // a power of two, at least 256
  uint32_t slot_mask;
  uint64_t count;       // number of ids = next id to hand out
  uint64_t base_count;  // ids in the frozen base; 0 = no base
  const uint8_t* base_kinds;
  uint64_t base_kinds_len;
  const uint32_t* base_a;
  uint64_t base_a_len;
  const uint32_t* base_b;
  uint64_t base_b_len;
  const uint32_t* base_slots;
  uint64_t base_slot_capacity;
  uint32_t base_mask;
};

// ---------------------------------------------------------------------------
// Table and interning. Every failure is exhausted memory; the callers set the
// state's out-of-memory flag.

// An empty table holding the fifteen builtin triples; false when an
// allocation or append failed.
bool type_table_init(sema::CompileState* st);

// Appends one triple without hashing it; its id, or kNoType.
TypeId type_append(sema::CompileState* st, TypeKind kind, uint32_t a, uint32_t b);

// The hash of a triple (high 32 bits of a 64-bit mix).
uint32_t type_hash(TypeKind kind, uint32_t a, uint32_t b);

// The id of (kind, a, b), interning it when new; kNoType when memory ran out.
// nul, bool, int and float kinds give their builtin ids without hashing.
TypeId intern_type(sema::CompileState* st, TypeKind kind, uint32_t a, uint32_t b);

// intern_type (fn, result, last parameter cell).
TypeId intern_fn_type(sema::CompileState* st, TypeId result, TypeId last_cell);

// The first id the live slots hold: base_count when there is a base, else 15.
uint64_t type_first_hashed(const sema::CompileState* st);

// Doubles the live slots and re-inserts every hashed id; false (old slots
// kept) when the new region cannot be had.
bool type_table_grow(sema::CompileState* st);

// Makes room for n more ids without growing: the three columns hold
// count + n entries and the live slots stay at most half full with n more
// hashed ids (re-inserting the hashed ids when they move). Ids and lookups
// are unchanged; only the growth of the table later is saved, each step of
// which maps new regions and unmaps the old. False (the table as it was,
// or with larger columns) when memory is exhausted.
bool type_table_reserve(sema::CompileState* st, uint64_t n);

// The id of (kind, a, b) in the frozen base, or kNoType.
TypeId type_find_in_base(const sema::CompileState* st, uint32_t hash, TypeKind kind, uint32_t a,
                         uint32_t b);

// Makes the live table the frozen base (pointers only; nothing is copied).
void freeze_types(sema::CompileState* st);

// Gives a copy of a frozen state its private table: copies of the base
// entries and 256 empty slots. False when an allocation failed.
bool fork_types(sema::CompileState* st);

// Drops every type a fork interned since its base; false when a fresh slot
// region could not be had.
bool reset_types(sema::CompileState* st);

// Releases a fork's private Buffers and slot region.
void free_types(sema::CompileState* st);

// ---------------------------------------------------------------------------
// Reading types. None checks its argument; the id must exist.

TypeKind type_kind(const sema::CompileState* st, TypeId id);
uint32_t type_a(const sema::CompileState* st, TypeId id);
uint32_t type_b(const sema::CompileState* st, TypeId id);

// False for builtin ids, else whether the kind is fn.
bool is_fn_type(const sema::CompileState* st, TypeId id);

// The number of parameter cells of a function type.
uint64_t fn_param_count(const sema::CompileState* st, TypeId fn);

// The cell of parameter i (0-based) of a function type with n parameters; its
// a is the parameter's type, its kind minus Param the access mode.
TypeId fn_param_type_cell(const sema::CompileState* st, TypeId fn, uint64_t i, uint64_t n);

// The function type of a declared function from its function and parameter
// rows (a hidden depth parameter included); kNoType when memory ran out.
TypeId fn_type_of_decl(sema::CompileState* st, uint32_t fn_row);

// True when following array elements reaches a record or `soa` type.
bool needs_record_layout(const sema::CompileState* st, TypeId id);

// ---------------------------------------------------------------------------
// Sizes.

// x * y, or 2^64 - 1 when the product does not fit.
uint64_t sat_mul(uint64_t x, uint64_t y);

// Bytes of one element of a vector or mask type (64-bit widths, never the
// target's isz/usz width).
uint64_t element_bytes(const sema::CompileState* st, TypeId id);

// The element count of a vector or mask; 32 / element bytes when
// width-agnostic.
uint32_t element_count(const sema::CompileState* st, TypeId id);

// Size and alignment of a type on the state's target. A record reads its
// stored layout (0 and 1 until it is laid out); arrays and `soa` saturate.
uint64_t size_of_type(const sema::CompileState* st, TypeId id);
uint64_t align_of_type(const sema::CompileState* st, TypeId id);

// ---------------------------------------------------------------------------
// Text.

// Appends the type as source spells it to the byte Buffer `out`; records and
// enums by name, preceded by "<module>." when qualified. Failed appends are
// not reported.
void type_text(const sema::CompileState* st, TypeId id, bool qualified, mem::Buffer* out);

// For a function type appends "(", its text and ")" and returns true;
// otherwise appends nothing and returns false.
bool fn_type_text_parenthesized(const sema::CompileState* st, TypeId id, bool qualified,
                                mem::Buffer* out);

// The name of a declaration node (the text of its name token).
mem::Bytes node_name(const sema::CompileState* st, front::FileIndex file, front::NodeIndex node);

// Appends the unqualified text of a type to the diagnostic being built; sets
// the out-of-memory flag (appending nothing) when its scratch Buffer cannot
// be had.
void diag_type(sema::CompileState* st, TypeId id);

}  // namespace sema
