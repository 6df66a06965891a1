// Fault injection for the allocation check: --break-alloc=N spoils one
// decision of the finished assignment so that a test can show that the
// check catches exactly that kind of fault.
#include "check/ir.h"
#include "native/alloc_check.h"
#include "native/intervals.h"
#include "native/spill.h"

namespace native {

using check::FnCtx;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

// Records below n belong to ops, one per position; from n on they belong to variables, two per
// variable. Faults that index by op position must therefore stay below n.
struct Faults {
  FnCtx* c;
  LiveInterval* iv;
  uint32_t n;
  uint64_t records;
};

Faults faults_of(FnCtx* c) {
  return Faults{c, mem::at<LiveInterval>(c->intervals, 0), c->interval_ops, c->intervals.length};
}

// Moves every value outside registers in slot `from` to slot `to`.
void move_slot(Faults* f, uint32_t from, uint32_t to) {
  for (uint64_t i = 0; i < f->records; i++) {
    LiveInterval& r = f->iv[i];
    // The slot number of a value in a register is not its home, so it stays unchanged.
    if (!in_register(r) && r.spill_slot == from) r.spill_slot = to;
  }
}

// Fault 9: the arguments of every call end at their arg op.
void end_arguments_early(Faults* f) {
  FnCtx* c = f->c;
  const check::IrFunc* ir = c->ir;
  c->work_list.length = 0;
  for (uint32_t p = 1; p < f->n; p++) {
    const IrOp& o = ir->ops[p];
    if (opcode_of(o) == IrOpcode::Arg) {
      if (!mem::push<uint32_t>(&c->work_list, p)) {
        c->st->out_of_memory = 1;
        return;
      }
    } else if (opcode_of(o) == IrOpcode::Call) {
      uint32_t words = 0;
      // Arg positions form a stack, so the last ones pushed belong to this call. With aux 3 and
      // pending args of 1, 1 and 2 words, the 2 and one 1 are popped; the first stays for an
      // enclosing call.
      while (words < o.aux && c->work_list.length > 0) {
        uint32_t a = *mem::at<uint32_t>(c->work_list, --c->work_list.length);
        const IrOp& arg = ir->ops[a];
        words += arg.imm;
        for (check::IrIndex v : {arg.x, arg.y}) {
          // The arg op precedes the call, so verify_call finds the operand ended too soon. Index 0
          // means no operand.
          if (v != 0 && in_register(f->iv[v])) f->iv[v].end = a;
        }
      }
    }
  }
}

// Rebuilds the saved set after values have moved; otherwise verify_saved_registers could refuse a
// stale mask before the later checks run.
void recount_saved(Faults* f, const AllocRegisters* regs) {
  uint32_t mask = 0;
  for (uint64_t i = 0; i < f->records; i++) {
    uint32_t loc = f->iv[i].location;
    if (loc < check::kLocRegisters && ((regs->callee_saved_mask >> loc) & 1)) mask |= 1u << loc;
  }
  uint32_t count = 0;
  // Each step clears the lowest set bit: 10100 becomes 10000, then 0, giving a count of 2.
  for (uint32_t m = mask; m != 0; m &= m - 1) count++;
  f->c->saved_mask = mask;
  f->c->saved_count = count;
}

// The two intervals share a home: a register (in_slot false) or a spill
// slot outside registers.
bool same_home(const LiveInterval& a, const LiveInterval& b, bool in_slot) {
  if (!in_slot) return in_register(a) && a.location == b.location;
  return !in_register(a) && !in_register(b) && a.spill_slot != 0 && a.spill_slot == b.spill_slot;
}

// Faults 21 and 22: every live value in a register (or a slot) starts at
// the latest end of the others in the same home that end before it starts.
void pull_starts_back(Faults* f, bool in_slot) {
  for (uint64_t i = 0; i < f->records; i++) {
    LiveInterval& r = f->iv[i];
    bool placed = in_slot ? (!in_register(r) && r.spill_slot != 0) : in_register(r);
    if (!placed || !start_set(r) || r.start >= r.end) continue;
    // kNotLive doubles as "no earlier neighbour found".
    uint32_t latest = check::kNotLive;
    for (uint64_t j = 0; j < f->records; j++) {
      const LiveInterval& o = f->iv[j];
      if (j == i || !same_home(o, r, in_slot) || !start_set(o) || o.end >= r.start) continue;
      if (latest == check::kNotLive || o.end > latest) latest = o.end;
    }
    // With a neighbour ending at 10, a start of 14 becomes 10, and the sharing checks refuse an
    // end equal to the next start. Ends are never changed here, so the order of the records does
    // not matter.
    if (latest != check::kNotLive) r.start = latest;
  }
}

}  // namespace

