#include "x64/o0.h"

#include <cassert>

#include "check/ir.h"
#include "front/lexer.h"
#include "native/marks.h"
#include "native/labels.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/types.h"
#include "x64/float_gpr.h"
#include "x64/marks.h"
#include "x64/o0_internal.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using front::TokenKind;

namespace {

// Inlined into the function's loop: as a call of its own, its many inlined
// lowerings made it save and restore six registers for every op.
[[gnu::always_inline]] inline void lower_op(O0* g, IrIndex i, IrOp* o);
void store_params(O0* g);
void patch_fixups(O0* g);

}  // namespace

// The function in IR order: prologue, the register parameters stored to
// their home words, one lowering per op, then the branch fix-ups. The frame
// size is left for the driver, which knows whether it needs the stack probe.
int x64_o0_function(check::FnCtx* c, X64Report* report) {
  O0 g{};
  g.c = c;
  g.f = c->ir;
  g.ops = g.f->ops;
  report->alloc_check_failed = 0;
  report->lost_value_op = 0;
  native::line_marks_begin(c);
  report->frame_immediate = x64_prologue(c);
  c->arg_words.length = 0;
  g.f->fixups.length = 0;
  // Two words per branch, and about as many branches as labels.
  if (!native::size_label_table(g.f) || !native::reserve_fixups(g.f, 2 * static_cast<uint64_t>(g.f->labels))) {
    c->st->out_of_memory = 1;
    return 0;
  }
  native::o0_frame_begin_checked(&g.frame, c, 0);
  store_params(&g);
  // No lowering adds ops: the op array and its count hold for the loop.
  IrOp* ops = g.ops;
  uint64_t count = g.f->count;
  for (uint64_t i = g.f->param_ops + 1; i < count; i++) {
    IrIndex op = static_cast<IrIndex>(i);
    // Line marks and coverage probes come before the op's code.
    if (op >= c->next_mark) {
      native::emit_line_marks(c, op);
      emit_coverage_probe(c, op);
      native::next_mark_position(c);
    }
    // Room for this op's unchecked appends: while the code ends at or
    // below room_limit, at least kO0OpRoom + 8 bytes are free.
    if (c->code.length > g.room_limit) {
      if (!x64_code_reserve(c, kO0RoomOps * kO0OpRoom + 8)) break;
      g.room_limit = c->code.length + (kO0RoomOps - 1) * kO0OpRoom;
    }
    lower_op(&g, op, &ops[i]);
  }
  patch_fixups(&g);
  c->max_frame_slots = static_cast<int32_t>(g.frame.words);
  c->max_stack_args = static_cast<int32_t>(g.stack_args);
  report->lost_value_op = g.lost;
  if (g.lost != 0) return 0;
  return c->st->out_of_memory ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The value cache.

int32_t o0_alloc_slots(O0* g, uint32_t n) { return slot_offset(native::o0_frame_temp(&g->frame, n) + n); }

int32_t o0_var_home(O0* g, uint32_t n) { return slot_offset(native::o0_frame_var(&g->frame, n) + n); }

// A value that will be read again gets a slot before its register is reused;
// a value without uses left stays recorded, since reading it again would be
// an IR fault the lost-value check is there to catch.
void o0_spill_rax_held(O0* g) {
  IrOp* o = op_at(g, g->rax);
  if (o->uses == 0) return;
  if (o->spare == 0) {
    o0_alloc_slots(g, 1);
    o->spare = g->frame.temp_top;
    x64_put_store_rbp(g->c, kRax, slot_offset(o->spare));
  }
  g->rax = 0;
}

void o0_spill_rdx_held(O0* g) {
  IrOp* o = op_at(g, g->rdx);
  if (o->uses == 0) return;
  if (o->spare == 0) {
    o0_alloc_slots(g, 1);
    o->spare = g->frame.temp_top;
    x64_put_store_rbp(g->c, kRdx, slot_offset(o->spare));
  }
  g->rdx = 0;
}

void o0_spill_all(O0* g) {
  o0_spill_rax(g);
  o0_spill_rdx(g);
}

void o0_load_rax_elsewhere(O0* g, IrIndex op) {
  if (op == g->rcx) {
    x64_put_bytes(g->c, {0x48, 0x89, 0xC8});
  } else if (op != 0 && op_at(g, op)->spare != 0) {
    x64_put_load_rbp(g->c, kRax, slot_offset(op_at(g, op)->spare));
  } else {
    o0_lost_value(g, op);
    return;
  }
  g->rax = op;
}

void o0_load_rcx(O0* g, IrIndex op) {
  if (op == g->rcx) return;
  if (op == g->rax) {
    x64_put_bytes(g->c, {0x48, 0x89, 0xC1});
    g->rax = 0;
  } else if (op != 0 && op_at(g, op)->spare != 0) {
    x64_put_load_rbp(g->c, kRcx, slot_offset(op_at(g, op)->spare));
  } else {
    o0_lost_value(g, op);
    return;
  }
  g->rcx = op;
}

// A second word is never reloaded from a slot: it is consumed before
// anything clobbers rdx, or it was produced in rax.
void o0_move_rdx(O0* g, IrIndex op) {
  if (op == g->rdx) return;
  if (op != 0 && op == g->rax) {
    x64_put_bytes(g->c, {0x48, 0x89, 0xC2});
    g->rdx = op;
    return;
  }
  o0_lost_value(g, op);
}

void o0_operands_rcx_rax(O0* g, IrIndex x, IrIndex y) {
  if (x == g->rax) {
    x64_put_bytes(g->c, {0x48, 0x89, 0xC1});
    g->rcx = x;
    g->rax = 0;
  }
  if (x != g->rcx) o0_load_rcx(g, x);
  if (y != g->rax) o0_lost_value(g, y);
}

void o0_release_slot(O0* g, IrIndex op) {
  if (op == 0) return;
  IrOp* o = op_at(g, op);
  if (o->spare == 0 || o->uses != 0) return;
  native::o0_frame_release(&g->frame, o->spare - 1);
  o->spare = 0;
}

void o0_lost_value(O0* g, IrIndex op) {
  if (g->lost == 0) g->lost = op == 0 ? 1 : op;
}

namespace {

// ---------------------------------------------------------------------------
// Entry, labels and branches.

// The registers of argument words 0 to 3.
constexpr Reg kArgRegs[4] = {kRcx, kRdx, kR8, kR9};

// Register words 0 to 3 go to their home words above the return address,
// where the stack words already are.
void store_params(O0* g) {
  for (uint64_t i = 1; i <= g->f->param_ops; i++) {
    const IrOp* o = op_at(g, static_cast<IrIndex>(i));
    uint32_t w = o->imm & 3;
    int32_t home = 16 + 8 * static_cast<int32_t>(w);
    if ((o->flags & check::kFlagFloatWord) != 0) x64_movq_rbp_from_xmm(g->c, w, home);
    else x64_store_rbp(g->c, kArgRegs[w], home);
  }
}

// head: the n opcode bytes (1 or 2) of the branch, packed; a zero rel32
// follows them.
void branch_to_label(O0* g, uint64_t head, uint32_t n, check::IrLabel label) {
  x64_put_packed(g->c, head, n + 4);
  CodeOffset at = static_cast<CodeOffset>(g->c->code.length - 4);
  if (!mem::push<uint32_t>(&g->f->fixups, at) || !mem::push<uint32_t>(&g->f->fixups, label)) {
    g->c->st->out_of_memory = 1;
  }
}

void patch_fixups(O0* g) {
  mem::Items<uint32_t> fix = mem::items<uint32_t>(g->f->fixups);
  mem::Items<uint32_t> labels = mem::items<uint32_t>(g->f->label_table);
  for (uint64_t k = 0; k + 1 < fix.len; k += 2) {
    if (fix[k + 1] >= labels.len) continue;
    x64_patch_rel32(g->c, fix[k], labels[fix[k + 1]]);
  }
}

// ---------------------------------------------------------------------------
// Calls.

// One argument of the next call: its words go to fresh slots, remembered in
// the staged list with bit 0 set for a float word. Inlined into the
// function's loop, which saves its registers once per function: as a call
// of its own it saved and restored six of them for every argument.
[[gnu::always_inline]] inline void lower_arg(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  bool two = o->imm == 2;
  uint32_t float_bit = o->flags & check::kFlagFloatWord;
  o0_drop_use(g, o->x);
  o0_load_rax(g, o->x);
  if (two) {
    o0_drop_use(g, o->y);
    o0_move_rdx(g, o->y);
  }
  int32_t at = o0_alloc_slots(g, two ? 2 : 1);
  x64_put_store_rbp(g->c, kRax, at);
  bool ok = mem::push<uint32_t>(&g->c->arg_words, static_cast<uint32_t>(at) | float_bit);
  if (two) {
    x64_put_store_rbp(g->c, kRdx, at + 8);
    ok = ok && mem::push<uint32_t>(&g->c->arg_words, static_cast<uint32_t>(at + 8) | float_bit);
  }
  if (!ok) g->c->st->out_of_memory = 1;
  o0_forget_dead(g);
}

// The last n staged words into their registers and stack words; the staged
// slots are free again afterwards.
void call_setup(O0* g, uint32_t n) {
  o0_spill_all(g);
  mem::Buffer* staged = &g->c->arg_words;
  if (staged->length < n) {
    // The IR named more argument words than it staged.
    o0_lost_value(g, 0);
    return;
  }
  uint32_t* words = mem::at<uint32_t>(*staged, staged->length - n);
  for (uint32_t k = 4; k < n; k++) {
    x64_load_rbp(g->c, kRax, static_cast<int32_t>(words[k] & ~1u));
    x64_store_rsp(g->c, kRax, static_cast<int32_t>(8 * k));
  }
  for (uint32_t k = 0; k < n && k < 4; k++) {
    int32_t at = static_cast<int32_t>(words[k] & ~1u);
    if ((words[k] & 1) != 0) x64_movq_xmm_from_rbp(g->c, k, at);
    else x64_load_rbp(g->c, kArgRegs[k], at);
  }
  if (n > 4 && n - 4 > g->stack_args) g->stack_args = n - 4;
  native::o0_frame_pop(&g->frame, n);
  staged->length -= n;
}

bool result_is_float(sema::TypeId t) { return t == sema::kTypeF16 || t == sema::kTypeF32 || t == sema::kTypeF64; }

void lower_call(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  call_setup(g, o->aux);
  sema::FnIndex callee = o->imm;
  const sema::FnTable* fns = &g->c->st->decls.fns;
  if (fns->imported[callee] != 0) {
    x64_vzeroupper_before_call(g->c);
    x64_call_import(g->c, callee);
    // A foreign function may leave the upper bits of a narrow result as
    // they come.
    if (!result_is_float(fns->result[callee])) x64_extend_rax_class(g->c, flags_class(o->flags));
  } else {
    x64_call_fn(g->c, callee);
  }
  g->rax = i;
  g->rcx = 0;
  g->rdx = 0;
}

// The target goes to r11 first: neither an argument register nor a scratch
// register of the set-up.
void lower_calli(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_use(g, o->x);
  if (o->x != 0 && o->x == g->rax) {
    x64_emit_bytes(g->c, {0x49, 0x89, 0xC3});
  } else if (o->x != 0 && op_at(g, o->x)->spare != 0) {
    x64_rbp_op(g->c, 0x8B, kR11, slot_offset(op_at(g, o->x)->spare));
  } else {
    o0_lost_value(g, o->x);
    return;
  }
  call_setup(g, o->aux);
  x64_emit_bytes(g->c, {0x41, 0xFF, 0xD3});
  o0_release_slot(g, o->x);
  g->rax = i;
  g->rcx = 0;
  g->rdx = 0;
}

void lower_ret(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if ((o->flags & check::kRetValue) != 0) {
    o0_drop_use(g, o->x);
    o0_drop_use(g, o->y);
    o0_load_rax(g, o->x);
    if (o->y != 0) o0_move_rdx(g, o->y);
    // A float result goes back in xmm0 too.
    if ((o->flags & check::kRetFloat) != 0) {
      uint8_t out[64];
      uint64_t n = float_rax_to_xmm0(x64_use_vex(g->c->st), o->aux, out);
      if (n == 0) o0_lost_value(g, i);
      else x64_emit_bytes(g->c, mem::Bytes{out, n});
    }
  }
  x64_epilogue(g->c);
  o0_forget_all(g);
}

// ---------------------------------------------------------------------------
// Control flow of match and range loops.

void lower_msubj(O0* g, IrIndex i) {
  IrIndex x = op_at(g, i)->x;
  o0_drop_use(g, x);
  o0_load_rax(g, x);
  int32_t at = o0_alloc_slots(g, 1);
  x64_put_store_rbp(g->c, kRax, at);
  if (x != 0) op_at(g, x)->spare = g->frame.temp_top;
  g->rax = 0;
}

// rax = the match subject from its slot; false (a lost value) without one.
bool load_subject(O0* g, IrIndex i) {
  IrIndex x = op_at(g, i)->x;
  o0_drop_use(g, x);
  if (x == 0 || op_at(g, x)->spare == 0) {
    o0_lost_value(g, i);
    return false;
  }
  x64_put_load_rbp(g->c, kRax, slot_offset(op_at(g, x)->spare));
  return true;
}

uint64_t ir_constant(O0* g, uint32_t index) {
  if (index >= check::ir_const_count(g->f)) {
    o0_lost_value(g, 0);
    return 0;
  }
  return check::ir_const_at(g->f, index);
}

void lower_meq(O0* g, IrIndex i) {
  if (load_subject(g, i)) x64_cmp_rax_imm(g->c, static_cast<int64_t>(ir_constant(g, op_at(g, i)->imm)));
  g->rax = 0;
  g->rcx = 0;
}

void lower_mrng(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (load_subject(g, i)) {
    x64_sub_rax_imm(g->c, static_cast<int64_t>(ir_constant(g, o->imm)));
    x64_cmp_rax_imm(g->c, static_cast<int64_t>(ir_constant(g, o->aux)));
  }
  g->rax = 0;
  g->rcx = 0;
}

int32_t var_home(O0* g, check::IrVarIndex v) {
  if (v >= check::ir_var_count(g->f)) {
    o0_lost_value(g, 0);
    return 0;
  }
  return check::ir_var(g->f, v)->home;
}

void lower_rinit(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_use(g, o->x);
  o0_drop_use(g, o->y);
  o0_operands_rax_rcx(g, o->x, o->y);
  o0_release_slot(g, o->x);
  if (o->imm < check::ir_var_count(g->f) && o->aux < check::ir_var_count(g->f)) {
    check::ir_var(g->f, o->imm)->home = o0_var_home(g, 1);
    check::ir_var(g->f, o->aux)->home = o0_var_home(g, 1);
  } else {
    o0_lost_value(g, i);
  }
  x64_put_store_rbp(g->c, kRax, var_home(g, o->imm));
  x64_put_store_rbp(g->c, kRcx, var_home(g, o->aux));
  g->rax = 0;
  g->rcx = 0;
}

void lower_rcmp(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  x64_put_load_rbp(g->c, kRax, var_home(g, o->imm));
  x64_put_rbp_op(g->c, 0x3B, kRax, var_home(g, o->aux));
  g->rax = 0;
}

void lower_var(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (o->imm >= check::ir_var_count(g->f)) {
    o0_lost_value(g, i);
    return;
  }
  check::ir_var(g->f, o->imm)->home = o0_var_home(g, o->aux);
}

// ---------------------------------------------------------------------------
// Variables and integer operators: the most frequent lowerings, local to the
// function's loop. They stay calls, but cost fewer instructions here than as
// calls into o0_values.cpp.

void lower_ldv(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  const check::IrVar* v = o0_var_of(g, i);
  if (v == nullptr) return;
  o0_keep_previous(g, o->flags);
  o0_spill_rax(g);
  o0_spill_rdx(g);
  check::ValueClass cls = flags_class(o->flags);
  if (v->by_address != 0) {
    x64_put_load_rbp(g->c, kRax, v->home);
    x64_load_class_rax(g->c, cls);
  } else {
    x64_load_class_rbp(g->c, cls, v->home);
  }
  g->rax = i;
  if (cls == check::kClassPair) g->rdx = 0;
}

void lower_stv(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  const check::IrVar* v = o0_var_of(g, i);
  if (v == nullptr) return;
  o0_drop_use(g, o->x);
  o0_drop_use(g, o->y);
  o0_load_rax(g, o->x);
  if (o->y != 0 && o->y != g->rdx) o0_move_rdx(g, o->y);
  check::ValueClass cls = flags_class(o->flags);
  if (v->by_address != 0) {
    x64_put_load_rbp(g->c, kRcx, v->home);
    g->rcx = 0;
    x64_store_class_rcx(g->c, cls);
  } else {
    x64_store_rbp_class(g->c, cls, v->home);
  }
  o0_forget_dead(g);
}

// The operators computed by one rax,rcx instruction, its bytes packed for
// x64_emit_packed (lowest first).
struct AluRow {
  TokenKind op;
  uint32_t bytes;
  uint32_t length;
};
constexpr AluRow kAluRows[] = {
    {TokenKind::Plus, 0xC80148, 3}, {TokenKind::Minus, 0xC82948, 3}, {TokenKind::Star, 0xC1AF0F48, 4},
    {TokenKind::Amp, 0xC82148, 3},  {TokenKind::Pipe, 0xC80948, 3},  {TokenKind::Caret, 0xC83148, 3},
};

// The rows by token kind (length 0: not one instruction), so that an
// operator finds its row with one load instead of a scan.
struct AluCell {
  uint32_t bytes;
  uint32_t length;
};
struct AluCells {
  AluCell cell[front::kTokenKindCount];
};
constexpr AluCells alu_cells() {
  AluCells t{};
  for (const AluRow& row : kAluRows) t.cell[static_cast<uint32_t>(row.op)] = AluCell{row.bytes, row.length};
  return t;
}
constexpr AluCells kAluCells = alu_cells();

// rax = rax op rcx for one integer operator of kind `kind`; false for an
// operator the integer table does not have.
bool bin_operator(O0* g, TokenKind op, uint32_t kind) {
  uint32_t k = static_cast<uint32_t>(op);
  if (k < front::kTokenKindCount && kAluCells.cell[k].length != 0) {
    x64_put_packed(g->c, kAluCells.cell[k].bytes, kAluCells.cell[k].length);
    return true;
  }
  return o0_bin_long(g, op, kind);
}

void lower_bin(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_operands(g, o);
  o0_operands_rax_rcx(g, o->x, o->y);
  if (!bin_operator(g, static_cast<TokenKind>(o->flags), o->imm)) o0_lost_value(g, i);
  x64_extend_rax_class(g->c, static_cast<check::ValueClass>(o->aux & 0xFF));
  g->rax = i;
  g->rcx = 0;
  g->rdx = 0;
  o0_release_slot(g, o->x);
}

// ---------------------------------------------------------------------------
// Dispatch.


[[gnu::always_inline]] inline void lower_op(O0* g, IrIndex i, IrOp* o) {
  if (o->opcode >= check::kIrOpcodeCount) {
    o0_lost_value(g, i);
    return;
  }
  switch (static_cast<IrOpcode>(o->opcode)) {
    case IrOpcode::Param:
      break;
    case IrOpcode::Var:
      lower_var(g, i);
      break;
    case IrOpcode::Scope:
      native::o0_frame_scope(&g->frame, o->imm);
      break;
    case IrOpcode::Hi:
      g->rdx = i;
      break;
    case IrOpcode::Join:
      // Both paths left the value in rax; the two path values are consumed.
      o0_drop_use(g, o->aux);
      o0_drop_use(g, o->imm);
      o0_release_slot(g, o->aux);
      o0_release_slot(g, o->imm);
      g->rax = i;
      break;
    case IrOpcode::Arg:
      lower_arg(g, i);
      break;
    case IrOpcode::Call:
      lower_call(g, i);
      break;
    case IrOpcode::Calli:
      lower_calli(g, i);
      break;
    case IrOpcode::Faddr:
      o0_spill_all(g);
      x64_fn_address_rax(g->c, o->imm);
      g->rax = i;
      break;
    case IrOpcode::Ret:
      lower_ret(g, i);
      break;
    case IrOpcode::Label:
      if (o->imm < g->f->label_table.length) {
        *mem::at<uint32_t>(g->f->label_table, o->imm) = static_cast<uint32_t>(g->c->code.length);
      } else {
        o0_lost_value(g, i);
      }
      o0_forget_all(g);
      break;
    case IrOpcode::Jmp:
      branch_to_label(g, 0xE9, 1, o->imm);
      o0_forget_all(g);
      break;
    case IrOpcode::Brf:
    case IrOpcode::Scbr: {
      o0_drop_use(g, o->x);
      o0_load_rax(g, o->x);
      x64_put_bytes(g->c, {0x84, 0xC0});
      bool when_true = o->opcode == static_cast<uint8_t>(IrOpcode::Scbr) && (o->flags & check::kScbrOr) != 0;
      branch_to_label(g, when_true ? 0x850F : 0x840F, 2, o->imm);
      break;
    }
    case IrOpcode::Jcc:
      branch_to_label(g, 0x0F | static_cast<uint64_t>(o->flags) << 8, 2, o->imm);
      break;
    case IrOpcode::Msubj:
      lower_msubj(g, i);
      break;
    case IrOpcode::Meq:
      lower_meq(g, i);
      break;
    case IrOpcode::Mrng:
      lower_mrng(g, i);
      break;
    case IrOpcode::Rinit:
      lower_rinit(g, i);
      break;
    case IrOpcode::Rcmp:
      lower_rcmp(g, i);
      break;
    case IrOpcode::Rinc:
      x64_put_rbp_op(g->c, 0xFF, kRax, var_home(g, o->imm));
      break;
    case IrOpcode::Ud2:
      x64_trap_bytes(g->c, (o->flags & check::kUd2Bound) != 0 ? TrapKind::BreakUd2 : TrapKind::Ud2);
      break;
    case IrOpcode::Const:
      o0_const(g, i);
      break;
    case IrOpcode::Addrv:
      o0_addrv(g, i);
      break;
    case IrOpcode::Ldv:
      lower_ldv(g, i);
      break;
    case IrOpcode::Stv:
      lower_stv(g, i);
      break;
    case IrOpcode::Load:
      o0_load(g, i);
      break;
    case IrOpcode::Store:
      o0_store(g, i);
      break;
    case IrOpcode::Rodata:
      o0_rodata(g, i);
      break;
    case IrOpcode::Addi:
      o0_addi(g, i);
      break;
    case IrOpcode::Elem:
      o0_elem(g, i);
      break;
    case IrOpcode::Pstep:
      o0_pstep(g, i);
      break;
    case IrOpcode::Pdiff:
      o0_pdiff(g, i);
      break;
    case IrOpcode::Bin:
      lower_bin(g, i);
      break;
    case IrOpcode::Cmp:
      o0_cmp(g, i);
      break;
    case IrOpcode::Un:
      o0_un(g, i);
      break;
    case IrOpcode::Not1:
      o0_not1(g, i);
      break;
    case IrOpcode::Norm:
      o0_norm(g, i);
      break;
    case IrOpcode::Len2:
      o0_len2(g, i);
      break;
    case IrOpcode::Leni:
      o0_leni(g, i);
      break;
    case IrOpcode::Mksl:
      o0_mksl(g, i);
      break;
    case IrOpcode::Subsl:
      o0_subsl(g, i);
      break;
    case IrOpcode::Zerov:
      o0_zerov(g, i);
      break;
    case IrOpcode::Copyv:
      o0_copyv(g, i);
      break;
    case IrOpcode::Copy:
      o0_copy(g, i);
      break;
    case IrOpcode::Rsv:
      o0_rsv(g, i);
      break;
    case IrOpcode::Stash:
      o0_stash(g, i);
      break;
    case IrOpcode::Atom:
      o0_atom(g, i);
      break;
    case IrOpcode::Fop:
      o0_fop(g, i);
      break;
    case IrOpcode::Bitc:
      o0_bitc(g, i);
      break;
    case IrOpcode::Vop:
      o0_vop(g, i);
      break;
    case IrOpcode::None:
      o0_lost_value(g, i);
      break;
  }
}

}  // namespace

}  // namespace x64
