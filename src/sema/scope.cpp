#include "sema/scope.h"

#include <cstring>

#include "sema/compile_state.h"
#include "sema/diag.h"

namespace sema {

namespace {

uint32_t* bucket_heads(ScopeIndex* index) { return mem::at<uint32_t>(index->buckets, 0); }

ScopeLink* link_array(ScopeIndex* index) { return mem::at<ScopeLink>(index->links, 0); }

uint32_t entry_name(const mem::Buffer* stack, uint64_t entry_size, uint64_t i) {
  uint32_t name;
  std::memcpy(&name, stack->region.base + i * entry_size, 4);
  return name;
}

// The token arrays and text of the module whose names a stack holds, read
// once per lookup instead of once per entry.
struct NameTexts {
  const uint8_t* text;
  const uint32_t* starts;
  const uint32_t* ends;
};

NameTexts name_texts(const sema::CompileState* st, front::FileIndex module) {
  const front::SourceFile* f = front::file_at(st, module);
  return NameTexts{f->text.ptr, f->tokens.starts, f->tokens.ends};
}

mem::Bytes entry_text(const NameTexts& t, const mem::Buffer* stack, uint64_t entry_size, uint64_t i) {
  uint32_t token = entry_name(stack, entry_size, i);
  uint32_t start = t.starts[token];
  return mem::Bytes{t.text + start, t.ends[token] - start};
}

// Whether entry i is named `name`: the lengths first, then the first byte,
// then the rest.
bool entry_named(const NameTexts& t, const mem::Buffer* stack, uint64_t entry_size, uint64_t i, mem::Bytes name) {
  uint32_t token = entry_name(stack, entry_size, i);
  uint32_t start = t.starts[token];
  if (t.ends[token] - start != name.len) return false;
  if (name.len == 0) return true;
  const uint8_t* p = t.text + start;
  return p[0] == name.ptr[0] && std::memcmp(p, name.ptr, name.len) == 0;
}

// Newest first over entries count-1 .. 0.
int32_t scope_index_scan(const sema::CompileState* st, front::FileIndex module, const mem::Buffer* stack,
                         uint64_t entry_size, uint64_t count, mem::Bytes name) {
  NameTexts t = name_texts(st, module);
  for (uint64_t i = count; i-- > 0;) {
    if (entry_named(t, stack, entry_size, i, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Head insertion of entry i whose hash is already in its link.
void link_entry(ScopeIndex* index, uint64_t i) {
  ScopeLink* links = link_array(index);
  uint32_t* heads = bucket_heads(index);
  uint32_t b = links[i].hash & index->mask;
  links[i].next = heads[b];
  heads[b] = static_cast<uint32_t>(i + 1);
}

// Doubles the bucket count until it reaches `wanted` and re-inserts the
// indexed entries from their stored hashes, oldest first, so chains stay
// newest first. False (old buckets kept) when memory ran out.
bool grow_buckets(ScopeIndex* index, uint64_t wanted) {
  uint64_t n = index->buckets.length;
  while (n < wanted) n *= 2;
  mem::Buffer fresh = {};
  if (!mem::buffer_init<uint32_t>(&fresh, n)) return false;
  fresh.length = n;
  for (uint32_t& head : mem::items<uint32_t>(fresh)) head = 0;
  mem::buffer_release(&index->buckets);
  index->buckets = fresh;
  index->mask = static_cast<uint32_t>(n - 1);
  for (uint64_t i = 0; i < index->indexed; i++) link_entry(index, i);
  return true;
}

}  // namespace

bool scope_index_init(ScopeIndex* index) {
  *index = {};
  if (!mem::buffer_init<uint32_t>(&index->buckets, kScopeFirstBuckets)) return false;
  if (!mem::buffer_init<ScopeLink>(&index->links, kScopeFirstBuckets)) {
    mem::buffer_release(&index->buckets);
    return false;
  }
  index->buckets.length = kScopeFirstBuckets;
  for (uint32_t& head : mem::items<uint32_t>(index->buckets)) head = 0;
  index->mask = kScopeFirstBuckets - 1;
  return true;
}

void scope_index_free(ScopeIndex* index) {
  mem::buffer_release(&index->buckets);
  mem::buffer_release(&index->links);
  index->indexed = 0;
  index->mask = 0;
}

void scope_index_trim(ScopeIndex* index, uint64_t mark) {
  ScopeLink* links = link_array(index);
  uint32_t* heads = bucket_heads(index);
  // Entries leave in the reverse order of their insertion, so each removal
  // puts back the head that its insertion replaced.
  while (index->indexed > mark) {
    uint64_t e = index->indexed - 1;
    heads[links[e].hash & index->mask] = links[e].next;
    index->indexed = e;
  }
}

uint32_t scope_name_hash(mem::Bytes name) { return static_cast<uint32_t>(mem::hash_text(name)); }

bool scope_tables_init(ScopeTables* scopes) {
  *scopes = {};
  if (mem::buffer_init<LocalSym>(&scopes->locals, kLocalStackFirst) &&
      mem::buffer_init<LocalConst>(&scopes->local_consts, kConstStackFirst) &&
      scope_index_init(&scopes->local_index) && scope_index_init(&scopes->const_index)) {
    return true;
  }
  scope_tables_free(scopes);
  return false;
}

void scope_tables_free(ScopeTables* scopes) {
  mem::buffer_release(&scopes->locals);
  mem::buffer_release(&scopes->local_consts);
  scope_index_free(&scopes->local_index);
  scope_index_free(&scopes->const_index);
  *scopes = {};
}

bool scope_index_build(sema::CompileState* st, front::FileIndex module, const mem::Buffer* stack, uint64_t entry_size,
                       ScopeIndex* index, uint64_t count) {
  scope_index_trim(index, count);
  index->links.length = index->indexed;
  if (!mem::buffer_reserve<ScopeLink>(&index->links, count - index->indexed)) return false;
  // Keep the buckets at least twice the entries: 64 serve up to 32, 128 up to 64.
  if (index->buckets.length < 2 * count && !grow_buckets(index, 2 * count)) return false;
  ScopeLink* links = link_array(index);
  NameTexts t = name_texts(st, module);
  for (uint64_t i = index->indexed; i < count; i++) {
    links[i].hash = scope_name_hash(entry_text(t, stack, entry_size, i));
    link_entry(index, i);
  }
  index->indexed = count;
  index->links.length = count;
  return true;
}

int32_t scope_find_slow(sema::CompileState* st, front::FileIndex module, const mem::Buffer* stack,
                        uint64_t entry_size, ScopeIndex* index, mem::Bytes name) {
  uint64_t count = stack->length;
  if (count == 0) return -1;
  if (index->filtered < count) {
    NameTexts t = name_texts(st, module);
    for (uint64_t i = index->filtered; i < count; i++) {
      uint32_t bit = scope_filter_bit(entry_text(t, stack, entry_size, i));
      index->filter[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    index->filtered = count;
  }
  uint32_t bit = scope_filter_bit(name);
  if ((index->filter[bit >> 6] >> (bit & 63) & 1) == 0) return -1;
  if (count <= kScopeScanLimit) return scope_index_scan(st, module, stack, entry_size, count, name);
  if (!scope_index_build(st, module, stack, entry_size, index, count)) {
    st->out_of_memory = 1;
    return scope_index_scan(st, module, stack, entry_size, count, name);
  }
  uint32_t h = scope_name_hash(name);
  const ScopeLink* links = link_array(index);
  uint32_t e1 = bucket_heads(index)[h & index->mask];
  NameTexts t = name_texts(st, module);
  while (e1 != 0) {
    uint32_t e = e1 - 1;
    if (links[e].hash == h && entry_named(t, stack, entry_size, e, name)) {
      return static_cast<int32_t>(e);
    }
    e1 = links[e].next;
  }
  return -1;
}


namespace {

// Before entry `at` of a stack is written: a first entry starts the filter
// anew, and an entry written over one the filter covers lowers its count
// (the bit of the old name stays).
void filter_before_push(ScopeIndex* index, uint64_t at) {
  if (at == 0) {
    for (uint64_t& w : index->filter) w = 0;
    index->filtered = 0;
  } else if (at < index->filtered) {
    index->filtered = at;
  }
}

}  // namespace

void scope_trim_locals(ScopeTables* scopes, uint64_t mark) {
  scope_index_trim(&scopes->local_index, mark);
}

void scope_trim_consts(ScopeTables* scopes, uint64_t mark) {
  scope_index_trim(&scopes->const_index, mark);
}

bool scope_push_local(sema::CompileState* st, ScopeTables* scopes, const LocalSym& sym) {
  mem::Buffer* b = &scopes->locals;
  if (!mem::buffer_reserve<LocalSym>(b, 1)) {
    st->out_of_memory = 1;
    return false;
  }
  // Trim before writing: no stale index entry may point at the reused slot.
  if (b->length < scopes->local_index.indexed) scope_trim_locals(scopes, b->length);
  filter_before_push(&scopes->local_index, b->length);
  *local_at(scopes, b->length) = sym;
  b->length++;
  scopes->pushes++;
  return true;
}

bool scope_push_const(sema::CompileState* st, ScopeTables* scopes, const LocalConst& c) {
  mem::Buffer* b = &scopes->local_consts;
  if (!mem::buffer_reserve<LocalConst>(b, 1)) {
    st->out_of_memory = 1;
    return false;
  }
  scope_trim_consts(scopes, b->length);
  filter_before_push(&scopes->const_index, b->length);
  *local_const_at(scopes, b->length) = c;
  b->length++;
  scopes->pushes++;
  return true;
}

}  // namespace sema
