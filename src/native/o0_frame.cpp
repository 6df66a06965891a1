/*
 * Lays out one function's frame as two stacks. A pass over the IR finds the peak of variable
 * words, which fixes where temporaries start. After that, variables move only var_words and
 * temporaries only temp_top, with words keeping the peak.
 */
#include "native/o0_frame.h"

namespace native {

// One test per op on the common path: most ops are none of the three, and
// this pass runs over every op of every function before its lowering.
uint32_t o0_frame_var_words(const check::IrFunc* f) {
  static_assert(check::kIrOpcodeCount <= 64);
  constexpr uint64_t kFrameOps = uint64_t{1} << static_cast<uint32_t>(check::IrOpcode::Var) |
                                 uint64_t{1} << static_cast<uint32_t>(check::IrOpcode::Rinit) |
                                 uint64_t{1} << static_cast<uint32_t>(check::IrOpcode::Scope);
  uint64_t now = 0;
  uint64_t most = 0;
  const check::IrOp* ops = f->ops;
  for (uint64_t i = 1; i < f->count; i++) {
    uint32_t k = ops[i].opcode;
    // The range test comes first because shifting a 64-bit value by 64 or more is undefined.
    if (k >= 64 || ((kFrameOps >> k) & 1) == 0) continue;
    if (k == static_cast<uint8_t>(check::IrOpcode::Var)) now += ops[i].aux;
    else if (k == static_cast<uint8_t>(check::IrOpcode::Rinit)) now += 2;
    else now = ops[i].imm;
    // For var 3, rinit, scope 0, var 4 the count runs 3, 5, 0, 4, so the peak is 5.
    if (now > most) most = now;
  }
  return most > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(most);
}

void o0_frame_begin(O0Frame* fr, const check::IrFunc* f, uint32_t base) {
  o0_frame_begin_words(fr, base, o0_frame_var_words(f));
}

FrameWord o0_frame_var(O0Frame* fr, uint32_t n) {
  FrameWord first = fr->var_base + fr->var_words;
  fr->var_words += n;
  return first;
}

void o0_frame_scope(O0Frame* fr, uint32_t count) { fr->var_words = count; }

FrameWord o0_frame_temp(O0Frame* fr, uint32_t n) {
  FrameWord first = fr->temp_top;
  fr->temp_top += n;
  if (fr->temp_top > fr->words) fr->words = fr->temp_top;
  return first;
}

void o0_frame_release(O0Frame* fr, FrameWord word) {
  // A word outside the live temporaries, such as a variable's home, changes nothing.
  if (word >= fr->temp_base && word < fr->temp_top) fr->temp_top = word;
}

void o0_frame_pop(O0Frame* fr, uint32_t n) {
  // Comparing the distance first keeps the unsigned subtraction from going below temp_base.
  fr->temp_top = fr->temp_top - fr->temp_base >= n ? fr->temp_top - n : fr->temp_base;
}

}  // namespace native
