/*
 * Turns the IR of one function into arm64 code in a single forward pass, with no register
 * allocation. The frame size is unknown until every op is lowered, so the prologue keeps one
 * placeholder word that is filled in, or widened to a probe sequence, at the end. Between ops a
 * value is in x0, x1 or x2, as recorded by cached_x0 to cached_x2, or in a frame slot recorded in
 * the op's spare field; op index 0 stands for none. Lowerings first count off an operand's use and
 * then load it, so a remaining count of zero marks a value that needs no spill and whose slot can
 * go.
 */
#include "a64/o0.h"

#include "a64/o0_internal.h"
#include "check/stmt.h"
#include "native/marks.h"
#include "sema/compile_state.h"
#include "sema/types.h"

namespace a64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;

namespace {

// The largest frame one SUB can allocate: 4095 rounded down to 16.
constexpr uint32_t kSmallFrameMax = 4080;
// The stack argument area of one call.
constexpr int64_t kMaxStackArgBytes = 4096;
// The probe sequence replaces the one placeholder word by ten.
constexpr uint32_t kLargeFrameGrowth = 36;

void lower_op(A64Fn* g, IrIndex i);
void store_params(A64Fn* g);

}  // namespace

// Returns 1 on success. The frame is patched after the whole body exists, because only then is
// frame.words final. On failure, running out of memory and kFailReported return without a message;
// other failures are reported with first_failure, which a64_lost sets from the number of the op
// being lowered.
int a64_o0_compile(check::FnCtx* c) {
  A64Fn g{};
  g.c = c;
  g.f = c->ir;
  if (a64_o0_function(&g) == 1) return a64_patch_frame(&g, static_cast<int32_t>(g.frame.words * 8));
  if (c->st->out_of_memory || g.first_failure == kFailReported) return 0;
  check::msg_begin(c);
  check::msg_text(c, mem::lit("internal error: the code generator lost the value of operation "));
  check::msg_signed(c, g.first_failure);
  check::msg_end(c, c->name_token);
  return 0;
}

// Prologue, the parameter words stored to their frame words, one lowering
// per op after the leading param ops, then the branch fix-ups.
int a64_o0_function(A64Fn* g) {
  // The state is reset here as well as in a64_o0_compile, so a caller may pass a reused A64Fn.
  check::FnCtx* c = g->c;
  g->f = c->ir;
  g->first_failure = 0;
  g->frame = native::O0Frame{};
  g->rsv_chain = 0;
  a64_forget_all(g);
  if (!a64_begin_function(g)) return 0;
  store_params(g);
  // Op 0 means no operand and the leading param ops produce no code, so lowering starts just after
  // them. Setting current before anything else lets a64_lost name the right op.
  for (uint64_t i = g->f->param_ops + 1; i < g->f->count; i++) {
    g->current = static_cast<IrIndex>(i);
    a64_op_marks(g, g->current);
    lower_op(g, g->current);
  }
  // Fix-ups wait until the loop has passed every label, since a forward jump is emitted before its
  // target's position is known.
  a64_resolve_fixups(g);
  return g->first_failure == 0 && !c->st->out_of_memory ? 1 : 0;
}

// Rounds the frame up to 16 bytes, as sp must stay 16-byte aligned, and writes the allocation: 40
// bytes become 48 and fit the placeholder, while 4088 become 4096, exceed kSmallFrameMax and take
// the probe sequence.
int a64_patch_frame(A64Fn* g, int32_t bytes) {
  int32_t size = static_cast<int32_t>((static_cast<uint32_t>(bytes) + 15) & ~15u);
  bool ok = true;
  if (size >= 0 && static_cast<uint32_t>(size) <= kSmallFrameMax) {
    A64Word w = a64_sub_imm(64, kSp, kSp, static_cast<uint32_t>(size), 0);
    ok = w.ok && a64_write_word(&g->c->code, g->prologue_pos, w.word);
  } else {
    a64_emit_large_frame(g, static_cast<uint32_t>(size));
    // Running out of memory passes this test so that it gets no misleading encoding message; the
    // final return still turns it into a 0.
    ok = g->first_failure == 0 || g->c->st->out_of_memory;
  }
  if (!ok) {
    check::error_at(g->c, g->c->name_token, mem::lit("internal error: the frame of this function does not encode"));
    return 0;
  }
  return g->c->st->out_of_memory ? 0 : 1;
}

