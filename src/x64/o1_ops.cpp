// The optimising generator's lowerings of values, memory and arithmetic.
// Operands come from operand_reg with their scratch register (the first
// operand rax, the second rcx, the third rdx); a result is formed in its own
// register, or in a scratch register and then stored to its spill slot.
// The allocator never gives a result the register of an operand that is
// still read by the same op (an interval ending at p keeps its register
// through p), so writing the result before the last operand read is safe.
#include "check/ir.h"
#include "front/lexer.h"
#include "sema/scalar.h"
#include "x64/float_gpr.h"
#include "x64/o1_float.h"
#include "x64/o1_internal.h"
#include "x64/vec_place.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using check::LiveInterval;
using check::ValueClass;
using front::TokenKind;

// ---------------------------------------------------------------------------
// Operand access.

bool next_live(O1* g, IrIndex j) {
  if (j + 1 >= g->n) return false;
  const LiveInterval* r = iv(g, j + 1);
  return r->start < r->end;
}

int32_t slot_offset(O1* g, uint32_t v) { return spill_slot_offset(g->c, iv(g, v)->spill_slot); }

void o1_lost_value(O1* g, IrIndex op) {
  if (g->lost == 0) g->lost = op == 0 ? 1 : op;
}

namespace {
// operand_reg of a value that is neither placed by the value flow nor in a
// general register: loaded, moved or recomputed into s. Out of line, so
// that the common answers (the flow table, the interval's register; about
// 110 k calls at 3 MiB of source) need no frame.
[[gnu::noinline]] Reg operand_reg_elsewhere(O1* g, uint32_t v, Reg s) {
  const LiveInterval* r = iv(g, v);
  // A float's bits: movd/movq from its XMM register or, through xmm0, from
  // its spill slot (a slot written by movss holds no clean upper half).
  if (r->reg_class == check::kRegF32 || r->reg_class == check::kRegF64) {
    if (in_xmm(r) || r->spill_slot != 0) return xmm_value_to_gpr(g, v, s);
    return s;
  }
  if (r->reg_class != check::kRegInt) {
    o1_lost_value(g, v < g->n ? v : 0);
    return s;
  }
  if (in_xmm(r)) return s;
  if (r->spill_slot != 0) {
    x64_load_qword(g->c, s, kRbp, slot_offset(g, v));
    return s;
  }
  if (v < g->n && native::value_is_rematerialized(g->c, v)) x64_emit_remat(g->c, v, s);
  return s;
}
}  // namespace

Reg operand_reg(O1* g, uint32_t v, Reg s) {
  if (v == 0) return s;
  uint32_t flow = flow_of(g, v);
  if (flow != kNoFlow) return flow & kFlowRegMask;
  const LiveInterval* r = iv(g, v);
  if (in_gpr(r)) return r->location;
  return operand_reg_elsewhere(g, v, s);
}

Reg result_reg(O1* g, uint32_t v, Reg d) {
  uint32_t flow = flow_of(g, v);
  if (flow != kNoFlow) return flow & kFlowRegMask;
  uint32_t loc = iv(g, v)->location;
  return loc < check::kLocRegisters ? loc : d;
}

void spill_result(O1* g, uint32_t v, Reg r) {
  // A value placed by the value flow lives in that register only.
  if (flow_of(g, v) != kNoFlow) return;
  const LiveInterval* iv_v = iv(g, v);
  if (iv_v->location >= check::kLocRegisters && iv_v->spill_slot != 0) x64_store_qword(g->c, kRbp, slot_offset(g, v), r);
}

void move_to_home(O1* g, uint32_t v, Reg r) {
  const LiveInterval* h = iv(g, v);
  if (in_gpr(h)) {
    x64_mov_reg(g->c, h->location, r);
  } else if (in_xmm(h)) {
    o1_lost_value(g, v < g->n ? v : 0);
  } else if (h->spill_slot != 0) {
    x64_store_qword(g->c, kRbp, slot_offset(g, v), r);
  }
}

