// The x86-64 coverage probes: one counter byte per probe, set to 1 by the
// running program. The generators emit them between the line marks
// (native/marks.h) and next_mark_position at each due IR position.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace x64 {

// The probe instruction: mov byte [rip+disp32], 1.
inline constexpr uint32_t kProbeBytes = 7;

// Merges every coverage point due at or before p into one probe: records
// its flag and points and, with --coverage (not --coverage-map-only), emits
// the probe with its coverage relocation (target = the probe's index in the
// function). Nothing when no point is due.
void emit_coverage_probe(check::FnCtx* c, uint32_t p);

}  // namespace x64
