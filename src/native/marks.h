// The generators' side of line marks: as code is emitted, the IR positions
// the checker noted (check/line_marks.h) become the function's code line
// table (code offset, mark value) for listings. Every native generator
// follows the same protocol: line_marks_begin before the prologue, then at
// each IR op j with j >= c->next_mark, emit_line_marks(j), its own coverage
// probe and next_mark_position() in this order, before the op's code.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace native {

// Before the prologue: empties code_line_marks, probe_flags and
// probe_points, rewinds both cursors, places the function's own mark at
// code offset 0 (with --listing-marks) and finds the first due position.
void line_marks_begin(check::FnCtx* c);

// next_mark = the smaller (unsigned) of the positions of the next
// unconsumed line mark and coverage point; check::kNoMark when none is left.
void next_mark_position(check::FnCtx* c);

// Moves every line mark due at or before IR position p to the code line
// table at the current code length.
void emit_line_marks(check::FnCtx* c, uint32_t p);

// With --listing-marks and n != 0: adds n to every code offset of the line
// table that is at least `from` (after a prologue grew the function's
// start).
void shift_code_lines(check::FnCtx* c, uint32_t from, uint32_t n);

}  // namespace native