namespace {

const check::IrVar* var_of(O1* g, IrIndex j) {
  uint32_t v = op_at(g, j)->imm;
  if (v >= check::ir_var_count(g->f)) {
    o1_lost_value(g, j);
    return nullptr;
  }
  return check::ir_var(g->f, v);
}

Address frame_address(int32_t disp) { return Address{kRbp, kNoIndex, 0, disp}; }
Address base_address(Reg base, int32_t disp) { return Address{base, kNoIndex, 0, disp}; }

// The second word of a pair for the hi op after j: its register (rdx when
// none) loaded by `load`, then stored to its slot.
void high_word(O1* g, IrIndex j, Reg base, Reg index, uint32_t scale, int32_t disp) {
  Reg h = result_reg(g, j + 1, kRdx);
  x64_emit_rm_sib(g->c, 1, 0x8B, h, base, index, scale, disp, false);
  spill_result(g, j + 1, h);
}

bool fits_i32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The value of const op p when it is recomputed at each use.
bool remat_constant(O1* g, uint32_t p, uint64_t* value) {
  return o1_constant_value(g, p, value) && native::value_is_rematerialized(g->c, p);
}

// The rbp offset of the one word stv j writes to variable v when that
// word lives in memory: a frame home, or the slot of a spilled register
// variable. False for a pair, a variable in registers or by address.
bool stv_word_home(O1* g, IrIndex j, const check::IrVar* v, int32_t* home) {
  const IrOp* o = op_at(g, j);
  if (o->y != 0 || v->words != 1 || v->by_address != 0 || flags_class(o->flags) == check::kClassPair) return false;
  if (v->reg_candidate == 0) {
    *home = v->home;
    return true;
  }
  uint32_t word0 = var_word(g, o->imm, 0);
  if (!int_in_slot(iv(g, word0))) return false;
  *home = slot_offset(g, word0);
  return true;
}

// Op o reads value p only as its base address, where the frame home at
// home can stand in: a load's or store's base (with the displacement and
// that of a pair's second word still fitting 32 bits) or an elem's.
bool frame_base_use(const IrOp* o, uint32_t p, int32_t home) {
  if (o->x != p || o->y == p || o->z == p) return false;
  auto code = static_cast<check::IrOpcode>(o->opcode);
  if (code == check::IrOpcode::Elem || code == check::IrOpcode::Pstep) return true;
  if (code != check::IrOpcode::Load && code != check::IrOpcode::Store) return false;
  int64_t disp = int64_t{home} + static_cast<int32_t>(o->imm);
  return fits_i32(disp) && fits_i32(disp + 8);
}

// Every use of the addrv p is a frame base: then no register ever holds
// the address. The use count bounds the walk and catches the references
// that are no op's operand (call arguments, joins).
bool addrv_only_frame_bases(O1* g, IrIndex p, int32_t home) {
  const LiveInterval* r = iv(g, p);
  if (r->start == check::kNotLive || r->use_count == 0 || flow_of(g, p) != kNoFlow) return false;
  uint32_t found = 0;
  IrIndex last = r->end < g->n ? r->end : g->n - 1;
  for (IrIndex k = p + 1; k <= last; k++) {
    const IrOp* o = op_at(g, k);
    // An address folded into its load or store stays behind as a none op
    // with its operands, and reads nothing.
    if (o->x != p && o->y != p && o->z != p) continue;
    if (o->opcode == static_cast<uint8_t>(check::IrOpcode::None)) continue;
    if (!frame_base_use(o, p, home)) return false;
    if (++found == r->use_count) return true;
  }
  return false;
}

// The frame home of addrv p, for a use by op o that addresses it from rbp
// instead of through p's register: p is recomputed at each use, or every
// use of it does so (and o1_addrv forms nothing). False for any other p.
bool frame_base(O1* g, const IrOp* o, uint32_t p, int32_t* home) {
  if (p == 0 || p >= g->n) return false;
  const IrOp* a = op_at(g, p);
  if (a->opcode != static_cast<uint8_t>(check::IrOpcode::Addrv) || !native::is_rematerializable_op(g->f, p)) {
    return false;
  }
  int32_t at = check::ir_var(g->f, a->imm)->home;
  if (!frame_base_use(o, p, at)) return false;
  if (!native::value_is_rematerialized(g->c, p) && !addrv_only_frame_bases(g, p, at)) return false;
  *home = at;
  return true;
}

}  // namespace