// Lowers sp one 4096-byte page at a time, touching each page, while more
// than a page remains, then by the rest, and touches that too.
void a64_emit_large_frame(A64Fn* g, uint32_t size) {
  // The size goes into x16, and words 2 to 7 form the loop. For 10000 bytes it runs twice, leaving
  // 5904 and then 1808; 1808 is not above 4096, so the branch leaves the loop and the last two
  // words take off the rest and touch it. The loads target the zero register, so a probe changes
  // no register.
  A64Word w[10] = {
      a64_movz(64, kScratch16, size & 0xFFFF, 0),
      a64_movk(64, kScratch16, size >> 16, 16),
      a64_cmp_imm(64, kScratch16, 1, 1),
      {true, a64_bcond(kLs)},
      a64_sub_imm(64, kSp, kSp, 1, 1),
      a64_ldst_uimm(8, 0, LdStKind::Load, kZr, kSp, 0),
      a64_sub_imm(64, kScratch16, kScratch16, 1, 1),
      {true, a64_b()},
      a64_sub_ext(64, kSp, kSp, kScratch16, kUxtx, 0),
      a64_ldst_uimm(8, 0, LdStKind::Load, kZr, kSp, 0),
  };
  // Distances are in bytes from the branch itself: word 3 jumps five words ahead to word 8, past
  // the loop, and word 7 jumps five back to the comparison at word 2.
  bool ok = a64_set_branch19(&w[3].word, 20) && a64_set_branch26(&w[7].word, -20);
  for (const A64Word& x : w) ok = ok && x.ok;
  if (!ok) {
    a64_fail(g, kFailEncoding);
    return;
  }
  mem::Buffer* code = &g->c->code;
  if (code->capacity - code->length < kLargeFrameGrowth && !mem::buffer_reserve(code, 1, kLargeFrameGrowth)) {
    g->c->st->out_of_memory = 1;
    return;
  }
  // The placeholder word itself is overwritten, so the code that has to move starts four bytes
  // later and room for nine more words is enough.
  uint64_t after = g->prologue_pos + 4;
  uint8_t* base = mem::at<uint8_t>(*code, 0);
  code->length += kLargeFrameGrowth;
  // length already includes the growth here, so both spans subtract it again to get the size of
  // the old tail. Relative branches inside the tail keep their distances because it moves as one
  // block.
  mem::copy(mem::MutBytes{base + after + kLargeFrameGrowth, code->length - after - kLargeFrameGrowth},
            mem::Bytes{base + after, code->length - after - kLargeFrameGrowth});
  // Positions recorded as absolute code offsets do not follow the move by themselves: the line
  // records are shifted here and the relocations below.
  native::shift_code_lines(g->c, static_cast<uint32_t>(after), kLargeFrameGrowth);
  for (uint32_t k = 0; k < 10; k++) a64_write_word(code, g->prologue_pos + 4 * k, w[k].word);
  // The offsets are not compared with the insertion point, so this relies on each relocation lying
  // behind the prologue word.
  for (native::CodeReloc& r : mem::items<native::CodeReloc>(g->c->relocs)) r.offset += kLargeFrameGrowth;
}

// Counts the 8-byte words the parameters arrive in. One passed by address takes a single word
// whatever its size, so a two-word value followed by a by-address parameter gives 3.
uint32_t a64_param_words(const check::FnCtx* c) {
  const sema::FnTable* fns = &c->st->decls.fns;
  const sema::ParamTable* params = &c->st->decls.params;
  uint32_t first = fns->first_param[c->fn];
  uint32_t words = 0;
  for (uint32_t i = 0; i < fns->param_count[c->fn]; i++) {
    sema::TypeId type = params->type[first + i];
    words += check::passes_by_address(c, type, params->mode[first + i]) ? 1 : check::type_words(c, type);
  }
  return words;
}

