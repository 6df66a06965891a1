// The baseline lowerings of the ops that compute, load or store a value.
// Each consumes one use of each operand first (so that an operand read for
// the last time is not spilled on the way) and ends by recording what a0,
// a1 and a2 now hold.
#include "check/ir.h"
#include "rv64/o0_internal.h"
#include "rv64/patch.h"

namespace rv64 {

using check::IrIndex;
using check::IrOp;

namespace {

// A compound assignment (x op= e) computed e first: e moves to a2, so the
// value loaded now becomes the operator's first operand.
void keep_previous(RvFn* g, uint8_t flags) {
  if ((flags & check::kFlagKeepPrevious) == 0) return;
  rv_emit_mv(g, kA2, kA0);
  // The record moves with the value, so the spill that follows in the load lowerings no longer
  // sees e in a0 and the operator can find it in a2.
  g->a2_holds = g->a0_holds;
  g->a0_holds = 0;
}

// Index 0 stands for an absent operand and is passed on unchecked, so rv_consume has to accept it.
void consume_all(RvFn* g, const IrOp* o) {
  rv_consume(g, o->x);
  rv_consume(g, o->y);
  rv_consume(g, o->z);
}

// The one-operand ops that compute in a0: x's use consumed, a0 and a1
// spilled, x loaded.
const IrOp* operand_in_a0(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  rv_consume(g, o->x);
  rv_spill_a0_a1(g);
  rv_to_a0(g, o->x, i);
  return o;
}

// The frame word of an operand that must have one; 0 (a failure at op i)
// otherwise.
uint32_t slot_of(RvFn* g, IrIndex v, IrIndex i) {
  // An op's spare is its frame word counted from 1, which leaves 0 free to mean that the value has
  // no word.
  uint32_t s = v == 0 ? 0 : op_at(g, v)->spare;
  if (s == 0) rv_fail(g, i);
  return s;
}

// Reads entry `index` of the function's constant table. An index past the end records a failure
// and gives 0, so the caller may go on emitting: the function is rejected anyway.
uint64_t constant(RvFn* g, IrIndex i, uint32_t index) {
  if (index >= check::ir_const_count(g->f)) {
    rv_fail(g, i);
    return 0;
  }
  return check::ir_const_at(g->f, index);
}

// a0 = the match subject from the frame word msubj gave it.
bool load_subject(RvFn* g, IrIndex i) {
  IrIndex x = op_at(g, i)->x;
  rv_consume(g, x);
  uint32_t s = slot_of(g, x, i);
  if (s == 0) return false;
  rv_emit_ld_sp(g, kA0, word_offset(s));
  return true;
}

}  // namespace

void rv_o0_const(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  rv_spill_a0(g);
  // aux is the high half and imm the low half: aux 1 with imm 2 gives 0x100000002.
  rv_emit_li(g, kA0, (static_cast<uint64_t>(o->aux) << 32) + o->imm);
  g->a0_holds = i;
}

void rv_o0_ldv(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  check::IrVar* v = rv_var_of(g, i, o->imm);
  if (v == nullptr) return;
  // Must come before the spill, which would otherwise find e in a0 with a use left and store it to
  // the frame.
  keep_previous(g, o->flags);
  rv_spill_a0_a1(g);
  uint32_t cls = flags_class(o->flags);
  // For a variable passed by address the home word holds a pointer, so the load takes two steps;
  // otherwise the value itself lies at sp + home.
  if (v->by_address != 0) {
    rv_emit_ld_sp(g, kA0, v->home);
    rv_load_through_a0(g, cls);
  } else if (cls == check::kClassMemory) {
    rv_fail(g, 1);
  } else {
    rv_load_var_direct(g, cls, v->home);
  }
  g->a0_holds = i;
}

void rv_o0_addrv(RvFn* g, IrIndex i) {
  check::IrVar* v = rv_var_of(g, i, op_at(g, i)->imm);
  if (v == nullptr) return;
  rv_spill_a0(g);
  if (v->by_address != 0) rv_emit_ld_sp(g, kA0, v->home);
  else rv_emit_add_imm(g, kA0, kSp, v->home);
  g->a0_holds = i;
}

void rv_o0_stv(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  check::IrVar* v = rv_var_of(g, i, o->imm);
  if (v == nullptr) return;
  rv_consume(g, o->x);
  rv_consume(g, o->y);
  rv_to_a0(g, o->x, i);
  // y is the second word of a pair and is absent for a one-word value. It is moved only when a1
  // does not hold it already.
  if (o->y != 0 && g->a1_holds != o->y) rv_to_a1(g, o->y, i);
  uint32_t cls = flags_class(o->flags);
  if (v->by_address != 0) {
    rv_emit_ld_sp(g, kA2, v->home);
    // The variable's address has just overwritten a2, so whatever was recorded there is gone.
    g->a2_holds = 0;
    rv_store_through_a2(g, cls);
  } else {
    rv_store_var_direct(g, cls, v->home);
  }
  rv_forget_dead(g);
}

void rv_o0_load(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  rv_consume(g, o->x);
  keep_previous(g, o->flags);
  rv_spill_a0_a1(g);
  rv_to_a0(g, o->x, i);
  rv_load_through_a0(g, flags_class(o->flags));
  g->a0_holds = i;
  rv_release_slot(g, o->x);
}

void rv_o0_store(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  // The address x goes to a2 and the value y to a0, with z as the value's second word in a1, the
  // layout rv_store_through_a2 works from.
  rv_operands_a2_a0(g, o->x, o->y, i);
  if (o->z != 0) rv_to_a1(g, o->z, i);
  rv_store_through_a2(g, flags_class(o->flags));
  g->a2_holds = 0;
  rv_release_slot(g, o->x);
  rv_release_slot(g, o->y);
  rv_forget_dead(g);
}

void rv_o0_bin(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  rv_operands_a0_a2(g, o->x, o->y, i);
  rv_emit_binop(g, o->flags, o->imm, o->aux & 0xFF);
  g->a0_holds = i;
  g->a1_holds = g->a2_holds = 0;
  rv_release_slot(g, o->x);
}

void rv_o0_cmp(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  rv_operands_a0_a2(g, o->x, o->y, i);
  // The low four bits of flags are the condition. RISC-V branches have no "greater than" form, so
  // a condition such as a > b is tested as b < a, which is what the swap is for.
  uint32_t cond = o->flags & 0x0F;
  rv_emit_compare(g, rv_cond_branch_kind(cond), rv_cond_swaps(cond));
  g->a0_holds = i;
  g->a2_holds = 0;
  rv_release_slot(g, o->x);
}

void rv_o0_addi(RvFn* g, IrIndex i) {
  const IrOp* o = operand_in_a0(g, i);
  // The cast makes the immediate signed: an imm of 0xFFFFFFFF adds -1.
  rv_emit_add_imm(g, kA0, kA0, static_cast<int32_t>(o->imm));
  g->a0_holds = i;
  rv_release_slot(g, o->x);
}

void rv_o0_elem(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  rv_operands_a2_a0(g, o->x, o->y, i);
  // The index in a0 is scaled by imm and combined with the base in a2: with imm 8, index 3 gives
  // base + 24, or base - 24 under kFlagMinus.
  rv_emit_index_add(g, (o->flags & check::kFlagMinus) != 0, o->imm);
  g->a0_holds = i;
  g->a2_holds = 0;
  rv_release_slot(g, o->x);
}

// The pointer comes first and the count last; they swap so that the count
// is scaled and the pointer added.
void rv_o0_pstep(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  rv_operands_a0_a2(g, o->x, o->y, i);
  // The swap goes through t0 because copying a2 straight into a0 would lose the pointer.
  rv_emit_mv(g, kT0, kA0);
  rv_emit_mv(g, kA0, kA2);
  rv_emit_mv(g, kA2, kT0);
  rv_emit_index_add(g, (o->flags & check::kFlagMinus) != 0, o->imm);
  g->a0_holds = i;
  g->a2_holds = 0;
}

// The difference divides signed, so that p - q with p below q is negative.
void rv_o0_pdiff(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  rv_operands_a0_a2(g, o->x, o->y, i);
  rv_emit(g, rv_sub(kA0, kA0, kA2));
  // With p = 0x1000, q = 0x1010 and imm 8, the subtraction gives -16 and the result is -2.
  rv_emit_sdiv_imm(g, o->imm);
  g->a0_holds = i;
  g->a1_holds = g->a2_holds = 0;
  rv_release_slot(g, o->x);
}

void rv_o0_un(RvFn* g, IrIndex i) {
  const IrOp* o = operand_in_a0(g, i);
  if ((o->flags & check::kUnComplement) != 0) rv_emit(g, rv_not(kA0, kA0));
  else rv_emit_neg(g, kA0, kA0);
  g->a0_holds = i;
}

void rv_o0_not1(RvFn* g, IrIndex i) {
  operand_in_a0(g, i);
  RvWord w = 0;
  // Flips only the lowest bit, so the operand must be 0 or 1; a 2 would become 3.
  rv_xori(&w, kA0, kA0, 1);
  rv_emit(g, w);
  g->a0_holds = i;
}

void rv_o0_norm(RvFn* g, IrIndex i) {
  const IrOp* o = operand_in_a0(g, i);
  rv_emit_narrow(g, flags_class(o->flags));
  g->a0_holds = i;
}

void rv_o0_len2(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  rv_consume(g, o->x);
  rv_spill_a0(g);
  rv_to_a1(g, o->x, i);
  rv_emit_mv(g, kA0, kA1);
  g->a0_holds = i;
}

// Writes only a1 and leaves a0 and its record alone, so a first word already in a0 stays in place
// beside this length.
void rv_o0_leni(RvFn* g, IrIndex i) {
  rv_spill_a1(g);
  rv_emit_li(g, kA1, op_at(g, i)->imm);
  g->a1_holds = i;
}

void rv_o0_rodata(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  rv_spill_a0_a1(g);
  RvWord pair[2];
  rv_addr_pair(pair, kA0);
  // Returning here keeps a relocation from being recorded for words that were not written.
  if (!rv_put_words(&g->c->code, pair, 2)) {
    g->c->st->out_of_memory = 1;
    return;
  }
  rv_add_reloc(g, CodeRelocKind::Rodata, o->imm, 8);
  rv_emit_li(g, kA1, o->aux);
  // The length is in a1 for the hi that follows.
  g->a0_holds = i;
}

void rv_o0_var(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  check::IrVar* v = rv_var_of(g, i, o->imm);
  // Loads, stores and copies of the variable read this home, so this op has to be lowered before
  // them.
  if (v != nullptr) v->home = rv_var_home(g, o->aux);
}

void rv_o0_zerov(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  check::IrVar* v = rv_var_of(g, i, o->imm);
  if (v == nullptr) return;
  rv_spill_a0_a1(g);
  rv_emit_zero_words(g, v->home, o->aux);
  g->a2_holds = 0;
}

// A variable passed by address holds the address of its data.
void rv_o0_copyv(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  check::IrVar* v = rv_var_of(g, i, o->imm);
  if (v == nullptr) return;
  rv_consume(g, o->x);
  rv_to_a0(g, o->x, i);
  if (v->by_address != 0) rv_emit_ld_sp(g, kA2, v->home);
  else rv_emit_add_imm(g, kA2, kSp, v->home);
  rv_emit_copy(g, o->aux);
  g->a1_holds = g->a2_holds = 0;
}

void rv_o0_copy(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  // The destination is y and the source x; y is passed first because the first operand goes to a2.
  rv_operands_a2_a0(g, o->y, o->x, i);
  rv_emit_copy(g, o->imm);
  g->a1_holds = g->a2_holds = 0;
  rv_release_slot(g, o->y);
}

// Makes a slice of x from index y up to z. The length is z - y, plus 1 when flag bit 0 is set, and
// the address is x + y * imm. With y = 2, z = 5 and imm 4 the length is 3 (4 with the flag) and
// the address x + 8. x and y must already have frame words, since a0 is taken by z.
void rv_o0_subsl(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  rv_to_a0(g, o->z, i);
  uint32_t base = slot_of(g, o->x, i);
  uint32_t low = slot_of(g, o->y, i);
  if (base == 0 || low == 0) return;
  rv_emit_ld_sp(g, kT1, word_offset(low));
  rv_emit(g, rv_sub(kA0, kA0, kT1));
  if ((o->flags & 1) != 0) rv_emit_addi(g, kA0, 1);
  rv_emit_mv(g, kA1, kA0);
  rv_emit_ld_sp(g, kA0, word_offset(low));
  rv_emit_ld_sp(g, kA2, word_offset(base));
  rv_emit_scaled_add(g, o->imm);
  g->a0_holds = i;
  // a1 does hold the length, but no op index names it yet, so it stays unrecorded.
  g->a1_holds = g->a2_holds = 0;
  rv_release_slot(g, o->x);
  rv_release_slot(g, o->y);
}

void rv_o0_mksl(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  rv_to_a0(g, o->y, i);
  uint32_t base = slot_of(g, o->x, i);
  if (base == 0) return;
  // The length has to leave a0 before the base is loaded over it.
  rv_emit_mv(g, kA1, kA0);
  rv_emit_ld_sp(g, kA0, word_offset(base));
  g->a0_holds = i;
  g->a1_holds = 0;
  rv_release_slot(g, o->x);
}

void rv_o0_msubj(RvFn* g, IrIndex i) {
  IrIndex x = op_at(g, i)->x;
  rv_consume(g, x);
  rv_to_a0(g, x, i);
  int64_t at = rv_alloc_frame_words(g, 1);
  rv_emit_sd_sp(g, kA0, at);
  // Turns the byte offset back into a word number, the inverse of word_offset: offset 24 is word
  // 4. The match tests on x reload it from there.
  if (x != 0) op_at(g, x)->spare = static_cast<uint32_t>(at / 8 + 1);
  g->a0_holds = 0;
}

void rv_o0_meq(RvFn* g, IrIndex i) {
  // No comparison is emitted here: the subject is left in a0 and the constant in t6 for a later op
  // to compare.
  if (load_subject(g, i)) rv_emit_li_t6(g, constant(g, i, op_at(g, i)->imm));
  g->a0_holds = g->a2_holds = 0;
}

void rv_o0_mrng(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (load_subject(g, i)) {
    // The first constant is taken off the subject but not off the second, so t6 is to be compared
    // with the distance into the range: with 10 taken off, a subject of 13 leaves 3 in a0.
    rv_emit_sub_imm(g, kA0, static_cast<int64_t>(constant(g, i, o->imm)));
    rv_emit_li_t6(g, constant(g, i, o->aux));
  }
  g->a0_holds = g->a2_holds = 0;
}

void rv_o0_rinit(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  consume_all(g, o);
  rv_operands_a0_a2(g, o->x, o->y, i);
  rv_release_slot(g, o->x);
  check::IrVar* counter = rv_var_of(g, i, o->imm);
  check::IrVar* limit = rv_var_of(g, i, o->aux);
  if (counter == nullptr || limit == nullptr) return;
  counter->home = rv_var_home(g, 1);
  limit->home = rv_var_home(g, 1);
  rv_emit_sd_sp(g, kA0, counter->home);
  // The limit is stored once, before the loop, and rcmp reloads this word, so later changes to the
  // operand's source do not move the end of the range.
  rv_emit_sd_sp(g, kA2, limit->home);
  g->a0_holds = g->a2_holds = 0;
}

void rv_o0_rcmp(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  check::IrVar* counter = rv_var_of(g, i, o->imm);
  check::IrVar* limit = rv_var_of(g, i, o->aux);
  if (counter == nullptr || limit == nullptr) return;
  // a0 is loaded without a spill, so this op relies on no value with uses left being there.
  rv_emit_ld_sp(g, kA0, counter->home);
  rv_emit_ld_sp(g, kT6, limit->home);
  g->a0_holds = 0;
}

void rv_o0_rinc(RvFn* g, IrIndex i) {
  check::IrVar* counter = rv_var_of(g, i, op_at(g, i)->imm);
  if (counter == nullptr) return;
  // Works in t1, so a0 to a2 and their records stay valid across the increment.
  rv_emit_ld_sp(g, kT1, counter->home);
  rv_emit_addi(g, kT1, 1);
  rv_emit_sd_sp(g, kT1, counter->home);
}

void rv_o0_rsv(RvFn* g, IrIndex i) {
  rv_spill_a0_a1(g);
  int64_t at = rv_alloc_frame_words(g, 1);
  IrOp* o = op_at(g, i);
  o->spare = static_cast<uint32_t>(at / 8 + 1);
  // Reservations form a stack linked through y, with the head kept as index + 1 so that 0 means
  // empty. After reservations at ops 5 and 9 the head is 10, op 9 links to 6 and op 5 to 0.
  o->y = g->reserve_chain;
  g->reserve_chain = i + 1;
}

void rv_o0_stash(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (g->reserve_chain == 0) {
    rv_fail(g, i);
    return;
  }
  rv_consume(g, o->x);
  rv_to_a0(g, o->x, i);
  // Takes the newest open reservation, so stashes must come in the reverse order of their
  // reservations.
  IrOp* r = op_at(g, g->reserve_chain - 1);
  rv_emit_sd_sp(g, kA0, word_offset(r->spare));
  // x now lives in the reserved word, so later reads of x find it there.
  if (o->x != 0) op_at(g, o->x)->spare = r->spare;
  g->reserve_chain = r->y;
  g->a0_holds = 0;
}

}  // namespace rv64
