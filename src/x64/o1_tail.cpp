// Self tail calls: a call of the function itself whose result its ret
// returns at once becomes a jump back to the parameter moves, reusing the
// frame and the register saves already made. Recursion such as
// `ret ack(m - 1, 1)` then runs as a loop: no prologue, saves, restores or
// epilogue per level, and no stack growth.
#include "check/ir.h"
#include "x64/o1_internal.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;

namespace {

// No op forms an address in the frame: a variable's home (addrv) is the
// only way the generator gives one out (loads, stores, slices and copies of
// a frame variable take it from an addrv). Without one, no argument of a
// call can point into the frame the jump reuses. A by-address parameter's
// addrv answers the caller's pointer, which would be safe, but is refused
// with the rest: the scan cannot tell the two apart cheaply.
bool frame_has_no_addresses(const O1* g) {
  for (IrIndex k = 1; k < g->n; k++) {
    if (g->f->ops[k].opcode == static_cast<uint8_t>(IrOpcode::Addrv)) return false;
  }
  return true;
}

}  // namespace

bool o1_returned_at_once(O1* g, IrIndex j) {
  const IrOp* r = op_at(g, j + 1);
  return r->opcode == static_cast<uint8_t>(IrOpcode::Ret) &&
         (r->flags & (check::kRetValue | check::kRetFloat)) == check::kRetValue && r->x == j && r->y == 0;
}

void o1_form_returned_in_rax(O1* g, IrIndex j) {
  if (g->flow == nullptr || g->flow[j] != kNoFlow || iv(g, j)->use_count != 1 || !o1_returned_at_once(g, j)) return;
  g->flow[j] = kRax;
}

bool o1_self_tail_call(O1* g, IrIndex j, uint32_t words) {
  const IrOp* o = op_at(g, j);
  if (o->imm != g->c->fn || j + 1 >= g->n || words > 4) return false;
  // The ret returns the call's one word as the call returns it, or nothing.
  const IrOp* r = op_at(g, j + 1);
  bool bare_ret = r->opcode == static_cast<uint8_t>(IrOpcode::Ret) && r->flags == 0;
  if (!bare_ret && !o1_returned_at_once(g, j)) return false;
  // Code built for coverage keeps its calls as written.
  if (g->c->st->options.coverage != 0) return false;
  if (g->self_tail_frame == kSelfTailUnknown) {
    g->self_tail_frame = frame_has_no_addresses(g) ? kSelfTailFree : kSelfTailAddressed;
  }
  return g->self_tail_frame == kSelfTailFree;
}

void o1_jump_to_params(O1* g) {
  CodeOffset site = x64_emit_rel32_site(g->c, {0xE9});
  x64_patch_rel32(g->c, site, g->params_at);
  g->self_tail_jumps += 1;
}

}  // namespace x64
