/*
 * Tests whether the registers and spill slots given to a function's values can really hold them,
 * by walking the interval table and the IR again. x64_verify_alloc runs the rules in turn and
 * stops at the first that fails. The order matters because the rules share work_list:
 * verify_registers fills it with the register intervals, verify_no_sharing sorts and scans that
 * list, and verify_liveness later empties it to use it as a stack of call arguments.
 */
#include "x64/alloc_check.h"

#include "check/ir.h"
#include "x64/emit.h"
#include "x64/intervals.h"
#include "x64/linscan.h"
#include "x64/vec_place.h"

namespace x64 {

using check::FnCtx;
using check::IrFunc;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

// Stands for a register without an earlier holder in verify_no_sharing, and for a label not yet
// passed in verify_liveness.
constexpr uint32_t kNone = 0xFFFFFFFFu;

inline IrOpcode opcode_of(const IrOp& o) { return static_cast<IrOpcode>(o.opcode); }

// Intervals 1 to n - 1 belong to the ops of the same index. From n on, each variable has two
// records, one per word.
struct Check {
  FnCtx* c;
  IrFunc* f;
  LiveInterval* iv;
  uint32_t n;
  uint64_t records;
  uint64_t vars;
};

// Rule 3: register intervals are sane for their class and the calls; they
// are listed in work_list.
bool verify_registers(Check* k, bool has_call) {
  k->c->work_list.length = 0;
  for (uint32_t i = 0; i < k->records; i++) {
    const LiveInterval& r = k->iv[i];
    if (!native::in_register(r)) continue;
    // An interval may be empty (end equal to start), but it may not run backwards.
    if (!native::start_set(r) || r.end < r.start) return false;
    if (r.start == 0 && r.location >= kR9 && r.location <= kR11) return false;
    // Both sides must agree: an integer in an xmm register fails, and so does a float or vector
    // value in a general one.
    if (is_xmm(r.location) != (r.reg_class != check::kRegInt)) return false;
    bool arg_xmm = r.location == kXmm0 + 2 || r.location == kXmm0 + 3;
    if (arg_xmm && (r.start == 0 || has_call)) return false;
    if (!mem::push<uint32_t>(&k->c->work_list, i)) {
      k->c->st->out_of_memory = 1;
      return false;
    }
  }
  return true;
}

// Rule 4: the saved registers are those in use, and their words.
bool verify_saved(const Check* k) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < k->records; i++) {
    uint32_t loc = k->iv[i].location;
    // Locations that are not registers are skipped, which also keeps the shift within the mask.
    // The masks must be equal, so a register saved without need fails just as a missing one does.
    if (loc < check::kLocRegisters && !caller_saved(loc)) mask |= 1u << loc;
  }
  return mask == k->c->saved_mask && x64_saved_mask_words(mask) == k->c->saved_count;
}

// Rule 6: no register holds two live values. A neg, arith or sqrt may
// take its dying first operand's register at the operand's last use.
bool verify_no_sharing(Check* k) {
  uint64_t listed = k->c->work_list.length;
  native::sort_intervals(k->c, 0, listed, 0);
  uint32_t last[check::kLocRegisters];
  for (uint32_t& l : last) l = kNone;
  const uint32_t* list = mem::at<uint32_t>(k->c->work_list, 0);
  for (uint64_t j = 0; j < listed; j++) {
    uint32_t i = list[j];
    const LiveInterval& r = k->iv[i];
    uint32_t q = last[r.location];
    // Ranges include both ends, so a value starting where the last holder ends already collides.
    // With q at 3 to 8 and r at 8 to 12, r passes only if its op may reuse its first operand and
    // that operand is q, or if vop_shares_register allows it. Comparing with the latest holder is
    // enough, since in start order an accepted interval never ends before the one it follows.
    if (q != kNone && r.start <= k->iv[q].end) {
      bool shares = r.start == k->iv[q].end &&
                    ((i < k->n && fop_can_reuse_operand(&k->f->ops[i]) && k->f->ops[i].x == q) ||
                     vop_shares_register(k->c, i, q));
      if (!shares) return false;
    }
    last[r.location] = i;
  }
  return true;
}

bool verify_op_placement(const Check* k, uint32_t p) {
  const LiveInterval& r = k->iv[p];
  // Values that are never live, sit in a register or have a slot need no more proof. What is left
  // must be rematerialized or be a compare whose result stays in the flags.
  if (!native::start_set(r) || r.start >= r.end || native::in_register(r) || r.spill_slot != 0) return true;
  if (native::value_is_rematerialized(k->c, p)) return true;
  if (r.location == check::kLocWaiting) return false;
  const IrOp& o = k->f->ops[p];
  // Any op between the compare and its branch could overwrite the flags, so the Brf must come
  // directly after and be the only use.
  return is_flag_compare(&o) && p + 1 < k->n && opcode_of(k->f->ops[p + 1]) == IrOpcode::Brf &&
         k->f->ops[p + 1].x == p && r.use_count == 1;
}

