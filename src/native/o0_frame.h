// The frame words of the baseline generators (x86-64, AArch64, RISC-V), in
// two regions. The variable region holds the homes that `var` and `rinit`
// give, stacked as the checker counts them, so a block's `scope` cuts it back
// to the count it names. Above it lies the temporary region: spilled values,
// staged call arguments, match subjects and `rsv` slots, taken and released
// in stack order as the lowering goes.
//
// The regions never share a word. A variable's storage lives from its block's
// start to the block's `scope`, and a loop body is one block for every pass:
// a pointer kept from the previous pass may read it before its `var` runs
// again, while the temporaries of its own initializer are live. A temporary
// laid over it would overwrite what that pointer reads.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"

namespace native {

// A frame word's number, 0 for the first word of the frame's region that the
// generator hands out (the generator decides where that word lies).
using FrameWord = uint32_t;

struct O0Frame {
  // The first word of the variable region: the words below hold what the
  // generator placed before any op (AArch64 and RISC-V: the parameters).
  FrameWord var_base;
  // The variable words in scope now, from var_base on.
  uint32_t var_words;
  // The first word of the temporary region: var_base plus the most variable
  // words the function's IR ever has in scope.
  FrameWord temp_base;
  // One past the last temporary word in use.
  FrameWord temp_top;
  // The most words ever in use, from word 0: the frame's word count.
  uint32_t words;
};

// The most variable words in scope at any op of f: each `var` adds its aux,
// each `rinit` its two homes, and a `scope` sets the count to its imm.
uint32_t o0_frame_var_words(const check::IrFunc* f);
// Starts the frame of f with `base` words already placed below the
// variables.
void o0_frame_begin(O0Frame* fr, const check::IrFunc* f, uint32_t base);
// o0_frame_begin for a variable region of `var_words` words, counted
// already (o0_frame_var_words of the IR).
inline void o0_frame_begin_words(O0Frame* fr, uint32_t base, uint32_t var_words) {
  fr->var_base = base;
  fr->var_words = 0;
  fr->temp_base = fr->temp_top = fr->words = base + var_words;
}
// o0_frame_begin of c's IR with the variable words the checker counted as
// it emitted the ops; counted from the IR when it marked its count unknown
// (an op edited in place, or IR an -O1 pass may have changed). Inline: the
// generators call it once a function, and as a call it cost the x86-64
// generator's loop more than the test itself.
inline void o0_frame_begin_checked(O0Frame* fr, const check::FnCtx* c, uint32_t base) {
  if (c->frame_var_known == 0) return o0_frame_begin(fr, c->ir, base);
  uint64_t most = c->frame_var_most;
  o0_frame_begin_words(fr, base, most > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(most));
}
// A run of n variable words; returns its first word.
FrameWord o0_frame_var(O0Frame* fr, uint32_t n);
// The `scope` of a block: the variable words in scope become `count`.
void o0_frame_scope(O0Frame* fr, uint32_t count);
// A run of n temporary words; returns its first word.
FrameWord o0_frame_temp(O0Frame* fr, uint32_t n);
// Frees the temporary word `word` and every temporary word above it.
void o0_frame_release(O0Frame* fr, FrameWord word);
// Frees the last n temporary words (the staged arguments of a call).
void o0_frame_pop(O0Frame* fr, uint32_t n);

}  // namespace native