// ---------------------------------------------------------------------------
// The value cache.

void a64_lost(A64Fn* g) { a64_fail(g, static_cast<int32_t>(g->current)); }

// Counts off one use of an operand. It is called before the load, so that at the last use the
// spill functions skip the value and a64_release_slot may free its slot. The test keeps the
// unsigned count from wrapping below zero.
void a64_use_done(A64Fn* g, IrIndex op) {
  if (op == 0) return;
  IrOp* o = op_at(g, op);
  if (o->uses > 0) o->uses -= 1;
}

// Returns a byte offset from sp, not a word index.
int64_t a64_frame_alloc(A64Fn* g, uint32_t n) { return 8 * static_cast<int64_t>(native::o0_frame_temp(&g->frame, n)); }

int32_t a64_var_home(A64Fn* g, uint32_t n) { return 8 * static_cast<int32_t>(native::o0_frame_var(&g->frame, n)); }

// An op that has a slot is not stored again: the slot still holds it.
void a64_spill_to_slot(A64Fn* g, IrIndex op, Reg reg) {
  IrOp* o = op_at(g, op);
  if (o->spare != 0) return;
  a64_emit_store_sp(g, reg, a64_frame_alloc(g, 1));
  // temp_top after the allocation is nonzero, which lets 0 mean that the op has no slot;
  // a64_release_slot subtracts one to get back to the top below it.
  o->spare = g->frame.temp_top;
}

// A value without uses left stays recorded: reading it again would be an
// IR fault the lost-value check is there to catch.
void a64_spill_x0(A64Fn* g) {
  if (g->cached_x0 == 0 || op_at(g, g->cached_x0)->uses == 0) return;
  a64_spill_to_slot(g, g->cached_x0, 0);
  g->cached_x0 = 0;
}

// Same rule as for x0. A value spilled from here can come back through a64_load_x0 or a64_load_x2,
// but not through a64_load_x1, which does not look at slots.
void a64_spill_x1(A64Fn* g) {
  if (g->cached_x1 == 0 || op_at(g, g->cached_x1)->uses == 0) return;
  a64_spill_to_slot(g, g->cached_x1, 1);
  g->cached_x1 = 0;
}

void a64_spill_x0_x1(A64Fn* g) {
  a64_spill_x0(g);
  a64_spill_x1(g);
}

// Drops the records of values whose last use is counted off, so that x0 and x1 count as free.
// Lowerings call it after their loads; x2 is left alone.
void a64_forget_dead(A64Fn* g) {
  if (g->cached_x0 != 0 && op_at(g, g->cached_x0)->uses == 0) g->cached_x0 = 0;
  if (g->cached_x1 != 0 && op_at(g, g->cached_x1)->uses == 0) g->cached_x1 = 0;
}

// Finds the value in x0, in x2 or in its slot, in that order, and otherwise reports it lost.
// Whatever x0 held is overwritten without a spill, so a value still needed must have been saved
// before the call.
void a64_load_x0(A64Fn* g, IrIndex op) {
  if (op != 0 && op == g->cached_x0) return;
  if (op != 0 && op == g->cached_x2) {
    a64_emit_mov(g, 0, 2);
  } else if (op != 0 && op_at(g, op)->spare != 0) {
    a64_emit_load_sp(g, 0, slot_offset(op_at(g, op)->spare));
  } else {
    a64_lost(g);
    return;
  }
  g->cached_x0 = op;
}

// Unlike a64_load_x0, which leaves a copied value recorded in both registers, the move from x0
// gives up the x0 record, so the caller may reuse x0.
void a64_load_x2(A64Fn* g, IrIndex op) {
  if (op != 0 && op == g->cached_x2) return;
  if (op != 0 && op == g->cached_x0) {
    a64_emit_mov(g, 2, 0);
    g->cached_x0 = 0;
  } else if (op != 0 && op_at(g, op)->spare != 0) {
    a64_emit_load_sp(g, 2, slot_offset(op_at(g, op)->spare));
  } else {
    a64_lost(g);
    return;
  }
  g->cached_x2 = op;
}