bool verify_var_placement(const Check* k, uint32_t rec) {
  // Two records per variable: with n = 10, record 13 gives d = 3, which is word 1 of variable 1.
  // The second record of a one-word variable is unused and passes.
  uint32_t d = rec - k->n;
  uint32_t v = d / 2;
  if (v >= k->vars) return true;
  const check::IrVar* var = check::ir_var(k->f, v);
  if (!var->reg_candidate || ((d & 1) && var->words < 2)) return true;
  const LiveInterval& r = k->iv[rec];
  if (!native::start_set(r) || r.start >= r.end || native::in_register(r) || r.spill_slot != 0) return true;
  return r.reg_class == check::kRegVector && r.location == check::kLocNone;
}

// Rule 7: every live value has a place, and the slots run 1, 2, ... with
// no two overlapping values in one.
bool verify_spill_slots(Check* k) {
  if (!native::list_spilled_intervals(k->c)) return false;
  for (uint32_t p = 1; p < k->n; p++) {
    if (!verify_op_placement(k, p)) return false;
  }
  for (uint32_t rec = k->n; rec < k->records; rec++) {
    if (!verify_var_placement(k, rec)) return false;
  }
  return native::verify_slot_sequence(k->c);
}

// Both ends count, so a variable may be accessed at the very position where its range starts.
// operand_live_at is stricter about the start.
bool covers(const LiveInterval& r, uint32_t p) { return native::start_set(r) && r.start <= p && p <= r.end; }

bool var_words_cover(const Check* k, check::IrVarIndex v, uint32_t words, uint32_t p) {
  for (uint32_t w = 0; w < words; w++) {
    if (!covers(k->iv[native::var_interval(k->c, v, w)], p)) return false;
  }
  return true;
}

bool word0_covers(const Check* k, check::IrVarIndex v, uint32_t p) {
  return v >= k->vars || covers(k->iv[native::var_interval(k->c, v, 0)], p);
}

bool operand_live_at(const Check* k, uint32_t o, uint32_t p) {
  if (o == 0) return true;
  const LiveInterval& r = k->iv[o];
  // An op's value exists only after the op itself: one live from 5 to 8 can be read at 6, 7 and 8,
  // but not at 5.
  return native::start_set(r) && r.start < p && p <= r.end;
}

// The class a removed norm's operand had.
uint32_t operand_class(IrOpcode code, const IrOp& o, bool* known) {
  *known = true;
  if (code == IrOpcode::Cmp || code == IrOpcode::Not1) return check::kClassU8;
  if (code == IrOpcode::Bin) return o.aux;
  if (code == IrOpcode::Load || code == IrOpcode::Norm || code == IrOpcode::Ldv) {
    uint32_t cls = o.flags >> 4;
    // Values extended to 32 bits count as u32, not as signed. removed_norm_is_sound thus accepts
    // them for a u32 norm but not for an i32 one, which has the same width and another class.
    if (cls == check::kClassI8To32 || cls == check::kClassI16To32) return check::kClassU32;
    return cls;
  }
  *known = false;
  return 0;
}

bool const_fits_class(uint64_t v, uint32_t m) {
  // Signed classes compare the constant as a signed 64-bit number: 0xFFFFFFFFFFFFFF80 is -128 and
  // fits i8, while 0x80 is 128 and fits u8 only. Classes not listed fail.
  int64_t s = static_cast<int64_t>(v);
  switch (m) {
    case check::kClassU8: return v < 256;
    case check::kClassI8: return s >= -128 && s <= 127;
    case check::kClassU16: return v < 65536;
    case check::kClassI16: return s >= -32768 && s <= 32767;
    case check::kClassU32: return v < (uint64_t{1} << 32);
    case check::kClassI32: return s >= INT32_MIN && s <= INT32_MAX;
    default: return false;
  }
}

uint32_t value_class_bits(uint32_t c) {
  if (c == 1 || c == 2) return 8;
  if (c == 3 || c == 4) return 16;
  if (c == 5 || c == 6 || c == 9 || c == 10) return 32;
  return 64;
}

bool class_signed(uint32_t c) { return c == check::kClassI8 || c == check::kClassI16 || c == check::kClassI32; }

bool removed_norm_is_sound(const Check* k, uint32_t q) {
  const IrOp& norm = k->f->ops[q];
  uint32_t m = norm.flags >> 4;
  const IrOp& o = k->f->ops[norm.x];
  // The operand may itself have been removed; its former opcode is then in spare.
  IrOpcode code = opcode_of(o) == IrOpcode::None ? static_cast<IrOpcode>(o.spare) : opcode_of(o);
  if (code == IrOpcode::Const) return const_fits_class((uint64_t{o.aux} << 32) | o.imm, m);
  bool known = false;
  uint32_t c = operand_class(code, o, &known);
  if (!known) return false;
  if (c == m) return true;
  // A norm to a different class may go only if it widens and keeps the value. From u8 to i32
  // passes; from i8 to u32 fails, since a negative value would change; from u32 to i32 fails
  // because the widths are equal.
  if (value_class_bits(c) >= value_class_bits(m)) return false;
  return !class_signed(c) || class_signed(m);
}

