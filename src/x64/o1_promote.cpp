// Spilled variables of an innermost range loop kept in registers for the
// loop. The allocator gives its ten registers to the short values of a
// loop body and spills the long ones: a loop counter, a sum carried from
// turn to turn. Each access is then a load or a store, and the counter's
// inc, load and compare pass through memory every turn. Inside a loop that
// calls nothing, r8 is never written (it carries only call arguments), and
// rdx is written only by the few lowerings that take it as scratch (pairs,
// divisions, selects, element addresses and indexed stores without a
// register): this file hands those registers to the spilled words the loop
// uses most.
//
// The words are loaded after the loop's rinit, in the preheader, so the
// back edge (which returns below the head label) skips the loads. While the
// loop is lowered their interval records answer the register, so every
// lowering reads and writes it as it would an allocated register. The ways
// out are the head test (on the first turn nothing has changed yet; the
// repeated test at the bottom falls through to the stores), jumps to the
// exit labels (the stores come before the jump) and ret (nothing reads the
// slots after it). A loop with any other way out keeps its slots.
#include "check/ir.h"
#include "front/lexer.h"
#include "x64/o1_internal.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

// Spilled words seen in one loop; more than this and the rest are left in
// their slots (two registers take the most used).
constexpr uint32_t kMaxCandidates = 8;

struct LoopScan {
  IrIndex rinit;
  IrIndex head;
  IrIndex exit;
  IrIndex back;
  // The furthest target of a conditional branch in the body.
  IrIndex furthest_branch;
  bool rdx_taken;
  bool bound_written;
  uint32_t count;
  uint32_t words[kMaxCandidates];
  bool written[kMaxCandidates];
};

bool is_op(const IrOp* o, IrOpcode code) { return o->opcode == static_cast<uint8_t>(code); }

// Value v is read from a register by the lowering that takes it (no
// scratch register is loaded for it).
bool in_register(O1* g, uint32_t v) { return v == 0 || flow_of(g, v) != kNoFlow || in_gpr(iv(g, v)); }

// Notes a use of variable var by the loop: its word joins the candidates
// when it is one integer word spilled to a slot.
void note_var(O1* g, LoopScan* s, check::IrVarIndex var, bool write) {
  if (var >= check::ir_var_count(g->f)) return;
  const check::IrVar* v = check::ir_var(g->f, var);
  if (v->reg_candidate == 0 || v->by_address != 0 || v->words != 1) return;
  uint32_t word = var_word(g, var, 0);
  if (!int_in_slot(iv(g, word))) return;
  for (uint32_t i = 0; i < s->count; i++) {
    if (s->words[i] == word) {
      s->written[i] = s->written[i] || write;
      return;
    }
  }
  if (s->count == kMaxCandidates) return;
  s->words[s->count] = word;
  s->written[s->count] = write;
  s->count += 1;
}

// The branch at k to label l: a jmp may go anywhere in the body or to the
// exit labels; a conditional branch only forward into the body (checked
// against the back edge once it is found).
bool branch_stays(O1* g, LoopScan* s, IrIndex k, check::IrLabel l, bool conditional) {
  IrIndex at = o1_label_position(g, l);
  if (at <= k || at > s->exit) return false;
  if (conditional && at > s->furthest_branch) s->furthest_branch = at;
  return true;
}

// The back edge at k: the ops after it up to the exit label are labels
// that take no join value (the loop's exit labels).
bool back_edge_here(O1* g, LoopScan* s, IrIndex k) {
  for (IrIndex i = k + 1; i <= s->exit; i++) {
    const IrOp* o = op_at(g, i);
    if (!is_op(o, IrOpcode::Label) && !is_op(o, IrOpcode::None)) return false;
  }
  if (s->exit + 1 < g->n && is_op(op_at(g, s->exit + 1), IrOpcode::Join)) return false;
  s->back = k;
  return true;
}