// A second word is never reloaded from a slot: it is consumed before
// anything clobbers x1, or it was produced in x0.
void a64_load_x1(A64Fn* g, IrIndex op) {
  if (op != 0 && op == g->cached_x1) return;
  if (op != 0 && op == g->cached_x0) {
    a64_emit_mov(g, 1, 0);
    g->cached_x1 = op;
    return;
  }
  a64_lost(g);
}

// Places a in x0 and b in x2. The usual case is b just computed in x0 and a in a slot, so b must
// move out before loading a overwrites it. When both are the same op, a is then copied back from
// x2. b is not fetched from a slot: if it was in neither x0 nor x2, it is reported lost.
void a64_load_x0_x2(A64Fn* g, IrIndex a, IrIndex b) {
  if (b != 0 && b == g->cached_x0) {
    a64_emit_mov(g, 2, 0);
    g->cached_x2 = b;
    g->cached_x0 = 0;
  }
  a64_load_x0(g, a);
  if (b == 0 || b != g->cached_x2) a64_lost(g);
}

// The mirror case: a goes to x2 and b must already be in x0, as it is not loaded here. Fetching a
// from its slot writes x2 alone and so leaves b intact.
void a64_load_x2_x0(A64Fn* g, IrIndex a, IrIndex b) {
  if (a != 0 && a == g->cached_x0) {
    a64_emit_mov(g, 2, 0);
    g->cached_x2 = a;
    g->cached_x0 = 0;
  }
  if (a == 0 || a != g->cached_x2) a64_load_x2(g, a);
  if (b == 0 || b != g->cached_x0) a64_lost(g);
}

// Releasing truncates the frame to just below the slot: temporaries are
// consumed in the reverse order of their spilling.
void a64_release_slot(A64Fn* g, IrIndex op) {
  if (op == 0) return;
  IrOp* o = op_at(g, op);
  if (o->spare == 0 || o->uses != 0) return;
  native::o0_frame_release(&g->frame, o->spare - 1);
  o->spare = 0;
}

// Bounds-checked access to a variable. A null result means the failure is already recorded, so
// callers need only avoid the dereference.
const check::IrVar* a64_var(A64Fn* g, check::IrVarIndex v) {
  if (v >= check::ir_var_count(g->f)) {
    a64_lost(g);
    return nullptr;
  }
  return check::ir_var(g->f, v);
}

