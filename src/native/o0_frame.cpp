#include "native/o0_frame.h"

namespace native {

// A function's ops are read four at a time: an op's opcode bit (the low six
// bits, so a bad opcode of 64 or more at worst sends its group down the exact
// path) is or-ed into one mask per group, and only a group with a frame op
// among its four is looked at op by op. Fewer than one op in twenty is a
// var, rinit or scope in the generated benchmark programs, and this pass runs
// over every op of every function before its lowering: one test per op cost
// nine instructions an op, four per group about four.
uint32_t o0_frame_var_words(const check::IrFunc* f) {
  static_assert(check::kIrOpcodeCount <= 64);
  constexpr uint64_t kFrameOps = uint64_t{1} << static_cast<uint32_t>(check::IrOpcode::Var) |
                                 uint64_t{1} << static_cast<uint32_t>(check::IrOpcode::Rinit) |
                                 uint64_t{1} << static_cast<uint32_t>(check::IrOpcode::Scope);
  uint64_t now = 0;
  uint64_t most = 0;
  const check::IrOp* ops = f->ops;
  auto visit = [&](const check::IrOp& o) {
    uint32_t k = o.opcode;
    if (k >= 64 || ((kFrameOps >> k) & 1) == 0) return;
    if (k == static_cast<uint8_t>(check::IrOpcode::Var)) now += o.aux;
    else if (k == static_cast<uint8_t>(check::IrOpcode::Rinit)) now += 2;
    else now = o.imm;
    if (now > most) most = now;
  };
  auto bit = [](const check::IrOp& o) { return uint64_t{1} << (o.opcode & 63u); };
  uint64_t i = 1;
  for (; i + 4 <= f->count; i += 4) {
    uint64_t seen = bit(ops[i]) | bit(ops[i + 1]) | bit(ops[i + 2]) | bit(ops[i + 3]);
    if ((seen & kFrameOps) == 0) continue;
    for (uint64_t j = i; j < i + 4; j++) visit(ops[j]);
  }
  for (; i < f->count; i++) visit(ops[i]);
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
