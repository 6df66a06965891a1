/*
 * Keeps one entry per embedded path, with the path texts packed end to end in a single buffer.
 * Lookup is a linear scan over the entries. The returned pointers point into the entries buffer,
 * so they should not be held across a later embed_cache_add, which may grow it.
 */
#include "sema/embed_cache.h"

namespace sema {

bool embed_cache_init(EmbedCache* cache) {
  *cache = EmbedCache{};
  if (!mem::buffer_init(&cache->path_text, 1, kEmbedFirstPathText)) return false;
  if (!mem::buffer_init<EmbedEntry>(&cache->entries, kEmbedFirstEntries)) {
    mem::buffer_release(&cache->path_text);
    return false;
  }
  return true;
}

void embed_cache_free(EmbedCache* cache) {
  // The arena handles sit inside the entries, so they must be released before the entries buffer.
  for (EmbedEntry& e : mem::items<EmbedEntry>(cache->entries)) mem::release(&e.data_arena);
  mem::buffer_release(&cache->entries);
  mem::buffer_release(&cache->path_text);
}

mem::Bytes embed_entry_path(const EmbedCache* cache, const EmbedEntry* entry) {
  mem::Bytes text = mem::buffer_bytes(&cache->path_text);
  // Entries store offsets and not pointers because path_text may move as it grows.
  return mem::Bytes{text.ptr + entry->path_offset, entry->path_length};
}

EmbedEntry* embed_cache_find(EmbedCache* cache, mem::Bytes path) {
  for (EmbedEntry& e : mem::items<EmbedEntry>(cache->entries)) {
    if (mem::eq(embed_entry_path(cache, &e), path)) return &e;
  }
  return nullptr;
}

EmbedEntry* embed_cache_add(EmbedCache* cache, mem::Bytes path) {
  uint64_t offset = cache->path_text.length;
  // Offsets and lengths are u32; a compile never resolves 4 GiB of paths.
  if (offset + path.len > UINT32_MAX) return nullptr;
  if (!mem::buffer_append(&cache->path_text, path.ptr, path.len)) return nullptr;
  EmbedEntry e{};
  e.path_offset = static_cast<uint32_t>(offset);
  e.path_length = static_cast<uint32_t>(path.len);
  e.state = kEmbedUnreadable + 1;
  if (!mem::push(&cache->entries, e)) {
    // Cuts off the path text just appended, so a failed add leaves no orphaned bytes.
    cache->path_text.length = offset;
    return nullptr;
  }
  return mem::at<EmbedEntry>(cache->entries, cache->entries.length - 1);
}

}  // namespace sema
