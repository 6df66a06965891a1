// Live intervals, shared by the native generators: one forward pass over
// the IR gives every op value and every variable word one range (first to
// last position), stretched to the back edge of every loop it enters, with
// a loop-weighted use count and a register class. The pass also decides
// whether the function may be compiled by an optimising generator at all.
//
// The records live in FnCtx::intervals (check/fn_ctx.h): interval p is the
// value of op p, word w of variable v is at n + 2v + w. call_tally answers in
// constant time whether a call lies strictly inside an interval.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"

namespace native {

// Results of build_intervals.
enum IntervalResult : uint32_t {
  kIntervalsIneligible = 0,  // the function goes to the baseline generator
  kIntervalsBuilt = 1,
  kIntervalsOutOfMemory = 2,  // the state's out-of-memory flag is set
};

// Builds the interval table of the context's IR. xmm_mode: floats may live
// in XMM registers; vop_allowed: vector ops are acceptable without
// xmm_mode. The x86-64 vector placement, which runs between the two halves
// below, is the x86-64 entry's own (x64/intervals.h); this builder leaves
// it out.
IntervalResult build_intervals(check::FnCtx* c, bool xmm_mode, bool vop_allowed);
// The AArch64 entry: vector ops allowed, no float register classes.
IntervalResult a64_build_intervals(check::FnCtx* c);
// The RISC-V entry: neither float register classes nor vector ops.
IntervalResult rv_build_intervals(check::FnCtx* c);

// Ops no optimising generator takes (atomic operations, function addresses,
// indirect calls): a function holding one is ineligible. No -O1 pass removes
// or adds one.
bool op_makes_ineligible(check::IrOpcode code);
// Whether f holds such an op.
bool ir_has_ineligible_op(const check::IrFunc* f);

// The float classes are given in one of the two halves: float_classes
// says which. The second half gives them in its first walk over the ops;
// the first half, in a walk of their own, only for a caller that reads or
// rewrites the IR between the halves.
//
// The first half: sizes and initialises the tables, the variables' words
// and candidacy, and the float classes when float_classes is set; any_xmm
// tells whether some value got an XMM class.
IntervalResult intervals_init(check::FnCtx* c, bool xmm_mode, bool float_classes, bool* any_xmm);
// The second half: the float classes when float_classes is set, loops,
// eligibility, uses and definitions, and the XMM budget when any_xmm is
// set (or some value got an XMM class here).
IntervalResult intervals_scan(check::FnCtx* c, bool xmm_mode, bool vop_allowed, bool float_classes, bool any_xmm);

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

// True when op `op` of f can be recomputed at each use: const, rodata, leni,
// addrv of a variable not passed by address, or hi right after a rodata.
bool is_rematerializable_op(const check::IrFunc* f, check::IrIndex op);
// Value p has neither register nor slot, is live, and is recomputed at each
// use (const, rodata, leni, addrv of a variable not passed by address, hi
// after a rodata).
bool value_is_rematerialized(const check::FnCtx* c, uint32_t p);

// What the interval builder reads of a vector placement's rewrites. A
// dropped address is an addrv turned into `none` with this number in its
// spare word; as a vop operand it stands for the variable itself.
inline constexpr uint32_t kDroppedAddress = static_cast<uint32_t>(check::IrOpcode::Addrv);

// Up to three register-vector variables and three op values one vop reads
// or writes.
struct VopOperands {
  check::IrVarIndex vars[3];
  uint32_t var_count;
  check::IrIndex values[3];
  uint32_t value_count;
};

// Op i is an addrv that a placement turned into `none`.
bool is_dropped_address(const check::IrFunc* f, check::IrIndex i);
// Variable v lives in vector registers (its word intervals have class 3).
bool is_vector_register_var(const check::FnCtx* c, check::IrVarIndex v);
// The register vectors and op values the vop names.
void vop_operands(const check::FnCtx* c, const check::IrOp* op, VopOperands* out);

}  // namespace native