Address o1_memory_operand(O1* g, const IrOp* o, uint32_t index_value, Reg index_scratch) {
  int32_t home = 0;
  bool frame = frame_base(g, o, o->x, &home);
  Reg base = frame ? kRbp : operand_reg(g, o->x, kRax);
  Reg index = index_value != 0 ? operand_reg(g, index_value, index_scratch) : kNoIndex;
  return Address{base, index, (o->flags >> 1) & 3u, static_cast<int32_t>(o->imm) + home};
}

// ---------------------------------------------------------------------------
// Variables and memory.

void o1_ldv(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  const check::IrVar* v = var_of(g, j);
  if (v == nullptr) return;
  if (is_xmm_float_type(v->type)) {
    xmm_load_var(g, j);
    return;
  }
  // Read in place from the variable's register by every use.
  if (flow_forwarded(g, j)) return;
  ValueClass cls = flags_class(o->flags);
  Reg t = result_reg(g, j, kRax);
  bool pair = cls == check::kClassPair && next_live(g, j);
  if (v->by_address != 0) {
    Reg p = operand_reg(g, var_word(g, o->imm, 0), kRax);
    if (cls == check::kClassMemory) {
      x64_mov_reg(g->c, t, p);
    } else if (cls == check::kClassPair) {
      if (pair) high_word(g, j, p, kNoIndex, 0, 8);
      x64_load_qword(g->c, t, p, 0);
    } else {
      x64_load_class(g->c, cls, t, base_address(p, 0));
    }
  } else if (v->reg_candidate != 0) {
    uint32_t word0 = var_word(g, o->imm, 0);
    const LiveInterval* home = iv(g, word0);
    if (int_in_slot(home)) {
      // A spilled word is read from its slot in the value's own width.
      x64_load_class(g->c, cls, t, frame_address(slot_offset(g, word0)));
    } else {
      x64_extend_class(g->c, cls, t, operand_reg(g, word0, kRax));
    }
    if (pair && v->words == 2) {
      Reg h = result_reg(g, j + 1, kRdx);
      Reg w1 = operand_reg(g, var_word(g, o->imm, 1), kRcx);
      x64_mov_reg(g->c, h, w1);
      spill_result(g, j + 1, h);
    }
  } else {
    if (pair) high_word(g, j, kRbp, kNoIndex, 0, v->home + 8);
    x64_load_class(g->c, cls, t, frame_address(v->home));
  }
  spill_result(g, j, t);
}

void o1_stv(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  const check::IrVar* v = var_of(g, j);
  if (v == nullptr) return;
  if (is_xmm_float_type(v->type)) {
    xmm_store_var(g, j);
    return;
  }
  ValueClass cls = flags_class(o->flags);
  // A constant recomputed at each use goes straight into the variable's
  // register.
  if (v->reg_candidate != 0 && v->by_address == 0 && v->words == 1 && o->y == 0 && o->x < g->n &&
      native::value_is_rematerialized(g->c, o->x)) {
    const LiveInterval* home = iv(g, var_word(g, o->imm, 0));
    if (in_gpr(home)) {
      x64_emit_remat(g->c, o->x, home->location);
      return;
    }
  }
  // Such a constant goes straight into a one-word home in memory too.
  int32_t word_home = 0;
  uint64_t value = 0;
  if (stv_word_home(g, j, v, &word_home) && remat_constant(g, o->x, &value) &&
      x64_store_imm_fits(check::kClassWord, value)) {
    x64_store_imm_class(g->c, check::kClassWord, frame_address(word_home), value);
    return;
  }
  Reg val = operand_reg(g, o->x, kRax);
  Reg high = o->y != 0 ? operand_reg(g, o->y, kRdx) : kRdx;
  if (v->by_address != 0) {
    Reg p = operand_reg(g, var_word(g, o->imm, 0), kRcx);
    x64_store_class(g->c, cls, base_address(p, 0), val);
    if (cls == check::kClassPair) x64_store_qword(g->c, p, 8, high);
  } else if (v->reg_candidate != 0) {
    move_to_home(g, var_word(g, o->imm, 0), val);
    if (v->words == 2) move_to_home(g, var_word(g, o->imm, 1), high);
  } else {
    // A frame home is always written as a whole word.
    x64_store_qword(g->c, kRbp, v->home, val);
    if (v->words == 2 || cls == check::kClassPair) x64_store_qword(g->c, kRbp, v->home + 8, high);
  }
}

