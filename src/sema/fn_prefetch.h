// Fetching a function's share of its module's arrays ahead of the passes
// that walk functions in row order.
//
// The parser lays a module's functions out one after the other in every
// array: function h's nodes are those made after the previous function's
// declaration node and up to h's own, its words end with its declaration's
// record, and its tokens start at the declaration's first token. On a large
// program none of it is in any cache when a pass reaches h; asked for while
// an earlier function is handled, the lines arrive before they are read.
//
// Every helper is always inlined: GCC judges a function that does nothing
// but prefetch to have no effect and drops every call of it.
#pragma once

#include <cstdint>

#include "front/parse_tree.h"
#include "sema/compile_state.h"

namespace sema {

inline constexpr uint32_t kPrefetchLine = 64;
// The most that one call asks for: a larger function is fetched in part.
inline constexpr uint64_t kPrefetchMostBytes = 16384;

// The lines of bytes base[first .. last] (an empty range when last < first),
// at most kPrefetchMostBytes of them.
[[gnu::always_inline]] inline void prefetch_bytes(const void* base, uint64_t first, uint64_t last) {
  if (last < first) return;
  if (last - first >= kPrefetchMostBytes) last = first + kPrefetchMostBytes - 1;
  uintptr_t end = reinterpret_cast<uintptr_t>(base) + last;
  for (uintptr_t at = (reinterpret_cast<uintptr_t>(base) + first) & ~uintptr_t{kPrefetchLine - 1}; at <= end;
       at += kPrefetchLine) {
    __builtin_prefetch(reinterpret_cast<const void*>(at));
  }
}

// The lines of elements first .. last of N arrays of words, walked
// together (at most kPrefetchMostBytes of each); the last element's line is
// asked for apart, as a range that does not start a line ends in one more.
template <uint32_t N>
[[gnu::always_inline]] inline void prefetch_columns(const uint32_t* const (&columns)[N], uint64_t first,
                                                    uint64_t last) {
  if (last < first) return;
  if (last - first >= kPrefetchMostBytes / 4) last = first + kPrefetchMostBytes / 4 - 1;
  for (uint64_t i = first; i <= last; i += kPrefetchLine / 4) {
    for (uint32_t c = 0; c < N; c++) __builtin_prefetch(columns[c] + i);
  }
  for (uint32_t c = 0; c < N; c++) __builtin_prefetch(columns[c] + last);
}

// The file of function row h when the row before it is in the same module,
// so that the two bound h's share of the arrays; else null.
[[gnu::always_inline]] inline const front::SourceFile* fn_span_file(const CompileState* st, uint64_t h) {
  const FnTable* fns = &st->decls.fns;
  if (h == 0 || h >= fns->count || fns->module[h] != fns->module[h - 1]) return nullptr;
  const front::SourceFile* file = front::file_at(st, fns->module[h]);
  if (fns->node[h] >= file->tree.node_count || fns->node[h] <= fns->node[h - 1]) return nullptr;
  return file;
}

// Function h's nodes: kinds and the three operand columns.
[[gnu::always_inline]] inline void prefetch_fn_nodes(const CompileState* st, uint64_t h) {
  const front::SourceFile* file = fn_span_file(st, h);
  if (file == nullptr) return;
  const front::ParseTree* t = &file->tree;
  uint64_t first = st->decls.fns.node[h - 1] + 1;
  uint64_t last = st->decls.fns.node[h];
  prefetch_bytes(t->node_kinds, first, last);
  const uint32_t* const columns[3] = {t->node_a, t->node_b, t->node_c};
  prefetch_columns(columns, first, last);
}

// Function h's extra words (lists and records), which run to the end of
// its declaration's record. Reads h's declaration node: ask for the nodes
// first.
[[gnu::always_inline]] inline void prefetch_fn_words(const CompileState* st, uint64_t h) {
  const front::SourceFile* file = fn_span_file(st, h);
  if (file == nullptr) return;
  const front::ParseTree* t = &file->tree;
  uint64_t first = t->node_c[st->decls.fns.node[h - 1]];
  uint64_t last = t->node_c[st->decls.fns.node[h]] + 8;
  const uint32_t* const words[1] = {t->words};
  if (last < t->words_used) prefetch_columns(words, first, last);
}

// Function h's token bounds: they start at its declaration's first token
// and are taken to be as many as the previous function's. Reads h's
// declaration node: ask for the nodes first.
[[gnu::always_inline]] inline void prefetch_fn_tokens(const CompileState* st, uint64_t h) {
  const front::SourceFile* file = fn_span_file(st, h);
  if (file == nullptr) return;
  const front::ParseTree* t = &file->tree;
  uint64_t before = t->node_a[st->decls.fns.node[h - 1]];
  uint64_t first = t->node_a[st->decls.fns.node[h]];
  uint64_t count = file->tokens.count;
  if (before >= first || first >= count) return;
  uint64_t last = first + (first - before) < count ? first + (first - before) : count - 1;
  const uint32_t* const bounds[2] = {file->tokens.starts, file->tokens.ends};
  prefetch_columns(bounds, first, last);
}

}  // namespace sema
