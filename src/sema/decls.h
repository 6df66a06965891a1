// The declaration tables and the declaration index of a whole program.
//
// Top-level constants, records (with their fields), enums (with their
// variants), functions (with their parameters) live in column tables; a
// declaration's row number is the record, enum, constant or function index
// that the rest of the compiler uses. One hash index, keyed by (module,
// namespace, name), finds them by name; namespace 1 holds the `use` aliases.
//
// Everything is sized once by count_declarations and carved from one arena
// (alloc_decl_tables): the index never grows and no table is reallocated, so
// no more rows may be appended than were counted. Checker copies of the
// CompileState share the tables by pointer.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "runtime/mem.h"
#include "sema/types.h"

namespace sema {
struct CompileState;
}

namespace sema {

// A row of one of the declaration tables.
using DeclRow = uint32_t;
// The row of a constant in ConstTable (the constant index).
using ConstIndex = uint32_t;
// The row of a record in RecTable (the record index).
using RecIndex = uint32_t;
// The row of an enum in EnumTable (the enum index).
using EnumIndex = uint32_t;
// The row of a function in FnTable (the function index); kNoFn = none.
using FnIndex = uint32_t;
inline constexpr FnIndex kNoFn = 0xffffffff;
// The row of a field in FieldTable.
using FieldIndex = uint32_t;
// The row of a parameter in ParamTable.
using ParamIndex = uint32_t;
// A variant's place in EnumTable::variants (over every enum).
using VariantIndex = uint32_t;
// A node of the declaration ordering graph: a constant's row, or the
// constant count plus a record's row; kNoGraphNode = not a node.
using DeclGraphNode = uint32_t;
inline constexpr DeclGraphNode kNoGraphNode = 0xffffffff;
// An entry of the declaration index; kNoEntry = none.
using DeclEntry = uint32_t;
inline constexpr DeclEntry kNoEntry = 0xffffffff;

enum class DeclKind : uint8_t {
  None = 0,
#define DECL_KIND(name, text) name,
#include "sema/decl_kinds.def"
};
static_assert(static_cast<uint32_t>(DeclKind::Use) == 5);

// The word of a kind in listings ("const", "use"); "?" for others.
mem::Bytes decl_kind_name(DeclKind kind);

// Progress of a constant or record through declaration ordering.
enum DeclState : uint8_t {
  kDeclPending = 0,
  kDeclDone = 1,
  kDeclFailed = 2,
};

// Namespaces of the index.
inline constexpr uint32_t kNamespaceDecls = 0;
inline constexpr uint32_t kNamespaceUses = 1;

// One column: its array and its capacity in rows.
template <typename T>
struct Column {
  T* at;
  uint64_t capacity;
  T& operator[](uint64_t i) const { return at[i]; }
};

// The hash index. Key word of an entry = module x 4 + (long name ? 2 : 0) +
// namespace. A short name (1..8 bytes) is identified by its packed key
// (key_lo = low half, hash_hi = high half); a long one by its text hash
// (hash_hi = high half) and its token (key_lo) for the byte comparison.
// A slot is 0 when empty, else (tag << 24) | (entry + 1), the tag being the
// bits of the hash's top byte that the mask does not cover.
//
// `names` is a side column beside the entries: for a long name of 9 to 15
// bytes, its bytes and length (DeclName), so that a lookup compares them
// without reading the declaring token's bounds and text, which lie anywhere
// in a large module (three cache misses per hit). Every other entry's
// DeclName is zero and its name is compared through its token.
struct DeclName {
  uint64_t head;  // bytes 0..7
  uint64_t tail;  // bytes 8..len-1, zero above; the length in the top byte
};
static_assert(sizeof(DeclName) == 16);

struct DeclIndex {
  Column<uint8_t> kind;  // DeclKind
  Column<uint32_t> key;
  Column<uint32_t> key_lo;
  Column<uint32_t> id;  // row in the kind's table; for a use, the imported file
  Column<uint32_t> hash_hi;
  uint64_t count;
  Column<uint32_t> slots;
  uint32_t mask;
  Column<DeclName> names;
};

// Constants; the five value columns hold the evaluated ConstValue once the
// state is done.
struct ConstTable {
  Column<front::FileIndex> module;
  Column<front::NodeIndex> node;
  Column<uint8_t> pub;
  Column<uint8_t> state;  // DeclState
  Column<uint8_t> kind;
  Column<uint8_t> int_kind;
  Column<uint32_t> enum_type;
  Column<uint64_t> lo;
  Column<uint64_t> hi;
  uint64_t count;
};

// Records. Size 0 and alignment 1 until laid out.
struct RecTable {
  Column<front::FileIndex> module;
  Column<front::NodeIndex> node;
  Column<uint8_t> pub;
  Column<uint8_t> state;  // DeclState
  Column<TypeId> type;
  Column<uint32_t> size;
  Column<uint8_t> align;
  Column<FieldIndex> first_field;
  Column<uint32_t> field_count;
  uint64_t count;
};

// Fields of every record, each record's contiguous and in declaration order
// (appended by record layout).
struct FieldTable {
  Column<front::TokenIndex> name;  // name token in the record's module
  Column<TypeId> type;
  Column<uint32_t> offset;
  Column<uint8_t> flags;  // FieldFlags
  uint64_t count;
};

// Enums; `variants` holds the variant name tokens of every enum, each enum's
// contiguous. A variant's number is its position within its enum.
struct EnumTable {
  Column<front::FileIndex> module;
  Column<front::NodeIndex> node;
  Column<TypeId> type;
  Column<uint8_t> pub;
  Column<VariantIndex> first_variant;
  Column<uint32_t> variant_count;
  Column<front::TokenIndex> variants;
  uint64_t variant_total;
  uint64_t count;
};

// Functions. The columns after `pub` are filled by the signature checks and
// the call graph.
struct FnTable {
  Column<front::FileIndex> module;
  Column<front::NodeIndex> node;
  Column<uint8_t> pub;
  Column<uint8_t> imported;
  Column<uint8_t> exported;
  Column<uint8_t> sysv;
  Column<uint8_t> ready;
  Column<uint32_t> lib_offset;
  Column<uint32_t> lib_length;
  Column<TypeId> result;
  Column<ParamIndex> first_param;
  Column<uint32_t> param_count;  // the hidden depth parameter included
  Column<uint8_t> has_max;
  Column<uint32_t> max;
  Column<uint32_t> component;
  Column<uint8_t> call_flags;
  uint64_t max_count;
  uint64_t count;
};

// Parameters of every function, each function's contiguous and in order.
struct ParamTable {
  Column<front::TokenIndex> name;
  Column<TypeId> type;
  Column<uint8_t> mode;  // AccessMode 0 plain, 1 wr, 2 out
  uint64_t count;
};

struct DeclTables {
  ConstTable consts;
  RecTable recs;
  FieldTable fields;
  EnumTable enums;
  FnTable fns;
  ParamTable params;
};

// Rows counted before the tables are made.
struct DeclCounts {
  uint64_t consts;
  uint64_t recs;
  uint64_t fields;
  uint64_t enums;
  uint64_t variants;
  uint64_t fns;
  uint64_t params;
  uint64_t uses;
};

// ---------------------------------------------------------------------------
// Building.

// Counts the rows of every table over all files (and the resolved `use`
// lines), zeroing the counts first.
void count_declarations(const sema::CompileState* st, DeclCounts* counts);

// Bytes of the one region that holds every table and the index.
uint64_t decl_arena_size(const DeclCounts* counts);

// Bytes the index's DeclName side column adds to that region: 16 per
// entry and 16 of slack for its alignment.
uint64_t decl_name_column_size(const DeclCounts* counts);

// The DeclName of a name: bytes and length for 9 to 15 bytes; zero (compare
// through the token) for any other length.
DeclName decl_name_of(mem::Bytes name);

// Makes the region (the state's decl_arena), carves every column with its
// counted capacity and empties every counter. False when the region cannot
// be had.
bool alloc_decl_tables(sema::CompileState* st, const DeclCounts* counts);

// Slots for n entries: the smallest power of two >= 2n, at least 16.
uint64_t decl_index_capacity(uint64_t n);

// Appends a constant row (module, node, pub) and its index entry.
void enter_const(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t pub);

// Appends a record row with its entry and interned type; returns the type
// (kNoType, with the out-of-memory flag set, when interning failed).
TypeId enter_record(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t pub);

// Appends an enum row with its entry, type and variants (a repeated variant
// is reported and takes no number; an empty list is reported at
// report_token). Returns the first variant index.
VariantIndex enter_enum(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t pub,
                    front::TokenIndex report_token);

// Appends a function row (module, node, pub) and its index entry.
void enter_function(sema::CompileState* st, front::FileIndex module, front::NodeIndex node, uint8_t pub);

// Inserts one index entry named by a token of the module (a use entry goes
// to namespace 1); does not look for an existing one. Returns the entry.
DeclEntry add_decl(sema::CompileState* st, DeclKind kind, front::FileIndex module, front::TokenIndex name_token,
                   uint32_t id);

// ---------------------------------------------------------------------------
// Lookups; kNoEntry when nothing matches.

// The module's own entry of the name in the namespace.
DeclEntry find_decl_in_module(const sema::CompileState* st, front::FileIndex module, uint32_t ns,
                              mem::Bytes name);

// The module's own entry; failing that, the prelude's visible one.
DeclEntry find_decl(const sema::CompileState* st, front::FileIndex module, uint32_t ns, mem::Bytes name);

// The entry function: the function `main` declared in the root file
// (module 0). Sets *fn to its function row and answers true; answers false
// with *fn = kNoFn when the root file declares no function of that name (a
// `main` only in the prelude or an imported module is not found). Whether
// its signature is acceptable is the caller's check.
bool find_main(const sema::CompileState* st, FnIndex* fn);

// `main` (the function row find_main gave) must be a function with a body,
// no parameters and the result `nul` or `i32`; otherwise the error "`main`
// must be `nul main()` or `i32 main()`" at its declaration in the root file.
void check_main_signature(sema::CompileState* st, FnIndex main);

// The prelude's `pub` declaration of the name (namespace 0), for a module
// that is not a standard-library file.
DeclEntry prelude_lookup(const sema::CompileState* st, front::FileIndex module, uint32_t ns,
                         mem::Bytes name);

// Whether a prelude entry may be seen from other modules: `pub` and not main.
bool prelude_visible(const sema::CompileState* st, DeclEntry entry, mem::Bytes name);

// The file imported under the alias in the module, or kNoFile.
front::FileIndex find_use_alias(const sema::CompileState* st, front::FileIndex module, mem::Bytes name);

// The ordering-graph node of a name: a constant's row, the constant count
// plus a record's row, else kNoGraphNode.
DeclGraphNode decl_graph_node(const sema::CompileState* st, front::FileIndex module, mem::Bytes name);

// The parse-tree node of an entry's declaration.
front::NodeIndex decl_node_of_entry(const sema::CompileState* st, DeclEntry entry);

// Over every entry, the slots a lookup of it visits: the longest and the sum.
void decl_index_probe_stats(const sema::CompileState* st, uint64_t* longest, uint64_t* total);

// Byte-slice equality comparing words (at most two loads per side up to 16
// bytes); reads nothing outside either slice.
bool bytes_equal(mem::Bytes a, mem::Bytes b);

// The slot hash of a key word and a key.
uint32_t decl_key_hash(uint32_t key_word, uint64_t key);

}  // namespace sema
