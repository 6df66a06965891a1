/*
 * Assigns registers by one pass over the op positions. After the budget is set and the intervals
 * are built, parameters are placed first; then each position frees the registers of intervals that
 * have ended and places what the op touches or yields. A value takes a free register, evicts a
 * cheaper owner, or gets a spill slot itself. The Scan carries slot ownership between these steps,
 * and the results land in the intervals and in the context's saved-register and spill fields.
 */
#include "rv64/regalloc.h"

#include <bit>

#include "check/ir.h"
#include "native/intervals.h"
#include "native/spill.h"

namespace rv64 {

using check::FnCtx;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

// Marks a slot without an owner; pick_victim also returns it when no slot may be evicted.
constexpr uint32_t kFree = 0xFFFFFFFFu;

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

// One scan: the owner of each register slot and the spill counter.
struct Scan {
  FnCtx* c;
  LiveInterval* iv;
  uint32_t n;
  uint32_t budget;
  uint32_t owner[kRvAllocSlots];
  uint32_t counter;
  // No owner ends before this position (0: look again at the next one).
  uint32_t min_end;
};

// The saved_mask bit stays set after the slot is freed, because the register has been changed
// somewhere in the function. min_end is cleared since the new owner may end before the others.
void take_slot(Scan* s, uint32_t i, uint32_t k) {
  RvReg reg = kRvAllocOrder[k];
  s->owner[k] = i;
  s->iv[i].location = reg;
  if (!rv_is_caller_saved(reg)) s->c->saved_mask |= 1u << reg;
  s->min_end = 0;
}

// The victim among the owned slots: the lowest spill weight; among equal
// weights the one ending later, and among equal ends the later slot.
uint32_t pick_victim(const Scan* s, bool call_free, uint32_t* best_w, uint32_t* best_end) {
  uint32_t best = kFree;
  *best_w = 0xFFFFFFFFu;
  *best_end = 0;
  for (uint32_t k = 0; k < s->budget; k++) {
    // A value with a call inside cannot use a caller-saved register, so evicting its owner would
    // gain nothing.
    if (s->owner[k] == kFree || (rv_is_caller_saved(kRvAllocOrder[k]) && !call_free)) continue;
    const LiveInterval& occ = s->iv[s->owner[k]];
    uint32_t w = native::interval_weight(&occ);
    if (w < *best_w || (w == *best_w && occ.end >= *best_end)) {
      best = k;
      *best_w = w;
      *best_end = occ.end;
    }
  }
  return best;
}

void choose_register(Scan* s, uint32_t i) {
  LiveInterval& r = s->iv[i];
  // Makes repeated calls harmless: a variable is offered here at many of its uses, but only a
  // waiting interval is placed.
  if (r.location != check::kLocWaiting) return;
  if (i < s->n && r.end <= r.start) {
    r.location = check::kLocNone;
    return;
  }
  bool call_free = native::interval_call_free(s->c, &r);
  if (call_free) {
    // Caller-saved registers go first because they add nothing to saved_mask. With a budget of 1
    // only register 7 exists, so a value with a call inside finds no slot below and is spilled.
    for (uint32_t k = 0; k < s->budget; k++) {
      if (s->owner[k] == kFree && rv_is_caller_saved(kRvAllocOrder[k])) {
        take_slot(s, i, k);
        return;
      }
    }
  }
  for (uint32_t k = 0; k < s->budget; k++) {
    if (s->owner[k] == kFree && !rv_is_caller_saved(kRvAllocOrder[k])) {
      take_slot(s, i, k);
      return;
    }
  }
  uint32_t best_w = 0, best_end = 0;
  uint32_t k = pick_victim(s, call_free, &best_w, &best_end);
  uint32_t w_new = native::interval_weight(&r);
  // Against a new value of weight 4 ending at 20, an owner of weight 3 is evicted, and so is one
  // of weight 4 ending at 30; if the best owner has weight 4 and ends at 20, the new value is
  // spilled.
  if (k != kFree && (best_w < w_new || (best_w == w_new && best_end > r.end))) {
    uint32_t victim = s->owner[k];
    LiveInterval& v = s->iv[victim];
    r.location = v.location;
    // The victim has one location for its whole interval, so it lives in its spill slot from its
    // start, not just from here on.
    v.location = check::kLocNone;
    v.spill_slot = native::new_spill_slot(s->c, victim, &s->counter);
    s->owner[k] = i;
    s->min_end = 0;
    return;
  }
  r.location = check::kLocNone;
  r.spill_slot = native::new_spill_slot(s->c, i, &s->counter);
}

void assign_variable(Scan* s, check::IrVarIndex v) {
  // Rinit, Rcmp and Rinc pass their operands unchecked, so an index outside the variable table is
  // dropped here.
  if (v >= check::ir_var_count(s->c->ir)) return;
  uint32_t words = check::ir_var(s->c->ir, v)->words;
  for (uint32_t w = 0; w < words; w++) choose_register(s, native::var_interval(s->c, v, w));
}

void expire(Scan* s, uint32_t p) {
  if (p <= s->min_end) return;
  uint32_t smallest = 0xFFFFFFFFu;
  for (uint32_t k = 0; k < s->budget; k++) {
    if (s->owner[k] == kFree) continue;
    uint32_t end = s->iv[s->owner[k]].end;
    // The test is strict: an interval ending at 7 keeps its register while position 7 is placed
    // and loses it at 8, so an op's result does not take the register of an operand that ends
    // there.
    if (end < p) s->owner[k] = kFree;
    else if (end < smallest) smallest = end;
  }
  s->min_end = smallest;
}

// A compare whose one use is the brf right after it becomes that branch.
bool fused_compare(const Scan* s, uint32_t p) {
  const check::IrFunc* f = s->c->ir;
  return opcode_of(f->ops[p]) == IrOpcode::Cmp && p + 1 < s->n && opcode_of(f->ops[p + 1]) == IrOpcode::Brf &&
         f->ops[p + 1].x == p && s->iv[p].use_count == 1;
}

void place_position(Scan* s, uint32_t p) {
  const IrOp& o = s->c->ir->ops[p];
  IrOpcode code = opcode_of(o);
  if (code == IrOpcode::Ldv || code == IrOpcode::Stv || code == IrOpcode::Addrv || code == IrOpcode::Zerov) {
    // Variables are placed when first touched.
    if (o.imm < check::ir_var_count(s->c->ir) &&
        s->iv[native::var_interval(s->c, o.imm, 0)].location == check::kLocWaiting) {
      assign_variable(s, o.imm);
    }
  } else if (code == IrOpcode::Rinit || code == IrOpcode::Rcmp) {
    assign_variable(s, o.imm);
    assign_variable(s, o.aux);
  } else if (code == IrOpcode::Rinc) {
    assign_variable(s, o.imm);
  } else if (code == IrOpcode::Scbr && s->iv[p].linked != 0) {
    choose_register(s, s->iv[p].linked);
  }
  LiveInterval& r = s->iv[p];
  bool own_value = code != IrOpcode::Hi && code != IrOpcode::Scbr && code != IrOpcode::Join;
  if (own_value && r.end > r.start) {
    // A fused compare gets neither register nor spill slot, since the branch makes the comparison
    // itself.
    if (fused_compare(s, p)) r.location = check::kLocNone;
    else choose_register(s, p);
  }
  // The high word of a two-word value right after its low word.
  if (p + 1 < s->n && opcode_of(s->c->ir->ops[p + 1]) == IrOpcode::Hi) {
    // Waiting until p + 1 would let expire free a register whose owner ends at p, and the high
    // word could then take it. Hi is skipped as an own value above for this reason.
    const LiveInterval& h = s->iv[p + 1];
    if (h.end > h.start) choose_register(s, p + 1);
  }
}

void linear_scan(FnCtx* c) {
  Scan s{};
  s.c = c;
  s.iv = mem::at<LiveInterval>(c->intervals, 0);
  s.n = c->interval_ops;
  s.budget = c->gpr_budget < kRvAllocSlots ? c->gpr_budget : kRvAllocSlots;
  // Zero is a valid interval index, so the zeroed Scan would not read as unowned.
  for (uint32_t& a : s.owner) a = kFree;
  c->saved_mask = 0;
  uint64_t vars = check::ir_var_count(c->ir);
  for (uint32_t v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(c->ir, v);
    // A positive home marks a parameter; other variables wait until an op touches them.
    if (!var->reg_candidate || var->home <= 0) continue;
    for (uint32_t w = 0; w < var->words; w++) {
      LiveInterval& r = s.iv[native::var_interval(c, v, w)];
      // A parameter word nobody reads.
      if (r.end == 0) r.location = check::kLocNone;
      else choose_register(&s, native::var_interval(c, v, w));
    }
  }
  s.min_end = 0;
  for (uint32_t p = 1; p < s.n; p++) {
    expire(&s, p);
    place_position(&s, p);
  }
  c->saved_count = static_cast<uint64_t>(std::popcount(c->saved_mask));
  native::assign_spill_slots(c, s.counter);
}

}  // namespace

void rv_set_register_budget(FnCtx* c) {
  c->gpr_budget = kRvAllocSlots;
  c->alloc_check_failed = 0;
  // Zero means no limit. With 4, the slots are registers 7, 9, 28 and 18, two of each kind.
  uint32_t regs = c->st->options.regs;
  if (regs != 0 && regs < kRvAllocSlots) c->gpr_budget = regs;
}

bool rv_params_all_candidates(const FnCtx* c) {
  uint64_t vars = check::ir_var_count(c->ir);
  for (uint32_t v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(c->ir, v);
    if (var->home > 0 && var->reg_candidate == 0) return false;
  }
  return true;
}

RvAllocResult rv_allocate_registers(FnCtx* c) {
  rv_set_register_budget(c);
  native::IntervalResult r = native::rv_build_intervals(c);
  if (r == native::kIntervalsOutOfMemory) return kRvAllocOutOfMemory;
  if (r != native::kIntervalsBuilt || !rv_params_all_candidates(c)) return kRvAllocGaveUp;
  linear_scan(c);
  // linear_scan returns nothing, so running out of memory during it shows only in the state's
  // flag.
  return c->st->out_of_memory ? kRvAllocOutOfMemory : kRvAllocDone;
}

}  // namespace rv64
