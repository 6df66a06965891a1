/*
 * Turns one function's IR into RV64 code in a single forward pass, with values travelling through
 * a0, a1 and a2 or through sp-relative frame words. rv_o0_compile drives it: rv_o0_function emits
 * the prologue, stores the parameters, lowers the ops and resolves the jumps, and only then does
 * rv_patch_frame write the real frame size over the prologue's placeholder. The a0_holds, a1_holds
 * and a2_holds fields name the op whose value a register has, 0 for none; an op's uses count its
 * remaining consumers and its spare names its spill slot. Failures are recorded in fail_code or
 * out_of_memory and examined after the last op.
 */
#include "rv64/o0.h"

#include <cstring>

#include "check/stmt.h"
#include "native/marks.h"
#include "rv64/o0_internal.h"
#include "rv64/patch.h"
#include "sema/compile_state.h"
#include "sema/decls.h"
#include "sema/types.h"

namespace rv64 {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;

namespace {

// label_pos of a label no op of the current function has placed.
constexpr uint32_t kLabelNotPlaced = 0xFFFFFFFFu;
// The argument words that travel in registers, and the most bytes of stack
// arguments one call may take.
constexpr uint32_t kRegisterArgs = 8;
constexpr uint64_t kMaxStackArgBytes = 4096;
// The probing step of large frames. rv_frame_words loads the same amount with lui t1, 1, so the
// two must change together.
constexpr uint64_t kPage = 4096;
// The prologue's placeholder for the frame allocation: addi sp, sp, 0.
constexpr RvWord kFramePlaceholder = 0x00010113;

void lower_op(RvFn* g, IrIndex i);
void store_params(RvFn* g);
void report_limit(RvFn* g, mem::Bytes text);

}  // namespace

// ---------------------------------------------------------------------------
// Entry and function.

int rv_o0_compile(check::FnCtx* c) {
  RvFn g{};
  g.c = c;
  g.f = c->ir;
  // The frame's word count is final only once the last op has been lowered, hence the patch
  // afterwards.
  if (rv_o0_function(&g) == 1) return rv_patch_frame(&g, uint64_t{g.frame.words} * 8);
  // Neither case gets a message here: a failure marked kFailReported already has its diagnostic.
  // Other codes are printed as the number of the operation.
  if (c->st->out_of_memory || g.fail_code == kFailReported) return 0;
  check::msg_begin(c);
  check::msg_text(c, mem::lit("internal error: the code generator lost the value of operation "));
  check::msg_number(c, g.fail_code);
  check::msg_end(c, c->name_token);
  return 0;
}

int rv_o0_function(RvFn* g) {
  g->frame = native::O0Frame{};
  g->fail_code = 0;
  // Register contents and staged arguments belong to one function; anything left from the previous
  // one would be taken for a live value.
  g->a0_holds = g->a1_holds = g->a2_holds = 0;
  g->reserve_chain = 0;
  g->c->arg_words.length = 0;
  g->f->fixups.length = 0;
  if (!rv_prepare_labels(g)) {
    g->c->st->out_of_memory = 1;
    return 0;
  }
  native::line_marks_begin(g->c);
  rv_prologue(g);
  store_params(g);
  // Index 0 means no operation, and the parameter ops right after it are covered by store_params,
  // so lowering starts behind them.
  for (uint64_t i = g->f->param_ops + 1; i < g->f->count; i++) {
    auto op = static_cast<IrIndex>(i);
    // Line marks come before the op's code.
    if (op >= g->c->next_mark) {
      native::emit_line_marks(g->c, op);
      native::next_mark_position(g->c);
    }
    lower_op(g, op);
  }
  // Jumps are resolved before the frame words go in. Every jump and label lies behind the
  // placeholder, so the later insertion moves both ends equally and keeps their distance.
  rv_resolve_fixups(g);
  if (g->fail_code != 0) return 0;
  return g->c->st->out_of_memory ? 0 : 1;
}

// Counts argument words, not parameters: one passed by address takes a single word whatever its
// size, others as many as their type has. store_params relies on this order and count.
uint32_t rv_param_words(const check::FnCtx* c) {
  const sema::FnTable* fns = &c->st->decls.fns;
  const sema::ParamTable* params = &c->st->decls.params;
  uint32_t first = fns->first_param[c->fn];
  uint32_t words = 0;
  for (uint32_t i = 0; i < fns->param_count[c->fn]; i++) {
    sema::TypeId type = params->type[first + i];
    bool by_address = check::passes_by_address(c, type, params->mode[first + i]);
    words += by_address ? 1 : check::type_words(c, type);
  }
  return words;
}

// Saves ra at 8 and the old s0 at 0 of a 16-byte block and points s0 at it. From then on s0 + 16
// is the caller's sp, where its stack arguments begin, however large the frame becomes.
void rv_prologue(RvFn* g) {
  RvWord w[5] = {};
  rv_addi(&w[0], kSp, kSp, -16);
  rv_sd(&w[1], kRa, kSp, 8);
  rv_sd(&w[2], kS0, kSp, 0);
  w[3] = rv_mv(kS0, kSp);
  w[4] = kFramePlaceholder;
  if (!rv_put_words(&g->c->code, w, 4)) g->c->st->out_of_memory = 1;
  // The placeholder is emitted apart from the first four words so that prologue_pos is exactly its
  // offset.
  g->prologue_pos = static_cast<CodeOffset>(g->c->code.length);
  rv_emit(g, w[4]);
}

void rv_epilogue(RvFn* g) {
  RvWord w[5] = {};
  // Restoring sp from s0 drops the whole frame without knowing its size, so returns emitted before
  // the frame is patched stay right.
  w[0] = rv_mv(kSp, kS0);
  rv_ld(&w[1], kS0, kSp, 0);
  rv_ld(&w[2], kRa, kSp, 8);
  rv_addi(&w[3], kSp, kSp, 16);
  w[4] = kRv_ret;
  if (!rv_put_words(&g->c->code, w, 5)) g->c->st->out_of_memory = 1;
}

void rv_resolve_fixups(RvFn* g) {
  mem::Items<uint32_t> fix = mem::items<uint32_t>(g->f->fixups);
  mem::Items<uint32_t> labels = mem::items<uint32_t>(g->f->label_table);
  // Entries come in pairs: the code offset of a jump, then its label.
  for (uint64_t k = 0; k + 1 < fix.len; k += 2) {
    uint32_t at = fix[k], label = fix[k + 1];
    // A label this function never placed: its jump has no target here (the
    // table may still hold a position of an earlier function).
    if (label >= labels.len || labels[label] == kLabelNotPlaced) {
      rv_fail(g, 1);
      continue;
    }
    // The displacement counts from the jump itself: a jump at 100 to a label at 60 gets -40.
    if (!rv_patch_jump(&g->c->code, at, int64_t{labels[label]} - int64_t{at})) {
      report_limit(g, mem::lit("a function with a branch of more than 1 MiB on the linux-riscv64 target"));
    }
  }
}

// ---------------------------------------------------------------------------
// Frame.

uint32_t rv_frame_words(uint64_t size, RvWord out[kFrameMaxWords]) {
  bool ok = true;
  // The lowest 12-bit immediate is -2048, so one addi reaches exactly this far; size 0 gives an
  // addi of 0.
  if (size <= 2048) {
    ok = rv_addi(&out[0], kSp, kSp, -static_cast<int64_t>(size));
    return ok ? 1 : 0;
  }
  // Two addi cover the rest of a page: 3000 becomes -2048 and then -952.
  if (size < kPage) {
    ok = rv_addi(&out[0], kSp, kSp, -2048) && rv_addi(&out[1], kSp, kSp, 2048 - static_cast<int64_t>(size));
    return ok ? 2 : 0;
  }
  // From one page up, sp goes down in steps of at most 4096 with a load after each, so no page is
  // skipped untouched. For 10000 the loop runs twice, t0 falling to 5904 and 1808, and the last
  // step takes the 1808. Only t0 and t1 are used, because a0 to a7 still carry the arguments.
  uint32_t n = rv_li_words(kT0, size, out);
  RvWord* loop = out + n;
  // lui t1, 1 (one page); while t0 > t1: lower sp a page and touch it; then
  // the rest, touched too.
  ok = rv_lui(&loop[0], kT1, 1);
  loop[1] = rv_bgeu(kT1, kT0);
  // 20 bytes are five words, from loop[1] to the final step at loop[6].
  ok = ok && rv_set_b_offset(&loop[1], 20);
  loop[2] = rv_sub(kSp, kSp, kT1);
  ok = ok && rv_ld(&loop[3], kZero, kSp, 0);
  loop[4] = rv_sub(kT0, kT0, kT1);
  loop[5] = rv_j();
  // Back four words, from loop[5] to the comparison at loop[1].
  ok = ok && rv_set_j_offset(&loop[5], -16);
  loop[6] = rv_sub(kSp, kSp, kT0);
  ok = ok && rv_ld(&loop[7], kZero, kSp, 0);
  return ok ? n + 8 : 0;
}

// Overwrites the placeholder with the first word and opens a gap behind it for the others.
// Everything recorded by code offset behind that point has to move along, which is why relocations
// and line entries are adjusted here. Returns false, with the code untouched, when the buffer
// cannot grow.
bool rv_insert_frame_words(RvFn* g, const RvWord* words, uint32_t n) {
  mem::Buffer* code = &g->c->code;
  uint64_t at = g->prologue_pos;
  if (n > 1) {
    // The placeholder already provides room for one word, so only n - 1 are added.
    uint64_t grow = 4ull * (n - 1);
    if (code->capacity - code->length < grow && !mem::buffer_reserve(code, 1, grow)) {
      g->c->st->out_of_memory = 1;
      return false;
    }
    // The tail starts right after the placeholder; memmove is needed because source and
    // destination may overlap.
    uint64_t tail = code->length - (at + 4);
    std::memmove(code->region.base + at + 4 + grow, code->region.base + at + 4, tail);
    code->length += grow;
    for (CodeReloc& r : mem::items<CodeReloc>(g->c->relocs)) {
      if (r.offset > at) r.offset += static_cast<uint32_t>(grow);
    }
    native::shift_code_lines(g->c, static_cast<uint32_t>(at + 4), static_cast<uint32_t>(grow));
  }
  std::memcpy(code->region.base + at, words, 4ull * n);
  return true;
}

int rv_patch_frame(RvFn* g, uint64_t bytes) {
  // The RISC-V calling convention keeps sp a multiple of 16: three words, 24 bytes, become 32.
  uint64_t size = (bytes + 15) & ~uint64_t{15};
  RvWord words[kFrameMaxWords];
  uint32_t n = rv_frame_words(size, words);
  if (n == 0) {
    check::error_at(g->c, g->c->name_token, mem::lit("internal error: the frame of this function does not encode"));
    return 0;
  }
  return rv_insert_frame_words(g, words, n) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Placement.

void rv_consume(RvFn* g, IrIndex v) {
  if (v == 0) return;
  IrOp* o = op_at(g, v);
  // The count stops at 0 instead of wrapping, which would make a dead value look live and cause it
  // to be spilled.
  if (o->uses > 0) o->uses -= 1;
}

// Takes the cheapest source: nothing to do if a0 has v, a move if a2 has it, else a load from its
// spill slot. A value found in none of these fails with the given code. Whatever a0 had before is
// overwritten without a spill, so callers must have saved it if it is still needed.
void rv_to_a0(RvFn* g, IrIndex v, uint32_t code) {
  if (v != 0 && g->a0_holds == v) return;
  if (v != 0 && g->a2_holds == v) {
    rv_emit_mv(g, kA0, kA2);
  } else if (v == 0 || op_at(g, v)->spare == 0) {
    rv_fail(g, code);
    return;
  } else {
    rv_emit_ld_sp(g, kA0, word_offset(op_at(g, v)->spare));
  }
  g->a0_holds = v;
}

// Like rv_to_a0, but from the spill slot only; a value sitting in a0 without a slot fails here.
void rv_to_a2(RvFn* g, IrIndex v, uint32_t code) {
  if (v != 0 && g->a2_holds == v) return;
  if (v == 0 || op_at(g, v)->spare == 0) {
    rv_fail(g, code);
    return;
  }
  rv_emit_ld_sp(g, kA2, word_offset(op_at(g, v)->spare));
  g->a2_holds = v;
}

// A second word is never reloaded: it is consumed before anything
// overwrites a1, or it was made in a0.
void rv_to_a1(RvFn* g, IrIndex v, uint32_t code) {
  if (v != 0 && g->a1_holds == v) return;
  if (v != 0 && g->a0_holds == v) {
    rv_emit_mv(g, kA1, kA0);
    g->a1_holds = v;
    return;
  }
  rv_fail(g, code);
}

// Brings x to a0 and y to a2. y is moved out of a0 first, since loading x would destroy it; when x
// and y are the same op, rv_to_a0 then copies it back from a2. y is not reloaded from a slot, so
// it must be in a0 or a2 on entry.
void rv_operands_a0_a2(RvFn* g, IrIndex x, IrIndex y, uint32_t code) {
  if (y != 0 && g->a0_holds == y) {
    rv_emit_mv(g, kA2, kA0);
    g->a2_holds = y;
    g->a0_holds = 0;
  }
  if (x == 0 || g->a0_holds != x) rv_to_a0(g, x, code);
  if (y == 0 || g->a2_holds != y) rv_fail(g, code);
}

void rv_operands_a2_a0(RvFn* g, IrIndex x, IrIndex y, uint32_t code) {
  if (x != 0 && g->a0_holds == x) {
    rv_emit_mv(g, kA2, kA0);
    g->a2_holds = x;
    g->a0_holds = 0;
  }
  if (x == 0 || g->a2_holds != x) rv_to_a2(g, x, code);
  if (y == 0 || g->a0_holds != y) rv_fail(g, code);
}

void rv_spill(RvFn* g, IrIndex op, RvReg reg) {
  IrOp* o = op_at(g, op);
  // An op that already has a slot keeps it, and its value is not stored again.
  if (o->spare != 0) return;
  int64_t at = rv_alloc_frame_words(g, 1);
  rv_emit_sd_sp(g, reg, at);
  // The slot number is stored plus one so that 0 can mean no slot: byte offset 16 is word 2 and
  // gives 3.
  o->spare = static_cast<uint32_t>(at / 8 + 1);
}

void rv_spill_a0(RvFn* g) {
  // A value without remaining uses is not worth a store; its record simply stays.
  if (g->a0_holds == 0 || op_at(g, g->a0_holds)->uses == 0) return;
  rv_spill(g, g->a0_holds, kA0);
  g->a0_holds = 0;
}

void rv_spill_a1(RvFn* g) {
  if (g->a1_holds == 0 || op_at(g, g->a1_holds)->uses == 0) return;
  rv_spill(g, g->a1_holds, kA1);
  g->a1_holds = 0;
}

void rv_spill_a0_a1(RvFn* g) {
  rv_spill_a0(g);
  rv_spill_a1(g);
}

// Unlike the spills, this emits no code: it only clears records of values whose last use has
// passed, so a later spill or lookup does not consider them.
void rv_forget_dead(RvFn* g) {
  if (g->a0_holds != 0 && op_at(g, g->a0_holds)->uses == 0) g->a0_holds = 0;
  if (g->a1_holds != 0 && op_at(g, g->a1_holds)->uses == 0) g->a1_holds = 0;
}

void rv_release_slot(RvFn* g, IrIndex v) {
  if (v == 0) return;
  IrOp* o = op_at(g, v);
  // The slot is given back only after the last use; clearing spare then prevents a second release.
  if (o->spare == 0 || o->uses != 0) return;
  native::o0_frame_release(&g->frame, o->spare - 1);
  o->spare = 0;
}

int64_t rv_alloc_frame_words(RvFn* g, uint32_t k) { return 8 * static_cast<int64_t>(native::o0_frame_temp(&g->frame, k)); }

int32_t rv_var_home(RvFn* g, uint32_t k) { return 8 * static_cast<int32_t>(native::o0_frame_var(&g->frame, k)); }

check::IrVar* rv_var_of(RvFn* g, IrIndex i, uint32_t var) {
  // A variable number outside the function's table is recorded as a failure of op i, and callers
  // get null instead of a stray pointer.
  if (var >= check::ir_var_count(g->f)) {
    rv_fail(g, i);
    return nullptr;
  }
  return check::ir_var(g->f, var);
}

// Sized to the function's labels, every entry "not placed": a jump to a
// label of an earlier function must not find that function's offset.
bool rv_prepare_labels(RvFn* g) {
  mem::Buffer* t = &g->f->label_table;
  // Capacity below the label count means length is below it too, so the subtraction cannot wrap.
  if (t->capacity < g->f->labels && !mem::buffer_reserve<uint32_t>(t, g->f->labels - t->length)) return false;
  t->length = g->f->labels;
  for (uint32_t& p : mem::items<uint32_t>(*t)) p = kLabelNotPlaced;
  return true;
}

namespace {

// Parameter word w goes to frame word w + 1 (byte offset 8w): from a<w>, or
// for w >= 8 from the caller's stack words above the saved registers. The
// checker placed each parameter's home at 16 + 8 x its first word.
void store_params(RvFn* g) {
  uint32_t words = rv_param_words(g->c);
  uint32_t params = g->c->st->decls.fns.param_count[g->c->fn];
  // Removing the 16 turns the checker's home into an sp-relative offset: the first parameter moves
  // from 16 to 0, matching the stores below.
  for (uint32_t v = 0; v < params && v < check::ir_var_count(g->f); v++) check::ir_var(g->f, v)->home -= 16;
  for (uint32_t w = 0; w < words; w++) {
    int64_t home = 8 * static_cast<int64_t>(w);
    if (w < kRegisterArgs) {
      rv_emit_sd_sp(g, static_cast<RvReg>(kA0 + w), home);
    } else {
      // Word 8 has home 64 and is read at s0 + 16, the first word above the saved pair; word 9
      // follows at s0 + 24.
      rv_emit_ld(g, kT1, kS0, home - 48);
      rv_emit_sd_sp(g, kT1, home);
    }
  }
  // Parameter stores above write fixed offsets; the frame bookkeeping is told of those words only
  // here, before any op asks for a slot.
  native::o0_frame_begin_checked(&g->frame, g->c, words);
}

// One of the generator's limits, reported once at the function's name
// (only while no failure is recorded).
void report_limit(RvFn* g, mem::Bytes text) {
  // A recorded failure already decides the outcome, so a second diagnostic would only repeat or
  // blur it.
  if (g->fail_code != 0) return;
  check::unsupported_at(g->c, g->c->name_token, text);
  g->fail_code = kFailReported;
}

// ---------------------------------------------------------------------------
// Calls.

void lower_arg(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  bool two = o->imm == 2;
  uint32_t float_bit = o->flags & check::kFlagFloatWord;
  // Uses are dropped before the words are fetched, so rv_forget_dead at the end can clear
  // registers whose value was needed only here.
  rv_consume(g, o->x);
  if (two) rv_consume(g, o->y);
  if (g->a0_holds != o->x || o->x == 0) rv_to_a0(g, o->x, i);
  if (two && (g->a1_holds != o->y || o->y == 0)) rv_to_a1(g, o->y, i);
  int64_t at = rv_alloc_frame_words(g, two ? 2 : 1);
  rv_emit_sd_sp(g, kA0, at);
  // Offsets are multiples of 8, which leaves the low bit free to mark a floating-point word;
  // call_setup reads it and place_arguments masks it off.
  bool ok = mem::push<uint32_t>(&g->c->arg_words, static_cast<uint32_t>(at) | float_bit);
  if (two) {
    rv_emit_sd_sp(g, kA1, at + 8);
    ok = ok && mem::push<uint32_t>(&g->c->arg_words, static_cast<uint32_t>(at + 8) | float_bit);
  }
  if (!ok) g->c->st->out_of_memory = 1;
  rv_forget_dead(g);
}

// The outgoing stack-argument area of a call of n words, a multiple of 16.
uint64_t stack_area(uint32_t n) {
  // The first eight words need no stack. Nine words give 8 bytes, rounded up to 16; ten give 16 as
  // well.
  uint64_t words = n <= kRegisterArgs ? 0 : n - kRegisterArgs;
  return (words * 8 + 15) & ~uint64_t{15};
}

// Relies on the floating-point type numbers being contiguous from kTypeF16 to kTypeF64.
bool result_is_float(sema::TypeId t) { return t >= sema::kTypeF16 && t <= sema::kTypeF64; }

// The last n staged words into a0-a7 and the stack words of the area A
// (sp already lowered by A); they leave the staged list and the frame.
void place_arguments(RvFn* g, uint32_t n, uint64_t area) {
  mem::Buffer* staged = &g->c->arg_words;
  uint32_t* words = mem::at<uint32_t>(*staged, staged->length - n);
  auto a = static_cast<int64_t>(area);
  for (uint32_t k = kRegisterArgs; k < n; k++) {
    // Staged offsets were taken before sp was lowered, so the area is added back to reach them.
    // Only t1 is used as scratch, which leaves the target that lower_calli keeps in t2 intact.
    rv_emit_ld_sp(g, kT1, a + (words[k] & ~1u));
    rv_emit_sd_sp(g, kT1, 8 * static_cast<int64_t>(k - kRegisterArgs));
  }
  for (uint32_t k = 0; k < n && k < kRegisterArgs; k++) {
    rv_emit_ld_sp(g, static_cast<RvReg>(kA0 + k), a + (words[k] & ~1u));
  }
}

// The checks and the set-up shared by call and calli: false when the call
// is refused or its words were never staged (nothing emitted then).
bool call_setup(RvFn* g, IrIndex i, uint32_t n, bool import, sema::TypeId result, uint64_t* area) {
  mem::Buffer* staged = &g->c->arg_words;
  // Nested calls share one list, and this call owns its last n entries; fewer than n means the ops
  // are inconsistent.
  if (staged->length < n) {
    rv_fail(g, i);
    return false;
  }
  *area = stack_area(n);
  if (*area > kMaxStackArgBytes) {
    report_limit(g, mem::lit("a call with more than 4096 bytes of stack arguments on the linux-riscv64 target"));
    return false;
  }
  if (import) {
    // A float result or a single marked argument word is enough to refuse an import; calls between
    // program functions skip this test.
    bool floats = result_is_float(result);
    uint32_t* words = mem::at<uint32_t>(*staged, staged->length - n);
    for (uint32_t k = 0; k < n; k++) floats = floats || (words[k] & 1) != 0;
    if (floats) {
      report_limit(g, mem::lit("floating-point arguments or results of an imported function on the linux-riscv64 "
                               "target"));
      return false;
    }
  }
  // sp moves before the arguments are placed, as place_arguments addresses both the area and the
  // staged words from the lowered sp.
  if (*area != 0) rv_emit_add_imm(g, kSp, kSp, -static_cast<int64_t>(*area));
  place_arguments(g, n, *area);
  return true;
}

// The staged words of the call leave the list and the frame.
void call_done(RvFn* g, IrIndex i, uint32_t n, uint64_t area) {
  // Undoes what call_setup did to sp, then drops this call's n staged words from both the frame
  // and the list, leaving those of an enclosing call. The result is in a0; a1 and a2 may have been
  // overwritten by the callee.
  if (area != 0) rv_emit_add_imm(g, kSp, kSp, static_cast<int64_t>(area));
  native::o0_frame_pop(&g->frame, n);
  g->c->arg_words.length -= n;
  g->a0_holds = i;
  g->a1_holds = g->a2_holds = 0;
}

void lower_call(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  // The call overwrites a0 and a1, so live values in them go to the frame first.
  rv_spill_a0_a1(g);
  const sema::FnTable* fns = &g->c->st->decls.fns;
  sema::FnIndex callee = o->imm;
  if (callee >= fns->count) {
    rv_fail(g, i);
    return;
  }
  bool import = fns->imported[callee] != 0;
  uint64_t area = 0;
  if (!call_setup(g, i, o->aux, import, fns->result[callee], &area)) return;
  rv_emit_call(g, import ? CodeRelocKind::Import : CodeRelocKind::Call, callee);
  call_done(g, i, o->aux, area);
  // A foreign function may leave the upper bits of a narrow result as they
  // come.
  if (import) rv_emit_narrow(g, flags_class(o->flags));
}

void lower_calli(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  // The target is put in t2 before anything else, because placing arguments overwrites a0 and
  // lowering sp would shift its slot's offset. Consuming it first also spares a spill when this
  // call is its last use.
  rv_consume(g, o->x);
  if (o->x != 0 && g->a0_holds == o->x) {
    rv_emit_mv(g, kT2, kA0);
  } else if (o->x != 0 && op_at(g, o->x)->spare != 0) {
    rv_emit_ld_sp(g, kT2, word_offset(op_at(g, o->x)->spare));
  } else {
    rv_fail(g, i);
    return;
  }
  rv_spill_a0_a1(g);
  uint64_t area = 0;
  if (!call_setup(g, i, o->aux, false, sema::kTypeNul, &area)) return;
  RvWord w = 0;
  rv_jalr(&w, kRa, kT2, 0);
  rv_emit(g, w);
  call_done(g, i, o->aux, area);
  rv_release_slot(g, o->x);
}

void lower_faddr(RvFn* g, IrIndex i) {
  // The address pair is built in a0, so a live value there must be saved beforehand.
  rv_spill_a0_a1(g);
  RvWord pair[2];
  rv_addr_pair(pair, kA0);
  if (!rv_put_words(&g->c->code, pair, 2)) {
    g->c->st->out_of_memory = 1;
    return;
  }
  rv_add_reloc(g, CodeRelocKind::Faddr, op_at(g, i)->imm, 8);
  g->a0_holds = i;
}

void lower_ret(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  if ((o->flags & check::kRetValue) != 0) {
    rv_consume(g, o->x);
    rv_consume(g, o->y);
    // The first word is settled before the second; rv_to_a1 can still copy from a0 if both are the
    // same op.
    rv_to_a0(g, o->x, i);
    if (o->y != 0) rv_to_a1(g, o->y, i);
  }
  rv_epilogue(g);
  // Code after a return is reached only from elsewhere, so no register content may be assumed.
  g->a0_holds = g->a1_holds = g->a2_holds = 0;
}

// ---------------------------------------------------------------------------
// Control flow.

void forget_all(RvFn* g) { g->a0_holds = g->a1_holds = g->a2_holds = 0; }

void lower_label(RvFn* g, IrIndex i) {
  uint32_t label = op_at(g, i)->imm;
  // The position is the current end of the code, so a label stands for the next op emitted.
  if (label < g->f->label_table.length) {
    *mem::at<uint32_t>(g->f->label_table, label) = static_cast<uint32_t>(g->c->code.length);
  } else {
    rv_fail(g, i);
  }
  // Other paths may arrive here with different register contents, so values known on the
  // fall-through path cannot be relied on.
  forget_all(g);
}

// Jumps to the label when the low byte of x is zero (brf, and scbr of &&)
// or non-zero (scbr of ||); a0 keeps x.
void lower_branch_on_byte(RvFn* g, IrIndex i, bool when_true) {
  const IrOp* o = op_at(g, i);
  rv_consume(g, o->x);
  rv_to_a0(g, o->x, i);
  rv_emit_bool_t0(g);
  // The condition is inverted to step over the next word: 8 bytes skip the branch itself and the
  // jump. The jump then carries the target, with the far longer reach of jal than of a conditional
  // branch.
  rv_emit_branch_over(g, when_true ? rv_beq(kT0, kZero) : rv_bne(kT0, kZero), 8);
  rv_emit_jump(g, o->imm);
}

// Both paths left the value in a0; the two path values are consumed.
void lower_join(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  // Only one of the two values was computed at run time, but both ops count as used, so both slots
  // can be released.
  rv_consume(g, o->aux);
  rv_consume(g, o->imm);
  rv_release_slot(g, o->aux);
  rv_release_slot(g, o->imm);
  g->a0_holds = i;
}

void lower_jcc(RvFn* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  uint32_t cond = o->flags & 0x0F;
  rv_emit_cond_jump(g, rv_cond_branch_kind(cond), rv_cond_swaps(cond), kA0, kT6, o->imm);
}

// An exceeded @max bound traps at ebreak (SIGTRAP); every trap ends at the
// all-zero illegal word.
void lower_ud2(RvFn* g, IrIndex i) {
  if ((op_at(g, i)->flags & check::kUd2Bound) != 0) rv_emit(g, kRv_ebreak);
  rv_emit(g, 0);
}

void lower_op(RvFn* g, IrIndex i) {
  IrOp* o = op_at(g, i);
  if (o->opcode >= check::kIrOpcodeCount) {
    rv_fail(g, i);
    return;
  }
  switch (static_cast<IrOpcode>(o->opcode)) {
    case IrOpcode::Param:
      break;
    case IrOpcode::Hi:
      // Emits nothing: the op names the second word that the preceding code left in a1.
      g->a1_holds = i;
      break;
    case IrOpcode::Scope:
      native::o0_frame_scope(&g->frame, o->imm);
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
      lower_faddr(g, i);
      break;
    case IrOpcode::Ret:
      lower_ret(g, i);
      break;
    case IrOpcode::Label:
      lower_label(g, i);
      break;
    case IrOpcode::Jmp:
      rv_emit_jump(g, o->imm);
      // What follows an unconditional jump is not reached from here, so the records would be
      // meaningless.
      forget_all(g);
      break;
    case IrOpcode::Brf:
      lower_branch_on_byte(g, i, false);
      break;
    case IrOpcode::Scbr:
      lower_branch_on_byte(g, i, (o->flags & check::kScbrOr) != 0);
      break;
    case IrOpcode::Join:
      lower_join(g, i);
      break;
    case IrOpcode::Jcc:
      lower_jcc(g, i);
      break;
    case IrOpcode::Ud2:
      lower_ud2(g, i);
      break;
    case IrOpcode::Const:
      rv_o0_const(g, i);
      break;
    case IrOpcode::Ldv:
      rv_o0_ldv(g, i);
      break;
    case IrOpcode::Addrv:
      rv_o0_addrv(g, i);
      break;
    case IrOpcode::Stv:
      rv_o0_stv(g, i);
      break;
    case IrOpcode::Load:
      rv_o0_load(g, i);
      break;
    case IrOpcode::Store:
      rv_o0_store(g, i);
      break;
    case IrOpcode::Bin:
      rv_o0_bin(g, i);
      break;
    case IrOpcode::Cmp:
      rv_o0_cmp(g, i);
      break;
    case IrOpcode::Addi:
      rv_o0_addi(g, i);
      break;
    case IrOpcode::Elem:
      rv_o0_elem(g, i);
      break;
    case IrOpcode::Pstep:
      rv_o0_pstep(g, i);
      break;
    case IrOpcode::Pdiff:
      rv_o0_pdiff(g, i);
      break;
    case IrOpcode::Un:
      rv_o0_un(g, i);
      break;
    case IrOpcode::Not1:
      rv_o0_not1(g, i);
      break;
    case IrOpcode::Norm:
      rv_o0_norm(g, i);
      break;
    case IrOpcode::Len2:
      rv_o0_len2(g, i);
      break;
    case IrOpcode::Leni:
      rv_o0_leni(g, i);
      break;
    case IrOpcode::Rodata:
      rv_o0_rodata(g, i);
      break;
    case IrOpcode::Var:
      rv_o0_var(g, i);
      break;
    case IrOpcode::Zerov:
      rv_o0_zerov(g, i);
      break;
    case IrOpcode::Copyv:
      rv_o0_copyv(g, i);
      break;
    case IrOpcode::Copy:
      rv_o0_copy(g, i);
      break;
    case IrOpcode::Subsl:
      rv_o0_subsl(g, i);
      break;
    case IrOpcode::Mksl:
      rv_o0_mksl(g, i);
      break;
    case IrOpcode::Msubj:
      rv_o0_msubj(g, i);
      break;
    case IrOpcode::Meq:
      rv_o0_meq(g, i);
      break;
    case IrOpcode::Mrng:
      rv_o0_mrng(g, i);
      break;
    case IrOpcode::Rinit:
      rv_o0_rinit(g, i);
      break;
    case IrOpcode::Rcmp:
      rv_o0_rcmp(g, i);
      break;
    case IrOpcode::Rinc:
      rv_o0_rinc(g, i);
      break;
    case IrOpcode::Rsv:
      rv_o0_rsv(g, i);
      break;
    case IrOpcode::Stash:
      rv_o0_stash(g, i);
      break;
    case IrOpcode::Fop:
      rv_o0_fop(g, i);
      break;
    case IrOpcode::None:
    case IrOpcode::Vop:
    case IrOpcode::Bitc:
    case IrOpcode::Atom:
      // The checker lowers these element by element or refuses them on
      // this target; one reaching here is an IR fault.
      rv_fail(g, i);
      break;
  }
}

}  // namespace

}  // namespace rv64
