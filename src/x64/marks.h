// The generators' side of line marks and coverage probes: as code is
// emitted, the IR positions the checker noted (check/line_marks.h) become
// the function's code line table (code offset, mark value) for listings and
// its coverage probes (one counter byte per probe, set to 1 by the running
// program). Every native generator follows the same protocol: at each IR
// op j with j >= c->next_mark, emit_line_marks(j), emit_coverage_probe(j)
// and next_mark_position() in this order, before the op's code.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace x64 {

// The probe instruction: mov byte [rip+disp32], 1.
inline constexpr uint32_t kProbeBytes = 7;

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

// Merges every coverage point due at or before p into one probe: records
// its flag and points and, with --coverage (not --coverage-map-only), emits
// the probe with its coverage relocation (target = the probe's index in the
// function). Nothing when no point is due.
void emit_coverage_probe(check::FnCtx* c, uint32_t p);

// With --listing-marks and n != 0: adds n to every code offset of the line
// table that is at least `from` (after the stack-probing prologue grew the
// function's start).
void shift_code_lines(check::FnCtx* c, uint32_t from, uint32_t n);

}  // namespace x64
