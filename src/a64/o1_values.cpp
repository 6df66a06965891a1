// The optimising generator's values: operand and result access, constants,
// variables, memory and arithmetic.
#include "a64/o1_internal.h"
#include "front/lexer.h"
#include "native/intervals.h"
#include "sema/scalar.h"

namespace a64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;
using check::ValueClass;
using front::TokenKind;

namespace {

// Turns value ops into AArch64 instructions, taking each value's place from the live intervals in
// `e->iv`. A typical lowering asks o1_dest where to write, fetches its inputs through o1_operand,
// which may itself emit a load or a recomputation, emits the operation and ends with
// o1_spill_result. The intervals must therefore be final before a lowering runs. Variables go the
// same way word by word through o1_var_word and o1_set_var_word, unless they live in a frame home
// or behind an address. A value with no place is reported through o1_lost, and emission carries on
// with the scratch register.
inline IrOpcode opcode_of(const IrOp* o) { return static_cast<IrOpcode>(o->opcode); }

bool in_register(const LiveInterval& r) { return r.location < check::kLocRegisters; }

// The address of a variable: its address word when it is passed by
// address, else sp plus its home.
void var_address(O1Fn* e, const check::IrVar* var, check::IrVarIndex v, Reg rd) {
  // Word 0 of a by-address variable is itself the address, so it is fetched like any other word
  // and moved only if it did not land in rd.
  if (var->by_address != 0) {
    Reg a = o1_var_word(e, v, 0, rd);
    if (a != rd) a64_emit_mov(&e->g, rd, a);
  } else {
    a64_emit_add_const(&e->g, rd, kSp, var->home);
  }
}

// rd = x + y x size, or x - y x size.
void scaled_address(O1Fn* e, Reg rd, Reg x, Reg y, uint64_t size, bool minus) {
  // A shift of 255 means the size cannot be folded into the add. Size 8 gives x + (y << 3) in one
  // instruction, while size 24 goes through x16 and a multiply-add. x16 is free for this because
  // no operand is held in it.
  uint32_t s = a64_size_shift(size);
  if (s != 255) {
    a64_emit_encoded(&e->g, minus ? a64_sub_reg(64, rd, x, y, kLsl, s) : a64_add_reg(64, rd, x, y, kLsl, s));
    return;
  }
  a64_emit_const(&e->g, kScratch16, size);
  a64_emit(&e->g, minus ? a64_msub(64, rd, y, kScratch16, x) : a64_madd(64, rd, y, kScratch16, x));
}

// The quotient of a difference in bytes by the element size, signed: a
// pointer below the other gives a negative count.
void divide_by_size(O1Fn* e, Reg rd, uint64_t size) {
  // Byte-sized elements need no division, and a size of 0 also leaves here, before the
  // power-of-two test that it would pass.
  if (size <= 1) return;
  // The shift has to be arithmetic to keep the sign: a difference of -16 bytes with size 8 becomes
  // -2.
  if ((size & (size - 1)) == 0) {
    a64_emit_encoded(&e->g, a64_asr_imm(64, rd, rd, static_cast<uint32_t>(__builtin_ctzll(size))));
    return;
  }
  a64_emit_const(&e->g, kScratch16, size);
  a64_emit(&e->g, a64_sdiv(64, rd, rd, kScratch16));
}

// Signed operands are held sign-extended, so 64 bits divide them all;
// narrow unsigned ones divide in 32. SDIV gives MIN for MIN / -1.
void emit_divide(O1Fn* e, Reg rd, Reg x, Reg y, bool is_mod, bool is_signed, uint32_t width) {
  A64Fn* g = &e->g;
  // SDIV and UDIV give 0 for a zero divisor instead of faulting, so the check is explicit: a
  // nonzero y branches over the trap call.
  a64_emit_skip(g, a64_cbnz(width, y));
  a64_emit_call(g, native::CodeRelocKind::Trap, 0);
  // A remainder keeps its quotient in x16, so x and y are still intact for the multiply-subtract
  // even when rd is one of them. For 17 % 5 the quotient is 3 and rd becomes 17 - 3 x 5 = 2.
  Reg q = is_mod ? kScratch16 : rd;
  a64_emit(g, is_signed ? a64_sdiv(width, q, x, y) : a64_udiv(width, q, x, y));
  if (is_mod) a64_emit(g, a64_msub(width, rd, kScratch16, y, x));
}

// 32- and 64-bit shifts take their count modulo the width in hardware; the
// narrower kinds mask theirs into x16.
void emit_shift(O1Fn* e, Reg rd, Reg x, Reg y, TokenKind op, bool is_signed, uint32_t bits) {
  A64Fn* g = &e->g;
  Reg count = y;
  // For an 8-bit kind the mask is 7, so a count of 9 shifts by 1. Without it the 32-bit shift
  // would use all 9. The mask goes to x16 because y may still be needed by later ops.
  if (bits < 32) {
    a64_emit_encoded(g, a64_and_imm(32, kScratch16, y, bits - 1));
    count = kScratch16;
  }
  uint32_t width = bits == 64 ? 64 : 32;
  if (op == TokenKind::Shl) a64_emit(g, a64_lslv(width, rd, x, count));
  else if (is_signed) a64_emit(g, a64_asrv(width, rd, x, count));
  else a64_emit(g, a64_lsrv(width, rd, x, count));
}

// One load of a value of class cls from [base + offset]; a pair loads its
// high word into the hi's destination first.
void load_class(O1Fn* e, IrIndex i, ValueClass cls, Reg base, int64_t offset) {
  // The low word is loaded last, so d may be the same register as base. The hi's register must
  // differ from base, which is still read after it is written. When no hi op follows, the high
  // word lands in x4 and is dropped.
  Reg d = o1_dest(e, i);
  if (cls == check::kClassPair) {
    IrIndex h = o1_next_hi(e, i);
    Reg dh = h != 0 ? o1_dest(e, h) : kHighScratch;
    a64_emit_load64(&e->g, dh, base, offset + 8);
    a64_emit_load64(&e->g, d, base, offset);
    if (h != 0) o1_spill_result(e, h, dh);
  } else {
    a64_emit_load_class(&e->g, cls, d, base, offset);
  }
  o1_spill_result(e, i, d);
}

void store_class(O1Fn* e, ValueClass cls, Reg lo, Reg hi, Reg base, int64_t offset) {
  // Nothing is emitted for a memory-class value: what stands for it in a register is an address,
  // not its contents.
  if (cls == check::kClassMemory) return;
  if (cls == check::kClassPair) {
    a64_emit_ldst(&e->g, 8, LdStKind::Store, lo, base, offset);
    a64_emit_ldst(&e->g, 8, LdStKind::Store, hi, base, offset + 8);
    return;
  }
  a64_emit_store_class(&e->g, cls, lo, base, offset);
}

}  // namespace

