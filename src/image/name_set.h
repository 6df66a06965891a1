// The set of symbol names an object writer has seen, for its duplicate-name
// test. Open addressing with linear probing over at least twice as many
// slots as names (a power of two), so each test looks at a few slots: an
// export list of a hundred thousand names is checked in linear time, where
// comparing every pair took minutes.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace image {

struct NameSet {
  mem::Buffer slots;  // mem::Bytes; an empty slice marks a free slot
  uint64_t mask;
};

// Room for `count` non-empty names. False when the memory is not there (or
// the count is beyond any real symbol list): the caller then compares pairs,
// so that its answer never depends on memory.
bool name_set_init(NameSet* set, uint64_t count);

// True when `name` (non-empty) is already in the set; else adds it. The set
// keeps the slice, not a copy: its bytes must outlive the set.
bool name_set_seen(NameSet* set, mem::Bytes name);

void name_set_release(NameSet* set);

}  // namespace image
