// A set of the member names of one list (the fields of a record, the
// variants of an enum, the parameters of a function), for the duplicate
// checks: each name is added in list order and an earlier equal name is
// found by hashing, so a list of n members costs O(n) and not O(n^2).
//
// The set stores token indices of one module and compares their texts; it
// is sized from the member count once and never grows. Up to
// kNameSetInlineCount members it lives inside the record itself (no
// allocation for the usual short lists); above that its slots come from an
// arena of its own.
#pragma once

#include <cstdint>

#include "front/load_state.h"
#include "front/lexer.h"
#include "runtime/mem.h"

namespace sema {

// Lists up to this long keep their slots in the record.
inline constexpr uint32_t kNameSetInlineCount = 32;
inline constexpr uint32_t kNameSetInlineSlots = 2 * kNameSetInlineCount;

struct NameSet {
  // The module's text and token offsets.
  const uint8_t* text;
  const uint32_t* starts;
  const uint32_t* ends;
  // Open addressing with linear probing: token + 1 per slot (0 = empty) and
  // the low 32 bits of the slot's text hash. mask + 1 slots, a power of two
  // at least twice the member count.
  uint32_t* tokens;
  uint32_t* hashes;
  uint32_t mask;
  mem::Arena arena;
  uint32_t inline_tokens[kNameSetInlineSlots];
  uint32_t inline_hashes[kNameSetInlineSlots];
};

// Prepares an empty set for up to `count` names of the file's tokens. False
// when the slots cannot be had (nothing is held then).
bool name_set_init(NameSet* set, const front::SourceFile* file, uint64_t count);

// Releases the slots.
void name_set_release(NameSet* set);

// Adds the name of token t, unless an equal name is in the set already: then
// the set is unchanged and the earlier name's token is returned. Returns
// front::kNoToken when t was added. At most `count` names may be added.
front::TokenIndex name_set_add(NameSet* set, front::TokenIndex t);

}  // namespace sema