// ---------------------------------------------------------------------------
// Operand and result access.

void o1_lost(O1Fn* e) { a64_fail(&e->g, static_cast<int32_t>(e->g.current)); }

// Slots count from 1, since 0 means no slot, and start above the outgoing argument words. With 2
// argument words slot 1 is at sp + 16 and slot 3 at sp + 32.
int64_t o1_slot_offset(const O1Fn* e, uint32_t s) {
  return 8 * static_cast<int64_t>(e->stack_arg_words) + 8 * (static_cast<int64_t>(s) - 1);
}

// Index 0 means no operand, so it is rejected together with indexes past the end. The places are
// tried in the order register, slot, recomputation. The caller must use the returned register,
// which is the scratch only when the value has no register of its own. Operands fetched for one
// instruction need different scratch registers, or the second load overwrites the first.
Reg o1_operand(O1Fn* e, IrIndex op, Reg scratch) {
  if (op == 0 || op >= e->n) {
    o1_lost(e);
    return scratch;
  }
  const LiveInterval& r = e->iv[op];
  if (in_register(r)) return r.location;
  if (r.spill_slot != 0) {
    a64_emit_load_sp(&e->g, scratch, o1_slot_offset(e, r.spill_slot));
  } else if (native::is_rematerializable_op(e->g.f, op)) {
    o1_rematerialize(e, op, scratch);
  } else {
    o1_lost(e);
  }
  return scratch;
}

