// The `match` statement: an integer or enum subject, arms of constant
// patterns (values, ranges `a..b` / `a..=b` of integers, enum variants) and
// an optional `else`. Every pattern is checked at compile time against the
// subject's type and against every earlier pattern of the same `match`; a
// `match` without `else` must be on an enum and name every variant.
//
// Patterns are kept as keys (pattern_key): u64 numbers whose unsigned order
// is the order of the values, so one sorted list of (lo, hi) key intervals
// in the context's match_intervals Buffer finds overlaps of signed and
// unsigned subjects alike. Nested `match` statements use the list as a
// stack: each adds its intervals after the length it found and cuts the
// list back at its end.
//
// The dispatch is a chain of `meq` / `mrng` comparisons against the IR
// function's constant table, each followed by a `jcc`.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace check {

// How a pattern was written.
enum PatternKind : uint8_t {
  kPatternValue = 0,           // a single value or variant
  kPatternRange = 1,           // `a..b`
  kPatternRangeInclusive = 2,  // `a..=b`
};

// One checked pattern: the inclusive interval of keys it matches, and its
// two ends as written (for a single value both are the value).
struct PatternRange {
  uint64_t lo;
  uint64_t hi;
  uint64_t first;
  uint64_t last;
  uint8_t kind;  // PatternKind
};

// The `match` statement: a StmtResult (0 after an error, 1 when its end can
// be reached, 2 when no arm reaches it); the dispatch IR is appended.
int check_match(FnCtx* c, NodeIndex match_node);

// One pattern of a `match` on an enum (is_enum, enum row) or on an integer
// (integer kind 0..9): 1 with its interval in *out, 0 after a message.
int check_match_pattern(FnCtx* c, bool is_enum, uint32_t enum_or_kind, NodeIndex pattern, PatternRange* out);

// One integer pattern value for a subject of integer kind `kind`: 1 with its
// key in *key, 0 after a message.
int check_int_pattern(FnCtx* c, uint32_t kind, NodeIndex pattern, uint64_t* key);

// The key of the low 64 bits of a constant of integer kind `kind`: the value
// itself for unsigned kinds, the value with its sign bit flipped for the
// signed kinds 0..4 (value + 2^63 modulo 2^64).
uint64_t pattern_key(uint32_t kind, uint64_t value);

// Appends the value a key stands for in decimal: key - 2^63 as a signed
// number for a signed subject, else the key unsigned.
bool msg_pattern_key(FnCtx* c, bool is_signed, uint64_t key);

// The words of the interval list from word `start` to its end.
mem::Items<const uint64_t> match_intervals(const FnCtx* c, uint64_t start);

// True when some pair (lo, hi) of the words holds lo <= v <= hi (unsigned).
bool interval_covers(const uint64_t* words, uint64_t word_count, uint64_t v);

}  // namespace check
