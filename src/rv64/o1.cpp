#include "rv64/o1.h"

#include <bit>

#include "check/ir.h"
#include "native/intervals.h"
#include "native/marks.h"
#include "rv64/o0.h"
#include "rv64/patch.h"
#include "rv64/regalloc.h"
#include "sema/compile_state.h"
#include "sema/decls.h"

namespace rv64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

// Argument words that travel in a0 to a7.
constexpr uint32_t kRegisterArgs = 8;
// The largest word list of one call: 16 words (the interval builder refuses
// more), plus one when the last argument taken overshoots by its high word.
constexpr uint32_t kMaxCallWords = 17;
// The loop registers of block copies and zeroing: none of them is ever
// assigned, and the operands of a copy are in a0, a1 or a register.
constexpr RvLoopRegs kCopyLoop{kA3, kA4, kA5, kA6};

// The emitter's state for one function, beside the baseline's.
struct O1 {
  RvFn* g;
  check::FnCtx* c;
  check::IrFunc* f;
  LiveInterval* iv;
  uint32_t n;
  uint32_t stack_arg_words;
  // The op after a fused compare was emitted with it.
  bool skip_next;
};

inline const IrOp* op_at(const O1* o, IrIndex i) { return check::ir_op(o->f, i); }
inline IrOpcode opcode_at(const O1* o, IrIndex i) { return static_cast<IrOpcode>(op_at(o, i)->opcode); }
inline uint32_t flags_class(uint8_t flags) { return flags >> 4; }
inline uint32_t var_word(const O1* o, check::IrVarIndex v, uint32_t w) { return native::var_interval(o->c, v, w); }
inline bool in_reg(const LiveInterval* r) { return r->location < check::kLocRegisters; }

void addi(O1* o, RvReg rd, RvReg rs, int64_t imm) {
  RvWord w = 0;
  bool ok = rv_addi(&w, rd, rs, imm);
  rv_emit_if(o->g, ok, w);
}

void shift_imm(O1* o, bool left, bool arith, RvReg rd, RvReg rs, uint32_t n) {
  RvWord w = 0;
  bool ok = left ? rv_slli(&w, rd, rs, n) : arith ? rv_srai(&w, rd, rs, n) : rv_srli(&w, rd, rs, n);
  rv_emit_if(o->g, ok, w);
}

// mv rd, rs (addi rd, rs, 0), left out when they are one register.
void mv(O1* o, RvReg rd, RvReg rs) {
  if (rd != rs) rv_emit_mv(o->g, rd, rs);
}

// The byte offset from sp of spill slot s (1-based).
int64_t slot_offset(const O1* o, uint32_t s) {
  return 8 * static_cast<int64_t>(o->stack_arg_words) + 8 * (static_cast<int64_t>(s) - 1);
}

// The op's variable, or null after failing the function at op p.
check::IrVar* var_of(O1* o, IrIndex p, uint32_t v) {
  if (v >= check::ir_var_count(o->f)) {
    rv_fail(o->g, p);
    return nullptr;
  }
  return check::ir_var(o->f, v);
}

// Rebuilds value v, which is recomputed at each use, into r.
void rematerialize(O1* o, IrIndex v, RvReg r) {
  const IrOp* op = op_at(o, v);
  IrOpcode code = static_cast<IrOpcode>(op->opcode);
  if (code == IrOpcode::Const) {
    rv_emit_li(o->g, r, (static_cast<uint64_t>(op->aux) << 32) | op->imm);
  } else if (code == IrOpcode::Leni) {
    rv_emit_li(o->g, r, op->imm);
  } else if (code == IrOpcode::Addrv) {
    const check::IrVar* var = var_of(o, v, op->imm);
    if (var != nullptr) rv_emit_add_imm(o->g, r, kSp, var->home);
  } else if (code == IrOpcode::Rodata) {
    RvWord pair[2];
    rv_addr_pair(pair, r);
    if (!rv_put_words(&o->c->code, pair, 2)) {
      o->c->st->out_of_memory = 1;
      return;
    }
    rv_add_reloc(o->g, CodeRelocKind::Rodata, op->imm, 8);
  } else if (code == IrOpcode::Hi && v > 1) {
    // The length of the rodata slice just before.
    rv_emit_li(o->g, r, op_at(o, v - 1)->aux);
  } else {
    rv_fail(o->g, v);
  }
}

