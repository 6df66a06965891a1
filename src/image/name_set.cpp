/*
 * Finds duplicate names with a linear-probing hash table that name_set_init sizes once and nothing
 * grows, so at most `count` distinct names may be added.
 */
#include "image/name_set.h"

namespace image {

namespace {

// A count beyond any real symbol list gets no table (its size would
// overflow).
inline constexpr uint64_t kMaxNames = uint64_t{1} << 40;

}  // namespace

bool name_set_init(NameSet* set, uint64_t count) {
  *set = NameSet{};
  if (count > kMaxNames) return false;
  // A count of 100 gives 256 slots.
  uint64_t n = 16;
  while (n < 2 * count) n *= 2;
  if (!mem::buffer_init<mem::Bytes>(&set->slots, n)) return false;
  set->slots.length = n;
  set->mask = n - 1;
  for (mem::Bytes& slot : mem::items<mem::Bytes>(set->slots)) slot = mem::Bytes{};
  return true;
}

bool name_set_seen(NameSet* set, mem::Bytes name) {
  mem::Items<mem::Bytes> slots = mem::items<mem::Bytes>(set->slots);
  // The probe wraps from the last slot to 0 and ends at a free slot, since at least half stay
  // free.
  for (uint64_t k = mem::hash_text(name) & set->mask;; k = (k + 1) & set->mask) {
    if (slots[k].len == 0) {
      slots[k] = name;
      return false;
    }
    if (mem::eq(slots[k], name)) return true;
  }
}

void name_set_release(NameSet* set) { mem::buffer_release(&set->slots); }

}  // namespace image