// Emits nothing, so it can be called before the operands are fetched. A hi gets a different
// scratch from its low word, which lets both halves of a pair be pending at once.
Reg o1_dest(const O1Fn* e, IrIndex op) {
  const LiveInterval& r = e->iv[op];
  if (in_register(r)) return r.location;
  return opcode_of(o1_op(e, op)) == IrOpcode::Hi ? kHighScratch : kResultScratch;
}

// Must follow the write of the result. It does nothing for a value in a register, nor for one with
// neither register nor slot.
void o1_spill_result(O1Fn* e, IrIndex op, Reg reg) {
  const LiveInterval& r = e->iv[op];
  if (!in_register(r) && r.spill_slot != 0) a64_emit_store_sp(&e->g, reg, o1_slot_offset(e, r.spill_slot));
}

void o1_move_to_value(O1Fn* e, IrIndex op, Reg reg) {
  const LiveInterval& r = e->iv[op];
  if (in_register(r)) {
    if (r.location != reg) a64_emit_mov(&e->g, r.location, reg);
  } else if (r.spill_slot != 0) {
    a64_emit_store_sp(&e->g, reg, o1_slot_offset(e, r.spill_slot));
  }
}

const check::IrVar* o1_var(O1Fn* e, check::IrVarIndex v) {
  if (v >= check::ir_var_count(e->g.f)) {
    o1_lost(e);
    return nullptr;
  }
  return check::ir_var(e->g.f, v);
}

// Variable words have their own intervals, found through var_interval. Unlike an op's value, a
// word without register or slot cannot be recomputed, so reading it counts as lost.
Reg o1_var_word(O1Fn* e, check::IrVarIndex v, uint32_t w, Reg scratch) {
  if (o1_var(e, v) == nullptr) return scratch;
  const LiveInterval& r = e->iv[native::var_interval(e->g.c, v, w)];
  if (in_register(r)) return r.location;
  if (r.spill_slot != 0) a64_emit_load_sp(&e->g, scratch, o1_slot_offset(e, r.spill_slot));
  else o1_lost(e);
  return scratch;
}

// A write to a word that has neither register nor slot is dropped without a failure, while a read
// of such a word fails. reg may be kZr, as o1_zerov uses it to clear a word.
void o1_set_var_word(O1Fn* e, check::IrVarIndex v, uint32_t w, Reg reg) {
  if (o1_var(e, v) == nullptr) return;
  const LiveInterval& r = e->iv[native::var_interval(e->g.c, v, w)];
  if (in_register(r)) {
    if (r.location != reg) a64_emit_mov(&e->g, r.location, reg);
  } else if (r.spill_slot != 0) {
    a64_emit_store_sp(&e->g, reg, o1_slot_offset(e, r.spill_slot));
  }
}

// Uses nothing but the op's own fields, or those of the op before it for a hi, so it can run at
// any later use without keeping other values alive.
void o1_rematerialize(O1Fn* e, IrIndex op, Reg reg) {
  const IrOp* o = o1_op(e, op);
  A64Fn* g = &e->g;
  IrOpcode code = opcode_of(o);
  if (code == IrOpcode::Const) {
    // The constant is split over two 32-bit fields: aux 1 and imm 2 give 0x100000002. aux is
    // widened before the shift, which would otherwise lose it.
    a64_emit_const(g, reg, (uint64_t{o->aux} << 32) | o->imm);
  } else if (code == IrOpcode::Leni) {
    a64_emit_const(g, reg, o->imm);
  } else if (code == IrOpcode::Addrv) {
    const check::IrVar* var = o1_var(e, o->imm);
    if (var != nullptr) a64_emit_add_const(g, reg, kSp, var->home);
  } else if (code == IrOpcode::Hi) {
    // The length of the constant slice just before.
    a64_emit_const(g, reg, o1_op(e, op - 1)->aux);
  } else if (code == IrOpcode::Rodata) {
    // The adrp and add are emitted without an address in them. The relocation names the rodata
    // target, o->imm.
    a64_emit(g, a64_adrp(reg));
    a64_add_reloc(g, native::CodeRelocKind::Rodata, o->imm);
    a64_emit_encoded(g, a64_add_imm(64, reg, reg, 0, 0));
  } else {
    o1_lost(e);
  }
}

