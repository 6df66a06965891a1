/*
 * Two cursors consume the line marks, stored as (position, value) pairs, and the single-word
 * coverage points; next_mark caches the nearer position. The coverage cursor is only reset and
 * read here.
 */
#include "native/marks.h"

#include "check/line_marks.h"

namespace native {

namespace {

constexpr uint64_t kPairWords = 2;

}  // namespace

void line_marks_begin(check::FnCtx* c) {
  c->code_line_marks.length = 0;
  c->probe_flags.length = 0;
  c->probe_points.length = 0;
  c->ir_mark_cursor = 0;
  c->coverage_cursor = 0;
  // Moves the mark cursor, so it must precede next_mark_position.
  if (c->st->options.listing_marks) emit_line_marks(c, 0);
  next_mark_position(c);
}

void next_mark_position(check::FnCtx* c) {
  mem::U32s marks = mem::buffer_u32s(&c->ir_line_marks);
  mem::U32s points = mem::buffer_u32s(&c->coverage_points);
  uint32_t next = check::kNoMark;
  if (c->ir_mark_cursor < marks.len) next = marks.ptr[c->ir_mark_cursor];
  if (c->coverage_cursor < points.len && points.ptr[c->coverage_cursor] < next) {
    next = points.ptr[c->coverage_cursor];
  }
  c->next_mark = next;
}

void emit_line_marks(check::FnCtx* c, uint32_t p) {
  mem::U32s marks = mem::buffer_u32s(&c->ir_line_marks);
  // Relies on ascending positions: with pairs (0,5) (3,6) (8,7) and p = 3, the cursor stops at 4.
  while (c->ir_mark_cursor < marks.len && marks.ptr[c->ir_mark_cursor] <= p) {
    uint32_t offset = static_cast<uint32_t>(c->code.length);
    if (!check::line_pairs_append(&c->code_line_marks, offset, marks.ptr[c->ir_mark_cursor + 1])) {
      // The cursor still advances, so the loop ends.
      c->st->out_of_memory = 1;
    }
    c->ir_mark_cursor += kPairWords;
  }
}

void shift_code_lines(check::FnCtx* c, uint32_t from, uint32_t n) {
  if (!c->st->options.listing_marks || n == 0) return;
  mem::U32s marks = mem::buffer_u32s(&c->code_line_marks);
  for (uint64_t i = 0; i < marks.len; i += kPairWords) {
    // With from = 16 and n = 4, offsets 0, 16, 40 become 0, 20, 44.
    if (marks.ptr[i] >= from) marks.ptr[i] += n;
  }
}

}  // namespace native
