// Live intervals: one forward pass over the prepared IR gives every op value
// and every variable word one range (first to last position), stretched to
// the back edge of every loop it enters, with a loop-weighted use count and
// a register class. The pass also decides whether the function may be
// compiled by the optimising generator at all.
//
// The records live in FnCtx::intervals (check/fn_ctx.h): interval p is the
// value of op p, word w of variable v is at n + 2v + w. call_tally answers in
// constant time whether a call lies strictly inside an interval.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "x64/emit.h"

namespace x64 {

// Results of build_intervals.
enum IntervalResult : uint32_t {
  kIntervalsIneligible = 0,  // the function goes to the baseline generator
  kIntervalsBuilt = 1,
  kIntervalsOutOfMemory = 2,  // the state's out-of-memory flag is set
};

// Builds the interval table of the context's IR. xmm_mode: floats may live
// in XMM registers (and vector code is placed); vop_allowed: vector ops are
// acceptable without xmm_mode.
IntervalResult build_intervals(check::FnCtx* c, bool xmm_mode, bool vop_allowed);
// The x86-64 entry: vector ops only through xmm_mode.
IntervalResult x64_build_intervals(check::FnCtx* c, bool xmm_mode);

// Record access.
inline check::LiveInterval* interval_at(check::FnCtx* c, uint32_t i) {
  return mem::at<check::LiveInterval>(c->intervals, i);
}
inline const check::LiveInterval* interval_at(const check::FnCtx* c, uint32_t i) {
  return mem::at<check::LiveInterval>(c->intervals, i);
}
// The record index of word w of variable v.
inline uint32_t var_interval(const check::FnCtx* c, check::IrVarIndex v, uint32_t w) {
  return c->interval_ops + 2 * v + w;
}
// No call after the start and before the end of the interval (a call at its
// start defines it, one at its end consumes it).
bool interval_call_free(const check::FnCtx* c, const check::LiveInterval* r);
// The function has at least one call.
bool function_has_call(const check::FnCtx* c);

// The op defines a value of its own at its position (hi and join define
// theirs from an earlier one).
bool op_defines_value(check::IrOpcode code);

// Value p has neither register nor slot, is live, and is recomputed at each
// use (const, rodata, leni, addrv of a variable not passed by address, hi
// after a rodata).
bool value_is_rematerialized(const check::FnCtx* c, uint32_t p);

// Appends the code that recomputes value p into general register reg;
// nothing for an op that is not rematerializable.
void x64_emit_remat(check::FnCtx* c, uint32_t p, Reg reg);

// Appends the REX prefix 0x40 | w<<3 | (reg>>3)<<2 | (rm>>3) unless it is
// 0x40 itself.
void x64_emit_rex(check::FnCtx* c, uint32_t w, Reg reg, Reg rm);

}  // namespace x64