void o1_extend(O1Fn* e, ValueClass cls, Reg rd, Reg rn) { a64_emit_extend(&e->g, cls, rd, rn); }

// 0 can stand for "no hi" because index 0 is not a valid operand either.
IrIndex o1_next_hi(const O1Fn* e, IrIndex i) {
  return i + 1 < e->n && opcode_of(o1_op(e, i + 1)) == IrOpcode::Hi ? i + 1 : 0;
}

// ---------------------------------------------------------------------------
// Lowerings.

void o1_const(O1Fn* e, IrIndex i) {
  // A recomputed constant emits nothing here. o1_operand builds it again at each use.
  if (native::value_is_rematerialized(e->g.c, i)) return;
  Reg d = o1_dest(e, i);
  o1_rematerialize(e, i, d);
  o1_spill_result(e, i, d);
}

// The address and the length are placed independently: either can be recomputed at its uses while
// the other is written here. The length comes from the rodata op's aux, the same field
// o1_rematerialize reads for a hi.
void o1_rodata(O1Fn* e, IrIndex i) {
  if (!native::value_is_rematerialized(e->g.c, i)) o1_const(e, i);
  IrIndex h = o1_next_hi(e, i);
  if (h == 0 || native::value_is_rematerialized(e->g.c, h)) return;
  Reg dh = o1_dest(e, h);
  a64_emit_const(&e->g, dh, o1_op(e, i)->aux);
  o1_spill_result(e, h, dh);
}

void o1_addrv(O1Fn* e, IrIndex i) {
  if (native::value_is_rematerialized(e->g.c, i)) return;
  const IrOp* o = o1_op(e, i);
  const check::IrVar* var = o1_var(e, o->imm);
  if (var == nullptr) return;
  Reg d = o1_dest(e, i);
  var_address(e, var, o->imm, d);
  o1_spill_result(e, i, d);
}

// Three homes are told apart, in this order: behind an address, in registers or slots, and in the
// frame. The order matters because a by-address variable also has a word 0, but that word is its
// address.
void o1_ldv(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  const check::IrVar* var = o1_var(e, o->imm);
  if (var == nullptr) return;
  ValueClass cls = o1_class(o->flags);
  Reg d = o1_dest(e, i);
  if (var->by_address != 0) {
    Reg a = o1_var_word(e, o->imm, 0, 0);
    // For a memory-class variable the value is the address itself, so no load is made.
    if (cls == check::kClassMemory) {
      if (d != a) a64_emit_mov(&e->g, d, a);
      o1_spill_result(e, i, d);
    } else {
      load_class(e, i, cls, a, 0);
    }
    return;
  }
  if (var->reg_candidate != 0) {
    // o1_set_var_word moves words as they are, so the extension to the class happens on reading.
    o1_extend(e, cls, d, o1_var_word(e, o->imm, 0, 0));
    o1_spill_result(e, i, d);
    IrIndex h = o1_next_hi(e, i);
    if (var->words == 2 && h != 0) {
      Reg dh = o1_dest(e, h);
      Reg w1 = o1_var_word(e, o->imm, 1, 1);
      if (dh != w1) a64_emit_mov(&e->g, dh, w1);
      o1_spill_result(e, h, dh);
    }
    return;
  }
  load_class(e, i, cls, kSp, var->home);
}

void o1_stv(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  const check::IrVar* var = o1_var(e, o->imm);
  if (var == nullptr) return;
  ValueClass cls = o1_class(o->flags);
  // x0 and x2 serve the two value words, which leaves x1 as the scratch for the address word of a
  // by-address variable below.
  Reg x = o1_operand(e, o->x, 0);
  Reg y = o->y != 0 ? o1_operand(e, o->y, 2) : 2;
  if (var->by_address != 0) {
    store_class(e, cls, x, y, o1_var_word(e, o->imm, 0, 1), 0);
  } else if (var->reg_candidate != 0) {
    o1_set_var_word(e, o->imm, 0, x);
    if (var->words == 2) o1_set_var_word(e, o->imm, 1, y);
  } else {
    // Frame homes hold values as whole words, whatever the class.
    a64_emit_store_sp(&e->g, x, var->home);
    if (var->words == 2 || cls == check::kClassPair) a64_emit_store_sp(&e->g, y, var->home + 8);
  }
}

