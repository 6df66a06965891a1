#include "a64/alloc.h"

#include "a64/neon.h"

#include "check/ir.h"
#include "native/intervals.h"
#include "native/spill.h"

namespace a64 {

using check::FnCtx;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;
// Caller-saved and callee-saved registers alternate while both last, so a
// short value and a long one each find their kind near the front.
constexpr uint8_t kOrder[kA64AllocRegisters] = {9, 19, 10, 20, 11, 21, 12, 22, 13, 23, 14, 24, 15, 25, 26, 27, 28};

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

struct Scan {
  FnCtx* c;
  LiveInterval* iv;
  uint32_t n;
  uint32_t budget;
  // The interval holding each slot of the order, kFree when none.
  uint32_t active[kA64AllocRegisters];
  uint32_t counter;
  // No occupied slot ends before this position (0: look again).
  uint32_t min_end;
};

bool caller_saved_slot(uint32_t k) { return kOrder[k] < kA64FirstCalleeSaved; }

uint32_t first_free(const Scan* s, bool want_caller_saved) {
  for (uint32_t k = 0; k < s->budget; k++) {
    if (s->active[k] == kFree && caller_saved_slot(k) == want_caller_saved) return k;
  }
  return kFree;
}

void take(Scan* s, uint32_t i, uint32_t k) {
  s->iv[i].location = kOrder[k];
  s->active[k] = i;
  // The newcomer may end before the least end known: look again at the
  // next position.
  s->min_end = 0;
  if (!caller_saved_slot(k)) s->c->saved_mask |= 1u << kOrder[k];
}

void spill(Scan* s, uint32_t i) {
  s->iv[i].location = check::kLocNone;
  s->iv[i].spill_slot = native::new_spill_slot(s->c, i, &s->counter);
}

// The holder to evict for interval i: the lowest weight among the
// callee-saved holders (all holders when i crosses no call); among equal
// weights the later end, among equal ends the later slot. kFree for none.
uint32_t pick_victim(const Scan* s, bool call_free) {
  uint32_t best = kFree, best_w = 0, best_end = 0;
  for (uint32_t k = 0; k < s->budget; k++) {
    if (s->active[k] == kFree || (!call_free && caller_saved_slot(k))) continue;
    const LiveInterval& h = s->iv[s->active[k]];
    uint32_t w = native::interval_weight(&h);
    if (best == kFree || w < best_w || (w == best_w && h.end >= best_end)) {
      best = k;
      best_w = w;
      best_end = h.end;
    }
  }
  return best;
}

// A register for interval i when it still waits for one.
void choose_register(Scan* s, uint32_t i) {
  LiveInterval& r = s->iv[i];
  if (r.location != check::kLocWaiting) return;
  if (i < s->n && r.end <= r.start) {
    r.location = check::kLocNone;
    return;
  }
  bool call_free = native::interval_call_free(s->c, &r);
  uint32_t k = call_free ? first_free(s, true) : kFree;
  if (k == kFree) k = first_free(s, false);
  if (k != kFree) {
    take(s, i, k);
    return;
  }
  uint32_t v = pick_victim(s, call_free);
  if (v != kFree) {
    uint32_t victim = s->active[v];
    const LiveInterval& h = s->iv[victim];
    uint32_t w_victim = native::interval_weight(&h), w_new = native::interval_weight(&r);
    if (w_victim < w_new || (w_victim == w_new && h.end > r.end)) {
      spill(s, victim);
      take(s, i, v);
      return;
    }
  }
  spill(s, i);
}

void place_var(Scan* s, check::IrVarIndex v) {
  const check::IrFunc* f = s->c->ir;
  if (v >= check::ir_var_count(f)) return;
  const check::IrVar* var = check::ir_var(f, v);
  if (s->iv[native::var_interval(s->c, v, 0)].location != check::kLocWaiting) return;
  for (uint32_t w = 0; w < var->words; w++) choose_register(s, native::var_interval(s->c, v, w));
}

void expire(Scan* s, uint32_t p) {
  uint32_t least = kFree;
  for (uint32_t k = 0; k < s->budget; k++) {
    uint32_t h = s->active[k];
    if (h == kFree) continue;
    if (s->iv[h].end < p) {
      s->active[k] = kFree;
    } else if (s->iv[h].end < least) {
      least = s->iv[h].end;
    }
  }
  s->min_end = least;
}

// A compare whose only use is the brf right after it: the emitter fuses
// the two into a compare and a conditional branch, with no value.
bool fused_compare(const Scan* s, uint32_t p) {
  const check::IrFunc* f = s->c->ir;
  return opcode_of(f->ops[p]) == IrOpcode::Cmp && p + 1 < s->n && opcode_of(f->ops[p + 1]) == IrOpcode::Brf &&
         f->ops[p + 1].x == p && s->iv[p].use_count == 1;
}

// The variables op p touches first, then its own value and the hi after it.
void place_at(Scan* s, uint32_t p) {
  const check::IrFunc* f = s->c->ir;
  const IrOp& o = f->ops[p];
  IrOpcode code = opcode_of(o);
  if (code == IrOpcode::Ldv || code == IrOpcode::Stv || code == IrOpcode::Addrv || code == IrOpcode::Zerov) {
    place_var(s, o.imm);
  } else if (code == IrOpcode::Scbr) {
    uint32_t join = s->iv[p].linked;
    if (join != 0) choose_register(s, join);
  } else if (code == IrOpcode::Rinit || code == IrOpcode::Rcmp) {
    place_var(s, o.imm);
    place_var(s, o.aux);
  } else if (code == IrOpcode::Rinc) {
    place_var(s, o.imm);
  }
  if (code == IrOpcode::Hi || code == IrOpcode::Scbr || code == IrOpcode::Join) return;
  LiveInterval& r = s->iv[p];
  if (r.start != check::kNotLive && r.end > r.start) {
    if (fused_compare(s, p)) {
      r.location = check::kLocNone;
    } else {
      choose_register(s, p);
    }
  }
  // The two words of a pair are placed together, even when only the
  // second is used.
  if (p + 1 < s->n && opcode_of(f->ops[p + 1]) == IrOpcode::Hi) {
    const LiveInterval& h = s->iv[p + 1];
    if (h.start != check::kNotLive && h.end > h.start) choose_register(s, p + 1);
  }
}

uint32_t callee_saved_count(uint32_t mask) {
  uint32_t n = 0;
  for (uint32_t m = mask & ~((1u << kA64FirstCalleeSaved) - 1); m != 0; m &= m - 1) n++;
  return n;
}

}  // namespace

