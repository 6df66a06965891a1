// The AArch64 optimising generator (-O1): the register assignment of
// a64/alloc.h, optionally spoiled (--break-alloc) and checked
// (--verify-alloc), then one walk over the ops that reads each operand from
// its register (or a scratch register loaded from its spill slot, or
// recomputed) and writes each result to its register or slot.
//
// Registers: values in x9 to x15 and x19 to x28; x0 to x7 argument words,
// x0 and x1 results; x0, x1, x2 the scratch of the first, second and third
// operand without a register; x3 (x4 for a second word) the result without
// one; x16 large immediates, quotients and shift counts; x17 stack-argument
// words and copied data; x3 to x6 the copy and zeroing loops.
//
// Frame, from sp upward: the outgoing stack-argument words, the spill
// slots, the homes of the variables that live in memory, then (below x29)
// the saved callee-saved registers in pairs; x29 and x30 at x29.
#pragma once

#include <cstdint>

#include "a64/emit.h"
#include "check/fn_ctx.h"

namespace a64 {

// Results of a64_emit_function.
enum O1Result : int {
  kO1GaveUp = 0,  // nothing emitted: the baseline generator takes the function
  kO1Done = 1,
  kO1Failed = 2,  // alloc_check_failed, first_failure or the out-of-memory flag says why
};

// Assigns, spoils and checks as the options say, then emits the function
// into the context's buffers. `g` receives the generator state (the
// prologue position and the frame words the ladder patches in).
O1Result a64_emit_function(check::FnCtx* c, A64Fn* g);

// The frame bytes of emitted -O1 code: the frame words and the pairs of
// saved registers.
int32_t a64_o1_frame_bytes(const check::FnCtx* c, const A64Fn* g);

}  // namespace a64