// Op k of the body: false when the loop cannot be promoted; notes the
// words it uses and whether its lowering may write rdx. Ops that are not
// listed as refused read their operands through rax and rcx.
bool scan_op(O1* g, LoopScan* s, IrIndex k) {
  const IrOp* o = op_at(g, k);
  const IrOp* rinit = op_at(g, s->rinit);
  if (o->opcode >= check::kIrOpcodeCount) return false;
  switch (static_cast<IrOpcode>(o->opcode)) {
    case IrOpcode::None:
    case IrOpcode::Const:
    case IrOpcode::Leni:
    case IrOpcode::Rodata:
    case IrOpcode::Addrv:
    case IrOpcode::Addi:
    case IrOpcode::Load:
    case IrOpcode::Cmp:
    case IrOpcode::Norm:
    case IrOpcode::Un:
    case IrOpcode::Not1:
    case IrOpcode::Len2:
    case IrOpcode::Mksl:
    case IrOpcode::Bitc:
    case IrOpcode::Meq:
    case IrOpcode::Mrng:
    case IrOpcode::Ud2:
    case IrOpcode::Var:
    case IrOpcode::Scope:
    case IrOpcode::Label:
    case IrOpcode::Join:
    case IrOpcode::Ret:
      return true;
    // A pair's second word without a register is formed in rdx, except
    // after a load or ldv, which forms no second word that nothing reads.
    case IrOpcode::Hi: {
      const IrOp* pair = op_at(g, k - 1);
      bool loaded = is_op(pair, IrOpcode::Ldv) || is_op(pair, IrOpcode::Load);
      if (!in_register(g, k) && !(loaded && !next_live(g, k - 1))) s->rdx_taken = true;
      return true;
    }
    case IrOpcode::Elem:
    case IrOpcode::Pstep:
      if (!in_register(g, k)) s->rdx_taken = true;
      return true;
    case IrOpcode::Store:
      if (!in_register(g, o->z)) s->rdx_taken = true;
      return true;
    case IrOpcode::Subsl:
    case IrOpcode::Pdiff:
      s->rdx_taken = true;
      return true;
    case IrOpcode::Bin: {
      auto op = static_cast<front::TokenKind>(o->flags);
      if (op == front::TokenKind::Slash || op == front::TokenKind::Percent) s->rdx_taken = true;
      return true;
    }
    case IrOpcode::Ldv:
      note_var(g, s, o->imm, false);
      return true;
    case IrOpcode::Stv:
      if (!in_register(g, o->y)) s->rdx_taken = true;
      if (o->imm == rinit->aux) s->bound_written = true;
      note_var(g, s, o->imm, true);
      return true;
    // The loop's own step; another loop's counter means a nested loop.
    case IrOpcode::Rinc:
      if (o->imm != rinit->imm) return false;
      note_var(g, s, o->imm, true);
      return true;
    case IrOpcode::Rcmp:
      return false;
    case IrOpcode::Jmp:
      if (o1_label_position(g, o->imm) == s->head) return back_edge_here(g, s, k);
      return branch_stays(g, s, k, o->imm, false);
    case IrOpcode::Jcc:
    case IrOpcode::Brf:
    case IrOpcode::Scbr:
      return branch_stays(g, s, k, o->imm, true);
    // Calls write r8; the others take rcx and rdx, or XMM registers, in
    // ways this scan does not follow.
    case IrOpcode::Arg:
    case IrOpcode::Call:
    case IrOpcode::Calli:
    case IrOpcode::Rinit:
    case IrOpcode::Atom:
    case IrOpcode::Faddr:
    case IrOpcode::Fop:
    case IrOpcode::Vop:
    case IrOpcode::Copy:
    case IrOpcode::Copyv:
    case IrOpcode::Zerov:
    case IrOpcode::Msubj:
    case IrOpcode::Stash:
    case IrOpcode::Rsv:
    case IrOpcode::Param:
      return false;
  }
  return false;
}

// The ops a pass hoisted out of the loop, between the rinit and the head
// label: values only, lowered in the preheader with the words promoted.
constexpr IrIndex kMaxHoisted = 16;
bool hoisted_value(const IrOp* o) {
  for (IrOpcode code : {IrOpcode::None, IrOpcode::Const, IrOpcode::Ldv, IrOpcode::Load, IrOpcode::Addrv, IrOpcode::Addi,
                        IrOpcode::Bin, IrOpcode::Norm, IrOpcode::Un, IrOpcode::Not1}) {
    if (is_op(o, code)) return true;
  }
  return false;
}

// The loop the rinit at j starts: "rinit; hoisted values; label head;
// rcmp; jcc exit", a body, and "jmp head" followed by the exit labels.
// False when it has another shape or an op the promotion cannot take.
bool scan_loop(O1* g, IrIndex j, LoopScan* s) {
  const IrOp* rinit = op_at(g, j);
  s->rinit = j;
  IrIndex h = j + 1;
  while (h < g->n && h <= j + kMaxHoisted && !is_op(op_at(g, h), IrOpcode::Label)) {
    if (!hoisted_value(op_at(g, h)) || !scan_op(g, s, h)) return false;
    h++;
  }
  if (h + 3 >= g->n) return false;
  const IrOp* head = op_at(g, h);
  const IrOp* rcmp = op_at(g, h + 1);
  const IrOp* test = op_at(g, h + 2);
  if (!is_op(head, IrOpcode::Label) || !is_op(rcmp, IrOpcode::Rcmp) || rcmp->imm != rinit->imm ||
      rcmp->aux != rinit->aux || !is_op(test, IrOpcode::Jcc)) {
    return false;
  }
  s->head = h;
  s->exit = o1_label_position(g, test->imm);
  if (o1_label_position(g, head->imm) != h || s->exit <= h + 2) return false;
  note_var(g, s, rinit->imm, false);
  for (IrIndex k = h + 3; k < s->exit; k++) {
    if (!scan_op(g, s, k)) return false;
    if (s->back != 0) return s->furthest_branch < s->back;
  }
  return false;
}