namespace {

// How far back a load looks for the store it reads.
constexpr IrIndex kStoreLookback = 8;

// The ops that may come between a store and the load that reads the stored
// value from its register: each writes only its own result's register
// (result_reg) and the scratch registers rax, rcx and rdx, and none writes
// memory. Divisions are left out: one may form the remainder of a later op
// in that op's register.
bool writes_only_its_result(const IrOp* m) {
  switch (static_cast<check::IrOpcode>(m->opcode)) {
    case check::IrOpcode::None:
    case check::IrOpcode::Const:
    case check::IrOpcode::Ldv:
    case check::IrOpcode::Addi:
    case check::IrOpcode::Norm:
    case check::IrOpcode::Un:
    case check::IrOpcode::Not1:
    case check::IrOpcode::Load:
      return true;
    case check::IrOpcode::Bin: {
      auto op = static_cast<TokenKind>(m->flags);
      return op != TokenKind::Slash && op != TokenKind::Percent;
    }
    default:
      return false;
  }
}

// Load j reads the bytes that a store a few ops before it wrote through the
// same address, and the stored value is still in its register: that
// register is answered (the load then extends it in place of reading
// memory, which would wait for the store to be forwarded). The store's
// value must sit in an allocated register, none of rax, rcx, rdx and r8
// that lowerings take as scratch or that hold promoted words, and no op
// between may write it. *extended tells that the register holds the value
// already extended to the load's class: the stored value is a norm or a
// load of that class.
bool stored_value_reg(O1* g, IrIndex j, Reg* out, bool* extended) {
  const IrOp* o = op_at(g, j);
  uint32_t width = x64_store_imm_width(flags_class(o->flags));
  if (width == 0) return false;
  IrIndex lowest = j > kStoreLookback ? j - kStoreLookback : 1;
  for (IrIndex k = j - 1; k >= lowest; k--) {
    const IrOp* m = op_at(g, k);
    if (m->opcode != static_cast<uint8_t>(check::IrOpcode::Store)) {
      if (!writes_only_its_result(m)) return false;
      continue;
    }
    if (m->x != o->x || m->imm != o->imm || m->z != o->y || ((m->flags ^ o->flags) & 6u) != 0 ||
        is_xmm_float_type(m->aux) || x64_store_imm_width(flags_class(m->flags)) != width || in_lane_products(g, k)) {
      return false;
    }
    uint64_t value = 0;
    if (o1_store_immediate(g, k, &value)) return false;
    Reg r = operand_reg_in_place(g, m->y, kRax);
    if (r == kRax || r == kRcx || r == kRdx || r == kR8 || r >= 16) return false;
    for (IrIndex b = k + 1; b < j; b++) {
      if (in_lane_products(g, b) || result_reg(g, b, kRax) == r) return false;
    }
    const IrOp* v = op_at(g, m->y);
    bool normal = v->opcode == static_cast<uint8_t>(check::IrOpcode::Norm) ||
                  v->opcode == static_cast<uint8_t>(check::IrOpcode::Load);
    *extended = normal && flags_class(v->flags) == flags_class(o->flags);
    *out = r;
    return true;
  }
  return false;
}

}  // namespace

void o1_load(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  ValueClass lane_class = flags_class(o->flags);
  if ((lane_class == check::kClassU32 || lane_class == check::kClassI32) && o1_lane_products(g, j)) return;
  if (is_xmm_float_type(o->aux)) {
    xmm_load_mem(g, j);
    return;
  }
  if (g->folded_load == 0 && o1_load_folded(g, j)) {
    g->folded_load = j;
    return;
  }
  ValueClass cls = flags_class(o->flags);
  Reg stored = kRax;
  bool extended = false;
  if (stored_value_reg(g, j, &stored, &extended)) {
    o1_form_in_next_bin(g, j);
    Reg t = result_reg(g, j, kRax);
    if (!extended) {
      x64_extend_class(g->c, cls, t, stored);
    } else if (t != stored) {
      x64_mov_reg(g->c, t, stored);
    }
    spill_result(g, j, t);
    return;
  }
  Address a = o1_memory_operand(g, o, o->y, kRcx);
  if (cls != check::kClassPair) o1_form_in_next_bin(g, j);
  Reg t = result_reg(g, j, kRax);
  if (cls == check::kClassPair) {
    if (next_live(g, j)) high_word(g, j, a.base, a.index, a.scale, a.disp + 8);
    x64_emit_rm_sib(g->c, 1, 0x8B, t, a.base, a.index, a.scale, a.disp, false);
  } else {
    x64_load_class(g->c, cls, t, a);
  }
  spill_result(g, j, t);
}

