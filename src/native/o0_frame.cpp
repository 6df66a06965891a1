#include "native/o0_frame.h"

namespace native {

uint32_t o0_frame_var_words(const check::IrFunc* f) {
  uint64_t now = 0;
  uint64_t most = 0;
  for (uint64_t i = 1; i < f->count; i++) {
    const check::IrOp* o = check::ir_op(f, static_cast<check::IrIndex>(i));
    if (o->opcode == static_cast<uint8_t>(check::IrOpcode::Var)) now += o->aux;
    else if (o->opcode == static_cast<uint8_t>(check::IrOpcode::Rinit)) now += 2;
    else if (o->opcode == static_cast<uint8_t>(check::IrOpcode::Scope)) now = o->imm;
    if (now > most) most = now;
  }
  return most > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(most);
}

void o0_frame_begin(O0Frame* fr, const check::IrFunc* f, uint32_t base) {
  fr->var_base = base;
  fr->var_words = 0;
  fr->temp_base = fr->temp_top = fr->words = base + o0_frame_var_words(f);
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
  if (word >= fr->temp_base && word < fr->temp_top) fr->temp_top = word;
}

void o0_frame_pop(O0Frame* fr, uint32_t n) {
  fr->temp_top = fr->temp_top - fr->temp_base >= n ? fr->temp_top - n : fr->temp_base;
}

}  // namespace native
