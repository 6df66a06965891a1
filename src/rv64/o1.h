// The RISC-V -O1 emitter: runs the register assignment (rv64/regalloc.h),
// applies --break-alloc and --verify-alloc, lays out the frame and walks the
// IR once, emitting a fixed sequence per op with every value read from and
// written to the home the assignment gave it. Only RV64I and M
// instructions; the functions it gets have no float, vector, atomic,
// function-address or indirect-call operations.
//
// Frame, from sp upwards: the outgoing stack-argument words, the spill
// slots, the frame variables (frame_words in all); above them, up to s0,
// the callee-saved registers, two per 16 bytes; at s0 the caller's s0 and
// ra. Scratch registers: a0, a1, a2 for operands, a3 (a4 for a second word)
// for a result without a register, t0 and t1 for constants, offsets and
// stack words, a3 to a6 in copy and zeroing loops.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "rv64/emit.h"

namespace rv64 {

// Results of rv_emit_function.
enum RvO1Result : int {
  kRvO1GaveUp = 0,  // nothing emitted; the baseline generator takes over
  kRvO1Done = 1,    // the code is complete but for the frame size
  kRvO1Failed = 2,  // out of memory, a failed check or a recorded failure
};

// Emits the function whose IR is in `g->c` at -O1 into its code buffer.
// On kRvO1Done, g->frame_words holds the words of the sp-relative frame
// area and g->prologue_pos the placeholder the frame patch replaces; on
// kRvO1Failed, g->fail_code or the context's alloc_check_failed tells why.
RvO1Result rv_emit_function(RvFn* g);

// The frame bytes of a function compiled at -O1: the frame area and the
// callee-saved area (two registers per 16 bytes).
uint64_t rv_o1_frame_bytes(const RvFn* g);

}  // namespace rv64
