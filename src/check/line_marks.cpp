/*
 * Notes which source token each stretch of generated code came from, in flat u32 lists: pairs for
 * the listing, triples for coverage. For IR the position is an op index, read before the
 * statement's ops are pushed; for wasm it is an offset into the code bytes. A pass that renumbers
 * ops fills line_map while it walks the old ops, and line_map_apply then sends the marks through
 * it.
 */
#include "check/line_marks.h"

#include <cstring>

namespace check {

namespace {

constexpr uint64_t kPairWords = 2;

bool push_pair(mem::Buffer* list, uint32_t a, uint32_t b) {
  // Room for both words comes first, so a list cannot end in half a pair; the readers here step by
  // two and rely on that.
  if (list->capacity - list->length < kPairWords && !mem::buffer_reserve(list, sizeof(uint32_t), kPairWords)) {
    return false;
  }
  return mem::buffer_push_u32(list, a) && mem::buffer_push_u32(list, b);
}

}  // namespace

bool line_pairs_append(mem::Buffer* list, uint32_t key, uint32_t value) {
  mem::U32s p = mem::buffer_u32s(list);
  if (p.len >= kPairWords && static_cast<int32_t>(value) >= 0) {
    uint32_t* last = p.ptr + p.len - kPairWords;
    // With (7, 40) last, adding (7, 52) leaves (7, 52), while adding (7, -1) keeps both pairs.
    if (last[0] == key && static_cast<int32_t>(last[1]) >= 0) {
      last[1] = value;
      return true;
    }
  }
  return push_pair(list, key, value);
}

void add_coverage_point(FnCtx* c, uint32_t position, front::TokenIndex source, CoveragePointKind kind) {
  mem::Buffer* b = &c->coverage_points;
  // Room for the whole triple first, so a failure leaves no partial entry.
  if (b->capacity - b->length < 3 && !mem::buffer_reserve(b, sizeof(uint32_t), 3)) {
    c->st->out_of_memory = 1;
    return;
  }
  mem::buffer_push_u32(b, position);
  mem::buffer_push_u32(b, source);
  mem::buffer_push_u32(b, static_cast<uint32_t>(kind));
}

// On wasm a listing mark is (offset in the function's code, token): the
// code is emitted while the body is checked.
void note_wasm_line(FnCtx* c, front::TokenIndex source) {
  if (!line_pairs_append(&c->wasm.listing_marks, static_cast<uint32_t>(c->code.length), source)) {
    c->st->out_of_memory = 1;
  }
}

void note_function_line(FnCtx* c, front::TokenIndex source) {
  if (code_kind(c) == CodeKind::Wasm) {
    if (c->st->options.listing_marks) note_wasm_line(c, source);
    return;
  }
  if (c->st->options.listing_marks && !line_pairs_append(&c->ir_line_marks, 0, source)) c->st->out_of_memory = 1;
  if (c->coverage) add_coverage_point(c, 0, source, CoveragePointKind::FunctionEntry);
}

void note_statement_line(FnCtx* c, front::TokenIndex source) {
  if (code_kind(c) == CodeKind::Wasm) {
    if (c->st->options.listing_marks) note_wasm_line(c, source);
    return;
  }
  uint32_t p = static_cast<uint32_t>(c->ir->count);
  if (c->st->options.listing_marks && !line_pairs_append(&c->ir_line_marks, p, source)) c->st->out_of_memory = 1;
  if (c->coverage) add_coverage_point(c, p, source, CoveragePointKind::Statement);
}

void insert_ir_line(FnCtx* c, uint32_t position, uint32_t value) {
  mem::Buffer* b = &c->ir_line_marks;
  if (b->capacity - b->length < kPairWords && !mem::buffer_reserve(b, sizeof(uint32_t), kPairWords)) {
    c->st->out_of_memory = 1;
    return;
  }
  // Read after the reserve, since growing may move the storage.
  uint32_t* p = reinterpret_cast<uint32_t*>(b->region.base);
  uint64_t at = 0;
  while (at < b->length && p[at] <= position) at += kPairWords;
  // Moves the tail up by one pair. Inserting at position 5 into positions 2, 5, 9 stops at 9, so
  // the new pair follows the existing 5 and the order is kept.
  std::memmove(p + at + kPairWords, p + at, (b->length - at) * sizeof(uint32_t));
  p[at] = position;
  p[at + 1] = value;
  b->length += kPairWords;
}

void line_map_begin(FnCtx* c, uint32_t old_count) {
  mem::Buffer* m = &c->line_map;
  m->length = 0;
  // Entries run from 0 to old_count inclusive, because a mark may stand just past the last op. The
  // sum is made in 64 bits so that it cannot wrap.
  if ((m->capacity < uint64_t{old_count} + 1 &&
       !mem::buffer_reserve(m, sizeof(uint32_t), uint64_t{old_count} + 1)) ||
      !mem::buffer_push_u32(m, 0)) {
    c->st->out_of_memory = 1;
  }
}

void line_map_extend(FnCtx* c, uint32_t old_position, uint32_t new_position) {
  mem::Buffer* m = &c->line_map;
  // Fills each entry not yet set up to old_position. If old op 2 of ops 1 to 3 is dropped, the
  // calls (1, 1), (2, 2), (3, 2) give map[2] = map[3] = 2, so a mark on the dropped op moves to
  // its successor.
  while (m->length <= old_position) {
    if (!mem::buffer_push_u32(m, new_position)) {
      c->st->out_of_memory = 1;
      return;
    }
  }
}

void line_map_apply(FnCtx* c) {
  mem::U32s marks = mem::buffer_u32s(&c->ir_line_marks);
  mem::U32s map = mem::buffer_u32s(&c->line_map);
  for (uint64_t i = 0; i < marks.len; i += kPairWords) {
    // A position the map does not reach (only after a failed extension,
    // which set the out-of-memory flag) keeps its old value.
    if (marks.ptr[i] < map.len) marks.ptr[i] = map.ptr[marks.ptr[i]];
  }
}

}  // namespace check