namespace {

// The parameter homes were given as 16 + 8 x first word; here word i lives
// at [sp + 8i]. Words 0 to 7 arrive in x0 to x7, the rest above x29.
void store_params(A64Fn* g) {
  // Subtracting 16 turns the given homes into sp offsets: a first word of 2 was 16 + 16 = 32 and
  // becomes 16, where the loop stores word 2.
  uint32_t p = a64_param_words(g->c);
  uint32_t params = g->c->st->decls.fns.param_count[g->c->fn];
  for (uint32_t v = 0; v < params && v < check::ir_var_count(g->f); v++) check::ir_var(g->f, v)->home -= 16;
  for (uint32_t i = 0; i < p; i++) {
    if (i < 8) {
      a64_emit_store_sp(g, i, 8 * i);
    } else {
      // Word 8, the first one on the stack, is read at x29 + 16, since 8 x 8 - 48 = 16.
      a64_emit_load64(g, kScratch17, kFp, 8 * static_cast<int64_t>(i) - 48);
      a64_emit_store_sp(g, kScratch17, 8 * i);
    }
  }
  // Words 0 to p - 1 now belong to the parameters, so the frame has to start handing out words
  // above them.
  native::o0_frame_begin_checked(&g->frame, g->c, p);
}

// ---------------------------------------------------------------------------
// Calls.

void lower_arg(A64Fn* g, IrIndex i) {
  // Parks one argument of one or two words in the frame until its call. The call finds it through
  // arg_words, which works as a stack: a nested call takes its own words off the end and leaves
  // those of the outer call below.
  const IrOp* o = op_at(g, i);
  bool two = o->imm == 2;
  uint32_t float_bit = o->flags & check::kFlagFloatWord;
  a64_use_done(g, o->x);
  a64_load_x0(g, o->x);
  if (two) {
    a64_use_done(g, o->y);
    a64_load_x1(g, o->y);
  }
  int64_t at = a64_frame_alloc(g, two ? 2 : 1);
  a64_emit_store_sp(g, 0, at);
  // A frame offset is a multiple of 8, so its low bits are free to carry the float mark;
  // call_with_args tests bit 0 and masks the low three bits off to get the offset back.
  bool ok = mem::push<uint32_t>(&g->c->arg_words, static_cast<uint32_t>(at) | float_bit);
  if (two) {
    a64_emit_store_sp(g, 1, at + 8);
    ok = ok && mem::push<uint32_t>(&g->c->arg_words, static_cast<uint32_t>(at + 8) | float_bit);
  }
  if (!ok) g->c->st->out_of_memory = 1;
  a64_forget_dead(g);
}

// Relies on the float type ids being consecutive from kTypeF16 to kTypeF64.
bool is_float_type(sema::TypeId t) { return t >= sema::kTypeF16 && t <= sema::kTypeF64; }

// Steps 2 to 10 of a call: the argument words into x0 to x7 and the stack
// area, the call word itself (emitted by `call_word`), the area released.
template <typename CallWord>
void call_with_args(A64Fn* g, uint32_t n, bool imported, sema::TypeId result, CallWord call_word) {
  // The argument loads and the callee overwrite x0 and x1, so values with uses left are saved
  // first, while sp is still at its normal place.
  a64_spill_x0_x1(g);
  mem::Buffer* staged = &g->c->arg_words;
  if (staged->length < n) {
    a64_lost(g);
    return;
  }
  const uint32_t* words = mem::at<uint32_t>(*staged, staged->length - n);
  // Eight words travel in registers and the rest on the stack, rounded up to keep sp 16-byte
  // aligned: 11 words leave 3, or 24 bytes, giving 32. The limit of 4096 bytes therefore admits up
  // to 520 words.
  int64_t d = ((n <= 8 ? 0 : static_cast<int64_t>(n) - 8) * 8 + 15) & ~int64_t{15};
  if (d > kMaxStackArgBytes) {
    a64_report_stack_args(g);
    return;
  }
  if (imported) {
    // One float word or a float result is enough to refuse an imported call; functions of the
    // program itself skip this check and take float words in general registers like any other.
    bool has_float = is_float_type(result);
    for (uint32_t k = 0; k < n; k++) has_float = has_float || (words[k] & 1) != 0;
    if (has_float) {
      a64_report_float_import(g);
      return;
    }
  }
  // From here until the area is released, sp is d lower, so frame offsets need d added to reach
  // the same word.
  if (d > 0) a64_emit_add_const(g, kSp, kSp, -d);
  // Word 8 goes to [sp], as 8 x 8 - 64 = 0, and the following ones above it. They pass through
  // x17, which holds no argument.
  for (uint32_t k = 8; k < n; k++) {
    a64_emit_load_sp(g, kScratch17, d + (words[k] & ~7u));
    a64_emit_store_sp(g, kScratch17, 8 * static_cast<int64_t>(k) - 64);
  }
  for (uint32_t k = 0; k < n && k < 8; k++) a64_emit_load_sp(g, k, d + (words[k] & ~7u));
  // The parked words have been loaded, so their frame space and their arg_words entries are given
  // back together.
  native::o0_frame_pop(&g->frame, n);
  staged->length -= n;
  call_word();
  if (d > 0) a64_emit_add_const(g, kSp, kSp, d);
}

void lower_call(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  sema::FnIndex callee = o->imm;
  const sema::FnTable* fns = &g->c->st->decls.fns;
  if (callee >= fns->count) {
    a64_lost(g);
    return;
  }
  bool imported = fns->imported[callee] != 0;
  call_with_args(g, o->aux, imported, fns->result[callee], [&] {
    a64_emit_call(g, imported ? native::CodeRelocKind::Import : native::CodeRelocKind::Call, callee);
  });
  // A foreign function may leave the upper bits of a narrow result as they
  // come.
  if (imported) a64_extend_x0(g, flags_class(o->flags));
  // The result is in x0 under this op's number. A second result word in x1 is not recorded here; a
  // Hi op claims it, so nothing may clobber x1 in between.
  g->cached_x0 = i;
  g->cached_x1 = g->cached_x2 = 0;
}

// The target goes to x13 first: no argument register and no scratch of
// the set-up.
void lower_calli(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  a64_use_done(g, o->x);
  if (o->x != 0 && o->x == g->cached_x0) {
    a64_emit_mov(g, 13, 0);
  } else if (o->x != 0 && op_at(g, o->x)->spare != 0) {
    a64_emit_load_sp(g, 13, slot_offset(op_at(g, o->x)->spare));
  } else {
    a64_lost(g);
    return;
  }
  // The result type is looked at for imported calls alone, so kTypeNul stands in for it here.
  call_with_args(g, o->aux, false, sema::kTypeNul, [&] { a64_emit(g, a64_blr(13)); });
  // The target's slot was taken before the argument words, so it is released after them, in
  // keeping with the reverse order that slots need.
  a64_release_slot(g, o->x);
  g->cached_x0 = i;
  g->cached_x1 = g->cached_x2 = 0;
}

// Loads the value into x0 and a second word, if there is one, into x1. Loading x0 first means a
// second word still in x0 would be overwritten, so it should already be in x1.
void lower_ret(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if ((o->flags & check::kRetValue) != 0) {
    a64_use_done(g, o->x);
    a64_use_done(g, o->y);
    a64_load_x0(g, o->x);
    if (o->y != 0) a64_load_x1(g, o->y);
  }
  a64_emit_epilogue(g);
  // Execution does not fall through a return, so the code after it must not assume anything about
  // the registers.
  a64_forget_all(g);
}

// ---------------------------------------------------------------------------
// Match subjects and range loops.

void lower_msubj(A64Fn* g, IrIndex i) {
  // Stores the subject unconditionally instead of calling a64_spill_x0, which would skip it once
  // its uses are counted off. The slot set here is where each later Meq or Mrng reloads it from.
  IrIndex x = op_at(g, i)->x;
  a64_use_done(g, x);
  a64_load_x0(g, x);
  a64_emit_store_sp(g, 0, a64_frame_alloc(g, 1));
  if (x != 0) op_at(g, x)->spare = g->frame.temp_top;
  g->cached_x0 = 0;
}

// x0 = the match subject from its slot; false (a lost value) without one.
bool load_subject(A64Fn* g, IrIndex i) {
  // Leaves the slot in place for further arms. cached_x0 is not updated, so the callers clear it
  // themselves.
  IrIndex x = op_at(g, i)->x;
  a64_use_done(g, x);
  if (x == 0 || op_at(g, x)->spare == 0) {
    a64_lost(g);
    return false;
  }
  a64_emit_load_sp(g, 0, slot_offset(op_at(g, x)->spare));
  return true;
}

// A bad index yields 0 so that emission can go on; the recorded failure makes a64_o0_function
// return 0 in the end.
uint64_t ir_constant(A64Fn* g, uint32_t index) {
  if (index >= check::ir_const_count(g->f)) {
    a64_lost(g);
    return 0;
  }
  return check::ir_const_at(g->f, index);
}

// The result is left in the condition flags for a following Jcc, so nothing that changes them may
// come between the two.
void lower_meq(A64Fn* g, IrIndex i) {
  if (load_subject(g, i)) a64_emit_cmp_const(g, 0, ir_constant(g, op_at(g, i)->imm));
  g->cached_x0 = g->cached_x2 = 0;
}

void lower_mrng(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (load_subject(g, i)) {
    // Subtracting first lets one unsigned comparison cover both ends of a range. With constants 10
    // and 5, subject 12 becomes 2 and is within 5, while 9 wraps round to a huge value and is not.
    // The subject in x0 is destroyed, but its slot still holds it.
    a64_emit_sub_const(g, 0, ir_constant(g, o->imm));
    a64_emit_cmp_const(g, 0, ir_constant(g, o->aux));
  }
  g->cached_x0 = g->cached_x2 = 0;
}

// Returns 0 for a bad index, with the failure already recorded.
int64_t var_home(A64Fn* g, check::IrVarIndex v) {
  const check::IrVar* var = a64_var(g, v);
  return var == nullptr ? 0 : var->home;
}

void lower_rinit(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  a64_use_done(g, o->x);
  a64_use_done(g, o->y);
  a64_load_x0_x2(g, o->x, o->y);
  // Releasing truncates the frame, so it comes before the two homes are allocated. The value
  // itself is already in x0.
  a64_release_slot(g, o->x);
  if (o->imm < check::ir_var_count(g->f) && o->aux < check::ir_var_count(g->f)) {
    check::ir_var(g->f, o->imm)->home = a64_var_home(g, 1);
    check::ir_var(g->f, o->aux)->home = a64_var_home(g, 1);
  } else {
    a64_lost(g);
  }
  a64_emit_store_sp(g, 0, var_home(g, o->imm));
  a64_emit_store_sp(g, 2, var_home(g, o->aux));
  g->cached_x0 = g->cached_x2 = 0;
}

void lower_rcmp(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  // The comparison leaves its outcome in the flags for the jump that follows. x17 is not tracked
  // by the value cache, so only x0 has to be forgotten.
  a64_emit_load_sp(g, 0, var_home(g, o->imm));
  a64_emit_load_sp(g, kScratch17, var_home(g, o->aux));
  a64_emit_alu(g, AluKind::Cmp, 0, 0, kScratch17);
  g->cached_x0 = 0;
}

// Works through x17 alone, so cached values in x0 to x2 stay valid.
void lower_rinc(A64Fn* g, IrIndex i) {
  int64_t home = var_home(g, op_at(g, i)->imm);
  a64_emit_load_sp(g, kScratch17, home);
  a64_emit_encoded(g, a64_add_imm(64, kScratch17, kScratch17, 1, 0));
  a64_emit_store_sp(g, kScratch17, home);
}

// The home is handed out when the op is reached, so it must come before the ops that use the
// variable; aux is its size in words. Parameters get theirs in store_params instead.
void lower_var(A64Fn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if (o->imm >= check::ir_var_count(g->f)) {
    a64_lost(g);
    return;
  }
  check::ir_var(g->f, o->imm)->home = a64_var_home(g, o->aux);
}

// ---------------------------------------------------------------------------
// Branches.

void lower_label(A64Fn* g, IrIndex i) {
  // Records the label's code position for the fix-ups. Control can arrive here from several places
  // with different register contents, so the cache is emptied afterwards; a value needed across a
  // label must be in a slot.
  const IrOp* o = op_at(g, i);
  if (o->imm < g->f->label_table.length) {
    *mem::at<uint32_t>(g->f->label_table, o->imm) = static_cast<uint32_t>(g->c->code.length);
  } else {
    a64_lost(g);
  }
  a64_forget_all(g);
}

// brf jumps when v(x) is false; scbr jumps when it is true (||) or false
// (&&).
void lower_branch(A64Fn* g, IrIndex i, bool when_true) {
  const IrOp* o = op_at(g, i);
  a64_use_done(g, o->x);
  a64_load_x0(g, o->x);
  a64_emit_test_bool(g);
  // The condition is the opposite of the jump's: the skip passes over the jump when it must not be
  // taken. For brf a true x is nonzero, so kNe skips and execution falls through.
  a64_emit_skip(g, a64_bcond(when_true ? kEq : kNe));
  a64_emit_jump(g, o->imm);
}

// ---------------------------------------------------------------------------
// Dispatch.

void lower_op(A64Fn* g, IrIndex i) {
  IrOp* o = op_at(g, i);
  // The range is checked before the cast, as the switch has no default case to catch an unknown
  // opcode.
  if (o->opcode >= check::kIrOpcodeCount) {
    a64_lost(g);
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
      // Emits nothing: it only names the word that the op before it left in x1.
      g->cached_x1 = i;
      break;
    case IrOpcode::Join:
      // Both paths left the value in x0; the two path values are consumed.
      a64_use_done(g, o->aux);
      a64_use_done(g, o->imm);
      a64_release_slot(g, o->aux);
      a64_release_slot(g, o->imm);
      // The path values' registers were forgotten at the label, so the merged value is recorded
      // anew under this op's number.
      g->cached_x0 = i;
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
      a64_o0_faddr(g, i);
      break;
    case IrOpcode::Ret:
      lower_ret(g, i);
      break;
    case IrOpcode::Label:
      lower_label(g, i);
      break;
    case IrOpcode::Jmp:
      a64_emit_jump(g, o->imm);
      // What follows a jump is not reached from above, so the registers' contents there are
      // unknown.
      a64_forget_all(g);
      break;
    case IrOpcode::Brf:
      lower_branch(g, i, false);
      break;
    case IrOpcode::Scbr:
      lower_branch(g, i, (o->flags & check::kScbrOr) != 0);
      break;
    case IrOpcode::Jcc:
      // Tests flags set by an earlier op such as Meq, Mrng or Rcmp, and leaves the value cache as
      // it is.
      a64_emit_jump_if(g, a64_cond_of(o->flags), o->imm);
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
      lower_rinc(g, i);
      break;
    case IrOpcode::Ud2:
      a64_emit_trap(g, (o->flags & check::kUd2Bound) != 0);
      break;
    case IrOpcode::Const:
      a64_o0_const(g, i);
      break;
    case IrOpcode::Addrv:
      a64_o0_addrv(g, i);
      break;
    case IrOpcode::Ldv:
      a64_o0_ldv(g, i);
      break;
    case IrOpcode::Stv:
      a64_o0_stv(g, i);
      break;
    case IrOpcode::Load:
      a64_o0_load(g, i);
      break;
    case IrOpcode::Store:
      a64_o0_store(g, i);
      break;
    case IrOpcode::Rodata:
      a64_o0_rodata(g, i);
      break;
    case IrOpcode::Addi:
      a64_o0_addi(g, i);
      break;
    case IrOpcode::Elem:
      a64_o0_elem(g, i);
      break;
    case IrOpcode::Pstep:
      a64_o0_pstep(g, i);
      break;
    case IrOpcode::Pdiff:
      a64_o0_pdiff(g, i);
      break;
    case IrOpcode::Bin:
      a64_o0_bin(g, i);
      break;
    case IrOpcode::Cmp:
      a64_o0_cmp(g, i);
      break;
    case IrOpcode::Un:
      a64_o0_un(g, i);
      break;
    case IrOpcode::Not1:
      a64_o0_not1(g, i);
      break;
    case IrOpcode::Norm:
      a64_o0_norm(g, i);
      break;
    case IrOpcode::Len2:
      a64_o0_len2(g, i);
      break;
    case IrOpcode::Leni:
      a64_o0_leni(g, i);
      break;
    case IrOpcode::Mksl:
      a64_o0_mksl(g, i);
      break;
    case IrOpcode::Subsl:
      a64_o0_subsl(g, i);
      break;
    case IrOpcode::Zerov:
      a64_o0_zerov(g, i);
      break;
    case IrOpcode::Copyv:
      a64_o0_copyv(g, i);
      break;
    case IrOpcode::Copy:
      a64_o0_copy(g, i);
      break;
    case IrOpcode::Rsv:
      a64_o0_rsv(g, i);
      break;
    case IrOpcode::Stash:
      a64_o0_stash(g, i);
      break;
    case IrOpcode::Fop:
      a64_o0_fop(g, i);
      break;
    // Vector, bit-count and atomic operations have no baseline lowering:
    // the checker expands them for this target or refuses them.
    case IrOpcode::Vop:
    case IrOpcode::Bitc:
    case IrOpcode::Atom:
    case IrOpcode::None:
      a64_lost(g);
      break;
  }
}

}  // namespace

}  // namespace a64
