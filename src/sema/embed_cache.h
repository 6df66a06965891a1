// The files that `embed("...")` reads while a program is compiled. One cache
// lives for one compile and is shared by every function checked in it (the
// compile state points to it), so a file embedded by many functions is read
// from disk once. Entries are only ever added: a path that failed keeps its
// reason and fails again the same way without another attempt.
//
// Paths are compared as resolved texts, byte for byte; one file reached
// through two different texts is read twice.
#pragma once

#include <cstdint>

#include "runtime/mem.h"

namespace sema {

// Load results, stored in an entry as state = result + 1 (so 0 never occurs
// in a finished entry).
enum EmbedLoad : uint8_t {
  kEmbedLoaded = 0,
  kEmbedUnreadable = 1,   // "the file cannot be read"
  kEmbedNotRegular = 2,   // "not a regular file"
  kEmbedTooLarge = 3,     // "the file is larger than the stage-0 limit of 1 GiB"
};

// Files larger than this (1 GiB) are refused; exactly 1 GiB is accepted.
inline constexpr uint64_t kEmbedMaxBytes = uint64_t{1} << 30;
// Slack reserved past the file's bytes in its arena.
inline constexpr uint64_t kEmbedArenaSlack = 16;
// First capacities.
inline constexpr uint64_t kEmbedFirstPathText = 256;
inline constexpr uint64_t kEmbedFirstEntries = 16;

struct EmbedEntry {
  uint32_t path_offset;  // in EmbedCache::path_text
  uint32_t path_length;
  // EmbedLoad + 1; the state of an unreadable file while the load runs.
  uint8_t state;
  mem::Arena data_arena;  // the file's bytes + kEmbedArenaSlack
  mem::Bytes data;        // the file's bytes inside data_arena
};

struct EmbedCache {
  mem::Buffer path_text;  // u8: the resolved paths of all entries
  mem::Buffer entries;    // EmbedEntry
};

// Makes both Buffers of a zeroed cache. False when either could not be made
// (nothing is held then).
bool embed_cache_init(EmbedCache* cache);

// Releases every entry's data arena, then both Buffers.
void embed_cache_free(EmbedCache* cache);

// The entry whose resolved path equals `path`, or null.
EmbedEntry* embed_cache_find(EmbedCache* cache, mem::Bytes path);

// Appends an entry for `path` in state kEmbedUnreadable + 1 with no data;
// null when memory ran out (the cache is unchanged then).
EmbedEntry* embed_cache_add(EmbedCache* cache, mem::Bytes path);

// The resolved path of an entry.
mem::Bytes embed_entry_path(const EmbedCache* cache, const EmbedEntry* entry);

}  // namespace sema
