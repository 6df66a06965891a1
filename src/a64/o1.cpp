/*
 * Generates A64 code for a function whose values have been given registers or spill slots by the
 * allocator. a64_emit_function allocates, optionally checks the allocation, then has emit_body lay
 * out the frame, save registers, place the parameters and lower the ops in one forward walk. The
 * lowerings share one O1Fn, which holds the emitter state and the live intervals that tell where
 * each value is. Arg ops only queue their index until the Call that consumes them, and compare ops
 * leave flags for the branch behind them. Failures are recorded along the way and judged after the
 * walk, when frame_words is also final for a64_o1_frame_bytes.
 */
#include "a64/o1.h"

#include "a64/alloc.h"
#include "a64/o0.h"
#include "a64/neon.h"
#include "a64/o1_internal.h"
#include "check/ir.h"
#include "native/intervals.h"
#include "sema/compile_state.h"

namespace a64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

// Arguments beyond the eighth word go to the stack.
constexpr uint32_t kRegisterArgs = 8;

inline IrOpcode opcode_of(const IrOp* o) { return static_cast<IrOpcode>(o->opcode); }

void emit_body(O1Fn* e);
void lower_op(O1Fn* e, IrIndex i);

}  // namespace

// kO1GaveUp is returned only from the allocation step, before any code is emitted here; each later
// problem is kO1Failed. `g` is written only once the walk has run, so the early returns leave it
// untouched.
O1Result a64_emit_function(check::FnCtx* c, A64Fn* g) {
  AllocResult r = a64_allocate_registers(c);
  if (r == kAllocGaveUp) return kO1GaveUp;
  if (r != kAllocDone) return kO1Failed;
  // Comes before the check so that a64_verify_alloc sees the altered allocation.
  if (c->st->options.break_alloc != 0) a64_break_alloc(c);
  if (c->st->options.verify_alloc && !a64_verify_alloc(c)) {
    c->alloc_check_failed = 1;
    return kO1Failed;
  }
  O1Fn e{};
  e.g.c = c;
  e.g.f = c->ir;
  // The pointer is taken once and used for the whole walk, so the interval buffer must not be
  // reallocated meanwhile.
  e.iv = mem::at<LiveInterval>(c->intervals, 0);
  e.n = c->interval_ops;
  emit_body(&e);
  *g = e.g;
  bool ok = e.g.first_failure == 0 && c->alloc_check_failed == 0 && !c->st->out_of_memory;
  return ok ? kO1Done : kO1Failed;
}

// An odd number of saved registers still takes a whole pair: 5 frame words and 3 saved registers
// give 40 + 32 = 72 bytes. The sum is not rounded to 16 here.
int32_t a64_o1_frame_bytes(const check::FnCtx* c, const A64Fn* g) {
  int64_t bytes = int64_t{g->frame_words} * 8 + 16 * ((static_cast<int64_t>(c->saved_count) + 1) / 2);
  return static_cast<int32_t>(bytes);
}

