// The optimising x86-64 generator of -O1. It lets the register allocator
// (prep.h, intervals.h, linscan.h, alloc_check.h) place every value of one
// function in a general register, a spill slot or nowhere (recomputed at
// each use), then walks the IR once and emits code from that assignment.
// Values live in ten general registers (r9, rbx, rsi, rdi, r12 to r15, r10,
// r11); rax, rcx and rdx are scratch, r8 is only an argument register.
//
// Calls follow the Windows x64 convention on every x86-64 target, as the
// baseline generator's do (o0.h). Functions that keep floats or vectors in
// XMM registers are not compiled here yet: the generator gives up on them
// (result 0) and the per-function driver falls back to the baseline
// generator, as it does for every function the interval builder refuses.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "x64/o0.h"

namespace x64 {

// Results of x64_emit_function.
enum O1Result : int {
  kO1GaveUp = 0,  // nothing emitted; the driver falls back
  kO1Done = 1,
  // A failed allocation check (report->alloc_check_failed), a lost value
  // (report->lost_value_op), or exhausted memory (the state's flag).
  kO1Failed = 2,
};

// Compiles the function whose checked (and -O1-optimised) IR is in c->ir
// into the context's code and relocations; sets c->max_frame_slots and
// c->max_stack_args for the frame size and report->frame_immediate for the
// prologue field the driver patches.
int x64_emit_function(check::FnCtx* c, X64Report* report);

// Sets the general-register budget (10, or --regs=N), clears the
// allocation-check flag and prepares the IR for the interval builder.
void x64_alloc_begin(check::FnCtx* c);

// The number of ret ops of the IR, and of those returning a float.
uint64_t count_ret_ops(const check::IrFunc* f);
uint64_t count_float_rets(const check::IrFunc* f);

}  // namespace x64