// opnd: the register holding value v, loading it from its spill slot or
// recomputing it into s when it has no register. A value with no home (an
// operand field the op leaves empty) gives s unchanged.
RvReg operand(O1* o, uint32_t v, RvReg s) {
  if (v == 0) return s;
  const LiveInterval* r = &o->iv[v];
  if (in_reg(r)) return static_cast<RvReg>(r->location);
  if (r->spill_slot != 0) {
    rv_emit_ld_sp(o->g, s, slot_offset(o, r->spill_slot));
  } else if (native::value_is_rematerialized(o->c, v)) {
    rematerialize(o, v, s);
  }
  return s;
}

// The result register of value v: its own, else the scratch s.
RvReg result(const O1* o, uint32_t v, RvReg s) {
  const LiveInterval* r = &o->iv[v];
  return in_reg(r) ? static_cast<RvReg>(r->location) : s;
}

// A result computed in a scratch register goes to its spill slot.
void finish(O1* o, uint32_t v, RvReg r) {
  const LiveInterval* h = &o->iv[v];
  if (!in_reg(h) && h->spill_slot != 0) rv_emit_sd_sp(o->g, r, slot_offset(o, h->spill_slot));
}

// The value in r into value (or variable word) v's home.
void to_home(O1* o, uint32_t v, RvReg r) {
  const LiveInterval* h = &o->iv[v];
  if (in_reg(h)) mv(o, static_cast<RvReg>(h->location), r);
  else if (h->spill_slot != 0) rv_emit_sd_sp(o->g, r, slot_offset(o, h->spill_slot));
}

// rd = rs re-extended to value class c as values of that class sit in
// registers.
void normalize(O1* o, uint32_t c, RvReg rd, RvReg rs) {
  auto extend = [&](uint32_t bits, bool arith) {
    shift_imm(o, true, false, rd, rs, bits);
    shift_imm(o, false, arith, rd, rd, bits);
  };
  switch (static_cast<check::ValueClass>(c)) {
    case check::kClassU8: {
      RvWord w = 0;
      bool ok = rv_andi(&w, rd, rs, 255);
      rv_emit_if(o->g, ok, w);
      return;
    }
    case check::kClassI8:
      extend(56, true);
      return;
    case check::kClassU16:
      extend(48, false);
      return;
    case check::kClassI16:
      extend(48, true);
      return;
    case check::kClassU32:
      extend(32, false);
      return;
    case check::kClassI32:
      rv_emit(o->g, rv_sext_w(rd, rs));
      return;
    case check::kClassMemory:
    case check::kClassWord:
    case check::kClassPair:
    case check::kClassI8To32:
    case check::kClassI16To32:
      break;
  }
  mv(o, rd, rs);
}

// D = b + i x scale, or b - i x scale.
void index_address(O1* o, RvReg d, RvReg b, RvReg i, uint64_t scale, bool subtract) {
  RvReg t = i;
  if (scale == 2 || scale == 4 || scale == 8) {
    shift_imm(o, true, false, kT0, i, static_cast<uint32_t>(std::countr_zero(scale)));
    t = kT0;
  } else if (scale != 1) {
    rv_emit_li(o->g, kT0, scale);
    rv_emit(o->g, rv_mul(kT0, i, kT0));
    t = kT0;
  }
  rv_emit(o->g, subtract ? rv_sub(d, b, t) : rv_add(d, b, t));
}

// D = D / n, signed: a pointer difference in whole elements, negative when
// the first pointer lies below the second.
void divide_by_size(O1* o, RvReg d, uint64_t n) {
  if (n <= 1) return;
  if (std::has_single_bit(n)) {
    shift_imm(o, false, true, d, d, static_cast<uint32_t>(std::countr_zero(n)));
    return;
  }
  rv_emit_li(o->g, kT0, n);
  rv_emit(o->g, rv_div(d, d, kT0));
}

// ---------------------------------------------------------------------------
// Frame, saved registers and parameters.

