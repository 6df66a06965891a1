#include "x64/o1.h"

#include "check/ir.h"
#include "native/labels.h"
#include "native/marks.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/types.h"
#include "x64/alloc_check.h"
#include "x64/float_gpr.h"
#include "x64/intervals.h"
#include "x64/linscan.h"
#include "x64/marks.h"
#include "x64/o1_float.h"
#include "x64/o1_internal.h"
#include "x64/prep.h"
#include "x64/vec_place.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::LiveInterval;

namespace {

constexpr Reg kArgRegs[4] = {kRcx, kRdx, kR8, kR9};

int allocate(check::FnCtx* c);
void set_up(O1* g, X64Report* report);
void save_saved(O1* g);
void restore_saved(O1* g);
void emit_restores(O1* g);
void move_params(O1* g);
// The lowering of one op: the emission loop has it inline, so that the
// saved registers and frame of its cases are set up once per function,
// not once per op; the repeated loop test calls it out of line.
void lower_op(O1* g, IrIndex j);
[[gnu::always_inline]] inline void lower_op_here(O1* g, IrIndex j, IrOp* o);
bool test_at_bottom(O1* g, IrIndex j);
void lower_jmp(O1* g, IrIndex j, const IrOp* o);
bool fold_jump_into_branch(O1* g, IrIndex j);
void patch_fixups(O1* g);

}  // namespace

// Allocation, then one pass over the IR: prologue, saves, parameter moves,
// one lowering per op, the branch fix-ups. The frame size is left for the
// driver, which knows whether it needs the stack probe.
int x64_emit_function(check::FnCtx* c, X64Report* report) {
  report->alloc_check_failed = 0;
  report->lost_value_op = 0;
  report->frame_immediate = 0;
  int r = allocate(c);
  // A function given up on after the preparation rewrote its IR must be
  // checked again before the baseline generator takes it.
  if (c->prep_changed != 0) c->ir_rewritten = 1;
  if (r != kO1Done) {
    report->alloc_check_failed = c->alloc_check_failed != 0 ? 1 : 0;
    return r;
  }
  O1 g{};
  g.c = c;
  g.f = c->ir;
  g.n = static_cast<uint32_t>(g.f->count);
  if (!plan_value_flow(&g)) return kO1GaveUp;
  set_up(&g, report);
  // The preparation's use counts are spent: the table keeps where each op's
  // code ends. The preparation sized it for n + 2 entries.
  if (c->prep_uses.capacity < g.n && !mem::buffer_reserve<uint32_t>(&c->prep_uses, g.n)) {
    c->st->out_of_memory = 1;
    return kO1Failed;
  }
  c->prep_uses.length = g.n;
  g.op_end = mem::at<uint32_t>(c->prep_uses, 0);
  save_saved(&g);
  g.params_at = static_cast<uint32_t>(c->code.length);
  move_params(&g);
  // Fixed for the whole walk; a local copy is not reloaded after every
  // lowering.
  uint32_t* const op_end = g.op_end;
  IrOp* const ops = g.f->ops;
  // Line marks and skipped ops are rare: one test per op (attention) leads
  // to both.
  g.attention = c->next_mark;
  IrOp* o = ops;
  for (IrIndex j = 1; j < g.n; j++) {
    ++o;
    if (j >= g.attention) [[unlikely]] {
      // Line marks and coverage probes come before the op's code.
      if (j >= c->next_mark) {
        native::emit_line_marks(c, j);
        emit_coverage_probe(c, j);
        native::next_mark_position(c);
      }
      g.attention = c->next_mark;
      if (g.skip_next) {
        g.skip_next = false;
        op_end[j] = static_cast<uint32_t>(c->code.length);
        continue;
      }
    }
    lower_op_here(&g, j, o);
    op_end[j] = static_cast<uint32_t>(c->code.length);
  }
  // A loop left unfinished by a lost value gives its words' records back.
  if (g.promoted.back != 0) o1_promote_end(&g);
  patch_fixups(&g);
  c->max_frame_slots = static_cast<int32_t>(g.frame_words);
  c->max_stack_args = static_cast<int32_t>(g.stack_arg_words);
  if (c->st->options.verify_alloc != 0 &&
      (g.float_rets_ok != count_float_rets(g.f) || !xmm_saves_check(&g, count_ret_ops(g.f) - g.self_tail_jumps))) {
    c->alloc_check_failed = 1;
  }
  report->lost_value_op = g.lost;
  report->alloc_check_failed = c->alloc_check_failed != 0 ? 1 : 0;
  bool ok = g.lost == 0 && c->alloc_check_failed == 0 && c->st->out_of_memory == 0;
  return ok ? kO1Done : kO1Failed;
}

