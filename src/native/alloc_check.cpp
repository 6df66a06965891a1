#include "native/alloc_check.h"

#include "check/ir.h"
#include "native/intervals.h"
#include "native/spill.h"

namespace native {

using check::FnCtx;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

bool interval_starts_at_def(const FnCtx* c, uint32_t p) {
  const check::IrFunc* f = c->ir;
  const IrOp& o = f->ops[p];
  const LiveInterval& r = *interval_at(c, p);
  IrOpcode code = opcode_of(o);
  if (code == IrOpcode::Hi) return r.start == p - 1;
  if (code == IrOpcode::Join) {
    uint32_t s = r.start;
    return s < p && opcode_of(f->ops[s]) == IrOpcode::Scbr && interval_at(c, s)->linked == p;
  }
  if (op_defines_value(code)) return r.start == p;
  if (code == IrOpcode::Vop) {
    check::VecOp kind = static_cast<check::VecOp>(o.flags & 0x3F);
    if (kind == check::VecOp::Bits || kind == check::VecOp::Count) return r.start == p;
  }
  return true;
}

}  // namespace

bool verify_interval_starts(const FnCtx* c) {
  for (uint32_t p = 1; p < c->interval_ops; p++) {
    if (!interval_starts_at_def(c, p)) return false;
  }
  return true;
}

bool verify_param_starts(const FnCtx* c) {
  uint64_t vars = check::ir_var_count(c->ir);
  for (uint32_t v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(c->ir, v);
    if (var->home <= 0) continue;
    for (uint32_t w = 0; w < var->words; w++) {
      if (interval_at(c, var_interval(c, v, w))->start != 0) return false;
    }
  }
  return true;
}

bool list_spilled_intervals(FnCtx* c) {
  c->work_list.length = 0;
  const LiveInterval* iv = mem::at<LiveInterval>(c->intervals, 0);
  for (uint32_t i = 0; i < c->intervals.length; i++) {
    const LiveInterval& r = iv[i];
    if (in_register(r) || r.spill_slot == 0) continue;
    if (!start_set(r) || r.end < r.start) return false;
    if (!mem::push<uint32_t>(&c->work_list, i)) {
      c->st->out_of_memory = 1;
      return false;
    }
  }
  return true;
}

bool verify_slot_sequence(FnCtx* c) {
  uint64_t listed = c->work_list.length;
  sort_intervals(c, 0, listed, 0xFFFFFFFFu);
  const uint32_t* list = mem::at<uint32_t>(c->work_list, 0);
  const LiveInterval* iv = mem::at<LiveInterval>(c->intervals, 0);
  uint32_t b = 0, e = 0;
  for (uint64_t j = 0; j < listed; j++) {
    const LiveInterval& r = iv[list[j]];
    if (r.spill_slot != b) {
      if (r.spill_slot != b + 1) return false;
    } else if (e >= r.start) {
      return false;
    }
    b = r.spill_slot;
    e = r.end;
  }
  return b == c->spill_count;
}

}  // namespace native

// ---------------------------------------------------------------------------
// The check of the linear-scan targets.