void o1_load(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  // Only the x86-64 preparation folds an index or a displacement in.
  if (o->y != 0 || o->imm != 0) {
    o1_lost(e);
    return;
  }
  load_class(e, i, o1_class(o->flags), o1_operand(e, o->x, 0), 0);
}

void o1_store(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  ValueClass cls = o1_class(o->flags);
  // A nonzero z is the high word of a pair, so with another class it is refused rather than
  // silently dropped.
  if (o->imm != 0 || (cls != check::kClassPair && o->z != 0)) {
    o1_lost(e);
    return;
  }
  Reg x = o1_operand(e, o->x, 0);
  Reg y = o1_operand(e, o->y, 1);
  Reg z = cls == check::kClassPair ? o1_operand(e, o->z, 2) : 2;
  store_class(e, cls, y, z, x, 0);
}

void o1_addi(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  Reg d = o1_dest(e, i);
  // The displacement is signed: an imm of 0xfffffff8 adds -8.
  a64_emit_add_const(&e->g, d, o1_operand(e, o->x, 0), static_cast<int32_t>(o->imm));
  o1_spill_result(e, i, d);
}

void o1_elem(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  Reg d = o1_dest(e, i);
  Reg x = o1_operand(e, o->x, 0);
  Reg y = o1_operand(e, o->y, 1);
  scaled_address(e, d, x, y, o->imm, (o->flags & check::kFlagMinus) != 0);
  o1_spill_result(e, i, d);
}

void o1_bin(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  A64Fn* g = &e->g;
  TokenKind op = static_cast<TokenKind>(o->flags);
  // The test relies on the signed scalar kinds being numbered up to kScalarIsz, with the others
  // after it.
  bool is_signed = o->imm <= sema::kScalarIsz;
  uint32_t bits = sema::scalar_bits(o->imm);
  Reg d = o1_dest(e, i);
  Reg x = o1_operand(e, o->x, 0);
  Reg y = o1_operand(e, o->y, 1);
  if (op == TokenKind::Plus) {
    a64_emit_alu(g, AluKind::Add, d, x, y);
  } else if (op == TokenKind::Minus) {
    a64_emit_alu(g, AluKind::Sub, d, x, y);
  } else if (op == TokenKind::Star) {
    a64_emit(g, a64_mul(64, d, x, y));
  } else if (op == TokenKind::Slash || op == TokenKind::Percent) {
    // Only unsigned kinds below 64 bits divide in 32. A signed 32-bit MIN / -1 gives 2^31 in 64
    // bits, and the extension at the end turns it back into MIN.
    emit_divide(e, d, x, y, op == TokenKind::Percent, is_signed, !is_signed && bits < 64 ? 32 : 64);
  } else if (op == TokenKind::Amp) {
    a64_emit_alu(g, AluKind::And, d, x, y);
  } else if (op == TokenKind::Pipe) {
    a64_emit_alu(g, AluKind::Orr, d, x, y);
  } else if (op == TokenKind::Caret) {
    a64_emit_alu(g, AluKind::Eor, d, x, y);
  } else if (op == TokenKind::Shl || op == TokenKind::Shr) {
    emit_shift(e, d, x, y, op, is_signed, bits);
  } else {
    // Not an integer operator of the IR.
    o1_lost(e);
  }
  // Most operators work on full registers and can leave bits above the kind's width. For an
  // unsigned 8-bit kind 200 + 100 gives 300, and the extension brings it to 44. Later ops count on
  // values being held extended.
  o1_extend(e, static_cast<ValueClass>(o->aux), d, d);
  o1_spill_result(e, i, d);
}

void o1_un(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  Reg d = o1_dest(e, i);
  Reg x = o1_operand(e, o->x, 0);
  // Both forms work on all 64 bits and do not narrow the result to a smaller kind.
  if ((o->flags & check::kUnComplement) != 0) a64_emit_encoded(&e->g, a64_mvn(64, d, x, kLsl, 0));
  else a64_emit_neg(&e->g, d, x);
  o1_spill_result(e, i, d);
}