// Rule 8: every operand is live where it is read, and values that enter a
// loop stay live to its back edge.
bool verify_liveness(Check* k) {
  FnCtx* c = k->c;
  uint32_t labels = k->f->labels;
  // The label map lives in the second half of label_pos.
  uint32_t* label_map = mem::at<uint32_t>(c->label_pos, labels);
  // Labels are entered as the walk passes them, so a Jmp that still finds kNone goes forward and
  // needs no loop test.
  for (uint32_t l = 0; l < labels; l++) label_map[l] = kNone;
  c->work_list.length = 0;
  for (uint32_t p = 1; p < k->n; p++) {
    const IrOp& o = k->f->ops[p];
    IrOpcode code = opcode_of(o);
    if (code == IrOpcode::Ldv || code == IrOpcode::Stv || code == IrOpcode::Zerov) {
      if (o.imm < k->vars) {
        const check::IrVar* var = check::ir_var(k->f, o.imm);
        if (var->reg_candidate && !var_words_cover(k, o.imm, var->words, p)) return false;
      }
    } else if (code == IrOpcode::Addrv) {
      if (o.imm < k->vars && check::ir_var(k->f, o.imm)->by_address && !word0_covers(k, o.imm, p)) return false;
    } else if (code == IrOpcode::Rinit || code == IrOpcode::Rcmp) {
      if (!word0_covers(k, o.imm, p) || !word0_covers(k, o.aux, p)) return false;
    } else if (code == IrOpcode::Rinc) {
      if (!word0_covers(k, o.imm, p)) return false;
    } else if (code == IrOpcode::Vop) {
      if (!vop_operands_live(c, &o, p)) return false;
    } else if (code == IrOpcode::Arg) {
      if (!mem::push<uint32_t>(&c->work_list, p)) {
        c->st->out_of_memory = 1;
        return false;
      }
    } else if (code == IrOpcode::Call) {
      uint32_t words = 0;
      // Pops the latest arguments until the words of this call are covered. Arguments pushed
      // earlier for an enclosing call stay below: with a, then b pushed, an inner call taking one
      // word removes b and leaves a. The operands must live up to the call, not just to their Arg.
      while (words < o.aux && c->work_list.length > 0) {
        const IrOp& arg = k->f->ops[*mem::at<uint32_t>(c->work_list, --c->work_list.length)];
        words += arg.imm;
        if (!operand_live_at(k, arg.x, p) || !operand_live_at(k, arg.y, p)) return false;
      }
      for (uint32_t i = 0; i < k->records; i++) {
        const LiveInterval& r = k->iv[i];
        // Strict on both sides: for a call at 8, a value at 3 to 8 is last used by it and one at 8
        // to 12 starts there, so both may sit in a caller-saved register. One at 3 to 9 may not.
        if (caller_saved(r.location) && native::start_set(r) && r.start < p && p < r.end) return false;
      }
    } else if (code == IrOpcode::Label) {
      if (o.imm < labels) label_map[o.imm] = p;
    } else if (code == IrOpcode::Jmp) {
      uint32_t h = o.imm < labels ? label_map[o.imm] : kNone;
      if (h != kNone) {
        for (uint32_t i = 0; i < k->records; i++) {
          const LiveInterval& r = k->iv[i];
          // A value live on entry to the loop is needed again in the next round. With the label at
          // 4 and the Jmp at 12, a range of 2 to 9 fails and 2 to 12 passes, while 5 to 9 starts
          // inside the loop and is not affected.
          if (native::start_set(r) && r.start < h && h <= r.end && r.end < p) return false;
        }
      }
    } else if (code == IrOpcode::None && o.spare == static_cast<uint32_t>(IrOpcode::Norm)) {
      if (!removed_norm_is_sound(k, p)) return false;
    }
    // Arg operands are tested at their Call, and Vop has its own test above. Hi, Join and removed
    // ops are exempt from the operand test.
    bool reads = code != IrOpcode::Arg && code != IrOpcode::Hi && code != IrOpcode::Join &&
                 code != IrOpcode::Vop && code != IrOpcode::None;
    if (reads && (!operand_live_at(k, o.x, p) || !operand_live_at(k, o.y, p) || !operand_live_at(k, o.z, p)))
      return false;
  }
  return true;
}

}  // namespace

bool x64_verify_alloc(FnCtx* c) {
  Check k{c, c->ir, mem::at<LiveInterval>(c->intervals, 0), c->interval_ops, c->intervals.length,
          check::ir_var_count(c->ir)};
  if (!native::verify_interval_starts(c)) return false;
  if (!native::verify_param_starts(c)) return false;
  if (!verify_registers(&k, native::function_has_call(c))) return false;
  if (!verify_saved(&k)) return false;
  if (c->vector_ops != 0 && !vector_registers_valid(c)) return false;
  if (!verify_no_sharing(&k)) return false;
  if (!verify_spill_slots(&k)) return false;
  return verify_liveness(&k);
}

}  // namespace x64
