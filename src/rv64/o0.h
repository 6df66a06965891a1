// The RISC-V baseline generator: the code generator of -O0 and the last step
// of the -O1 ladder. It keeps every IR value in a0 (a pair's second word in
// a1) right after the op that makes it and moves it to a frame word only
// when a0 is needed while the value still has uses; there is no register
// allocation.
//
// Calling convention of generated code: argument words in a0-a7, then on the
// stack (word 8 + k at s0 + 16 + 8k of the callee); the result in a0 (and
// a1); s0 is the frame pointer. Baseline code writes only a0-a7, t0-t6, s0,
// ra, sp and f0-f2, so it never changes s1-s11.
//
// Frame after the prologue and the allocation (F bytes, a multiple of 16):
// s0 + 8 the saved ra, s0 + 0 the caller's s0, and frame word n at
// sp + 8(n - 1) with sp = s0 - F: the parameter words first (word w + 1
// holds parameter word w), then variables, spilled values, match subjects,
// reservations, range counters and the words of pending arguments.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "rv64/emit.h"

namespace rv64 {

// Room for the frame-allocation words: the constant and the probe loop.
inline constexpr uint32_t kFrameMaxWords = 16;

// Compiles the function whose IR is in `c` and sizes its frame: 1, or 0
// after a diagnostic at the function's name or with the out-of-memory flag
// set.
int rv_o0_compile(check::FnCtx* c);

// Emits the prologue, the parameter moves and the code of every op, and
// resolves the branches to labels; 1, or 0 when a failure was recorded in
// g->fail_code or memory ran out.
int rv_o0_function(RvFn* g);

// Allocates the frame of `bytes` (rounded up to 16) at the prologue's
// placeholder; 1, or 0 after "internal error: the frame of this function
// does not encode" or with the out-of-memory flag set.
int rv_patch_frame(RvFn* g, uint64_t bytes);

// The frame-allocation words for a frame of `size` bytes (a multiple of
// 16): one addi, two, or the constant into t0 and a loop that lowers sp one
// page at a time and touches each. Their number, 0 when one does not encode.
uint32_t rv_frame_words(uint64_t size, RvWord out[kFrameMaxWords]);

// Replaces the one-word placeholder at prologue_pos by n words, moving the
// code after it and the function's relocations; false when the code cannot
// grow (out-of-memory flag set).
bool rv_insert_frame_words(RvFn* g, const RvWord* words, uint32_t n);

// addi sp, sp, -16; sd ra, 8(sp); sd s0, 0(sp); addi s0, sp, 0; then the
// placeholder addi sp, sp, 0, whose offset becomes prologue_pos.
void rv_prologue(RvFn* g);
// addi sp, s0, 0; ld s0, 0(sp); ld ra, 8(sp); addi sp, sp, 16; ret.
void rv_epilogue(RvFn* g);
// Sets every jal of the fix-up list to reach its label: a label no op of
// the function placed fails the function; a displacement beyond 1 MiB
// reports the far-branch message.
void rv_resolve_fixups(RvFn* g);
// Sizes the label table to the function's labels, none placed yet; false
// when it cannot grow.
bool rv_prepare_labels(RvFn* g);
// Argument words of the current function: 1 for a parameter passed by
// address, else 0 for nul, 2 for a slice, 1 otherwise.
uint32_t rv_param_words(const check::FnCtx* c);

}  // namespace rv64