// True means the number was recognised, even when there was nothing to spoil, such as fault 13
// with a single slot.
bool break_alloc_common(FnCtx* c, uint32_t n) {
  Faults f = faults_of(c);
  const check::IrFunc* ir = c->ir;
  switch (n) {
    case 5: {
      uint64_t pairs = c->loop_pairs.length / 2;
      for (uint64_t k = 0; k < pairs; k++) {
        // Pairs hold the loop head, then the back-edge jump. Ending one position before the jump
        // breaks the rule verify_back_edge keeps.
        uint32_t j = *mem::at<uint32_t>(c->loop_pairs, 2 * k + 1);
        for (uint64_t i = 0; i < f.records; i++) {
          if (in_register(f.iv[i]) && f.iv[i].end == j) f.iv[i].end = j - 1;
        }
      }
      return true;
    }
    // Drops the lowest saved register but keeps saved_count; an empty mask stays empty.
    case 7: c->saved_mask &= c->saved_mask - 1; return true;
    case 8:
      for (uint32_t v = 0; v < check::ir_var_count(ir); v++) {
        const check::IrVar* var = check::ir_var(ir, v);
        if (!var->reg_candidate) continue;
        for (uint32_t w = 0; w < var->words; w++) {
          LiveInterval& r = f.iv[var_interval(c, v, w)];
          // A word that is not live has its start above its end and is skipped.
          if (r.start < r.end) r.end = r.start;
        }
      }
      return true;
    case 9: end_arguments_early(&f); return true;
    case 10: c->saved_count += 1; return true;
    case 13:
      if (c->spill_count > 1) {
        // The numbering stays contiguous, so only an overlap inside the merged slot can give this
        // away.
        move_slot(&f, static_cast<uint32_t>(c->spill_count), static_cast<uint32_t>(c->spill_count - 1));
        c->spill_count -= 1;
      }
      return true;
    case 14: c->spill_count += 1; return true;
    case 15:
    case 16:
      for (uint64_t i = 0; i < f.records; i++) {
        LiveInterval& r = f.iv[i];
        if (in_register(r) || r.spill_slot == 0) continue;
        r.spill_slot = 0;
        if (n == 16) r.location = check::kLocWaiting;
      }
      // With no slots left, a count of 0 satisfies verify_slot_sequence, leaving the missing
      // places to be found.
      c->spill_count = 0;
      return true;
    case 17:
      if (c->spill_count > 1) {
        // With three slots, the used numbers become 1, 3 and 4, so the sequence breaks after 1.
        move_slot(&f, 2, static_cast<uint32_t>(c->spill_count + 1));
        c->spill_count += 1;
      }
      return true;
    case 20:
      for (uint64_t i = f.n; i < f.records; i++) {
        LiveInterval& r = f.iv[i];
        if (in_register(r) || r.spill_slot == 0) continue;
        r.spill_slot = 0;
        r.location = check::kLocNone;
      }
      // A nominal count: the compaction renumbers what is left.
      assign_spill_slots(c, 1000);
      return true;
    default:
      return false;
  }
}

void break_alloc(FnCtx* c, const AllocRegisters* regs) {
  uint32_t n = c->st->options.break_alloc;
  if (break_alloc_common(c, n)) return;
  Faults f = faults_of(c);
  switch (n) {
    case 1:
    case 2:
    case 4:
    case 6:
      for (uint64_t i = 0; i < f.records; i++) {
        LiveInterval& r = f.iv[i];
        if (!in_register(r)) continue;
        if (n == 1) {
          r.location = regs->fault1_register;
        } else if (n == 2) {
          // For a value defined at 4 and read at 9, fault 2 leaves 4 to 4 and fault 6 leaves 9 to
          // 9. operand_live refuses the read either way, since it needs start < 9 <= end.
          if (r.start < r.end) r.end = r.start;
        } else if (n == 6) {
          if (r.start < r.end) r.start = r.end;
        } else if (!interval_call_free(c, &r)) {
          // Call-free values already in this register move out below, so they do not share it with
          // the newcomers.
          r.location = regs->fault4_register;
        } else if (r.location == regs->fault4_register) {
          r.location = regs->fault1_register;
        }
      }
      if (n == 4) recount_saved(&f, regs);
      return;
    case 18:
      for (uint32_t p = 1; p < f.n; p++) {
        // Without a register or slot, only a compare fused with the brf right after it still
        // passes op_has_place.
        if (opcode_of(c->ir->ops[p]) == IrOpcode::Cmp && in_register(f.iv[p])) f.iv[p].location = check::kLocNone;
      }
      recount_saved(&f, regs);
      return;
    case 21: pull_starts_back(&f, false); return;
    case 22: pull_starts_back(&f, true); return;
    default:
      return;
  }
}

}  // namespace native
