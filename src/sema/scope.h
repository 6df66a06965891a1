// Local scope tables: the names a function body declares while it is being
// checked. Local variables (`let` and `:=` locals, range-loop counters,
// parameters) and local constants (`::` inside a body) live on two stacks;
// lookup is newest first, so an inner declaration hides an outer one.
//
// A stack of at most kScopeScanLimit entries is searched by a linear scan.
// Above that each stack has a hash index that is brought up to the current
// height lazily at a lookup and trimmed lazily after the stack was cut back.
// The index only accelerates: every lookup answers exactly as the scan would.
//
// The stacks belong to one function at a time and hold name tokens of the
// module being checked; every lookup is given that module.
//
// What a checker does with them:
// - per function: set both stack heights (Buffer lengths) to 0;
// - push: scope_push_local / scope_push_const (reserve, trim the index when
//   the height is below its indexed count, write, raise the height);
// - pop: store a height saved at the start of the block back into the
//   Buffer's length; nothing else, the index catches up lazily;
// - lookup: find_local / find_local_const (callers test for an empty stack
//   first and read the returned entry's fields directly).
#pragma once

#include <cstdint>

#include "consts/const_value.h"
#include "front/lexer.h"
#include "front/load_state.h"
#include "runtime/mem.h"
#include "sema/types.h"

namespace sema {
struct CompileState;
}

