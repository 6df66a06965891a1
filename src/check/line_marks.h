// The checker's side of line marks and coverage points: while a function's
// IR is built it notes at which IR position each statement begins (for the
// listing's line table with --listing-marks, and as coverage points of an
// instrumented function), and the IR passes carry those positions through
// the position map. The generators turn the notes into code tables
// (native/marks.h, x64/marks.h); the compile loop copies them into the
// Image.
//
// Source positions are token indexes of the function's module; lines and
// columns are computed only when a listing or a coverage map is written.
// Every failed append sets the state's out-of-memory flag and the work goes
// on.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace check {

// Kinds of a coverage point.
enum class CoveragePointKind : uint32_t {
  FunctionEntry = 0,
  Statement = 1,
};

// Appends the pair (key, value) to a list of u32 pairs, except that when
// the last pair has the same key and both its value and `value` are source
// positions (not negative as i32), the last value is replaced: two
// statements without IR between them give one mark, of the second. False
// when memory ran out.
bool line_pairs_append(mem::Buffer* list, uint32_t key, uint32_t value);

// Appends the triple (IR position, source position, kind) to
// coverage_points.
void add_coverage_point(FnCtx* c, uint32_t position, front::TokenIndex source, CoveragePointKind kind);

// At the start of a function body (when c->line_marks): the function's own
// mark at IR position 0, and its entry point when instrumented.
void note_function_line(FnCtx* c, front::TokenIndex source);

// At a statement (when c->line_marks): a mark and, when instrumented, a
// statement point at the position the next IR op will take.
void note_statement_line(FnCtx* c, front::TokenIndex source);

// Inserts (position, value) into ir_line_marks after every pair whose
// position is at most `position` (compile-time evaluation adds its notes
// this way). Nothing changes when memory runs out.
void insert_ir_line(FnCtx* c, uint32_t position, uint32_t value);

// The position map of an IR pass (only with --listing-marks): begin with
// the old op count, extend before each old op with the position the next
// kept op will take, extend to the old count at the end, then apply: each
// mark moves to the first op kept at or after its old position.
void line_map_begin(FnCtx* c, uint32_t old_count);
void line_map_extend(FnCtx* c, uint32_t old_position, uint32_t new_position);
void line_map_apply(FnCtx* c);

}  // namespace check