void o1_store(O1* g, IrIndex j) {
  if (in_lane_products(g, j) && o1_lane_products(g, j)) return;
  const IrOp* o = op_at(g, j);
  if (is_xmm_float_type(o->aux)) {
    xmm_store_mem(g, j);
    return;
  }
  ValueClass cls = flags_class(o->flags);
  bool pair = cls == check::kClassPair;
  Address a = o1_memory_operand(g, o, !pair ? o->z : 0, kRdx);
  uint64_t value = 0;
  if (o1_store_immediate(g, j, &value)) {
    x64_store_imm_class(g->c, cls, a, value);
    return;
  }
  Reg val = operand_reg(g, o->y, kRcx);
  x64_store_class(g->c, cls, a, val);
  if (pair) {
    Reg high = operand_reg(g, o->z, kRdx);
    x64_store_qword(g->c, a.base, a.disp + 8, high);
  }
}

bool o1_store_immediate(O1* g, IrIndex k, uint64_t* value) {
  const IrOp* o = op_at(g, k);
  uint32_t p = o->y;
  if (p == 0 || p >= g->n || o->x == p || o->z == p || is_xmm_float_type(o->aux)) return false;
  const IrOp* d = op_at(g, p);
  if (d->opcode != static_cast<uint8_t>(check::IrOpcode::Const)) return false;
  *value = (uint64_t{d->aux} << 32) | d->imm;
  return x64_store_imm_fits(flags_class(o->flags), *value);
}

void o1_addrv(O1* g, IrIndex j) {
  if (native::value_is_rematerialized(g->c, j)) return;
  const check::IrVar* v = var_of(g, j);
  if (v == nullptr) return;
  if (v->by_address == 0 && addrv_only_frame_bases(g, j, v->home)) return;
  Reg t = result_reg(g, j, kRax);
  if (v->by_address != 0) {
    Reg p = operand_reg(g, var_word(g, op_at(g, j)->imm, 0), kRax);
    x64_mov_reg(g->c, t, p);
  } else {
    x64_emit_remat(g->c, j, t);
  }
  spill_result(g, j, t);
}

// const and leni: recomputed at each use, or computed once here. About
// one op in five is a constant: its number goes straight to the register
// load, without the general recomputation's dispatch.
void o1_remat_value(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  bool is_const = o->opcode == static_cast<uint8_t>(check::IrOpcode::Const);
  if (!is_const && o->opcode != static_cast<uint8_t>(check::IrOpcode::Leni)) {
    if (native::value_is_rematerialized(g->c, j)) return;
    Reg t = result_reg(g, j, kRax);
    x64_emit_remat(g->c, j, t);
    spill_result(g, j, t);
    return;
  }
  // Recomputed at each use (value_is_rematerialized of a const or leni).
  const LiveInterval* r = iv(g, j);
  if (r->location == check::kLocNone && r->spill_slot == 0 && r->start < r->end) return;
  if (is_const && o1_const_unused_in_register(g, j)) return;
  Reg t = result_reg(g, j, kRax);
  x64_load_imm(g->c, t, is_const ? (uint64_t{o->aux} << 32) | o->imm : o->imm);
  spill_result(g, j, t);
}

// The address, then the length in the hi op's place.
void o1_rodata(O1* g, IrIndex j) {
  o1_remat_value(g, j);
  if (j + 1 >= g->n || check::ir_opcode(g->f, j + 1) != check::IrOpcode::Hi) return;
  if (native::value_is_rematerialized(g->c, j + 1)) return;
  Reg h = result_reg(g, j + 1, kRdx);
  x64_emit_remat(g->c, j + 1, h);
  spill_result(g, j + 1, h);
}

// ---------------------------------------------------------------------------
// Address arithmetic.