namespace sema {

// Kinds of local-variable entries.
enum LocalKind : uint8_t {
  kLocalVariable = 0,  // `let` or `:=`
  kLocalRangeCounter = 1,  // `for i in a..b`
  kLocalParameter = 2,
};

// Index of an entry of the local-variable stack; kNoLocal = none.
using LocalIndex = uint32_t;
inline constexpr LocalIndex kNoLocal = 0xffffffff;

// One entry of the local-variable stack.
struct LocalSym {
  front::TokenIndex name;  // token of the declaring name in the module being checked
  TypeId type;
  uint32_t variable;  // the checker's storage: an IR variable, or a wasm local/frame slot
  int32_t out_slot;   // index among the tracked `out` parameters, else -1
  uint8_t by_address; // 1: a parameter that travels as an address
  uint8_t kind;       // LocalKind
  uint8_t mode;       // a parameter's access mode (0 plain, 1 wr, 2 out); 0 otherwise
};
static_assert(sizeof(LocalSym) == 20);

// One entry of the local-constant stack.
struct LocalConst {
  front::TokenIndex name;  // token of the constant's name
  consts::ConstValue value;
};
static_assert(sizeof(LocalConst) == 32);

// Above this many entries a lookup goes through the stack's hash index.
inline constexpr uint64_t kScopeScanLimit = 16;
// First capacities of the two stacks and the index.
inline constexpr uint64_t kLocalStackFirst = 64;
inline constexpr uint64_t kConstStackFirst = 16;
inline constexpr uint32_t kScopeFirstBuckets = 64;

// One link of the index: the entry's stored name hash and the next entry of
// its bucket plus 1 (0 ends the chain).
struct ScopeLink {
  uint32_t hash;
  uint32_t next;
};
static_assert(sizeof(ScopeLink) == 8);

// Hash index over the bottom `indexed` entries of one stack. Each bucket
// holds the newest of its entries plus 1 (0 = empty), so every chain runs
// from the newest entry to the oldest. The bucket count is a power of two
// and at least twice the indexed count once the index is up to date.
//
// Before either, a lookup tests a 256-bit filter of the names of entries 0
// to filtered-1, built lazily as the index is: the bit of each entry's name
// (scope_filter_bit) is set. Bits are never cleared while the stack holds
// entries, so names cut off or replaced since only make the filter answer
// "maybe" more often; a name whose bit is clear names no entry. Most
// lookups are of names no entry has (a new declaration, a module constant
// or function), and they end there.
struct ScopeIndex {
  mem::Buffer buckets;  // u32 heads, `length` = bucket count
  mem::Buffer links;    // ScopeLink per indexed entry, in entry order
  uint64_t indexed;     // entries 0 .. indexed-1 are in the index
  uint32_t mask;        // bucket count - 1
  uint64_t filter[4];
  uint64_t filtered;    // entries 0 .. filtered-1 have their bit set
};

// Both stacks and their indexes.
struct ScopeTables {
  mem::Buffer locals;        // LocalSym
  mem::Buffer local_consts;  // LocalConst
  ScopeIndex local_index;
  ScopeIndex const_index;
  // Entries pushed on either stack since scope_tables_init. The stacks'
  // contents change only by a push, so a lookup made again at the same
  // heights and the same count answers as before (callers may keep answers
  // keyed by these).
  uint64_t pushes;
};

// Mask 63, nothing indexed, 64 empty buckets, room for 64 links. False when
// memory ran out (nothing held afterwards).
bool scope_index_init(ScopeIndex* index);

// Releases both Buffers of the index.
void scope_index_free(ScopeIndex* index);

// Drops from the index every entry at or above `mark`, newest first.
void scope_index_trim(ScopeIndex* index, uint64_t mark);

// The low 32 bits of the text hash of a name.
uint32_t scope_name_hash(mem::Bytes name);

// The filter bit of a name, 0 to 255: from its length and its first and
// last bytes, which is all a lookup can afford before the stack.
inline uint32_t scope_filter_bit(mem::Bytes name) {
  if (name.len == 0) return 0;
  uint32_t h = (uint32_t{name.ptr[0]} * 0x9E3779B1u) ^ (uint32_t{name.ptr[name.len - 1]} * 0x85EBCA6Bu) ^
               (static_cast<uint32_t>(name.len) * 0xC2B2AE35u);
  return h >> 24;
}

// Creates both stacks (room for 64 and 16 entries) and both indexes. False
// when memory ran out; whatever was made is released again.
bool scope_tables_init(ScopeTables* scopes);

// Releases everything scope_tables_init made; the record reads as zero.
void scope_tables_free(ScopeTables* scopes);

// Brings the index of a stack of `count` entries of `entry_size` bytes up
// to date; entries begin with their u32 name token in `module`. False when
// memory ran out; the index then stays consistent for what it covers.
bool scope_index_build(sema::CompileState* st, front::FileIndex module, const mem::Buffer* stack, uint64_t entry_size,
                       ScopeIndex* index, uint64_t count);

// The newest entry of a stack whose name text equals `name`, or -1. Uses the
// index above kScopeScanLimit entries; when the index cannot be brought up
// to date it sets the out-of-memory flag and answers by the scan.
// The quick answers (an empty stack, a filter that covers every entry and
// lacks the name's bit) are inline: most lookups end there, and a call
// would cost as much as they do.
int32_t scope_find_slow(sema::CompileState* st, front::FileIndex module, const mem::Buffer* stack,
                        uint64_t entry_size, ScopeIndex* index, mem::Bytes name);
inline int32_t scope_find(sema::CompileState* st, front::FileIndex module, const mem::Buffer* stack,
                          uint64_t entry_size, ScopeIndex* index, mem::Bytes name) {
  uint64_t count = stack->length;
  if (count == 0) return -1;
  // Entries cut off since the filter was brought up to date keep their
  // bits, so a filter over more entries than the stack holds still answers.
  if (index->filtered >= count) {
    uint32_t bit = scope_filter_bit(name);
    if ((index->filter[bit >> 6] >> (bit & 63) & 1) == 0) return -1;
  }
  return scope_find_slow(st, module, stack, entry_size, index, name);
}

// The newest local-variable entry named `name`, or -1.
inline int32_t find_local(sema::CompileState* st, ScopeTables* scopes, front::FileIndex module, mem::Bytes name) {
  return scope_find(st, module, &scopes->locals, sizeof(LocalSym), &scopes->local_index, name);
}

// The newest local-constant entry named `name`, or -1.
inline int32_t find_local_const(sema::CompileState* st, ScopeTables* scopes, front::FileIndex module,
                                mem::Bytes name) {
  return scope_find(st, module, &scopes->local_consts, sizeof(LocalConst), &scopes->const_index, name);
}

// Drop every entry at or above `mark` from the local-variable (local-
// constant) index.
void scope_trim_locals(ScopeTables* scopes, uint64_t mark);
void scope_trim_consts(ScopeTables* scopes, uint64_t mark);

// Pushes one entry: reserves room (on failure sets the out-of-memory flag
// and returns false, the stack unchanged), trims the index when the height
// is below its indexed count, writes the entry, raises the height and
// counts the push.
bool scope_push_local(sema::CompileState* st, ScopeTables* scopes, const LocalSym& sym);
bool scope_push_const(sema::CompileState* st, ScopeTables* scopes, const LocalConst& c);

// Entry i of a stack (no bounds check).
inline LocalSym* local_at(ScopeTables* scopes, uint64_t i) {
  return mem::at<LocalSym>(scopes->locals, i);
}
inline LocalConst* local_const_at(ScopeTables* scopes, uint64_t i) {
  return mem::at<LocalConst>(scopes->local_consts, i);
}

}  // namespace sema
