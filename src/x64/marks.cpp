/*
 * Walks the function's sorted coverage points with a cursor kept in the FnCtx, folding those due
 * into one probe record and, if enabled, one store instruction.
 */
#include "x64/marks.h"

#include "check/line_marks.h"
#include "x64/emit.h"

namespace x64 {

namespace {

// Words per point: IR position, the word copied to probe_points, kind.
constexpr uint64_t kPointWords = 3;

}  // namespace

void emit_coverage_probe(check::FnCtx* c, uint32_t p) {
  mem::U32s points = mem::buffer_u32s(&c->coverage_points);
  if (c->coverage_cursor >= points.len || p < points.ptr[c->coverage_cursor]) return;
  // Read before the push to probe_flags below, so k is this probe's own index.
  uint32_t k = static_cast<uint32_t>(c->probe_flags.length);
  uint32_t flag = 1;
  while (c->coverage_cursor < points.len && points.ptr[c->coverage_cursor] <= p) {
    const uint32_t* point = points.ptr + c->coverage_cursor;
    // One entry point clears the flag for the whole merged probe.
    if (point[2] == static_cast<uint32_t>(check::CoveragePointKind::FunctionEntry)) flag = 0;
    if (!mem::buffer_push_u32(&c->probe_points, k) || !mem::buffer_push_u32(&c->probe_points, point[1])) {
      c->st->out_of_memory = 1;
    }
    c->coverage_cursor += kPointWords;
  }
  if (!mem::buffer_push_u32(&c->probe_flags, flag)) c->st->out_of_memory = 1;
  // The records above are kept even when no instruction is emitted.
  if (!c->st->options.coverage) return;
  // mov byte [rip+disp32], 1: the relocation's field is followed by the
  // immediate, which code_reloc_tail of the kind accounts for.
  x64_emit_bytes_u32(c, {0xC6, 0x05}, 0);
  x64_add_reloc(c, CodeRelocKind::Cov, k);
  x64_emit_bytes(c, {0x01});
}

}  // namespace x64