void o1_addi(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  Reg x = operand_reg(g, o->x, kRax);
  Reg t = result_reg(g, j, kRax);
  x64_lea(g->c, t, x, static_cast<int32_t>(o->imm));
  spill_result(g, j, t);
}

bool o1_elem_constant_index(O1* g, const IrOp* o, int32_t* disp) {
  uint64_t value = 0;
  if (o->y == o->x || !o1_constant_value(g, o->y, &value)) return false;
  auto index = static_cast<int64_t>(value);
  // Past 2^31 the product could overflow 64 bits; such an index never
  // forms a displacement anyway.
  if (index < INT32_MIN || index > INT32_MAX) return false;
  if ((o->flags & check::kFlagMinus) != 0) index = -index;
  int64_t product = index * static_cast<int64_t>(o->imm);
  if (!fits_i32(product)) return false;
  *disp = static_cast<int32_t>(product);
  return true;
}

// elem and pstep: base + index x size, the index negated for a minus step.
void o1_elem(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  int32_t home = 0;
  bool frame = frame_base(g, o, o->x, &home);
  Reg base = frame ? kRbp : operand_reg(g, o->x, kRax);
  int32_t disp = 0;
  if (o1_elem_constant_index(g, o, &disp) && fits_i32(int64_t{home} + disp)) {
    // A constant index is a displacement: lea t, [base + index x size].
    Reg t = result_reg(g, j, kRdx);
    if (disp + home == 0) x64_mov_reg(g->c, t, base);
    else x64_lea(g->c, t, base, disp + home);
    spill_result(g, j, t);
    return;
  }
  Reg index = operand_reg(g, o->y, kRcx);
  Reg t = result_reg(g, j, kRdx);
  if ((o->flags & check::kFlagMinus) != 0) {
    x64_mov_reg(g->c, kRcx, index);
    x64_group3(g->c, 1, 3, kRcx);
    index = kRcx;
  }
  // A frame array's element: rbp, the scaled index and the home in one lea.
  if (frame) {
    x64_scaled_lea(g->c, t, kRbp, index, o->imm, home);
  } else {
    x64_scaled_add(g->c, t, base, index, o->imm);
  }
  spill_result(g, j, t);
}

void o1_pdiff(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  Reg a = operand_reg(g, o->x, kRax);
  x64_mov_reg(g->c, kRax, a);
  Reg b = operand_reg(g, o->y, kRcx);
  x64_emit_rr(g->c, 1, 0x29, b, kRax);
  // The difference is signed (a pointer before another gives a negative
  // count), so the division is too: sar for a power of two, else idiv.
  // Both are exact, the difference being a multiple of the size.
  uint32_t size = o->imm;
  if (size > 1 && (size & (size - 1)) == 0) {
    x64_emit_bytes(g->c, {0x48, 0xC1, 0xF8, static_cast<uint8_t>(__builtin_ctz(size))});
  } else if (size > 1) {
    x64_emit_bytes_u32(g->c, {0x48, 0x99, 0xB9}, size);
    x64_emit_bytes(g->c, {0x48, 0xF7, 0xF9});
  }
  Reg t = result_reg(g, j, kRax);
  x64_mov_reg(g->c, t, kRax);
  spill_result(g, j, t);
}

// ---------------------------------------------------------------------------
// Whole variables and blocks.

void o1_zerov(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  const check::IrVar* v = var_of(g, j);
  if (v == nullptr) return;
  if (native::is_vector_register_var(g->c, o->imm)) {
    o1_vec_zerov(g, j);
    return;
  }
  if (v->reg_candidate == 0) {
    x64_zero_words(g->c, v->home, o->aux);
    return;
  }
  for (uint32_t w = 0; w < v->words; w++) {
    const LiveInterval* r = iv(g, var_word(g, o->imm, w));
    if (in_gpr(r)) {
      x64_emit_rr(g->c, 0, 0x31, r->location, r->location);
    } else if (in_xmm(r)) {
      xmm_zero(g, r->location & 15);
    } else if (r->spill_slot != 0) {
      x64_emit_bytes(g->c, {0x31, 0xC0});
      x64_store_qword(g->c, kRbp, slot_offset(g, var_word(g, o->imm, w)), kRax);
    }
  }
}