namespace {

// ---------------------------------------------------------------------------
// Frame.

// The saved registers, x19 to x28 in increasing order, with the bytes
// their pairs take below x29.
uint32_t saved_registers(const O1Fn* e, Reg out[16], int64_t* bytes) {
  // Bit r of saved_mask stands for register r. Counting up from x19, at most 13 registers can be
  // found, which fits the 16 entries of `out`.
  uint32_t count = 0;
  for (Reg r = kA64FirstCalleeSaved; r < 32; r++) {
    if ((e->g.c->saved_mask >> r) & 1) out[count++] = r;
  }
  *bytes = 16 * ((int64_t{count} + 1) / 2);
  return count;
}

// Stores (load false) or reloads the saved registers: pair i at
// [x29, #(16i - S)], an odd last one alone.
void save_registers(O1Fn* e, bool load) {
  // Addressing goes from x29 because the distance from sp depends on frame_words, which may still
  // grow during the walk. The save and the reload compute the same places from the same mask.
  Reg regs[16];
  int64_t bytes = 0;
  uint32_t count = saved_registers(e, regs, &bytes);
  for (uint32_t i = 0; i < count; i += 2) {
    // Here i counts registers, not pairs: with three saved, the pair is at [x29 - 32] and the last
    // one alone at [x29 - 16].
    int64_t at = 8 * int64_t{i} - bytes;
    if (i + 1 < count) {
      a64_emit_encoded(&e->g, a64_ldst_pair(2, load ? 1 : 0, 8, 0, regs[i], regs[i + 1], kFp, at));
    } else {
      a64_emit_encoded(&e->g, load ? a64_ldst_unscaled(8, 0, LdStKind::Load, regs[i], kFp, at)
                                   : a64_ldst_unscaled(8, 0, LdStKind::Store, regs[i], kFp, at));
    }
  }
}

// Parameter word k arrives in xk, or for k >= 8 at [x29 + 16 + 8(k - 8)];
// it goes to its register or its slot.
void move_params(O1Fn* e) {
  const check::IrFunc* f = e->g.f;
  uint64_t vars = check::ir_var_count(f);
  for (uint32_t v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(f, v);
    // A positive home marks a parameter at this point. This must run before the walk, as lower_var
    // gives positive homes to locals too.
    if (var->home <= 0) continue;
    for (uint32_t w = 0; w < var->words; w++) {
      // The home is a byte offset from x29 that starts at 16 for word 0, so home 32 makes the
      // variable's first word argument word 2.
      uint32_t k = w + (static_cast<uint32_t>(var->home) - 16) / 8;
      const LiveInterval& r = e->iv[native::var_interval(e->g.c, v, w)];
      bool in_reg = r.location < check::kLocRegisters;
      // A word with neither a register nor a slot has nowhere to go and is left where it arrived.
      if (!in_reg && r.spill_slot == 0) continue;
      Reg src = k;
      if (k >= kRegisterArgs) {
        // A stack word is loaded straight into its final register; only one bound for a slot
        // passes through x17.
        src = in_reg ? r.location : kScratch17;
        // 16 + 8(k - 8) written as 8k - 48: word 8 is at [x29 + 16].
        a64_emit_load64(&e->g, src, kFp, 8 * int64_t{k} - 48);
      }
      o1_set_var_word(e, v, w, src);
    }
  }
}

// The largest excess over eight words among the calls: calls of 10 and 13 words need an area of 5.
// One area at the bottom of the frame serves them all.
int32_t stack_arg_words(const check::IrFunc* f) {
  uint32_t most = 0;
  for (uint64_t i = 1; i < f->count; i++) {
    const IrOp* o = &f->ops[i];
    if (opcode_of(o) == IrOpcode::Call && o->aux > kRegisterArgs && o->aux - kRegisterArgs > most)
      most = o->aux - kRegisterArgs;
  }
  return static_cast<int32_t>(most);
}

void emit_body(O1Fn* e) {
  A64Fn* g = &e->g;
  check::FnCtx* c = g->c;
  e->stack_arg_words = stack_arg_words(g->f);
  g->first_failure = 0;
  // From sp upward come the outgoing argument words, the spill slots, then variables: with 2
  // argument words and 3 spills the first variable is at [sp + 40].
  g->frame_cursor = g->frame_words = e->stack_arg_words + static_cast<int32_t>(c->spill_count);
  if (!a64_begin_function(g)) return;
  save_registers(e, false);
  move_params(e);
  g->scope_base = g->frame_cursor;
  for (uint64_t i = 1; i < g->f->count; i++) {
    g->current = static_cast<IrIndex>(i);
    a64_op_marks(g, g->current);
    lower_op(e, g->current);
  }
  // Has to wait for the end of the walk, as a forward jump's label has no code offset until it is
  // lowered.
  a64_resolve_fixups(g);
}

// ---------------------------------------------------------------------------
// Calls.

// The argument word k of a call whose args start at `first` in the
// pending list.
IrIndex argument_word(const O1Fn* e, const uint32_t* args, uint32_t count, uint32_t k) {
  // An Arg op covers imm words, x being its first and y its second. For a slice followed by an
  // integer, word 1 is the y of the first op and word 2 the x of the second. 0 means k is past the
  // last word.
  uint32_t word = 0;
  for (uint32_t j = 0; j < count; j++) {
    const IrOp* a = o1_op(e, args[j]);
    if (k < word + a->imm) return k == word ? a->x : a->y;
    word += a->imm;
  }
  return 0;
}

// Walks back over the queued Arg ops until they cover the aux words of this call. Arguments queued
// earlier for an enclosing call stay below `first` and are left for it.
void lower_call(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  A64Fn* g = &e->g;
  mem::Buffer* pending = &g->c->arg_words;
  uint64_t first = pending->length;
  uint32_t words = 0;
  while (words < o->aux && first > 0) {
    first--;
    words += o1_op(e, *mem::at<uint32_t>(*pending, first))->imm;
  }
  const uint32_t* args = mem::at<uint32_t>(*pending, first);
  uint32_t count = static_cast<uint32_t>(pending->length - first);
  // Running out of queued words, or an Arg op straddling the boundary, means the queue and the
  // call disagree.
  if (words != o->aux) o1_lost(e);
  // The stack words go out before x0 to x7 are filled, with x17 as scratch; word 9 lands at [sp +
  // 8].
  for (uint32_t k = kRegisterArgs; k < o->aux; k++) {
    Reg r = o1_operand(e, argument_word(e, args, count, k), kScratch17);
    a64_emit_store_sp(g, r, 8 * (int64_t{k} - kRegisterArgs));
  }
  for (uint32_t k = 0; k < o->aux && k < kRegisterArgs; k++) {
    // A value without a register is loaded into xk itself, the scratch passed here, and then needs
    // no move.
    Reg r = o1_operand(e, argument_word(e, args, count, k), k);
    if (r != k) a64_emit_mov(g, k, r);
  }
  pending->length = first;
  sema::FnIndex callee = o->imm;
  const sema::FnTable* fns = &g->c->st->decls.fns;
  if (callee >= fns->count) {
    o1_lost(e);
    return;
  }
  bool imported = fns->imported[callee] != 0;
  a64_emit_call(g, imported ? native::CodeRelocKind::Import : native::CodeRelocKind::Call, callee);
  // A foreign function may leave the upper bits of a narrow result as they
  // come.
  if (imported) o1_extend(e, o1_class(o->flags), 0, 0);
  // The second result word leaves x1 first; in the other order, a first word whose register is x1
  // would overwrite it.
  IrIndex h = o1_next_hi(e, i);
  if (h != 0) o1_move_to_value(e, h, 1);
  const LiveInterval& r = e->iv[i];
  // A result that is not live, or whose interval is empty, is not moved anywhere.
  if (r.start != check::kNotLive && r.start < r.end) o1_move_to_value(e, i, 0);
}

void lower_ret(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  A64Fn* g = &e->g;
  if ((o->flags & check::kRetValue) != 0) {
    Reg x = o1_operand(e, o->x, 0);
    if (x != 0) a64_emit_mov(g, 0, x);
    if (o->y != 0) {
      // Read after x0 has been written, so the second word must not live in x0.
      Reg y = o1_operand(e, o->y, 1);
      if (y != 1) a64_emit_mov(g, 1, y);
    }
  }
  // Comes after the result moves: the result may sit in a saved register, and the reload puts the
  // caller's value back there.
  save_registers(e, true);
  a64_emit_epilogue(g);
}

// ---------------------------------------------------------------------------
// Branches.

// A compare whose only use is the brf right after it: one conditional
// branch, no boolean.
bool fused_compare(const O1Fn* e, IrIndex i) {
  // The use count matters as much as the position: a second reader of the compare would find no
  // boolean in its register.
  return i + 1 < e->n && opcode_of(o1_op(e, i + 1)) == IrOpcode::Brf && o1_op(e, i + 1)->x == i &&
         e->iv[i].use_count == 1;
}

void lower_cmp(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  A64Fn* g = &e->g;
  Reg x = o1_operand(e, o->x, 0);
  Reg y = o1_operand(e, o->y, 1);
  a64_emit_alu(g, AluKind::Cmp, kZr, x, y);
  A64Cond cond = a64_cond_of(o->flags);
  if (cond == kNoCond) {
    a64_fail(g, kFailEncoding);
    return;
  }
  if (fused_compare(e, i)) {
    // A true condition skips the jump, so the jump to the brf's label is taken when the compare is
    // false.
    a64_emit_skip(g, a64_bcond(cond));
    a64_emit_jump(g, o1_op(e, i + 1)->imm);
    return;
  }
  Reg d = o1_dest(e, i);
  a64_emit_encoded(g, a64_cset(32, d, cond));
  o1_spill_result(e, i, d);
}

void lower_label(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  IrIndex next = i + 1 < e->n ? i + 1 : 0;
  // The path falling into the label moves its value into the join before the label's offset is
  // recorded. Paths that jump here land after that move, having done their own in lower_scbr.
  if (next != 0 && opcode_of(o1_op(e, next)) == IrOpcode::Join) {
    o1_move_to_value(e, next, o1_operand(e, o1_op(e, next)->aux, 0));
  }
  if (o->imm < e->g.f->label_table.length) {
    *mem::at<uint32_t>(e->g.f->label_table, o->imm) = static_cast<uint32_t>(e->g.c->code.length);
  } else {
    o1_lost(e);
  }
}

// scbr: the value goes to the join first; && jumps when it is false, ||
// when it is true.
void lower_scbr(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  Reg x = o1_operand(e, o->x, 0);
  IrIndex join = e->iv[i].linked;
  if (join != 0) o1_move_to_value(e, join, x);
  bool when_true = (o->flags & check::kScbrOr) != 0;
  // The test is the opposite of the jump condition, since it skips the jump: for || with x = 1 the
  // cbz falls through and the jump is taken.
  a64_emit_skip(&e->g, when_true ? a64_cbz(64, x) : a64_cbnz(64, x));
  a64_emit_jump(&e->g, o->imm);
}

uint64_t ir_constant(O1Fn* e, uint32_t index) {
  if (index >= check::ir_const_count(e->g.f)) {
    o1_lost(e);
    return 0;
  }
  return check::ir_const_at(e->g.f, index);
}

// Leaves only flags, for the Jcc that follows. The subject is copied to x0 first, so that the
// subtraction does not change it for later tests. With a low bound of 10, a value of 7 wraps to a
// huge unsigned number, so one unsigned condition can reject both sides of the range.
void lower_mrng(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  Reg x = o1_operand(e, o->x, 0);
  if (x != 0) a64_emit_mov(&e->g, 0, x);
  a64_emit_sub_const(&e->g, 0, ir_constant(e, o->imm));
  a64_emit_cmp_const(&e->g, 0, ir_constant(e, o->aux));
}

void lower_rinc(O1Fn* e, IrIndex i) {
  check::IrVarIndex v = o1_op(e, i)->imm;
  if (o1_var(e, v) == nullptr) return;
  const LiveInterval& r = e->iv[native::var_interval(e->g.c, v, 0)];
  // A counter in a register is incremented in place; one in a slot is loaded into x0, incremented
  // and written back.
  if (r.location < check::kLocRegisters) {
    a64_emit_encoded(&e->g, a64_add_imm(64, r.location, r.location, 1, 0));
    return;
  }
  Reg x = o1_var_word(e, v, 0, 0);
  a64_emit_encoded(&e->g, a64_add_imm(64, x, x, 1, 0));
  o1_set_var_word(e, v, 0, x);
}

// Gives a home only to variables that are not register candidates. With the cursor at 5 and aux 3,
// the home is [sp + 40] and the next variable starts at word 8. frame_words keeps the highest
// point reached, as Scope ops move the cursor back.
void lower_var(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  const check::IrVar* known = o1_var(e, o->imm);
  if (known == nullptr || known->reg_candidate != 0) return;
  A64Fn* g = &e->g;
  check::ir_var(g->f, o->imm)->home = 8 * g->frame_cursor;
  g->frame_cursor += static_cast<int32_t>(o->aux);
  if (g->frame_cursor > g->frame_words) g->frame_words = g->frame_cursor;
}

// Where the vector at operand op starts: sp and the variable's home for a
// frame address the NEON placement left, else the register holding the
// address.
VecLoc a64_vector_operand(O1Fn* e, IrIndex op, Reg scratch) {
  // A dropped address was never put in a register, so its place is rebuilt from the variable's
  // home.
  if (native::is_dropped_address(e->g.f, op)) {
    const check::IrVar* var = o1_var(e, o1_op(e, op)->imm);
    if (var == nullptr) return VecLoc{kSp, 0};
    return VecLoc{kSp, var->home};
  }
  return VecLoc{o1_operand(e, op, scratch), 0};
}

// The result goes to the destination's frame home, or for bits and count
// to the op's own value.
void lower_vop(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  VecLoc x{0, 0}, y{1, 0};
  if (o->x != 0) x = a64_vector_operand(e, o->x, 0);
  if (o->y != 0) y = a64_vector_operand(e, o->y, 1);
  // The operation is in the low six bits of flags; the upper two are masked off.
  check::VecOp k = static_cast<check::VecOp>(o->flags & 0x3F);
  bool scalar = k == check::VecOp::Bits || k == check::VecOp::Count;
  Reg dest = scalar ? o1_dest(e, i) : kResultScratch;
  emit_vector_op_arm64(&e->g, o, x, y, dest);
  if (scalar) o1_spill_result(e, i, dest);
}

// ---------------------------------------------------------------------------
// Dispatch.

void lower_op(O1Fn* e, IrIndex i) {
  const IrOp* o = o1_op(e, i);
  A64Fn* g = &e->g;
  // The switch has no default, so an opcode out of range would otherwise pass without code or
  // failure.
  if (o->opcode >= check::kIrOpcodeCount) {
    o1_lost(e);
    return;
  }
  switch (static_cast<IrOpcode>(o->opcode)) {
    // Markers, and ops lowered with the op before them.
    case IrOpcode::None:
    case IrOpcode::Param:
    case IrOpcode::Rsv:
    case IrOpcode::Stash:
    case IrOpcode::Msubj:
    // After a call the Hi is filled by lower_call; a Join is filled by lower_label and lower_scbr.
    case IrOpcode::Hi:
    case IrOpcode::Join:
      return;
    case IrOpcode::Const:
    case IrOpcode::Leni:
      o1_const(e, i);
      return;
    case IrOpcode::Rodata:
      o1_rodata(e, i);
      return;
    case IrOpcode::Addrv:
      o1_addrv(e, i);
      return;
    case IrOpcode::Ldv:
      o1_ldv(e, i);
      return;
    case IrOpcode::Stv:
      o1_stv(e, i);
      return;
    case IrOpcode::Load:
      o1_load(e, i);
      return;
    case IrOpcode::Store:
      o1_store(e, i);
      return;
    case IrOpcode::Addi:
      o1_addi(e, i);
      return;
    case IrOpcode::Elem:
    case IrOpcode::Pstep:
      o1_elem(e, i);
      return;
    case IrOpcode::Bin:
      o1_bin(e, i);
      return;
    case IrOpcode::Cmp:
      lower_cmp(e, i);
      return;
    case IrOpcode::Brf:
      // Taken with its compare when fused.
      if (o->x != 0 && opcode_of(o1_op(e, o->x)) == IrOpcode::Cmp && o->x + 1 == i && fused_compare(e, o->x)) return;
      // A nonzero boolean skips the jump, so the branch is taken on false, as in the fused form.
      a64_emit_skip(g, a64_cbnz(64, o1_operand(e, o->x, 0)));
      a64_emit_jump(g, o->imm);
      return;
    case IrOpcode::Scbr:
      lower_scbr(e, i);
      return;
    case IrOpcode::Jcc:
      // Reads the flags of an earlier op such as Meq, Mrng or Rcmp, so nothing that sets flags may
      // be emitted in between.
      a64_emit_jump_if(g, a64_cond_of(o->flags), o->imm);
      return;
    case IrOpcode::Jmp:
      a64_emit_jump(g, o->imm);
      return;
    case IrOpcode::Label:
      lower_label(e, i);
      return;
    case IrOpcode::Norm:
      o1_norm(e, i);
      return;
    case IrOpcode::Un:
      o1_un(e, i);
      return;
    case IrOpcode::Not1:
      o1_not1(e, i);
      return;
    case IrOpcode::Len2:
      o1_len2(e, i);
      return;
    case IrOpcode::Arg:
      // Emits no code. A failed push only sets out_of_memory, which a64_emit_function tests after
      // the walk.
      if (!mem::push<uint32_t>(&g->c->arg_words, i)) g->c->st->out_of_memory = 1;
      return;
    case IrOpcode::Call:
      lower_call(e, i);
      return;
    case IrOpcode::Ret:
      lower_ret(e, i);
      return;
    case IrOpcode::Var:
      lower_var(e, i);
      return;
    case IrOpcode::Scope:
      // Moves the cursor to imm words above scope_base, so that later variables reuse the words of
      // a scope that has ended.
      g->frame_cursor = g->scope_base + static_cast<int32_t>(o->imm);
      return;
    case IrOpcode::Zerov:
      o1_zerov(e, i);
      return;
    case IrOpcode::Copyv:
      o1_copyv(e, i);
      return;
    case IrOpcode::Copy:
      o1_copy(e, i);
      return;
    case IrOpcode::Meq:
      a64_emit_cmp_const(g, o1_operand(e, o->x, 0), ir_constant(e, o->imm));
      return;
    case IrOpcode::Mrng:
      lower_mrng(e, i);
      return;
    case IrOpcode::Ud2:
      a64_emit_trap(g, (o->flags & check::kUd2Bound) != 0);
      return;
    case IrOpcode::Rinit:
      // Sets both range variables, the first from x and the second from y. The first is written
      // before y is read.
      o1_set_var_word(e, o->imm, 0, o1_operand(e, o->x, 0));
      o1_set_var_word(e, o->aux, 0, o1_operand(e, o->y, 1));
      return;
    case IrOpcode::Rcmp:
      a64_emit_alu(g, AluKind::Cmp, kZr, o1_var_word(e, o->imm, 0, 0), o1_var_word(e, o->aux, 0, 1));
      return;
    case IrOpcode::Rinc:
      lower_rinc(e, i);
      return;
    case IrOpcode::Subsl:
      o1_subsl(e, i);
      return;
    case IrOpcode::Mksl:
      o1_mksl(e, i);
      return;
    case IrOpcode::Pdiff:
      o1_pdiff(e, i);
      return;
    case IrOpcode::Vop:
      lower_vop(e, i);
      return;
    // The interval builder refuses these: reaching one here is a lost
    // lowering.
    case IrOpcode::Fop:
    case IrOpcode::Bitc:
    case IrOpcode::Atom:
    case IrOpcode::Faddr:
    case IrOpcode::Calli:
      // The failure carries the op's index, and the walk goes on to the next op.
      a64_fail(g, static_cast<int32_t>(i));
      return;
  }
}

}  // namespace

}  // namespace a64