void x64_alloc_begin(check::FnCtx* c) {
  uint32_t regs = c->st->options.regs;
  c->gpr_budget = regs != 0 && regs <= kGprSlots ? regs : kGprSlots;
  c->alloc_check_failed = 0;
  x64_prepare_ir(c);
}

uint64_t count_ret_ops(const check::IrFunc* f) {
  uint64_t n = 0;
  for (uint64_t j = 1; j < f->count; j++) n += check::ir_opcode(f, static_cast<IrIndex>(j)) == IrOpcode::Ret;
  return n;
}

uint64_t count_float_rets(const check::IrFunc* f) {
  uint64_t n = 0;
  for (uint64_t j = 1; j < f->count; j++) {
    const IrOp* o = check::ir_op(f, static_cast<IrIndex>(j));
    n += o->opcode == static_cast<uint8_t>(IrOpcode::Ret) && (o->flags & check::kRetFloat) != 0;
  }
  return n;
}

void x64_branch_to_label(O1* g, std::initializer_list<uint8_t> bytes, check::IrLabel label) {
  if (g->redirect && label == g->redirect_label && bytes.size() == 2 && *bytes.begin() == 0x0F) {
    // The repeated loop test: stay in the loop on the opposite condition;
    // the exit follows.
    g->redirect = false;
    uint8_t jcc = static_cast<uint8_t>(*(bytes.begin() + 1) ^ 1);
    CodeOffset back = x64_emit_rel32_site(g->c, {0x0F, jcc});
    x64_patch_rel32(g->c, back, g->redirect_to);
    return;
  }
  CodeOffset at = x64_emit_rel32_site(g->c, bytes);
  if (!mem::push<uint32_t>(&g->f->fixups, at) || !mem::push<uint32_t>(&g->f->fixups, label)) {
    g->c->st->out_of_memory = 1;
  }
}

void x64_jcc_to_label(O1* g, uint8_t jcc, check::IrLabel label) { x64_branch_to_label(g, {0x0F, jcc}, label); }