void o1_copyv(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  const check::IrVar* v = var_of(g, j);
  if (v == nullptr) return;
  Reg x = operand_reg(g, o->x, kRax);
  x64_mov_reg(g->c, kRax, x);
  x64_lea(g->c, kRcx, kRbp, v->home);
  x64_copy_bytes(g->c, o->aux);
}

void o1_copy(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  Reg x = operand_reg(g, o->x, kRax);
  x64_mov_reg(g->c, kRax, x);
  Reg y = operand_reg(g, o->y, kRcx);
  x64_mov_reg(g->c, kRcx, y);
  x64_copy_bytes(g->c, o->imm);
}

// ---------------------------------------------------------------------------
// Slices.

void o1_subsl(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  Reg p = operand_reg(g, o->x, kRax);
  Reg l = operand_reg(g, o->y, kRcx);
  Reg e = operand_reg(g, o->z, kRdx);
  Reg t = result_reg(g, j, kRcx);
  Reg h = result_reg(g, j + 1, kRdx);
  x64_mov_reg(g->c, h, e);
  x64_emit_rr(g->c, 1, 0x29, l, h);
  if ((o->flags & 1) != 0) x64_emit_rr(g->c, 1, 0xFF, 0, h);
  x64_scaled_add(g->c, t, p, l, o->imm);
  spill_result(g, j, t);
  spill_result(g, j + 1, h);
}

void o1_mksl(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  Reg t = result_reg(g, j, kRax);
  Reg h = result_reg(g, j + 1, kRdx);
  // Each word is loaded or recomputed straight into its result register;
  // the length is read after t is written, which never holds it.
  Reg e = operand_reg(g, o->x, t);
  x64_mov_reg(g->c, t, e);
  Reg len = operand_reg(g, o->y, h);
  x64_mov_reg(g->c, h, len);
  spill_result(g, j, t);
  spill_result(g, j + 1, h);
}

// ---------------------------------------------------------------------------
// Bit counts. The result is formed in rax when it has no register: r10, the
// other choice, is an allocation register that may hold a live value here.

void o1_bitc(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  Reg v = operand_reg(g, o->x, kRax);
  Reg t = result_reg(g, j, kRax);
  switch (static_cast<check::BitOp>(o->flags)) {
    case check::BitOp::Crc32: {
      x64_mov_reg(g->c, t, v);
      Reg y = operand_reg(g, o->y, kRcx);
      emit_crc32(g->c, o->aux, t, y);
      break;
    }
    case check::BitOp::Popcnt:
    case check::BitOp::Lzcnt:
    case check::BitOp::Tzcnt:
      emit_bit_count(g->c, o->flags, t, v);
      break;
  }
  if (o->flags > static_cast<uint8_t>(check::BitOp::Crc32)) o1_lost_value(g, j);
  spill_result(g, j, t);
}

// ---------------------------------------------------------------------------
// Match comparisons.

namespace {

bool ir_constant(O1* g, IrIndex j, uint32_t index, uint64_t* value) {
  if (index >= check::ir_const_count(g->f)) {
    o1_lost_value(g, j);
    return false;
  }
  *value = check::ir_const_at(g->f, index);
  return true;
}

}  // namespace

void o1_meq(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  uint64_t k = 0;
  if (!ir_constant(g, j, o->imm, &k)) return;
  Reg v = operand_reg(g, o->x, kRax);
  int64_t sk = static_cast<int64_t>(k);
  if (sk >= INT32_MIN && sk <= INT32_MAX) {
    x64_emit_rex(g->c, 1, 0, v);
    x64_emit_bytes_u32(g->c, {0x81, static_cast<uint8_t>(0xF8 | (v & 7))}, static_cast<uint32_t>(sk));
  } else {
    x64_load_imm(g->c, kRcx, k);
    x64_emit_rr(g->c, 1, 0x39, kRcx, v);
  }
}

void o1_mrng(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  uint64_t low = 0;
  uint64_t span = 0;
  if (!ir_constant(g, j, o->imm, &low) || !ir_constant(g, j, o->aux, &span)) return;
  Reg v = operand_reg(g, o->x, kRax);
  x64_mov_reg(g->c, kRax, v);
  x64_sub_rax_imm(g->c, static_cast<int64_t>(low));
  x64_cmp_rax_imm(g->c, static_cast<int64_t>(span));
}

}  // namespace x64