uint32_t a64_order_register(uint32_t k) { return k < kA64AllocRegisters ? kOrder[k] : check::kLocNone; }

void a64_set_register_budget(FnCtx* c) {
  uint32_t regs = c->st->options.regs;
  c->gpr_budget = regs > 0 && regs < kA64AllocRegisters ? regs : kA64AllocRegisters;
  c->alloc_check_failed = 0;
}

AllocResult a64_allocate_registers(FnCtx* c) {
  a64_set_register_budget(c);
  // A vector operation without NEON code here goes to the ladder's rung
  // that lowers the function element by element.
  for (uint64_t i = 1; c->vector_ops != 0 && i < c->ir->count; i++) {
    const IrOp* o = &c->ir->ops[i];
    if (opcode_of(*o) == IrOpcode::Vop && !a64_vop_emittable(c, o)) return kAllocGaveUp;
  }
  if (c->vector_ops != 0) {
    a64_vector_placement(c);
    if (c->st->out_of_memory) return kAllocOutOfMemory;
  }
  native::IntervalResult r = native::a64_build_intervals(c);
  if (r == native::kIntervalsOutOfMemory) return kAllocOutOfMemory;
  if (r != native::kIntervalsBuilt) return kAllocGaveUp;
  uint64_t vars = check::ir_var_count(c->ir);
  for (uint32_t v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(c->ir, v);
    // -O1 keeps every parameter word in a register or a spill slot.
    if (var->home > 0 && !var->reg_candidate) return kAllocGaveUp;
  }
  a64_linear_scan(c);
  return c->st->out_of_memory ? kAllocOutOfMemory : kAllocDone;
}

void a64_linear_scan(FnCtx* c) {
  Scan s{};
  s.c = c;
  s.iv = mem::at<LiveInterval>(c->intervals, 0);
  s.n = c->interval_ops;
  s.budget = c->gpr_budget < kA64AllocRegisters ? c->gpr_budget : kA64AllocRegisters;
  for (uint32_t& a : s.active) a = kFree;
  c->saved_mask = 0;
  uint64_t vars = check::ir_var_count(c->ir);
  for (uint32_t v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(c->ir, v);
    if (!var->reg_candidate || var->home <= 0) continue;
    for (uint32_t w = 0; w < var->words; w++) {
      uint32_t i = native::var_interval(c, v, w);
      // A parameter word never read needs no home.
      if (s.iv[i].end == 0) {
        s.iv[i].location = check::kLocNone;
      } else {
        choose_register(&s, i);
      }
    }
  }
  expire(&s, 0);
  for (uint32_t p = 1; p < s.n; p++) {
    if (s.min_end < p) expire(&s, p);
    place_at(&s, p);
  }
  c->saved_count = callee_saved_count(c->saved_mask);
  native::assign_spill_slots(c, s.counter);
}

}  // namespace a64
