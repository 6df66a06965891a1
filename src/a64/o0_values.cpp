// The baseline generator's lowerings of values, memory and arithmetic. Each
// first drops one use of each of its operands, so that an operand read for
// the last time is not spilled on the way, and ends by recording in the
// cache what x0, x1 and x2 now hold.
#include "a64/o0_internal.h"
#include "front/lexer.h"

namespace a64 {

using check::IrIndex;
using check::IrOp;

namespace {

// A compound assignment (x op= e) computed e first: e moves to x2 so that
// the value loaded now becomes the operator's first operand.
void keep_previous(A64Fn* g, uint8_t flags) {
  // Runs ahead of the spill in a64_o0_ldv and a64_o0_load. With cached_x0 cleared, that spill
  // finds nothing to save in x0, and e stays reachable through cached_x2.
  if ((flags & check::kFlagKeepPrevious) == 0) return;
  a64_emit_mov(g, 2, 0);
  g->cached_x2 = g->cached_x0;
  g->cached_x0 = 0;
}

// An operand field of 0 means the op has no such operand, as with the z of a store of one word;
// the 0 is passed on like any other index.
void drop_operands(A64Fn* g, const IrOp* o) {
  a64_use_done(g, o->x);
  a64_use_done(g, o->y);
  a64_use_done(g, o->z);
}

// The ops with one operand that compute in x0.
const IrOp* operand_x_in_x0(A64Fn* g, IrIndex i) {
  // x0 is then overwritten in place by the caller, which must itself record op i in cached_x0.
  const IrOp* o = op_at(g, i);
  a64_use_done(g, o->x);
  a64_spill_x0_x1(g);
  a64_load_x0(g, o->x);
  return o;
}

// The slot of an operand that must have one; 0 (a lost value) otherwise.
uint32_t slot_of(A64Fn* g, IrIndex op) {
  // `spare` is the 1-based slot number, so 0 can stand for none; slot 3 is at [sp + 16] by
  // slot_offset.
  uint32_t s = op == 0 ? 0 : op_at(g, op)->spare;
  if (s == 0) a64_lost(g);
  return s;
}

}  // namespace

void a64_o0_const(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  a64_spill_x0(g);
  // The constant is split over two 32-bit fields, high half in aux: aux 1 and imm 2 give
  // 0x100000002.
  a64_emit_const(g, 0, (static_cast<uint64_t>(o->aux) << 32) | o->imm);
  g->cached_x0 = i;
}

void a64_o0_ldv(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  const check::IrVar* v = a64_var(g, o->imm);
  if (v == nullptr) return;
  // Must come before the spill and the load, both of which assume that x0 no longer holds e.
  keep_previous(g, o->flags);
  a64_spill_x0_x1(g);
  check::ValueClass cls = flags_class(o->flags);
  // The home of a by-address variable holds a pointer, so x0 first takes the pointer and then the
  // value read through it.
  if (v->by_address != 0) {
    a64_emit_load_sp(g, 0, v->home);
    a64_load_via_x0(g, cls);
  } else {
    a64_load_var_x0(g, cls, v->home);
  }
  g->cached_x0 = i;
  // The load of a pair overwrites x1 too, so the cache must stop naming the older value there.
  if (cls == check::kClassPair) g->cached_x1 = 0;
}

// Makes no value of its own: the first word is brought to x0, a second one to x1, and both may
// stay cached for later readers.
void a64_o0_stv(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  const check::IrVar* v = a64_var(g, o->imm);
  if (v == nullptr) return;
  a64_use_done(g, o->x);
  a64_use_done(g, o->y);
  a64_load_x0(g, o->x);
  if (o->y != 0) a64_load_x1(g, o->y);
  check::ValueClass cls = flags_class(o->flags);
  if (v->by_address != 0) {
    // x2 is taken for the pointer, so its cache entry goes before the store is emitted.
    a64_emit_load_sp(g, 2, v->home);
    g->cached_x2 = 0;
    a64_store_via_x2(g, cls);
  } else {
    a64_store_var_x0(g, cls, v->home);
  }
  a64_forget_dead(g);
}

void a64_o0_load(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  a64_use_done(g, o->x);
  keep_previous(g, o->flags);
  a64_spill_x0_x1(g);
  a64_load_x0(g, o->x);
  check::ValueClass cls = flags_class(o->flags);
  a64_load_via_x0(g, cls);
  g->cached_x0 = i;
  if (cls == check::kClassPair) g->cached_x1 = 0;
  a64_release_slot(g, o->x);
}

// The address goes to x2 and the value stays in x0, where it was computed last; z, when present,
// is the second word of a pair and goes to x1.
void a64_o0_store(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  drop_operands(g, o);
  a64_load_x2_x0(g, o->x, o->y);
  if (o->z != 0) a64_load_x1(g, o->z);
  a64_store_via_x2(g, flags_class(o->flags));
  g->cached_x2 = 0;
  a64_release_slot(g, o->x);
  a64_release_slot(g, o->y);
  a64_forget_dead(g);
}

void a64_o0_bin(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  drop_operands(g, o);
  a64_load_x0_x2(g, o->x, o->y);
  // The operator is the token in flags, and the low byte of aux is the value class.
  a64_binary_x0(g, static_cast<front::TokenKind>(o->flags), o->imm, static_cast<check::ValueClass>(o->aux & 0xFF));
  g->cached_x0 = i;
  g->cached_x1 = g->cached_x2 = 0;
  a64_release_slot(g, o->x);
}

// Unlike a64_o0_bin it leaves the x1 entry alone, since only x0 and x2 are used.
void a64_o0_cmp(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  drop_operands(g, o);
  a64_load_x0_x2(g, o->x, o->y);
  a64_emit_alu(g, AluKind::Cmp, 0, 0, 2);
  A64Cond cond = a64_cond_of(o->flags);
  if (cond == kNoCond) a64_fail(g, kFailEncoding);
  else a64_emit_encoded(g, a64_cset(32, 0, cond));
  g->cached_x0 = i;
  g->cached_x2 = 0;
  a64_release_slot(g, o->x);
}

void a64_o0_addi(A64Fn* g, IrIndex i) {
  const IrOp* o = operand_x_in_x0(g, i);
  // The immediate is signed: 0xFFFFFFF8 adds -8.
  a64_emit_add_const(g, 0, 0, static_cast<int32_t>(o->imm));
  g->cached_x0 = i;
  a64_release_slot(g, o->x);
}

// Sets up what a64_step_x0 works on: the base in x2, the index in x0. The element size is imm, and
// kFlagMinus selects stepping down.
void a64_o0_elem(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  drop_operands(g, o);
  a64_load_x2_x0(g, o->x, o->y);
  a64_step_x0(g, (o->flags & check::kFlagMinus) != 0, o->imm);
  g->cached_x0 = i;
  g->cached_x2 = 0;
  a64_release_slot(g, o->x);
}

void a64_o0_pstep(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  drop_operands(g, o);
  a64_load_x0_x2(g, o->x, o->y);
  // The pointer to x2, the count to x0.
  a64_emit_mov(g, kScratch16, 0);
  // The pointer is already in x16, so overwriting x0 with the count loses nothing; x2 can take the
  // pointer only once the count has left it.
  a64_emit_mov(g, 0, 2);
  a64_emit_mov(g, 2, kScratch16);
  a64_step_x0(g, (o->flags & check::kFlagMinus) != 0, o->imm);
  g->cached_x0 = i;
  g->cached_x2 = 0;
  a64_release_slot(g, o->x);
}

void a64_o0_pdiff(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  drop_operands(g, o);
  a64_load_x0_x2(g, o->x, o->y);
  a64_emit_alu(g, AluKind::Sub, 0, 0, 2);
  // The byte difference becomes an element count: 24 bytes at size 8 give 3.
  a64_div_x0_by_size(g, o->imm);
  g->cached_x0 = i;
  g->cached_x1 = g->cached_x2 = 0;
  a64_release_slot(g, o->x);
}

void a64_o0_norm(A64Fn* g, IrIndex i) {
  const IrOp* o = operand_x_in_x0(g, i);
  a64_extend_x0(g, flags_class(o->flags));
  g->cached_x0 = i;
}

void a64_o0_addrv(A64Fn* g, IrIndex i) {
  const check::IrVar* v = a64_var(g, op_at(g, i)->imm);
  if (v == nullptr) return;
  a64_spill_x0(g);
  if (v->by_address != 0) a64_emit_load_sp(g, 0, v->home);
  else a64_emit_add_const(g, 0, kSp, v->home);
  g->cached_x0 = i;
}

void a64_o0_rodata(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  a64_spill_x0_x1(g);
  // Both instructions go out with a zero immediate, and the relocation recorded between them
  // carries the target, so the three steps must stay together in this order.
  a64_emit(g, a64_adrp(0));
  a64_add_reloc(g, native::CodeRelocKind::Rodata, o->imm);
  a64_emit_encoded(g, a64_add_imm(64, 0, 0, 0, 0));
  // The length is in x1 for the hi that follows.
  a64_emit_const(g, 1, o->aux);
  g->cached_x0 = i;
  g->cached_x1 = 0;
}

void a64_o0_faddr(A64Fn* g, IrIndex i) {
  a64_spill_x0_x1(g);
  a64_emit(g, a64_adrp(0));
  a64_add_reloc(g, native::CodeRelocKind::Faddr, op_at(g, i)->imm);
  a64_emit_encoded(g, a64_add_imm(64, 0, 0, 0, 0));
  g->cached_x0 = i;
}

// Both forms work on all 64 bits: 5 complemented is 0xFFFFFFFFFFFFFFFA whatever the width of the
// value.
void a64_o0_un(A64Fn* g, IrIndex i) {
  const IrOp* o = operand_x_in_x0(g, i);
  if ((o->flags & check::kUnComplement) != 0) a64_emit_encoded(g, a64_mvn(64, 0, 0, kLsl, 0));
  else a64_emit_neg(g, 0, 0);
  g->cached_x0 = i;
}

void a64_o0_not1(A64Fn* g, IrIndex i) {
  operand_x_in_x0(g, i);
  // Flips bit 0 alone, so the operand has to be 0 or 1.
  a64_emit_encoded(g, a64_eor_imm(32, 0, 0, 1));
  g->cached_x0 = i;
}

void a64_o0_len2(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  a64_use_done(g, o->x);
  a64_spill_x0(g);
  a64_load_x1(g, o->x);
  a64_emit_mov(g, 0, 1);
  g->cached_x0 = i;
}

// The one lowering here whose result lives in x1 rather than x0; x0 and its entry are left as they
// were.
void a64_o0_leni(A64Fn* g, IrIndex i) {
  a64_spill_x1(g);
  a64_emit_const(g, 1, op_at(g, i)->imm);
  g->cached_x1 = i;
}

// Builds the pair with the pointer in x0 and the length in x1. The pointer x is read from its
// slot, so it must have one by now.
void a64_o0_mksl(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  drop_operands(g, o);
  uint32_t x = slot_of(g, o->x);
  a64_load_x0(g, o->y);
  // The length has to leave x0 before the pointer is loaded over it.
  a64_emit_mov(g, 1, 0);
  if (x != 0) a64_emit_load_sp(g, 0, slot_offset(x));
  g->cached_x0 = i;
  g->cached_x1 = 0;
  a64_release_slot(g, o->x);
}

// The length is high - low, plus 1 when bit 0 of flags is set: low 2 and high 5 give 3, or 4 with
// the bit. The pointer is then indexed from base by low. Base and low are read from their slots,
// which are released only at the end.
void a64_o0_subsl(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  drop_operands(g, o);
  uint32_t base = slot_of(g, o->x);
  uint32_t low = slot_of(g, o->y);
  if (base == 0 || low == 0) return;
  a64_load_x0(g, o->z);
  a64_emit_load_sp(g, kScratch17, slot_offset(low));
  a64_emit_alu(g, AluKind::Sub, 0, 0, kScratch17);
  if ((o->flags & 1) != 0) a64_emit_encoded(g, a64_add_imm(64, 0, 0, 1, 0));
  a64_emit_mov(g, 1, 0);
  // Low is read a second time because x0 was used up by the length.
  a64_emit_load_sp(g, 0, slot_offset(low));
  a64_emit_load_sp(g, 2, slot_offset(base));
  a64_index_x0(g, o->imm);
  g->cached_x0 = i;
  g->cached_x1 = g->cached_x2 = 0;
  a64_release_slot(g, o->x);
  a64_release_slot(g, o->y);
}

void a64_o0_zerov(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  const check::IrVar* v = a64_var(g, o->imm);
  if (v == nullptr) return;
  a64_spill_x0_x1(g);
  a64_zero_words(g, v->home, o->aux);
  g->cached_x2 = 0;
}

void a64_o0_copyv(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  const check::IrVar* v = a64_var(g, o->imm);
  if (v == nullptr) return;
  a64_use_done(g, o->x);
  a64_load_x0(g, o->x);
  // A variable passed by address holds the address of its data.
  if (v->by_address != 0) a64_emit_load_sp(g, 2, v->home);
  else a64_emit_add_const(g, 2, kSp, v->home);
  a64_copy_x0_to_x2(g, o->aux);
  g->cached_x1 = g->cached_x2 = 0;
  a64_release_slot(g, o->x);
}

void a64_o0_copy(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  drop_operands(g, o);
  // The operands are the other way round from a64_o0_store: y is the destination and x the source.
  a64_load_x2_x0(g, o->y, o->x);
  a64_copy_x0_to_x2(g, o->imm);
  g->cached_x1 = g->cached_x2 = 0;
  a64_release_slot(g, o->y);
}

void a64_o0_rsv(A64Fn* g, IrIndex i) {
  a64_spill_x0_x1(g);
  a64_frame_alloc(g, 1);
  IrOp* o = op_at(g, i);
  // After the allocation temp_top is the number of the new word's slot: 6 means [sp + 40].
  o->spare = g->frame.temp_top;
  o->y = g->rsv_chain;
  // The chain is a stack linked through y, with indices stored plus 1 so that 0 means empty:
  // reservations by ops 4 and 9 leave the head at 10 and the y of op 9 at 5.
  g->rsv_chain = i + 1;
}

// Fills the newest open reservation with x and pops it, so stashes pair with reservations last in,
// first out.
void a64_o0_stash(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (g->rsv_chain == 0) {
    a64_lost(g);
    return;
  }
  a64_use_done(g, o->x);
  a64_load_x0(g, o->x);
  IrOp* r = op_at(g, g->rsv_chain - 1);
  a64_emit_store_sp(g, 0, slot_offset(r->spare));
  // From here the value's slot is the reserved word, which is where slot_of finds it for a slice
  // op.
  if (o->x != 0) op_at(g, o->x)->spare = r->spare;
  g->rsv_chain = r->y;
  g->cached_x0 = 0;
}

}  // namespace a64
