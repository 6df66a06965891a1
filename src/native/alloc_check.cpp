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