// The bound of the loop is a constant the compare can take as an
// immediate.
void bound_immediate(O1* g, const LoopScan* s, LoopPromotion* p) {
  const IrOp* rinit = op_at(g, s->rinit);
  uint64_t value = 0;
  p->bound_var = rinit->aux;
  p->bound_imm_valid = false;
  if (s->bound_written || !o1_constant_value(g, rinit->y, &value)) return;
  auto v = static_cast<int64_t>(value);
  if (v < INT32_MIN || v > INT32_MAX) return;
  p->bound_imm_valid = true;
  p->bound_imm = static_cast<int32_t>(v);
}

}  // namespace

void o1_promote_loop(O1* g, IrIndex j) {
  LoopPromotion* p = &g->promoted;
  if (p->back != 0 || g->op_end == nullptr || g->c->st->options.coverage != 0) return;
  LoopScan s{};
  if (!scan_loop(g, j, &s)) return;
  LoopPromotion next{};
  bound_immediate(g, &s, &next);
  uint32_t bound_word = var_word(g, next.bound_var, 0);
  // Words live over the whole loop, so that no other value shares their
  // slots there; the most used first.
  Reg regs[kMaxPromoted] = {kR8, kRdx};
  uint32_t budget = s.rdx_taken ? 1 : kMaxPromoted;
  bool taken[kMaxCandidates] = {};
  while (next.count < budget) {
    uint32_t best = kMaxCandidates;
    for (uint32_t i = 0; i < s.count; i++) {
      const LiveInterval* r = iv(g, s.words[i]);
      if (taken[i] || r->start > s.head || r->end < s.back) continue;
      if (next.bound_imm_valid && s.words[i] == bound_word) continue;
      if (best == kMaxCandidates || r->weight > iv(g, s.words[best])->weight) best = i;
    }
    if (best == kMaxCandidates) break;
    taken[best] = true;
    uint32_t n = next.count++;
    next.words[n] = s.words[best];
    next.regs[n] = regs[n];
    next.stores[n] = s.written[best] && iv(g, s.words[best])->end > s.back;
  }
  if (next.count == 0 && !next.bound_imm_valid) return;
  next.back = s.back;
  next.test_branch = s.head + 2;
  next.head = s.head;
  next.exit = s.exit;
  const IrOp* rinit = op_at(g, j);
  for (uint32_t i = 0; i < next.count; i++) {
    // The rinit after this writes the counter and the bound.
    uint32_t w = next.words[i];
    if (w != var_word(g, rinit->imm, 0) && w != bound_word) x64_load_qword(g->c, next.regs[i], kRbp, slot_offset(g, w));
    LiveInterval* r = native::interval_at(g->c, next.words[i]);
    next.homes[i] = r->location;
    r->location = next.regs[i];
  }
  *p = next;
  if (next.count != 0) plan_promoted_flow(g, j + 1, s.back);
}

void o1_promoted_stores(O1* g) {
  const LoopPromotion* p = &g->promoted;
  for (uint32_t i = 0; i < p->count; i++) {
    if (p->stores[i]) x64_store_qword(g->c, kRbp, slot_offset(g, p->words[i]), p->regs[i]);
  }
}

void o1_promoted_rinit_stores(O1* g, IrIndex j) {
  const LoopPromotion* p = &g->promoted;
  const IrOp* rinit = op_at(g, j);
  for (uint32_t i = 0; i < p->count; i++) {
    uint32_t w = p->words[i];
    if (p->stores[i] && (w == var_word(g, rinit->imm, 0) || w == var_word(g, rinit->aux, 0))) {
      x64_store_qword(g->c, kRbp, slot_offset(g, w), p->regs[i]);
    }
  }
}

bool o1_promoted_exit_jump(O1* g, IrIndex j) {
  const LoopPromotion* p = &g->promoted;
  if (p->back == 0 || j >= p->back) return false;
  IrIndex at = o1_label_position(g, op_at(g, j)->imm);
  return at > p->back && at <= p->exit;
}

void o1_promote_end(O1* g) {
  LoopPromotion* p = &g->promoted;
  for (uint32_t i = 0; i < p->count; i++) native::interval_at(g->c, p->words[i])->location = p->homes[i];
  *p = LoopPromotion{};
}

bool o1_promotion_bars_select(const O1* g, uint32_t v) {
  const LoopPromotion* p = &g->promoted;
  for (uint32_t i = 0; i < p->count; i++) {
    if (p->regs[i] == kRdx || p->words[i] == v) return true;
  }
  return false;
}

}  // namespace x64
