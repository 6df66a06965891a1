// The x86-64 side of the live intervals: the builder's x86-64 entry and the
// two emission routines of the optimising generator that rematerialize
// values.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "native/intervals.h"
#include "x64/emit.h"

namespace x64 {

// The x86-64 entry of the shared builder (native/intervals.h): vector ops
// only through xmm_mode, which also places vector variables in XMM
// registers (at x86-64-v1; at x86-64-v3 a function with vector code is
// ineligible).
native::IntervalResult x64_build_intervals(check::FnCtx* c, bool xmm_mode);

// Appends the code that recomputes value p into general register reg;
// nothing for an op that is not rematerializable.
void x64_emit_remat(check::FnCtx* c, uint32_t p, Reg reg);

// Appends the REX prefix 0x40 | w<<3 | (reg>>3)<<2 | (rm>>3) unless it is
// 0x40 itself.
void x64_emit_rex(check::FnCtx* c, uint32_t w, Reg reg, Reg rm);

}  // namespace x64