// The callee-saved registers below s0, ascending: register i of the list
// at s0 - 16 x ceil(count / 2) + 8i.
void save_restore(O1* o, bool save) {
  int64_t base = -16 * static_cast<int64_t>((o->c->saved_count + 1) / 2);
  int64_t at = base;
  for (uint32_t r = 0; r < 32; r++) {
    if (((o->c->saved_mask >> r) & 1) == 0) continue;
    rv_emit_mem(o->g, save ? RvMem::Sd : RvMem::Ld, static_cast<RvReg>(r), kS0, at);
    at += 8;
  }
}

// The outgoing stack words of the largest call of the function.
uint32_t stack_arg_words(const O1* o) {
  uint32_t most = 0;
  for (uint32_t p = 1; p < o->n; p++) {
    const IrOp* op = op_at(o, p);
    if (static_cast<IrOpcode>(op->opcode) == IrOpcode::Call && op->aux > kRegisterArgs && op->aux - kRegisterArgs > most)
      most = op->aux - kRegisterArgs;
  }
  return most;
}

// Parameter word w arrives in a<w> for w below 8, else at s0 + 16 + 8(w - 8);
// it moves to its register or spill slot. A word with neither is not read.
void move_params(O1* o) {
  uint64_t vars = check::ir_var_count(o->f);
  for (check::IrVarIndex v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(o->f, v);
    if (var->home <= 0) continue;
    uint32_t w0 = static_cast<uint32_t>(var->home - 16) / 8;
    for (uint32_t j = 0; j < var->words && j < 2; j++) {
      uint32_t w = w0 + j;
      int64_t stack = 8 * static_cast<int64_t>(w) - 48;
      const LiveInterval* r = &o->iv[var_word(o, v, j)];
      if (in_reg(r)) {
        auto reg = static_cast<RvReg>(r->location);
        if (w < kRegisterArgs) mv(o, reg, static_cast<RvReg>(kA0 + w));
        else rv_emit_ld(o->g, reg, kS0, stack);
      } else if (r->spill_slot != 0) {
        RvReg from = static_cast<RvReg>(kA0 + w);
        if (w >= kRegisterArgs) {
          rv_emit_ld(o->g, kT1, kS0, stack);
          from = kT1;
        }
        rv_emit_sd_sp(o->g, from, slot_offset(o, r->spill_slot));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Values and variables.

void lower_value(O1* o, IrIndex p) {
  if (native::value_is_rematerialized(o->c, p)) return;
  RvReg d = result(o, p, kA3);
  rematerialize(o, p, d);
  finish(o, p, d);
}

// rodata: the address, then the length in the hi op's place.
void lower_rodata(O1* o, IrIndex p) {
  if (!native::value_is_rematerialized(o->c, p)) lower_value(o, p);
  if (p + 1 >= o->n || opcode_at(o, p + 1) != IrOpcode::Hi || native::value_is_rematerialized(o->c, p + 1)) return;
  RvReg d2 = result(o, p + 1, kA4);
  rematerialize(o, p + 1, d2);
  finish(o, p + 1, d2);
}

bool has_hi(const O1* o, IrIndex p) { return p + 1 < o->n && opcode_at(o, p + 1) == IrOpcode::Hi; }

// Both words through the address in r: the high word first, so that r may
// be the low word's result register only after it is read.
void load_through(O1* o, IrIndex p, uint32_t cls, RvReg r, RvReg d) {
  if (cls == check::kClassPair) {
    RvReg d2 = result(o, p + 1, kA4);
    rv_emit_ld(o->g, d2, r, 8);
    rv_emit_ld(o->g, d, r, 0);
    if (has_hi(o, p)) finish(o, p + 1, d2);
  } else {
    rv_emit_load_class(o->g, cls, d, r, 0);
  }
}

void lower_ldv(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  const check::IrVar* v = var_of(o, p, op->imm);
  if (v == nullptr) return;
  uint32_t cls = flags_class(op->flags);
  RvReg d = result(o, p, kA3);
  if (v->by_address != 0) {
    RvReg r = operand(o, var_word(o, op->imm, 0), kA0);
    if (cls == check::kClassMemory) mv(o, d, r);
    else load_through(o, p, cls, r, d);
  } else if (v->reg_candidate != 0) {
    normalize(o, cls, d, operand(o, var_word(o, op->imm, 0), kA0));
    if (v->words == 2) {
      RvReg d2 = result(o, p + 1, kA4);
      mv(o, d2, operand(o, var_word(o, op->imm, 1), kA1));
      if (has_hi(o, p)) finish(o, p + 1, d2);
    }
  } else if (cls == check::kClassPair || v->words == 2) {
    RvReg d2 = result(o, p + 1, kA4);
    rv_emit_ld_sp(o->g, d2, v->home + 8);
    rv_emit_ld_sp(o->g, d, v->home);
    if (has_hi(o, p)) finish(o, p + 1, d2);
  } else {
    rv_emit_load_class(o->g, cls, d, kSp, v->home);
  }
  finish(o, p, d);
}

void lower_stv(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  const check::IrVar* v = var_of(o, p, op->imm);
  if (v == nullptr) return;
  uint32_t cls = flags_class(op->flags);
  RvReg val = operand(o, op->x, kA0);
  RvReg high = op->y != 0 ? operand(o, op->y, kA2) : kA2;
  if (v->by_address != 0) {
    if (cls == check::kClassMemory) return;
    RvReg r = operand(o, var_word(o, op->imm, 0), kA1);
    rv_emit_store_class(o->g, cls, val, r, 0);
    if (cls == check::kClassPair) rv_emit_mem(o->g, RvMem::Sd, high, r, 8);
  } else if (v->reg_candidate != 0) {
    to_home(o, var_word(o, op->imm, 0), val);
    if (v->words == 2) to_home(o, var_word(o, op->imm, 1), high);
  } else {
    // A frame home is always written as a whole word.
    rv_emit_sd_sp(o->g, val, v->home);
    if (v->words == 2 || cls == check::kClassPair) rv_emit_sd_sp(o->g, high, v->home + 8);
  }
}

void lower_load(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  load_through(o, p, flags_class(op->flags), operand(o, op->x, kA0), d);
  finish(o, p, d);
}

void lower_store(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  uint32_t cls = flags_class(op->flags);
  if (cls == check::kClassMemory) return;
  RvReg base = operand(o, op->x, kA0);
  rv_emit_store_class(o->g, cls, operand(o, op->y, kA1), base, 0);
  if (cls == check::kClassPair) rv_emit_mem(o->g, RvMem::Sd, operand(o, op->z, kA2), base, 8);
}

void lower_addrv(O1* o, IrIndex p) {
  if (native::value_is_rematerialized(o->c, p)) return;
  const IrOp* op = op_at(o, p);
  const check::IrVar* v = var_of(o, p, op->imm);
  if (v == nullptr) return;
  RvReg d = result(o, p, kA3);
  if (v->by_address != 0) mv(o, d, operand(o, var_word(o, op->imm, 0), kA0));
  else rv_emit_add_imm(o->g, d, kSp, v->home);
  finish(o, p, d);
}

// A frame variable gets its home when it comes into scope.
void lower_var(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  check::IrVar* v = var_of(o, p, op->imm);
  if (v == nullptr || v->reg_candidate != 0) return;
  RvFn* g = o->g;
  v->home = static_cast<int32_t>(8 * g->next_frame_word);
  g->next_frame_word += op->aux;
  if (g->next_frame_word > g->frame_words) g->frame_words = g->next_frame_word;
}

void lower_zerov(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  const check::IrVar* v = var_of(o, p, op->imm);
  if (v == nullptr) return;
  if (v->reg_candidate == 0) {
    rv_emit_zero_words_with(o->g, v->home, op->aux, kA4, kA5);
    return;
  }
  for (uint32_t w = 0; w < v->words; w++) {
    const LiveInterval* r = &o->iv[var_word(o, op->imm, w)];
    if (in_reg(r)) rv_emit_mv(o->g, static_cast<RvReg>(r->location), kZero);
    else if (r->spill_slot != 0) rv_emit_sd_sp(o->g, kZero, slot_offset(o, r->spill_slot));
  }
}

// copyv into a variable: its frame home, or the data whose address it holds.
void lower_copyv(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  const check::IrVar* v = var_of(o, p, op->imm);
  if (v == nullptr) return;
  RvReg src = operand(o, op->x, kA0);
  RvReg dst = kA2;
  if (v->by_address != 0) dst = operand(o, var_word(o, op->imm, 0), kA2);
  else rv_emit_add_imm(o->g, kA2, kSp, v->home);
  rv_emit_copy_with(o->g, src, dst, op->aux, kCopyLoop);
}

// ---------------------------------------------------------------------------
// Arithmetic.

void lower_bin(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  RvReg x = operand(o, op->x, kA0);
  RvReg y = operand(o, op->y, kA1);
  rv_emit_binop_regs(o->g, op->flags, op->imm, d, x, y, kT0);
  normalize(o, op->aux & 0xFF, d, d);
  finish(o, p, d);
}

// A compare whose one use is the brf right after it jumps to that brf's
// label when it is false, and makes no 0/1 value.
bool fuse_compare(O1* o, IrIndex p) {
  if (p + 1 >= o->n || opcode_at(o, p + 1) != IrOpcode::Brf) return false;
  const IrOp* next = op_at(o, p + 1);
  if (next->x != p || o->iv[p].use_count != 1) return false;
  const IrOp* op = op_at(o, p);
  uint32_t cond = op->flags & 0x0F;
  RvBranch kind = rv_cond_branch_kind(cond);
  RvReg x = operand(o, op->x, kA0);
  RvReg y = operand(o, op->y, kA1);
  if (kind == RvBranch::None) {
    rv_fail(o->g, 1);
  } else {
    // Jump when false: the branch of the compare itself skips the jal.
    auto opposite = static_cast<RvBranch>(static_cast<uint8_t>(kind) ^ 1);
    rv_emit_cond_jump(o->g, opposite, rv_cond_swaps(cond), x, y, next->imm);
  }
  o->skip_next = true;
  return true;
}

void lower_cmp(O1* o, IrIndex p) {
  if (fuse_compare(o, p)) return;
  const IrOp* op = op_at(o, p);
  uint32_t cond = op->flags & 0x0F;
  RvReg d = result(o, p, kA3);
  RvReg x = operand(o, op->x, kA0);
  RvReg y = operand(o, op->y, kA1);
  bool swap = rv_cond_swaps(cond);
  rv_emit_compare_regs(o->g, rv_cond_branch_kind(cond), d, swap ? y : x, swap ? x : y);
  finish(o, p, d);
}

void lower_addi(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  rv_emit_add_imm(o->g, d, operand(o, op->x, kA0), static_cast<int32_t>(op->imm));
  finish(o, p, d);
}

// elem and pstep: x + y x imm, minus with the flag.
void lower_elem(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  RvReg x = operand(o, op->x, kA0);
  RvReg y = operand(o, op->y, kA1);
  index_address(o, d, x, y, op->imm, (op->flags & check::kFlagMinus) != 0);
  finish(o, p, d);
}

void lower_pdiff(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  RvReg x = operand(o, op->x, kA0);
  RvReg y = operand(o, op->y, kA1);
  rv_emit(o->g, rv_sub(d, x, y));
  divide_by_size(o, d, op->imm);
  finish(o, p, d);
}

void lower_un(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  RvReg x = operand(o, op->x, kA0);
  if ((op->flags & check::kUnComplement) != 0) rv_emit(o->g, rv_not(d, x));
  else rv_emit(o->g, rv_neg(d, x));
  finish(o, p, d);
}

void lower_not1(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  RvWord w = 0;
  bool ok = rv_xori(&w, d, operand(o, op->x, kA0), 1);
  rv_emit_if(o->g, ok, w);
  finish(o, p, d);
}

void lower_norm(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  normalize(o, flags_class(op->flags), d, operand(o, op->x, kA0));
  finish(o, p, d);
}

void lower_len2(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  mv(o, d, operand(o, op->x, kA0));
  finish(o, p, d);
}

void lower_subsl(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  RvReg d2 = result(o, p + 1, kA4);
  RvReg low = operand(o, op->y, kA1);
  rv_emit(o->g, rv_sub(d2, operand(o, op->z, kA2), low));
  if ((op->flags & 1) != 0) addi(o, d2, d2, 1);
  index_address(o, d, operand(o, op->x, kA0), operand(o, op->y, kA1), op->imm, false);
  finish(o, p, d);
  if (has_hi(o, p)) finish(o, p + 1, d2);
}

void lower_mksl(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg d = result(o, p, kA3);
  RvReg d2 = result(o, p + 1, kA4);
  mv(o, d, operand(o, op->x, kA0));
  mv(o, d2, operand(o, op->y, kA1));
  finish(o, p, d);
  if (has_hi(o, p)) finish(o, p + 1, d2);
}

void lower_copy(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg src = operand(o, op->x, kA0);
  RvReg dst = operand(o, op->y, kA1);
  rv_emit_copy_with(o->g, src, dst, op->imm, kCopyLoop);
}

// ---------------------------------------------------------------------------
// Calls.

void lower_call(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  uint32_t n = op->aux;
  // The arguments are the arg ops on top of the pending stack whose words
  // add up to n, read in the order they were pushed.
  mem::Buffer* pending = &o->c->work_list;
  mem::Items<uint32_t> stack = mem::items<uint32_t>(*pending);
  uint64_t first = stack.len;
  uint32_t sum = 0;
  while (first > 0 && sum < n) {
    first -= 1;
    sum += op_at(o, stack[first])->imm;
  }
  const sema::FnTable* fns = &o->c->st->decls.fns;
  if (sum < n || n > 16 || op->imm >= fns->count) {
    rv_fail(o->g, p);
    return;
  }
  uint32_t words[kMaxCallWords];
  uint32_t k = 0;
  for (uint64_t a = first; a < stack.len && k + 1 < kMaxCallWords; a++) {
    const IrOp* arg = op_at(o, stack[a]);
    words[k++] = arg->x;
    if (arg->imm == 2) words[k++] = arg->y;
  }
  pending->length = first;
  for (uint32_t w = kRegisterArgs; w < n; w++) {
    rv_emit_sd_sp(o->g, operand(o, words[w], kT1), 8 * static_cast<int64_t>(w - kRegisterArgs));
  }
  for (uint32_t w = 0; w < n && w < kRegisterArgs; w++) {
    auto a = static_cast<RvReg>(kA0 + w);
    // A register word is always moved, even onto itself.
    rv_emit_mv(o->g, a, operand(o, words[w], a));
  }
  bool import = fns->imported[op->imm] != 0;
  rv_emit_call(o->g, import ? CodeRelocKind::Import : CodeRelocKind::Call, op->imm);
  // A foreign function may leave the upper bits of a narrow result as they
  // come.
  if (import) rv_emit_narrow(o->g, flags_class(op->flags));
  if (has_hi(o, p)) to_home(o, p + 1, kA1);
  if (o->iv[p].start < o->iv[p].end) to_home(o, p, kA0);
}

// Each ret restores the saved registers and tears the frame down itself.
void lower_ret(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  if ((op->flags & check::kRetValue) != 0) {
    mv(o, kA0, operand(o, op->x, kA0));
    if (op->y != 0) mv(o, kA1, operand(o, op->y, kA1));
  }
  save_restore(o, false);
  rv_epilogue(o->g);
}

// ---------------------------------------------------------------------------
// Control flow.

void lower_label(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  // The fall-through value of && or || goes to the join's home here.
  if (p + 1 < o->n && opcode_at(o, p + 1) == IrOpcode::Join) {
    to_home(o, p + 1, operand(o, op_at(o, p + 1)->aux, kA0));
  }
  if (op->imm < o->f->label_table.length) {
    *mem::at<uint32_t>(o->f->label_table, op->imm) = static_cast<uint32_t>(o->c->code.length);
  } else {
    rv_fail(o->g, p);
  }
}

void lower_brf(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  rv_emit_cond_jump(o->g, RvBranch::Eq, false, operand(o, op->x, kA0), kZero, op->imm);
}

// The value goes to the join's home before the branch, so that it is there
// on both paths.
void lower_scbr(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  RvReg r = operand(o, op->x, kA0);
  uint32_t join = o->iv[p].linked;
  if (join != 0) to_home(o, join, r);
  bool when_true = (op->flags & check::kScbrOr) != 0;
  rv_emit_cond_jump(o->g, when_true ? RvBranch::Ne : RvBranch::Eq, false, r, kZero, op->imm);
}

uint64_t constant(O1* o, IrIndex p, uint32_t index) {
  if (index >= check::ir_const_count(o->f)) {
    rv_fail(o->g, p);
    return 0;
  }
  return check::ir_const_at(o->f, index);
}

// meq and mrng leave the two sides of the next jcc in a0 and a1.
void lower_meq(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  mv(o, kA0, operand(o, op->x, kA0));
  rv_emit_li(o->g, kA1, constant(o, p, op->imm));
}

void lower_mrng(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  mv(o, kA0, operand(o, op->x, kA0));
  rv_emit_sub_imm(o->g, kA0, static_cast<int64_t>(constant(o, p, op->imm)));
  rv_emit_li(o->g, kA1, constant(o, p, op->aux));
}

void lower_jcc(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  uint32_t cond = op->flags & 0x0F;
  rv_emit_cond_jump(o->g, rv_cond_branch_kind(cond), rv_cond_swaps(cond), kA0, kA1, op->imm);
}

void lower_rinit(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  if (var_of(o, p, op->imm) == nullptr || var_of(o, p, op->aux) == nullptr) return;
  to_home(o, var_word(o, op->imm, 0), operand(o, op->x, kA0));
  to_home(o, var_word(o, op->aux, 0), operand(o, op->y, kA1));
}

void lower_rcmp(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  if (var_of(o, p, op->imm) == nullptr || var_of(o, p, op->aux) == nullptr) return;
  mv(o, kA0, operand(o, var_word(o, op->imm, 0), kA0));
  mv(o, kA1, operand(o, var_word(o, op->aux, 0), kA1));
}

void lower_rinc(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  if (var_of(o, p, op->imm) == nullptr) return;
  const LiveInterval* r = &o->iv[var_word(o, op->imm, 0)];
  if (in_reg(r)) {
    auto reg = static_cast<RvReg>(r->location);
    addi(o, reg, reg, 1);
  } else if (r->spill_slot != 0) {
    int64_t at = slot_offset(o, r->spill_slot);
    rv_emit_ld_sp(o->g, kA0, at);
    addi(o, kA0, kA0, 1);
    rv_emit_sd_sp(o->g, kA0, at);
  }
}

void lower_ud2(O1* o, IrIndex p) {
  if ((op_at(o, p)->flags & check::kUd2Bound) != 0) rv_emit(o->g, kRv_ebreak);
  rv_emit(o->g, 0);
}

void lower_op(O1* o, IrIndex p) {
  const IrOp* op = op_at(o, p);
  if (op->opcode >= check::kIrOpcodeCount) {
    rv_fail(o->g, p);
    return;
  }
  switch (static_cast<IrOpcode>(op->opcode)) {
    case IrOpcode::Const:
    case IrOpcode::Leni:
      lower_value(o, p);
      break;
    case IrOpcode::Rodata:
      lower_rodata(o, p);
      break;
    case IrOpcode::Ldv:
      lower_ldv(o, p);
      break;
    case IrOpcode::Stv:
      lower_stv(o, p);
      break;
    case IrOpcode::Load:
      lower_load(o, p);
      break;
    case IrOpcode::Store:
      lower_store(o, p);
      break;
    case IrOpcode::Bin:
      lower_bin(o, p);
      break;
    case IrOpcode::Cmp:
      lower_cmp(o, p);
      break;
    case IrOpcode::Addi:
      lower_addi(o, p);
      break;
    case IrOpcode::Elem:
    case IrOpcode::Pstep:
      lower_elem(o, p);
      break;
    case IrOpcode::Brf:
      lower_brf(o, p);
      break;
    case IrOpcode::Jmp:
      rv_emit_jump(o->g, op->imm);
      break;
    case IrOpcode::Label:
      lower_label(o, p);
      break;
    case IrOpcode::Norm:
      lower_norm(o, p);
      break;
    case IrOpcode::Addrv:
      lower_addrv(o, p);
      break;
    case IrOpcode::Ret:
      lower_ret(o, p);
      break;
    case IrOpcode::Var:
      lower_var(o, p);
      break;
    case IrOpcode::Scope:
      o->g->next_frame_word = o->g->var_base_word + op->imm;
      break;
    case IrOpcode::Un:
      lower_un(o, p);
      break;
    case IrOpcode::Not1:
      lower_not1(o, p);
      break;
    case IrOpcode::Len2:
      lower_len2(o, p);
      break;
    case IrOpcode::Pdiff:
      lower_pdiff(o, p);
      break;
    case IrOpcode::Scbr:
      lower_scbr(o, p);
      break;
    case IrOpcode::Jcc:
      lower_jcc(o, p);
      break;
    case IrOpcode::Meq:
      lower_meq(o, p);
      break;
    case IrOpcode::Mrng:
      lower_mrng(o, p);
      break;
    case IrOpcode::Ud2:
      lower_ud2(o, p);
      break;
    case IrOpcode::Rinit:
      lower_rinit(o, p);
      break;
    case IrOpcode::Rcmp:
      lower_rcmp(o, p);
      break;
    case IrOpcode::Rinc:
      lower_rinc(o, p);
      break;
    case IrOpcode::Zerov:
      lower_zerov(o, p);
      break;
    case IrOpcode::Copyv:
      lower_copyv(o, p);
      break;
    case IrOpcode::Copy:
      lower_copy(o, p);
      break;
    case IrOpcode::Subsl:
      lower_subsl(o, p);
      break;
    case IrOpcode::Mksl:
      lower_mksl(o, p);
      break;
    case IrOpcode::Arg:
      // The call emits the argument's code.
      if (!mem::push<uint32_t>(&o->c->work_list, p)) o->c->st->out_of_memory = 1;
      break;
    case IrOpcode::Call:
      lower_call(o, p);
      break;
    case IrOpcode::Hi:
    case IrOpcode::Join:
    case IrOpcode::Msubj:
    case IrOpcode::Param:
    case IrOpcode::Rsv:
    case IrOpcode::Stash:
      // Made by the op before, by the label before, read by meq and mrng,
      // moved with the parameters, or not needed with registers.
      break;
    case IrOpcode::None:
    case IrOpcode::Fop:
    case IrOpcode::Vop:
    case IrOpcode::Bitc:
    case IrOpcode::Atom:
    case IrOpcode::Faddr:
    case IrOpcode::Calli:
      rv_fail(o->g, p);
      break;
  }
}

}  // namespace

RvO1Result rv_emit_function(RvFn* g) {
  check::FnCtx* c = g->c;
  RvAllocResult a = rv_allocate_registers(c);
  if (a == kRvAllocGaveUp) return kRvO1GaveUp;
  if (a == kRvAllocOutOfMemory) return kRvO1Failed;
  // A damaged assignment is emitted unchanged unless the check runs.
  if (c->st->options.break_alloc != 0) rv_break_alloc(c);
  if (c->st->options.verify_alloc && !rv_verify_alloc(c)) {
    c->alloc_check_failed = 1;
    return kRvO1Failed;
  }
  O1 o{};
  o.g = g;
  o.c = c;
  o.f = g->f;
  o.iv = mem::at<LiveInterval>(c->intervals, 0);
  o.n = c->interval_ops;
  o.stack_arg_words = stack_arg_words(&o);
  g->fail_code = 0;
  g->f->fixups.length = 0;
  c->work_list.length = 0;
  g->next_frame_word = g->frame_words = o.stack_arg_words + static_cast<uint32_t>(c->spill_count);
  if (!rv_prepare_labels(g)) {
    c->st->out_of_memory = 1;
    return kRvO1Failed;
  }
  native::line_marks_begin(c);
  rv_prologue(g);
  save_restore(&o, true);
  move_params(&o);
  g->var_base_word = g->next_frame_word;
  for (uint32_t p = 1; p < o.n; p++) {
    // Line marks come before the op's code.
    if (p >= c->next_mark) {
      native::emit_line_marks(c, p);
      native::next_mark_position(c);
    }
    if (o.skip_next) {
      o.skip_next = false;
      continue;
    }
    lower_op(&o, p);
  }
  rv_resolve_fixups(g);
  bool ok = g->fail_code == 0 && c->alloc_check_failed == 0 && !c->st->out_of_memory;
  return ok ? kRvO1Done : kRvO1Failed;
}

uint64_t rv_o1_frame_bytes(const RvFn* g) {
  return uint64_t{g->frame_words} * 8 + 16 * ((g->c->saved_count + 1) / 2);
}

}  // namespace rv64
