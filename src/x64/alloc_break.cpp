// Fault injection for the allocation check: --break-alloc=N spoils one
// decision of the finished assignment so that a test can show that the
// check (or the other self-checks) catches exactly that kind of fault.
#include "check/ir.h"
#include "x64/alloc_check.h"
#include "x64/emit.h"
#include "x64/intervals.h"
#include "x64/linscan.h"
#include "x64/vec_place.h"

namespace x64 {

using check::FnCtx;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

// Indexes below n are shared by an interval and its IR op; intervals from n up to records have no
// op, so ir->ops must not be read with them.
struct Faults {
  FnCtx* c;
  LiveInterval* iv;
  uint32_t n;
  uint64_t records;
};

// Rebuilds the saved mask and its word count from the spoiled locations. verify_saved makes the
// same calculation, so without this a moved interval could fail there and hide the rule the fault
// is aimed at.
void recount_saved(Faults* f) {
  uint32_t mask = 0;
  for (uint64_t i = 0; i < f->records; i++) {
    uint32_t loc = f->iv[i].location;
    if (loc < check::kLocRegisters && !caller_saved(loc)) mask |= 1u << loc;
  }
  f->c->saved_mask = mask;
  f->c->saved_count = x64_saved_mask_words(mask);
}

// Some interval other than a and skip holds r while a is live.
bool register_busy(const Faults* f, uint32_t a, uint32_t r, uint32_t skip) {
  for (uint64_t j = 0; j < f->records; j++) {
    // Passing a itself as skip means that no second interval is ignored.
    if (j == a || j == skip) continue;
    const LiveInterval& o = f->iv[j];
    if (o.location == r && native::overlaps(f->iv[a], o)) return true;
  }
  return false;
}

// Swaps a into r. The first pass only looks: a holder of r that overlaps a but reaches outside its
// range makes the swap fail with nothing changed. The second gives the enclosed holders a's old
// register, which a held over that whole range. With a at 10 to 20, a holder at 12 to 15 is
// swapped, while one at 8 to 15 refuses the move.
bool move_into_register(Faults* f, uint32_t a, uint32_t r) {
  LiveInterval& ra = f->iv[a];
  for (uint64_t j = 0; j < f->records; j++) {
    const LiveInterval& o = f->iv[j];
    if (j != a && o.location == r && native::overlaps(ra, o) && (o.start < ra.start || o.end > ra.end)) return false;
  }
  for (uint64_t j = 0; j < f->records; j++) {
    LiveInterval& o = f->iv[j];
    if (j != a && o.location == r && native::overlaps(ra, o)) o.location = ra.location;
  }
  ra.location = r;
  return true;
}

bool float_op_kind(const FnCtx* c, uint32_t i) { return i < c->interval_ops && fop_can_reuse_operand(&c->ir->ops[i]); }

// Faults 23 to 25 and 30 to 35 on interval a; whether it changed anything.
bool break_interval(Faults* f, uint32_t a, uint32_t N, bool no_call) {
  LiveInterval& r = f->iv[a];
  // Every class except the integer one counts as float here, vector intervals included.
  bool is_float = r.reg_class != check::kRegInt;
  switch (N) {
    // A float value that lives across a call leaves its callee-saved register for xmm4, or for
    // xmm5 when xmm4 cannot be swapped.
    case 23:
      if (!is_float || native::interval_call_free(f->c, &r) || caller_saved(r.location)) return false;
      return move_into_register(f, a, kXmm0 + 4) || move_into_register(f, a, kXmm0 + 5);
    // Puts a float value in a general register that is free over its range, so the class test in
    // verify_registers is what fails, not the sharing rule.
    case 24:
      if (!is_float) return false;
      for (uint32_t k = 1; k < kGprSlots; k++) {
        Reg g = x64_gpr_of_slot(k);
        if (!register_busy(f, a, g, a)) {
          r.location = g;
          return true;
        }
      }
      return false;
    case 25:
    case 33: {
      if (!is_float || a >= f->n) return false;
      if (N == 33 && float_op_kind(f->c, a)) return false;
      for (uint32_t o = 1; o < f->n; o++) {
        const LiveInterval& q = f->iv[o];
        if (o == a || q.reg_class == check::kRegInt || !is_xmm(q.location) || q.location == r.location) continue;
        // Fault 25 takes the register of a float value that is live at the same time. Fault 33
        // takes one whose holder ends exactly where r starts, for an op that may not reuse an
        // operand: with q at 3 to 8 and r at 8 to 12, only the shared position 8 is wrong.
        if (N == 25 ? native::overlaps(r, q) : (q.end == r.start && !register_busy(f, a, q.location, o))) {
          r.location = q.location;
          return true;
        }
      }
      return false;
    }
    // verify_registers bars xmm2 and xmm3 from any function with a call, so this needs a function
    // that has one.
    case 30:
      if (!is_float || no_call || r.start == 0) return false;
      r.location = kXmm0 + 2;
      return true;
    case 31: {
      if (!is_float || !float_op_kind(f->c, a)) return false;
      const IrOp& o = f->c->ir->ops[a];
      // Only the first operand's register may be reused, so the fault takes the second one's. When
      // both operands are the same value the reuse would be legal, and 0 means there is no
      // operand.
      if (o.y == o.x || o.y == 0) return false;
      const LiveInterval& y = f->iv[o.y];
      if (y.end != r.start || !is_xmm(y.location) || y.location == r.location || register_busy(f, a, y.location, o.y))
        return false;
      r.location = y.location;
      return true;
    }
    // The other half of the xmm2 and xmm3 rule: without calls, only a value starting at 0 is
    // barred from them.
    case 32:
      if (!is_float || !no_call || r.start != 0) return false;
      return move_into_register(f, a, kXmm0 + 2) || move_into_register(f, a, kXmm0 + 3);
    case 34:
      if (is_float || caller_saved(r.location)) return false;
      for (uint32_t x = 6; x < 16; x++) {
        if (!register_busy(f, a, kXmm0 + x, a)) {
          r.location = kXmm0 + x;
          return true;
        }
      }
      return false;
    case 35: {
      if (!is_float || !float_op_kind(f->c, a)) return false;
      uint32_t xi = f->c->ir->ops[a].x;
      LiveInterval& x = f->iv[xi];
      if (xi == 0 || x.end != r.start || !is_xmm(x.location) || register_busy(f, a, x.location, xi)) return false;
      // Sharing with the first operand is legal only when it ends where r starts. If both are at
      // 8, x now ends at 9, so the two overlap by one position.
      x.end = r.start + 1;
      r.location = x.location;
      return true;
    }
    default:
      return false;
  }
}

void break_first_interval(Faults* f, uint32_t N) {
  bool no_call = !native::function_has_call(f->c);
  for (uint64_t i = 0; i < f->records; i++) {
    const LiveInterval& r = f->iv[i];
    // Empty ranges and values outside registers cannot show these faults. The loop stops after the
    // first interval that break_interval changes, so one decision is spoiled; if none fits,
    // nothing changes.
    if (!native::in_register(r) || r.start >= r.end) continue;
    if (break_interval(f, static_cast<uint32_t>(i), N, no_call)) return;
  }
}

// Faults 1 to 4 and 6: every interval in a register.
void break_registers(Faults* f, uint32_t N) {
  for (uint64_t i = 0; i < f->records; i++) {
    LiveInterval& r = f->iv[i];
    if (!native::in_register(r)) continue;
    switch (N) {
      case 1: r.location = kRbx; break;
      // A range of 5 to 9 becomes 5 to 5, so a read at 9 finds the value dead. Fault 6 makes it 9
      // to 9, and the read fails because a value must start before it is read.
      case 2: if (r.start < r.end) r.end = r.start; break;
      case 3:
        if (r.reg_class != check::kRegInt) break;
        // Integers that start at 0 go to r9, where verify_registers forbids them; the others leave
        // r9 to r11 for rsi.
        if (r.start == 0) {
          r.location = kR9;
        } else if (r.location >= kR9 && r.location <= kR11) {
          r.location = kRsi;
        }
        break;
      case 4:
        if (r.reg_class != check::kRegInt) break;
        // As fault 3, but it is the integers living across a call that go to r9.
        if (!native::interval_call_free(f->c, &r)) {
          r.location = kR9;
        } else if (r.location >= kR9 && r.location <= kR11) {
          r.location = kRsi;
        }
        break;
      case 6: if (r.start < r.end) r.start = r.end; break;
      default: break;
    }
  }
}

// The faults of one decision each; those that mean the same on every
// target are native's.
void break_single(Faults* f, uint32_t N) {
  FnCtx* c = f->c;
  if (native::break_alloc_common(c, N)) return;
  const check::IrFunc* ir = c->ir;
  switch (N) {
    case 18:
      for (uint32_t p = 1; p < f->n; p++) {
        // Leaves the result without a place, as if it stayed in the flags. verify_op_placement
        // accepts that for a flag compare only when its single use is a Brf directly after it.
        if (opcode_of(ir->ops[p]) == IrOpcode::Cmp && native::in_register(f->iv[p])) f->iv[p].location = check::kLocNone;
      }
      recount_saved(f);
      break;
    case 19:
      for (uint32_t p = 1; p < f->n; p++) {
        LiveInterval& r = f->iv[p];
        // A range of 5 to 12 shrinks to 11 to 12. The slots are then assigned from the shortened
        // ranges, so values that really overlap can end up in one slot.
        if (native::start_set(r) && r.start + 1 < r.end) r.start = r.end - 1;
      }
      native::assign_spill_slots(c, c->spill_count);
      break;
    case 21:
      for (uint32_t p = 1; p < f->n; p++) {
        LiveInterval& r = f->iv[p];
        if (opcode_of(ir->ops[p]) == IrOpcode::Hi && native::start_set(r) && r.start + 1 < r.end) r.start = r.end - 1;
      }
      break;
    case 22:
      for (uint32_t p = 1; p < f->n; p++) {
        if (opcode_of(ir->ops[p]) != IrOpcode::Join) continue;
        uint32_t s = 0;
        // Visits p - 1 down to 1, so p = 4 tries 3, 2 and 1. It stops at the nearest Scbr linked
        // to another op; s stays 0 when there is none, and the start then moves by one instead.
        for (uint32_t q = p; q-- > 1;) {
          if (opcode_of(ir->ops[q]) == IrOpcode::Scbr && f->iv[q].linked != p) {
            s = q;
            break;
          }
        }
        f->iv[p].start = s != 0 ? s : f->iv[p].start + 1;
      }
      break;
    case 26: {
      uint32_t high = c->saved_mask & 0xFFFF0000u;
      // Clears the lowest set bit from bit 16 up: 0x00C00000 & (~0x00C00000 + 1) is 0x00400000, so
      // bit 22 goes and bit 23 stays. The word count is left as it was.
      if (high != 0) c->saved_mask &= ~(high & (~high + 1));
      break;
    }
    case 27:
      // The mask stays right and only the word count is one short, which the second comparison in
      // verify_saved is there to catch.
      if (c->saved_mask >> 16) c->saved_count -= 1;
      break;
    case 50:
      for (uint32_t v = 0; v < check::ir_var_count(ir); v++) {
        const check::IrVar* var = check::ir_var(ir, v);
        if (var->home < 1 || var->words == 0) continue;
        LiveInterval& r = f->iv[native::var_interval(c, v, var->words - 1)];
        if (r.start != 0 || r.end < 2) continue;
        for (uint32_t p = 1; p < f->n; p++) {
          IrOpcode code = opcode_of(ir->ops[p]);
          if ((code == IrOpcode::Ldv || code == IrOpcode::Stv) && ir->ops[p].imm == v) {
            // The last word's range now begins at its first load or store. With that at 6, a range
            // of 0 to 9 becomes 6 to 9, and the new slot assignment sees positions 0 to 5 as free.
            r.start = p;
            break;
          }
        }
      }
      native::assign_spill_slots(c, c->spill_count);
      break;
    default:
      break;
  }
}

}  // namespace

void x64_break_alloc(FnCtx* c) {
  uint32_t N = c->st->options.break_alloc;
  Faults f{c, mem::at<LiveInterval>(c->intervals, 0), c->interval_ops, c->intervals.length};
  if (N <= 4 || N == 6) break_registers(&f, N);
  if ((N >= 23 && N <= 25) || (N >= 30 && N <= 35)) {
    break_first_interval(&f, N);
    recount_saved(&f);
  }
  if (N >= 37 && N <= 43 && break_alloc_vector(c, N)) recount_saved(&f);
  // Faults 3 and 4 move values between registers, so the set in use can change. Faults 2 and 6
  // change only ranges, and fault 1 keeps the old mask.
  if (N == 3 || N == 4) recount_saved(&f);
  break_single(&f, N);
}

}  // namespace x64
