/*
 * Detects repeated names in one list with a linear-probing hash table that stores token indices
 * and compares the texts they refer to. name_set_init must run first and picks inline or arena
 * slots; name_set_add searches and inserts in a single probe. The text and token offsets are
 * borrowed from the file, which must outlive the set.
 */
#include "sema/name_set.h"

namespace sema {

namespace {

mem::Bytes name_text(const NameSet* set, front::TokenIndex t) {
  return mem::Bytes{set->text + set->starts[t], set->ends[t] - set->starts[t]};
}

}  // namespace

bool name_set_init(NameSet* set, const front::SourceFile* file, uint64_t count) {
  set->text = file->text.ptr;
  set->starts = file->tokens.starts;
  set->ends = file->tokens.ends;
  set->arena = mem::Arena{};
  // At most half full, so a probe meets an empty slot soon.
  uint64_t slots = kNameSetInlineSlots;
  while (slots < 2 * count) slots *= 2;
  // Slot numbers and mask are 32 bits wide, so 2^32 slots is the largest table they can address.
  if (slots > (1ull << 32)) return false;
  set->mask = static_cast<uint32_t>(slots - 1);
  if (slots == kNameSetInlineSlots) {
    mem::fill(mem::MutBytes{reinterpret_cast<uint8_t*>(set->inline_tokens), sizeof set->inline_tokens}, 0);
    // These pointers lead into the record itself, so an initialized set must not be copied or
    // moved.
    set->tokens = set->inline_tokens;
    set->hashes = set->inline_hashes;
    return true;
  }
  // Fresh arena blocks read as zero: every slot starts empty.
  if (!mem::arena_init(&set->arena, 8 * slots + 64)) return false;
  set->tokens = reinterpret_cast<uint32_t*>(mem::alloc(&set->arena, 4 * slots, 4).ptr);
  set->hashes = reinterpret_cast<uint32_t*>(mem::alloc(&set->arena, 4 * slots, 4).ptr);
  if (set->tokens == nullptr || set->hashes == nullptr) {
    mem::release(&set->arena);
    return false;
  }
  return true;
}

void name_set_release(NameSet* set) {
  mem::release(&set->arena);
  set->tokens = nullptr;
  set->hashes = nullptr;
}

front::TokenIndex name_set_add(NameSet* set, front::TokenIndex t) {
  mem::Bytes name = name_text(set, t);
  uint64_t h = mem::hash_text(name);
  uint32_t low = static_cast<uint32_t>(h);
  // The upper hash half picks the slot and the lower half is stored.
  for (uint32_t i = static_cast<uint32_t>(h >> 32) & set->mask;; i = (i + 1) & set->mask) {
    uint32_t held = set->tokens[i];
    if (held == 0) {
      set->tokens[i] = t + 1;
      set->hashes[i] = low;
      return front::kNoToken;
    }
    if (set->hashes[i] == low && mem::eq(name_text(set, held - 1), name)) return held - 1;
  }
}

}  // namespace sema