void o1_not1(O1Fn* e, IrIndex i) {
  Reg d = o1_dest(e, i);
  // Flips only bit 0, so the operand must be 0 or 1: an input of 2 would become 3, not 0.
  a64_emit_encoded(&e->g, a64_eor_imm(32, d, o1_operand(e, o1_op(e, i)->x, 0), 1));
  o1_spill_result(e, i, d);
}

void o1_norm(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  Reg d = o1_dest(e, i);
  o1_extend(e, o1_class(o->flags), d, o1_operand(e, o->x, 0));
  o1_spill_result(e, i, d);
}

void o1_len2(O1Fn* e, IrIndex i) {
  Reg d = o1_dest(e, i);
  Reg x = o1_operand(e, o1_op(e, i)->x, 0);
  if (d != x) a64_emit_mov(&e->g, d, x);
  o1_spill_result(e, i, d);
}

void o1_pdiff(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  Reg d = o1_dest(e, i);
  Reg x = o1_operand(e, o->x, 0);
  Reg y = o1_operand(e, o->y, 1);
  // The subtraction finishes before divide_by_size works on d in place, so d may share a register
  // with x or y.
  a64_emit_alu(&e->g, AluKind::Sub, d, x, y);
  divide_by_size(e, d, o->imm);
  o1_spill_result(e, i, d);
}

void o1_subsl(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  IrIndex h = o1_next_hi(e, i);
  Reg x = o1_operand(e, o->x, 0);
  Reg y = o1_operand(e, o->y, 1);
  Reg z = o1_operand(e, o->z, 2);
  Reg dh = h != 0 ? o1_dest(e, h) : kHighScratch;
  // The length is taken first because d may reuse the register of y or z. The hi's register, in
  // turn, must not be that of x or y, which the address below still reads.
  a64_emit_alu(&e->g, AluKind::Sub, dh, z, y);
  // Flag bit 0 makes the upper bound inclusive: bounds 2 and 5 give length 3 without it and 4 with
  // it.
  if ((o->flags & 1) != 0) a64_emit_add_const(&e->g, dh, dh, 1);
  Reg d = o1_dest(e, i);
  scaled_address(e, d, x, y, o->imm, false);
  o1_spill_result(e, i, d);
  if (h != 0) o1_spill_result(e, h, dh);
}

void o1_mksl(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  IrIndex h = o1_next_hi(e, i);
  Reg x = o1_operand(e, o->x, 0);
  Reg y = o1_operand(e, o->y, 1);
  Reg d = o1_dest(e, i);
  // x is moved before y is read, so d must not be the register that holds y.
  if (d != x) a64_emit_mov(&e->g, d, x);
  o1_spill_result(e, i, d);
  if (h == 0) return;
  Reg dh = o1_dest(e, h);
  if (dh != y) a64_emit_mov(&e->g, dh, y);
  o1_spill_result(e, h, dh);
}

void o1_zerov(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  const check::IrVar* var = o1_var(e, o->imm);
  if (var == nullptr) return;
  // A variable outside registers is cleared in its home by a helper that may use x3 to x6.
  // Otherwise each word is written from the zero register, which needs no scratch.
  if (var->reg_candidate == 0) {
    a64_zero_frame(&e->g, var->home, o->aux, kO1LoopRegs);
    return;
  }
  for (uint32_t w = 0; w < var->words; w++) o1_set_var_word(e, o->imm, w, kZr);
}

void o1_copyv(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  const check::IrVar* var = o1_var(e, o->imm);
  if (var == nullptr) return;
  Reg x = o1_operand(e, o->x, 0);
  // x2 takes the home's address because x may already occupy x0, and x3 to x6 belong to the copy
  // loop.
  a64_emit_add_const(&e->g, 2, kSp, var->home);
  a64_copy_bytes(&e->g, x, 2, o->aux, kO1LoopRegs);
}

void o1_copy(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  Reg x = o1_operand(e, o->x, 0);
  Reg y = o1_operand(e, o->y, 1);
  // The scratch registers x0 and x1 lie outside the loop registers x3 to x6, so the copy can
  // advance without losing either address.
  a64_copy_bytes(&e->g, x, y, o->imm, kO1LoopRegs);
}

}  // namespace a64