namespace {

// ---------------------------------------------------------------------------
// Allocation and what this generator compiles.

// kO1Done when the assignment stands (checked with --verify-alloc);
// otherwise the result of the interval builder, or kO1Failed after a failed
// check.
int allocate(check::FnCtx* c) {
  x64_alloc_begin(c);
  if (c->st->out_of_memory) return kO1Failed;
  native::IntervalResult built = x64_build_intervals(c, true);
  if (built != native::kIntervalsBuilt) return built == native::kIntervalsIneligible ? kO1GaveUp : kO1Failed;
  x64_assign_registers(c);
  if (c->st->out_of_memory) return kO1Failed;
  const config::BuildOptions* o = &c->st->options;
  if (o->break_alloc != 0) x64_break_alloc(c);
  if (o->verify_alloc != 0 && !x64_verify_alloc(c)) {
    c->alloc_check_failed = 1;
    return kO1Failed;
  }
  return kO1Done;
}

// ---------------------------------------------------------------------------
// Set-up, saves and parameters.

void set_up(O1* g, X64Report* report) {
  check::FnCtx* c = g->c;
  native::line_marks_begin(c);
  report->frame_immediate = x64_prologue(c);
  g->saved_words = static_cast<uint32_t>(c->saved_count);
  g->spill_words = static_cast<uint32_t>(c->spill_count);
  g->frame_words_now = g->saved_words + g->spill_words;
  g->frame_words = g->frame_words_now;
  c->work_list.length = 0;
  g->f->fixups.length = 0;
  if (!native::size_label_table(g->f)) c->st->out_of_memory = 1;
}

// Each used callee-saved register, in slot order, right below the saved
// rbp.
void save_saved(O1* g) {
  int32_t a = 0;
  for (uint32_t i = 0; i < g->c->gpr_budget && i < kGprSlots; i++) {
    Reg r = x64_gpr_of_slot(i);
    if (((g->c->saved_mask >> r) & 1) == 0) continue;
    a += 1;
    x64_store_qword(g->c, kRbp, -8 * a, r);
  }
  if (g->c->xmm_budget != 0) xmm_save_callee(g, static_cast<uint32_t>(a));
}

// The saved mask and the budgets are fixed before the prologue, so every
// ret emits the same restores: the later ones copy the first one's bytes,
// about 70 instructions a register less.
void restore_saved(O1* g) {
  check::FnCtx* c = g->c;
  if (g->restores_known) {
    x64_emit_copy(c, g->restores_at, g->restores_length);
    g->xmm_restores += g->restores_xmm;
    return;
  }
  uint64_t at = c->code.length;
  uint64_t xmm = g->xmm_restores;
  emit_restores(g);
  g->restores_known = true;
  g->restores_at = static_cast<uint32_t>(at);
  g->restores_length = static_cast<uint32_t>(c->code.length - at);
  g->restores_xmm = g->xmm_restores - xmm;
}

void emit_restores(O1* g) {
  int32_t a = 0;
  for (uint32_t i = 0; i < g->c->gpr_budget && i < kGprSlots; i++) {
    Reg r = x64_gpr_of_slot(i);
    if (((g->c->saved_mask >> r) & 1) == 0) continue;
    a += 1;
    x64_load_qword(g->c, r, kRbp, -8 * a);
  }
  if (g->c->xmm_budget != 0) xmm_restore_callee(g, static_cast<uint32_t>(a));
}

// Argument word b of the caller: its register for b < 4, else its stack
// word above the return address.
int32_t arg_word_home(uint32_t b) { return 16 + 8 * static_cast<int32_t>(b); }

// Parameter words move from the argument registers and stack words to
// their registers or slots; a parameter kept in memory gets its register
// words stored to its home. No destination is an argument register: rcx,
// rdx and r8 are never allocated and r9 never holds a value live from
// position 0.
void move_params(O1* g) {
  uint64_t vars = check::ir_var_count(g->f);
  for (check::IrVarIndex v = 0; v < vars; v++) {
    const check::IrVar* var = check::ir_var(g->f, v);
    if (var->home <= 0) continue;
    uint32_t w0 = static_cast<uint32_t>(var->home - 16) / 8;
    if (var->reg_candidate != 0) {
      for (uint32_t j = 0; j < var->words && j < 2; j++) {
        uint32_t b = w0 + j;
        const LiveInterval* r = iv(g, var_word(g, v, j));
        if (r->reg_class != check::kRegInt) {
          xmm_param(g, var_word(g, v, j), b);
        } else if (in_gpr(r)) {
          if (b < 4) x64_mov_reg(g->c, r->location, kArgRegs[b]);
          else x64_load_qword(g->c, r->location, kRbp, arg_word_home(b));
        } else if (r->spill_slot != 0) {
          int32_t slot = slot_offset(g, var_word(g, v, j));
          if (b < 4) {
            x64_store_qword(g->c, kRbp, slot, kArgRegs[b]);
          } else {
            x64_load_qword(g->c, kRax, kRbp, arg_word_home(b));
            x64_store_qword(g->c, kRbp, slot, kRax);
          }
        }
      }
      continue;
    }
    bool pair = var->by_address == 0 && check::value_class(g->c, var->type) == check::kClassPair;
    for (uint32_t j = 0; j < (pair ? 2u : 1u); j++) {
      uint32_t b = w0 + j;
      if (b < 4) x64_store_qword(g->c, kRbp, arg_word_home(b), kArgRegs[b]);
    }
  }
}

// ---------------------------------------------------------------------------
// Calls.

// The largest word list of one call: 16 words (the interval builder refuses
// more), plus one when the last argument taken overshoots by its high word.
constexpr uint32_t kMaxCallWords = 17;

void lower_call(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  uint32_t n = o->aux;
  // The arguments are the arg ops on top of the pending stack whose words
  // add up to n; they are read in the order they were pushed.
  mem::Buffer* pending = &g->c->work_list;
  mem::Items<uint32_t> stack = mem::items<uint32_t>(*pending);
  uint64_t first = stack.len;
  uint32_t sum = 0;
  while (first > 0 && sum < n) {
    first -= 1;
    sum += op_at(g, stack[first])->imm;
  }
  if (sum != n || n > 16) {
    o1_lost_value(g, j);
    return;
  }
  uint32_t words[kMaxCallWords];
  // Bit k: word k is a float word, passed in xmm k when k < 4.
  uint32_t float_words = 0;
  uint32_t k = 0;
  for (uint64_t a = first; a < stack.len; a++) {
    const IrOp* arg = op_at(g, stack[a]);
    if ((arg->flags & check::kFlagFloatWord) != 0) float_words |= 1u << k;
    words[k++] = arg->x;
    if (arg->imm == 2) words[k++] = arg->y;
  }
  pending->length = first;
  for (uint32_t w = 4; w < n; w++) {
    Reg r = operand_reg(g, words[w], kRax);
    x64_store_qword(g->c, kRsp, 32 + 8 * static_cast<int32_t>(w - 4), r);
  }
  for (uint32_t w = 0; w < n && w < 4; w++) {
    const LiveInterval* r = iv(g, words[w]);
    if (((float_words >> w) & 1) != 0) {
      xmm_call_arg(g, words[w], w);
    } else if (words[w] != 0 && flow_of(g, words[w]) != kNoFlow) {
      x64_mov_reg(g->c, kArgRegs[w], flow_of(g, words[w]) & kFlowRegMask);
    } else if (words[w] != 0 && in_gpr(r)) {
      x64_mov_reg(g->c, kArgRegs[w], r->location);
    } else {
      Reg loaded = operand_reg(g, words[w], kArgRegs[w]);
      x64_mov_reg(g->c, kArgRegs[w], loaded);
    }
  }
  if (n > 4 && n - 4 > g->stack_arg_words) g->stack_arg_words = n - 4;
  if (o1_self_tail_call(g, j, n)) {
    o1_jump_to_params(g);
    o1_skip_next(g);
    return;
  }
  sema::FnIndex callee = o->imm;
  const sema::FnTable* fns = &g->c->st->decls.fns;
  if (fns->imported[callee] != 0) {
    x64_vzeroupper_before_call(g->c);
    x64_call_import(g->c, callee);
    // A foreign function may leave the upper bits of a narrow result as
    // they come.
    sema::TypeId result = fns->result[callee];
    if (!check::is_float_type(result)) x64_extend_rax_class(g->c, flags_class(o->flags));
  } else {
    x64_call_fn(g->c, callee);
  }
  if (j + 1 < g->n && check::ir_opcode(g->f, j + 1) == IrOpcode::Hi) {
    Reg h = result_reg(g, j + 1, kRdx);
    x64_mov_reg(g->c, h, kRdx);
    spill_result(g, j + 1, h);
  }
  const LiveInterval* r = iv(g, j);
  if (r->start < r->end) {
    target_last_use(g, j);
    // A result read only by the bin right after the call stays in rax.
    if (g->flow != nullptr && g->flow[j] == kNoFlow && r->use_count == 1 && r->reg_class == check::kRegInt &&
        j + 1 < g->n && (o1_bin_reads_rax(g, j + 1, j) || o1_returned_at_once(g, j))) {
      g->flow[j] = kRax;
    }
    Reg t = result_reg(g, j, kRax);
    x64_mov_reg(g->c, t, kRax);
    spill_result(g, j, t);
  }
}

// ---------------------------------------------------------------------------
// Returns.

// movd xmm0, eax or movq xmm0, rax for a float result held in rax. Under
// --verify-alloc it tells whether the bytes appended are the encoding as
// computed; otherwise it always says so.
bool float_return_gpr(O1* g, const IrOp* o) {
  uint8_t out[64];
  uint64_t n = float_rax_to_xmm0(x64_use_vex(g->c->st), o->aux, out);
  if (n == 0) return false;
  uint8_t expected[64];
  for (uint64_t i = 0; i < n; i++) expected[i] = out[i];
  if (g->c->st->options.break_alloc == kBreakFloatReturnXmm1) out[n - 1] |= 8;
  uint64_t at = g->c->code.length;
  x64_emit_bytes(g->c, mem::Bytes{out, n});
  if (g->c->st->options.verify_alloc == 0) return true;
  if (g->c->code.length != at + n) return false;
  const uint8_t* code = static_cast<const uint8_t*>(g->c->code.region.base) + at;
  for (uint64_t i = 0; i < n; i++) {
    if (code[i] != expected[i]) return false;
  }
  return true;
}

void lower_ret(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  const LiveInterval* value = iv(g, o->x);
  bool is_float = (o->flags & check::kRetFloat) != 0;
  bool in_xmm_class = value->reg_class == check::kRegF32 || value->reg_class == check::kRegF64;
  if ((o->flags & check::kRetValue) != 0 && is_float && in_xmm_class) {
    if (g->c->st->options.break_alloc != kBreakNoFloatReturn && xmm_float_return(g, j)) g->float_rets_ok += 1;
  } else if ((o->flags & check::kRetValue) != 0) {
    Reg x = operand_reg(g, o->x, kRax);
    x64_mov_reg(g->c, kRax, x);
    if (o->y != 0) {
      Reg y = operand_reg(g, o->y, kRdx);
      x64_mov_reg(g->c, kRdx, y);
    }
    if (is_float && g->c->st->options.break_alloc != kBreakNoFloatReturn && float_return_gpr(g, o)) {
      g->float_rets_ok += 1;
    }
  }
  restore_saved(g);
  x64_epilogue(g->c);
}

// ---------------------------------------------------------------------------
// Control flow.

// The fall-through value of the join after label j to its home. Out of
// line: most labels have no join, and their position needs no frame.
[[gnu::noinline]] void move_join_value(O1* g, IrIndex j) {
  Reg v = operand_reg(g, op_at(g, j + 1)->aux, kRax);
  move_to_home(g, j + 1, v);
}

void lower_label(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  // The fall-through value of a join moves in before the label's position
  // is taken, so branches to the label skip the move.
  if (j + 1 < g->n && check::ir_opcode(g->f, j + 1) == IrOpcode::Join) move_join_value(g, j);
  // Code placed at a label is reached from elsewhere too: a jmp after it
  // stays.
  g->jcc_end = 0;
  if (o->imm < g->f->label_table.length) {
    *mem::at<uint32_t>(g->f->label_table, o->imm) = static_cast<uint32_t>(g->c->code.length);
  } else {
    o1_lost_value(g, j);
  }
}

void lower_scbr(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  Reg v = operand_reg(g, o->x, kRax);
  uint32_t join = iv(g, j)->linked;
  if (join != 0) move_to_home(g, join, v);
  x64_emit_rr(g->c, 1, 0x85, v, v);
  x64_branch_to_label(g, {0x0F, static_cast<uint8_t>((o->flags & check::kScbrOr) != 0 ? 0x85 : 0x84)}, o->imm);
}

void lower_brf(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  if (g->folded_load != 0 && g->folded_load + 1 == j) {
    // The load before left its value unformed (o1_load_folded).
    o1_compare_load(g, 0, 4);
  } else {
    Reg v = operand_reg(g, o->x, kRax);
    x64_emit_rr(g->c, 1, 0x85, v, v);
  }
  x64_branch_to_label(g, {0x0F, 0x84}, o->imm);
  o1_note_branch_end(g);
}

void lower_rinit(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  o1_promote_loop(g, j);
  Reg v = operand_reg(g, o->x, kRax);
  Reg w = operand_reg(g, o->y, kRcx);
  move_to_home(g, var_word(g, o->imm, 0), v);
  move_to_home(g, var_word(g, o->aux, 0), w);
  if (g->promoted.back != 0) o1_promoted_rinit_stores(g, j);
}

void lower_rcmp(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  Reg counter = operand_reg(g, var_word(g, o->imm, 0), kRax);
  const LoopPromotion* p = &g->promoted;
  if (p->back != 0 && p->bound_imm_valid && o->aux == p->bound_var) {
    // cmp counter, imm: the promoted loop's bound is a constant.
    bool short_form = p->bound_imm >= INT8_MIN && p->bound_imm <= INT8_MAX;
    x64_emit_rr(g->c, 1, short_form ? 0x83 : 0x81, 7, counter);
    if (short_form) x64_emit_byte(g->c, static_cast<uint8_t>(p->bound_imm));
    else x64_emit_u32(g->c, static_cast<uint32_t>(p->bound_imm));
    return;
  }
  uint32_t b = var_word(g, o->aux, 0);
  const LiveInterval* r = iv(g, b);
  if (int_in_slot(r)) {
    // cmp counter, [slot]: a spilled bound is compared where it lies.
    x64_rbp_op(g->c, 0x3B, counter, slot_offset(g, b));
    return;
  }
  Reg bound = operand_reg(g, b, kRcx);
  x64_emit_rr(g->c, 1, 0x39, bound, counter);
}

void lower_rinc(O1* g, IrIndex j) {
  uint32_t counter = var_word(g, op_at(g, j)->imm, 0);
  const LiveInterval* r = iv(g, counter);
  if (in_gpr(r)) {
    x64_emit_rr(g->c, 1, 0xFF, 0, r->location);
  } else if (in_xmm(r)) {
    o1_lost_value(g, j);
  } else {
    // inc qword [slot]
    x64_rbp_op(g->c, 0xFF, 0, slot_offset(g, counter));
  }
}

// A variable kept in the frame gets its home when it comes into scope.
void lower_var(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  if (o->imm >= check::ir_var_count(g->f)) {
    o1_lost_value(g, j);
    return;
  }
  check::IrVar* v = check::ir_var(g->f, o->imm);
  if (v->reg_candidate != 0 && !vector_var_needs_home(g->c, o->imm)) return;
  g->frame_words_now += o->aux;
  if (g->frame_words_now > g->frame_words) g->frame_words = g->frame_words_now;
  v->home = -8 * static_cast<int32_t>(g->frame_words_now);
}

// A float compare read only by the brf after it jumps on the flags, as an
// integer compare does.
void lower_fop(O1* g, IrIndex j) {
  const IrOp* o = op_at(g, j);
  const IrOp* next = j + 1 < g->n ? op_at(g, j + 1) : nullptr;
  if (o->flags == static_cast<uint8_t>(check::FloatOp::Cmp) && next != nullptr &&
      next->opcode == static_cast<uint8_t>(IrOpcode::Brf) && next->x == j && iv(g, j)->use_count == 1) {
    xmm_float_compare_branch(g, j, next->imm);
    o1_skip_next(g);
    return;
  }
  emit_float_op_xmm(g, j);
}

// ---------------------------------------------------------------------------
// Loops tested at the bottom.

// The longest loop test repeated at a back edge.
constexpr IrIndex kMaxLoopTest = 24;

// Ops that may be repeated at the bottom of a loop: they compute values,
// read memory and branch, and change nothing else, so running their code
// again at the back edge is the same as jumping back to it.
bool repeatable(const IrOp* o) {
  // An op a pass removed (none) emits nothing and may stand anywhere.
  if (o->opcode == static_cast<uint8_t>(IrOpcode::None)) return true;
  return o->opcode < check::kIrOpcodeCount &&
         check::ir_op_has(static_cast<IrOpcode>(o->opcode), check::kOpLoopTest);
}

bool is_exit_branch(const IrOp* o) {
  return o->opcode == static_cast<uint8_t>(IrOpcode::Brf) || o->opcode == static_cast<uint8_t>(IrOpcode::Jcc);
}

// Label l is placed after the jump at j with nothing emitted in between.
bool falls_to_label(O1* g, IrIndex j, check::IrLabel l) {
  for (IrIndex k = j + 1; k < g->n; k++) {
    const IrOp* o = op_at(g, k);
    if (o->opcode == static_cast<uint8_t>(IrOpcode::None)) continue;
    if (o->opcode != static_cast<uint8_t>(IrOpcode::Label)) return false;
    // A join's value moves in before its label is placed.
    if (k + 1 < g->n && check::ir_opcode(g->f, k + 1) == IrOpcode::Join) return false;
    if (o->imm == l) return true;
  }
  return false;
}

// The branch at k took over the jmp after it (fold_jump_into_branch): the
// jmp emitted nothing. Where that branch falls through is then the code of
// its own label, not a jump to the exit, so the loop test repeated at j
// must end before it.
bool folded_jump_after(O1* g, IrIndex k, IrIndex j) {
  IrIndex after = k + 1;
  while (after < j && op_at(g, after)->opcode == static_cast<uint8_t>(IrOpcode::None)) after++;
  return after < j && op_at(g, after)->opcode == static_cast<uint8_t>(IrOpcode::Jmp) &&
         g->op_end[after] == g->op_end[k];
}

// The back edge at j of a loop whose head tests and leaves: instead of
// jumping back to the test, the test's code is repeated here with its last
// branch inverted to go back to the body, so each turn takes one branch.
// The repeated code is that of the same ops in the same registers, which is
// what the jump back would run. False when the loop has no such test (the
// caller then jumps back).
bool test_at_bottom(O1* g, IrIndex j) {
  check::FnCtx* c = g->c;
  check::IrLabel l = op_at(g, j)->imm;
  if (g->op_end == nullptr || c->st->options.coverage != 0) return false;
  IrIndex head = o1_label_position(g, l);
  if (head == 0 || head >= j || op_at(g, head)->opcode != static_cast<uint8_t>(IrOpcode::Label) || op_at(g, head)->imm != l) {
    return false;
  }
  IrIndex last = 0;
  for (IrIndex k = head + 1; k < j && k - head <= kMaxLoopTest && repeatable(op_at(g, k)); k++) {
    if (is_exit_branch(op_at(g, k)) && !folded_jump_after(g, k, j)) last = k;
  }
  // A promoted loop may leave only by the branch of its head test here,
  // which falls through to the stores.
  bool promoted = g->promoted.back == j;
  if (last == 0 || (promoted && last != g->promoted.test_branch)) return false;
  check::IrLabel exit = op_at(g, last)->imm;
  for (IrIndex k = head + 1; k <= last; k++) {
    if (g->skip_next) {
      g->skip_next = false;
      continue;
    }
    // The last branch, or the compare that takes it over, goes back to the
    // body.
    g->redirect = k == last || (k + 1 == last && op_at(g, last)->x == k &&
                                op_at(g, k)->opcode == static_cast<uint8_t>(IrOpcode::Cmp));
    g->redirect_label = exit;
    g->redirect_to = g->op_end[last];
    lower_op(g, k);
  }
  g->skip_next = false;
  if (g->redirect) {
    // Not taken over (no branch was emitted for it): back to the body
    // unconditionally, as the jump did.
    g->redirect = false;
    CodeOffset back = x64_emit_rel32_site(c, {0xE9});
    x64_patch_rel32(c, back, g->op_end[last]);
    return true;
  }
  if (promoted) o1_promoted_stores(g);
  if (!falls_to_label(g, j, exit)) x64_branch_to_label(g, {0xE9}, exit);
  return true;
}

void lower_jmp(O1* g, IrIndex j, const IrOp* o) {
  if (g->promoted.back == j) {
    // Without the test at the bottom the jump goes back to the head label,
    // past the loads, and the head test may leave: the slots are written
    // first.
    if (!test_at_bottom(g, j)) {
      o1_promoted_stores(g);
      x64_branch_to_label(g, {0xE9}, o->imm);
    }
    o1_promote_end(g);
    return;
  }
  if (o1_promoted_exit_jump(g, j)) o1_promoted_stores(g);
  if (!fold_jump_into_branch(g, j) && !test_at_bottom(g, j)) x64_branch_to_label(g, {0xE9}, o->imm);
}

// "jcc L; jmp M; L:" is "jncc M; L:": the jmp at j follows an integer
// conditional branch to L with nothing emitted or placed in between, and L
// is placed right after the jmp. The branch (the last fix-up) is inverted
// and retargeted; the jmp emits nothing. A float compare's branch does not
// take part: its jp over a je may land on the jmp.
bool fold_jump_into_branch(O1* g, IrIndex j) {
  check::FnCtx* c = g->c;
  uint64_t fixups = g->f->fixups.length;
  if (g->jcc_end == 0 || g->jcc_end != c->code.length || fixups < 2 || c->st->options.coverage != 0) return false;
  uint32_t* last = mem::at<uint32_t>(g->f->fixups, fixups - 2);
  if (last[0] + 4 != g->jcc_end || !falls_to_label(g, j, last[1])) return false;
  static_cast<uint8_t*>(c->code.region.base)[last[0] - 1] ^= 1;
  last[1] = op_at(g, j)->imm;
  g->jcc_end = 0;
  return true;
}

void patch_fixups(O1* g) {
  mem::Items<uint32_t> fix = mem::items<uint32_t>(g->f->fixups);
  mem::Items<uint32_t> labels = mem::items<uint32_t>(g->f->label_table);
  for (uint64_t k = 0; k + 1 < fix.len; k += 2) {
    if (fix[k + 1] >= labels.len) continue;
    x64_patch_rel32(g->c, fix[k], labels[fix[k + 1]]);
  }
}

// ---------------------------------------------------------------------------
// Dispatch.

void lower_op(O1* g, IrIndex j) { lower_op_here(g, j, op_at(g, j)); }

// o is op j.
[[gnu::always_inline]] inline void lower_op_here(O1* g, IrIndex j, IrOp* o) {
  if (o->opcode >= check::kIrOpcodeCount) {
    o1_lost_value(g, j);
    return;
  }
  switch (static_cast<IrOpcode>(o->opcode)) {
    case IrOpcode::None:
    case IrOpcode::Hi:
    case IrOpcode::Join:
    case IrOpcode::Msubj:
    case IrOpcode::Param:
    case IrOpcode::Rsv:
    case IrOpcode::Stash:
      break;
    case IrOpcode::Const:
    case IrOpcode::Leni:
      o1_remat_value(g, j);
      break;
    case IrOpcode::Rodata:
      o1_rodata(g, j);
      break;
    case IrOpcode::Addrv:
      o1_addrv(g, j);
      break;
    case IrOpcode::Ldv:
      o1_ldv(g, j);
      break;
    case IrOpcode::Stv:
      o1_stv(g, j);
      break;
    case IrOpcode::Load:
      o1_load(g, j);
      break;
    case IrOpcode::Store:
      o1_store(g, j);
      break;
    case IrOpcode::Addi:
      o1_addi(g, j);
      break;
    case IrOpcode::Elem:
    case IrOpcode::Pstep:
      o1_elem(g, j);
      break;
    case IrOpcode::Bin:
      o1_bin(g, j);
      break;
    case IrOpcode::Cmp:
      o1_cmp(g, j);
      break;
    case IrOpcode::Brf:
      lower_brf(g, j);
      break;
    case IrOpcode::Scbr:
      lower_scbr(g, j);
      break;
    case IrOpcode::Label:
      lower_label(g, j);
      break;
    case IrOpcode::Jmp:
      lower_jmp(g, j, o);
      break;
    case IrOpcode::Jcc:
      x64_branch_to_label(g, {0x0F, o->flags}, o->imm);
      o1_note_branch_end(g);
      break;
    case IrOpcode::Norm:
    case IrOpcode::Un:
    case IrOpcode::Not1:
    case IrOpcode::Len2:
      o1_unary(g, j);
      break;
    case IrOpcode::Arg:
      if (!mem::push<uint32_t>(&g->c->work_list, j)) g->c->st->out_of_memory = 1;
      break;
    case IrOpcode::Call:
      lower_call(g, j);
      break;
    case IrOpcode::Ret:
      lower_ret(g, j);
      break;
    case IrOpcode::Var:
      lower_var(g, j);
      break;
    case IrOpcode::Scope:
      g->frame_words_now = o->imm + g->saved_words + g->spill_words;
      break;
    case IrOpcode::Zerov:
      o1_zerov(g, j);
      break;
    case IrOpcode::Copyv:
      o1_copyv(g, j);
      break;
    case IrOpcode::Copy:
      o1_copy(g, j);
      break;
    case IrOpcode::Meq:
      o1_meq(g, j);
      break;
    case IrOpcode::Mrng:
      o1_mrng(g, j);
      break;
    case IrOpcode::Ud2:
      x64_trap_bytes(g->c, (o->flags & check::kUd2Bound) != 0 ? TrapKind::BreakUd2 : TrapKind::Ud2);
      break;
    case IrOpcode::Rinit:
      lower_rinit(g, j);
      break;
    case IrOpcode::Rcmp:
      lower_rcmp(g, j);
      break;
    case IrOpcode::Rinc:
      lower_rinc(g, j);
      break;
    case IrOpcode::Subsl:
      o1_subsl(g, j);
      break;
    case IrOpcode::Mksl:
      o1_mksl(g, j);
      break;
    case IrOpcode::Pdiff:
      o1_pdiff(g, j);
      break;
    case IrOpcode::Bitc:
      o1_bitc(g, j);
      break;
    case IrOpcode::Fop:
      lower_fop(g, j);
      break;
    case IrOpcode::Vop:
      emit_vector_op_reg(g, j);
      break;
    // Refused by the interval builder: if one gets here, its value is lost.
    case IrOpcode::Atom:
    case IrOpcode::Faddr:
    case IrOpcode::Calli:
      o1_lost_value(g, j);
      break;
  }
}

}  // namespace

}  // namespace x64