namespace native {

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFFu;

struct Verify {
  FnCtx* c;
  const check::IrFunc* f;
  const LiveInterval* iv;
  const AllocRegisters* regs;
  uint32_t n;
  uint64_t records;
  uint64_t vars;
};

bool push_work(FnCtx* c, uint32_t v) {
  if (mem::push<uint32_t>(&c->work_list, v)) return true;
  c->st->out_of_memory = 1;
  return false;
}

// Check 1: every register value has a start and is not reversed; they are
// listed in work_list.
bool list_register_intervals(Verify* k) {
  k->c->work_list.length = 0;
  for (uint32_t i = 0; i < k->records; i++) {
    const LiveInterval& r = k->iv[i];
    if (!in_register(r)) continue;
    if (!start_set(r) || r.end < r.start) return false;
    if (!push_work(k->c, i)) return false;
  }
  return true;
}

// Check 2: saved_mask is the set of callee-saved registers in use.
bool verify_saved_registers(const Verify* k) {
  uint32_t mask = 0;
  for (uint64_t i = 0; i < k->records; i++) {
    uint32_t loc = k->iv[i].location;
    if (loc < check::kLocRegisters && ((k->regs->callee_saved_mask >> loc) & 1)) mask |= 1u << loc;
  }
  return mask == k->c->saved_mask && mem::bit_count(mask) == k->c->saved_count;
}

// Check 3: no register holds two values at once.
bool verify_register_sharing(Verify* k) {
  uint64_t listed = k->c->work_list.length;
  sort_intervals(k->c, 0, listed, 0);
  uint32_t last_end[check::kLocRegisters];
  for (uint32_t& e : last_end) e = kUnset;
  const uint32_t* list = mem::at<uint32_t>(k->c->work_list, 0);
  for (uint64_t j = 0; j < listed; j++) {
    const LiveInterval& r = k->iv[list[j]];
    if (last_end[r.location] != kUnset && last_end[r.location] >= r.start) return false;
    last_end[r.location] = r.end;
  }
  return true;
}

// A compare kept in the flags: its one use is the brf right after it.
bool fused_compare(const Verify* k, uint32_t p) {
  return static_cast<IrOpcode>(k->f->ops[p].opcode) == IrOpcode::Cmp && p + 1 < k->n &&
         static_cast<IrOpcode>(k->f->ops[p + 1].opcode) == IrOpcode::Brf && k->f->ops[p + 1].x == p &&
         k->iv[p].use_count == 1;
}

bool op_has_place(const Verify* k, uint32_t p) {
  const LiveInterval& r = k->iv[p];
  if (!start_set(r) || r.end <= r.start || in_register(r) || r.spill_slot != 0) return true;
  if (value_is_rematerialized(k->c, p)) return true;
  if (r.location == check::kLocWaiting) return false;
  return fused_compare(k, p);
}

bool var_word_has_place(const Verify* k, uint64_t rec) {
  uint64_t d = rec - k->n;
  uint64_t v = d / 2;
  if (v >= k->vars) return true;
  const check::IrVar* var = check::ir_var(k->f, static_cast<check::IrVarIndex>(v));
  if (!var->reg_candidate || ((d & 1) && var->words < 2)) return true;
  const LiveInterval& r = k->iv[rec];
  if (!start_set(r) || r.end <= r.start) return true;
  return in_register(r) || r.spill_slot != 0;
}

// Check 4: every live value has a place and the slots are sound.
bool verify_spill_places(Verify* k) {
  if (!list_spilled_intervals(k->c)) return false;
  for (uint32_t p = 1; p < k->n; p++) {
    if (!op_has_place(k, p)) return false;
  }
  for (uint64_t rec = k->n; rec < k->records; rec++) {
    if (!var_word_has_place(k, rec)) return false;
  }
  return verify_slot_sequence(k->c);
}

bool word_covers(const Verify* k, check::IrVarIndex v, uint32_t w, uint32_t p) {
  if (v >= k->vars) return true;
  const LiveInterval& r = k->iv[var_interval(k->c, v, w)];
  return start_set(r) && r.start <= p && p <= r.end;
}

bool operand_live(const Verify* k, check::IrIndex o, uint32_t p) {
  if (o == 0) return true;
  // An operand names an op of the function.
  if (o >= k->n) return false;
  const LiveInterval& r = k->iv[o];
  return start_set(r) && r.start < p && p <= r.end;
}

// The arguments of the call at p (the last ones pushed) are live there and
// no caller-saved register holds a value across it.
bool verify_call(Verify* k, const IrOp& o, uint32_t p) {
  FnCtx* c = k->c;
  uint32_t words = 0;
  while (words < o.aux && c->work_list.length > 0) {
    const IrOp& arg = k->f->ops[*mem::at<uint32_t>(c->work_list, --c->work_list.length)];
    words += arg.imm;
    if (!operand_live(k, arg.x, p) || !operand_live(k, arg.y, p)) return false;
  }
  for (uint64_t i = 0; i < k->records; i++) {
    const LiveInterval& r = k->iv[i];
    bool caller_saved = in_register(r) && ((k->regs->caller_saved_mask >> r.location) & 1);
    if (caller_saved && start_set(r) && r.start < p && p < r.end) return false;
  }
  return true;
}

// A back edge at p to the loop head h: nothing that enters the loop ends
// inside it.
bool verify_back_edge(const Verify* k, uint32_t h, uint32_t p) {
  for (uint64_t i = 0; i < k->records; i++) {
    const LiveInterval& r = k->iv[i];
    if (start_set(r) && r.start < h && h <= r.end && r.end < p) return false;
  }
  return true;
}

bool vop_operand_live(const Verify* k, check::IrIndex o, uint32_t p) {
  return o == 0 || is_dropped_address(k->f, o) || operand_live(k, o, p);
}

// Check 5: every operand is live where it is read.
bool verify_uses(Verify* k) {
  FnCtx* c = k->c;
  uint32_t labels = k->f->labels;
  // Label positions seen so far, in the second half of label_pos.
  uint32_t* seen = mem::at<uint32_t>(c->label_pos, labels);
  for (uint32_t l = 0; l < labels; l++) seen[l] = kUnset;
  c->work_list.length = 0;
  for (uint32_t p = 1; p < k->n; p++) {
    const IrOp& o = k->f->ops[p];
    IrOpcode code = opcode_of(o);
    // The ops that name variables or other ops beyond x, y and z; every op
    // but arg, hi, join and vop reads its nonzero x, y and z.
    bool reads = code != IrOpcode::Arg && code != IrOpcode::Hi && code != IrOpcode::Join && code != IrOpcode::Vop;
    if (code == IrOpcode::Ldv || code == IrOpcode::Stv || code == IrOpcode::Zerov) {
      if (o.imm < k->vars) {
        const check::IrVar* var = check::ir_var(k->f, o.imm);
        for (uint32_t w = 0; var->reg_candidate && w < var->words; w++) {
          if (!word_covers(k, o.imm, w, p)) return false;
        }
      }
    } else if (code == IrOpcode::Addrv) {
      if (o.imm < k->vars && check::ir_var(k->f, o.imm)->by_address && !word_covers(k, o.imm, 0, p)) return false;
    } else if (code == IrOpcode::Rinit || code == IrOpcode::Rcmp) {
      if (!word_covers(k, o.imm, 0, p) || !word_covers(k, o.aux, 0, p)) return false;
    } else if (code == IrOpcode::Rinc) {
      if (!word_covers(k, o.imm, 0, p)) return false;
    } else if (code == IrOpcode::Arg) {
      if (!push_work(c, p)) return false;
    } else if (code == IrOpcode::Call) {
      if (!verify_call(k, o, p)) return false;
    } else if (code == IrOpcode::Label) {
      if (o.imm < labels) seen[o.imm] = p;
    } else if (code == IrOpcode::Jmp) {
      if (o.imm < labels && seen[o.imm] != kUnset && !verify_back_edge(k, seen[o.imm], p)) return false;
    } else if (code == IrOpcode::Vop) {
      if (!vop_operand_live(k, o.x, p) || !vop_operand_live(k, o.y, p) || !operand_live(k, o.z, p)) return false;
    }
    // The z of a call marks it for compile-time evaluation (the call's
    // token), which a re-lowering without the evaluator leaves in place: no
    // operand.
    check::IrIndex z = code == IrOpcode::Call ? 0 : o.z;
    if (reads && (!operand_live(k, o.x, p) || !operand_live(k, o.y, p) || !operand_live(k, z, p))) return false;
  }
  return true;
}

}  // namespace

bool verify_alloc(FnCtx* c, const AllocRegisters* regs) {
  Verify k{c, c->ir, mem::at<LiveInterval>(c->intervals, 0), regs, c->interval_ops, c->intervals.length,
           check::ir_var_count(c->ir)};
  if (!list_register_intervals(&k)) return false;
  if (!verify_saved_registers(&k)) return false;
  if (!verify_register_sharing(&k)) return false;
  if (!verify_spill_places(&k)) return false;
  return verify_uses(&k);
}

}  // namespace native
