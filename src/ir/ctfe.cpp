#include "ir/ctfe.h"

#include <array>

#include "front/load_state.h"
#include "ir/ctfe_report.h"
#include "ir/interp_memo.h"
#include "ir/interp_run.h"
#include "ir/pipeline.h"
#include "ir/simplify.h"
#include "sema/diag.h"
#include "sema/types.h"

namespace ir {

using check::IrIndex;
using check::IrOp;
using check::IrOpcode;

namespace {

inline constexpr uint64_t kFirstArgStack = 64;
inline constexpr uint64_t kFirstTexts = 256;
inline constexpr uint64_t kFirstLines = 48;
// The room per function of the program reserved up front in the op,
// variable and label tables of the machine, which keeps bodies.
inline constexpr uint64_t kRoomOpsPerFunction = 64;
inline constexpr uint64_t kRoomVarsPerFunction = 16;
inline constexpr uint64_t kRoomLabelsPerFunction = 16;
// What a program is sure to fill of the op and variable tables and of the
// kept records, which decides their 2 MiB pages (interp_reserve_table), so
// that no last 2 MiB page is zeroed whole for a few bodies. Generated
// programs of 1 to 10 MiB load about 57 ops and 3.5 variables per function
// and keep 54 bytes of records per function.
inline constexpr uint64_t kHugeOpsPerFunction = 56;
inline constexpr uint64_t kHugeVarsPerFunction = 3;
inline constexpr uint64_t kHugeKeptBytesPerFunction = 48;

uint64_t const_value(const IrOp* op) { return uint64_t{op->aux} << 32 | op->imm; }

void set_const(IrOp* op, uint64_t v) {
  op->opcode = static_cast<uint8_t>(IrOpcode::Const);
  op->flags = 0;
  op->aux = static_cast<uint32_t>(v >> 32);
  op->x = 0;
  op->y = 0;
  op->z = 0;
  op->imm = static_cast<uint32_t>(v);
}

bool out_of_memory(const check::FnCtx* c) { return c->st->out_of_memory != 0; }

// The NaN error: a compile error of the program at the call (or at the
// function's name when the call has no position); the function stops.
void ctfe_report_nan(check::FnCtx* c, CtfeState* s, bool has_position, front::TokenIndex token,
                     sema::FnIndex callee, const uint64_t* words, uint32_t count) {
  uint64_t start = s->line_texts.length;
  uint32_t all = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  if (!ctfe_write_call(c, s, callee, words, count, all)) c->st->out_of_memory = 1;
  // The call text is copied into the message before it is cut off again.
  mem::Bytes text{s->line_texts.region.base + start, s->line_texts.length - start};
  check::msg_begin(c);
  check::msg_text(c, mem::lit("the compile-time evaluation of `"));
  check::msg_text(c, text);
  check::msg_text(c, mem::lit("` meets a NaN, and a NaN is not a value at compile time"));
  check::msg_end(c, has_position ? token : c->name_token);
  s->line_texts.length = start;
  s->fatal = 1;
}

// Whether the machine's memo holds the call (the top-level call of a run
// enters through the memo like every other).
bool memo_holds(const InterpMachine* m, sema::FnIndex callee, const uint64_t* words, uint32_t n) {
  uint64_t slot = 0;
  return m->limits.cache > 0 && n <= kMemoMaxArgs && interp_memo_find(m, callee, n, words, &slot);
}

// ctfe_clear_marks for the calls of s->call_ops: those the last scan met
// and did not fold, at their places in the IR as it stands.
void clear_listed_marks(check::FnCtx* c, const CtfeState* s) {
  IrOp* ops = c->ir->ops;
  const uint32_t* calls = mem::at<uint32_t>(s->call_ops, 0);
  for (uint64_t k = 0; k < s->call_ops.length; k++) {
    IrOp* op = &ops[calls[k]];
    if (op->opcode == static_cast<uint8_t>(IrOpcode::Call)) op->z = 0;
  }
}

// The calls of s->call_ops renumbered after one simplifier iteration on
// IR of `before` ops: the simplifier keeps every call, and when it deleted
// no op each stays in its slot.
void renumber_listed_calls(const check::FnCtx* c, CtfeState* s, uint64_t before) {
  if (c->ir->count == before) return;
  const uint32_t* map = ir_simplify_last_map(c, before);
  uint32_t* calls = mem::at<uint32_t>(s->call_ops, 0);
  for (uint64_t k = 0; k < s->call_ops.length; k++) calls[k] = map[calls[k]];
}

// 1 for the opcodes ctfe_scan_calls does something at: `arg` and `call`.
constexpr std::array<uint8_t, 256> make_scan_stops() {
  std::array<uint8_t, 256> t{};
  t[static_cast<uint8_t>(IrOpcode::Arg)] = 1;
  t[static_cast<uint8_t>(IrOpcode::Call)] = 1;
  return t;
}
constexpr std::array<uint8_t, 256> kScanStops = make_scan_stops();

// Pushes the index of each `arg` op from op on onto stack[*top..] and
// returns the first `call` op, or end. Most ops are neither, and passing
// them is most of a scan's walk: four ops a round, one table byte each.
[[gnu::always_inline]] inline IrOp* push_args_to_call(IrOp* op, IrOp* end, const IrOp* ops, uint32_t* stack,
                                                      uint64_t* top) {
  // The table byte is only tested, which keeps the common case at a load,
  // a compare with memory and a branch.
  auto at_call = [&](IrOp* at) {
    if (kScanStops[at->opcode] == 0) return false;
    if (at->opcode == static_cast<uint8_t>(IrOpcode::Call)) return true;
    stack[(*top)++] = static_cast<IrIndex>(at - ops);
    return false;
  };
  if (end - op >= 4) {
    for (IrOp* last = end - 3; op < last; op += 4) {
      if (at_call(op)) return op;
      if (at_call(op + 1)) return op + 1;
      if (at_call(op + 2)) return op + 2;
      if (at_call(op + 3)) return op + 3;
    }
  }
  for (; op < end; op++) {
    if (at_call(op)) return op;
  }
  return end;
}

// Whether a scan after the simplifier run that left `word` (its user word)
// may fold a call the last scan left open. An open call waits on an
// argument whose value tree the last scan could not evaluate: at an op
// that is no constant, no integer operation, comparison, norm, un or not1
// (a read, a parameter, a call), at a division by zero, or at the depth
// limit. The simplifier neither makes nor removes calls and arg ops, and
// it folds an op only when its operands are constants, so such a tree
// keeps the op it stopped at, as deep as it was, unless a read was
// forwarded. A fold can only lift it when the tree was too deep.
bool rescan_may_fold(const CtfeState* s, uint8_t word) {
  if ((word & kSimplifyForwarded) != 0) return true;
  return (word & kSimplifyFolded) != 0 && s->deep_value != 0;
}

// ctfe_gather_args; with stop_at_missing, true at the first argument that
// is not one constant word, the words and mask then partly filled.
bool gather_args(check::FnCtx* c, CtfeState* s, uint64_t start, uint64_t count, uint64_t* words, uint32_t* mask,
                 uint32_t* n, bool stop_at_missing);

// ctfe_eval_ir_value that also sets *too_deep when it gave up at the depth
// limit.
bool eval_ir_value(const check::FnCtx* c, IrIndex index, uint32_t depth, uint64_t* out, uint8_t* too_deep);

// Where a call stands and how it is reported (ctfe_eval_call).
struct CallSite {
  sema::FnIndex callee;
  sema::TypeId result_type;
  front::TokenIndex token;
  bool has_position;
  bool reporting;
};

// What ctfe_eval_call does once the constant arguments are gathered, as a
// function of its own, so that the many calls a scan passes over (their
// arguments are not constant yet) do not pay for the frame of the run.
[[gnu::noinline]] uint32_t run_call(check::FnCtx* c, CtfeState* s, IrIndex call, uint64_t start, uint64_t count,
                                    CallSite site, const uint64_t* words, uint32_t n) {
  const sema::CompileState* st = c->st;
  sema::FnIndex callee = site.callee;
  sema::TypeId result_type = site.result_type;
  front::TokenIndex token = site.token;
  bool has_position = site.has_position;
  bool reporting = site.reporting;
  // A callee that always stops at an import, or a call that stopped at one
  // before, is kept as its run would keep it. A reported call still runs:
  // its line names the fault actually met. The records' keys of the call
  // are made once for the questions below (nothing is noted before the run).
  CtfeCallKeys keys;
  if (!reporting) {
    if (ctfe_stop_known(&s->stops, callee) == CtfeStop::Always) {
      s->skipped += 1;
      return kCtfeKept;
    }
    ctfe_call_keys(&s->stops, callee, words, n, &keys);
    if (ctfe_import_call_known(&s->stops, &keys)) {
      s->skipped += 1;
      return kCtfeKept;
    }
  }
  if (!ctfe_open_machine(c, s)) return kCtfeKept;
  InterpMachine* m = &s->machine;
  // A call that used up the step budget of one call before does so again
  // when it has that budget: kept unrun, with its steps taken from the job
  // as its run would take them (the budget and the step past it).
  uint64_t call_steps = m->limits.steps;
  if (!reporting && m->job_steps_left >= call_steps && ctfe_budget_call_known(&s->stops, &keys)) {
    m->job_steps_left = call_steps + 1 < m->job_steps_left ? m->job_steps_left - (call_steps + 1) : 0;
    s->skipped += 1;
    return kCtfeKept;
  }
  // A call that ended with a fault of its own, or at the most frames at
  // once, before ends so again: kept unrun, the job charged the steps its
  // run took. One the memo holds runs: the memo answers it in one step, as
  // it would without the record.
  uint64_t fault_steps = 0;
  if (!reporting &&
      (ctfe_fault_call_known(&s->stops, &keys, &fault_steps) ||
       ctfe_depth_call_known(&s->stops, &keys, &fault_steps)) &&
      !memo_holds(m, callee, words, n)) {
    m->job_steps_left = fault_steps < m->job_steps_left ? m->job_steps_left - fault_steps : 0;
    s->skipped += 1;
    return kCtfeKept;
  }
  InterpResult result{};
  s->runs += 1;
  // A reported run tells its steps as a run without lasting faults takes them.
  m->lasting_on = reporting ? 0 : 1;
  interp_call_ctfe(m, callee, words, n, &result);
  // The first stop at an import is when the callee's body is looked at.
  // A call is recorded with the argument words its run may have read
  // before it ended: a call that differs only in the others ends alike.
  uint32_t reads = kCtfeAllWords;
  if (n != 0 && result.fault != kFaultNone) reads = ctfe_words_read_at(&s->stops, m, callee, m->stop_op);
  if (result.fault == kFaultImport) {
    ctfe_note_import_call(&s->stops, callee, words, n, reads);
    if (ctfe_stop_known(&s->stops, callee) == CtfeStop::Unknown) ctfe_stop_of(&s->stops, m, callee);
  }
  // Only a run stopped by the step budget of one call has taken more steps
  // than it: a smaller budget (what was left of the job's) stops at most one
  // past itself, and the other limits stop earlier.
  if (result.fault == kFaultBudget && result.limit_hit == 0 && result.steps > call_steps) {
    ctfe_note_budget_call(&s->stops, callee, words, n, reads);
  }
  if (ctfe_fault_is_recorded(result.fault)) ctfe_note_fault_call(&s->stops, callee, words, n, result.steps, reads);
  // The machine tells a stop at the most frames at once from the other
  // budget ends (steps, memory, loader limits).
  if (result.fault == kFaultBudget && m->stop_depth != 0) {
    ctfe_note_depth_call(&s->stops, callee, words, n, result.steps, reads);
  }
  if (result.fault == kFaultNan) {
    ctfe_report_nan(c, s, has_position, token, callee, words, n);
    return kCtfeFatal;
  }
  if (result.fault == kFaultNone && result.words == 1) {
    uint64_t v = interp_extend(result.word0, check::value_class(c, result_type));
    bool ok = true;
    if (reporting) ok = ctfe_report_folded(c, s, token, callee, words, n, v, &result);
    if (ok && st->options.listing_marks) ok = ctfe_listing_mark(c, s, callee, words, n, v, &result, call);
    if (!ok) c->st->out_of_memory = 1;
    set_const(check::ir_op(c->ir, call), v);
    const uint32_t* stack = mem::at<uint32_t>(s->arg_stack, 0);
    for (uint64_t i = 0; i < count; i++) set_const(check::ir_op(c->ir, stack[start + i]), 0);
    return kCtfeFolded;
  }
  if (reporting) {
    mem::Bytes reason = result.fault == kFaultNone ? ctfe_unsupported_reason(kCtfeNoValue)
                                                   : ctfe_fault_reason(result.fault);
    uint32_t all = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    if (!ctfe_report_kept(c, s, token, callee, words, n, all, reason)) c->st->out_of_memory = 1;
  }
  return kCtfeKept;
}

}  // namespace

void ctfe_state_init(CtfeState* s) {
  *s = CtfeState{};
  s->needs_reset = 1;
}

void ctfe_state_free(CtfeState* s) {
  if (s->machine_open) {
    interp_close(&s->machine);
    s->machine_open = 0;
  }
  if (s->buffers_made) {
    mem::buffer_release(&s->arg_stack);
    mem::buffer_release(&s->report);
    mem::buffer_release(&s->line_texts);
    mem::buffer_release(&s->lines);
    mem::buffer_release(&s->notes);
    mem::buffer_release(&s->call_ops);
    s->buffers_made = 0;
  }
  ctfe_stops_free(&s->stops);
}

bool ctfe_init_buffers(check::FnCtx* c, CtfeState* s) {
  if (s->buffers_made) return true;
  // Each init leaves its Buffer empty on failure, so releasing all six is
  // safe whichever failed.
  bool ok = mem::buffer_init<uint32_t>(&s->arg_stack, kFirstArgStack) &&
            mem::buffer_init<uint8_t>(&s->report, kFirstTexts) &&
            mem::buffer_init<uint8_t>(&s->line_texts, kFirstTexts) &&
            mem::buffer_init<uint32_t>(&s->lines, kFirstLines * kCtfeLineWords) &&
            mem::buffer_init<uint8_t>(&s->notes, kFirstTexts) &&
            mem::buffer_init<uint32_t>(&s->call_ops, kFirstArgStack) &&
            ctfe_stops_init(&s->stops, c->st->decls.fns.count);
  s->buffers_made = 1;
  if (!ok) {
    ctfe_state_free(s);
    c->st->out_of_memory = 1;
  }
  return ok;
}

bool ctfe_open_machine(check::FnCtx* c, CtfeState* s) {
  if (!s->needs_reset) return true;
  if (s->machine_open) {
    interp_reset(&s->machine);
  } else {
    s->machine = InterpMachine{};
    InterpLimits limits;
    interp_limits_ctfe(&limits);
    if (!interp_open(&s->machine, c->st, &limits)) {
      interp_close(&s->machine);
      c->st->out_of_memory = 1;
      return false;
    }
    s->machine_open = 1;
    s->machine.keep_bodies = 1;
    s->machine.bodies = s->bodies;
    // A machine that keeps bodies holds every body it loads until the end
    // of the compile loop: room for a typical body per function of the
    // program up front, so that the tables are not copied each time they
    // double. Room never written costs no memory; a table whose room
    // cannot be had grows as it fills.
    uint64_t functions = c->st->decls.fns.count;
    InterpMachine* m = &s->machine;
    (void)interp_reserve_table(&m->ops, sizeof(IrOp), functions * kRoomOpsPerFunction,
                               functions * kHugeOpsPerFunction * sizeof(IrOp));
    (void)interp_reserve_table(&m->vars, sizeof(InterpVar), functions * kRoomVarsPerFunction,
                               functions * kHugeVarsPerFunction * sizeof(InterpVar));
    (void)interp_reserve_table(&m->kept, 1, 0, functions * kHugeKeptBytesPerFunction);
    (void)mem::buffer_reserve<uint32_t>(&m->labels, functions * kRoomLabelsPerFunction);
  }
  s->needs_reset = 0;
  return true;
}

bool ctfe_fold_function(check::FnCtx* c, CtfeState* s, const CtfeSimplifier* simplifier) {
  if (!ctfe_init_buffers(c, s)) return false;
  s->needs_reset = 1;
  s->fatal = 0;
  s->lines.length = 0;
  s->line_texts.length = 0;
  const config::BuildOptions* o = &c->st->options;
  // Whether s->call_ops lists every call of the IR as it stands that still
  // carries a mark: the last scan met them all, and the ops were not
  // renumbered since, or the list was renumbered with them.
  bool calls_listed = false;
  if (!ctfe_is_runtime_function(c)) {
    for (;;) {
      uint64_t k = ctfe_scan_calls(c, s, false);
      if (out_of_memory(c) || s->fatal) return false;
      calls_listed = true;
      if (k == 0) break;
      c->ir_changed = 1;
      // Folds leave constants behind; the simplifier forwards them so that
      // the next scan sees more constant arguments.
      if (simplifier == nullptr) break;
      calls_listed = false;
      const uint64_t before = c->ir->count;
      if (!simplifier->run(c, simplifier->user)) break;
      if (out_of_memory(c)) return false;
      const uint8_t* word = static_cast<const uint8_t*>(simplifier->user);
      // A scan that left no call open answered every call it met: folded,
      // kept (marked) or calling an import. The simplifier makes no call
      // and leaves the marks in `z` alone, so another scan would only walk.
      if (s->open_calls != 0 && (word == nullptr || rescan_may_fold(s, *word))) continue;
      // Without a forwarded read the simplifier ran one iteration, whose
      // map renumbers the list.
      if (word != nullptr && (*word & kSimplifyForwarded) == 0) {
        renumber_listed_calls(c, s, before);
        calls_listed = true;
      }
      break;
    }
    if (o->ctfe_report && c->ctfe_candidates != 0) {
      ctfe_scan_calls(c, s, true);
      if (out_of_memory(c) || s->fatal) return false;
      calls_listed = true;
    }
  }
  // The list spares a walk over every op; the calls it names that a fold
  // turned into constants have z = 0 already.
  if (calls_listed) {
    clear_listed_marks(c, s);
  } else {
    ctfe_clear_marks(c);
  }
  if (o->ctfe_report && !ctfe_flush_report(s)) c->st->out_of_memory = 1;
  return !out_of_memory(c);
}

uint64_t ctfe_scan_calls(check::FnCtx* c, CtfeState* s, bool report_pass) {
  s->arg_stack.length = 0;
  s->call_ops.length = 0;
  s->open_calls = 0;
  s->deep_value = 0;
  uint64_t folded = 0;
  uint64_t open = 0;
  const sema::FnTable* fns = &c->st->decls.fns;
  // Room for every op on the argument stack up front: an arg is pushed
  // with one store, its top kept in a register, and written back only
  // before a call is evaluated (which reads the stack but never pushes).
  if (!mem::buffer_reserve<uint32_t>(&s->arg_stack, c->ir->count)) {
    c->st->out_of_memory = 1;
    return 0;
  }
  uint32_t* stack = mem::at<uint32_t>(s->arg_stack, 0);
  uint64_t top = 0;
  // The op array and its count stay as they are while a call is evaluated;
  // both are read again after each evaluation all the same.
  IrOp* ops = c->ir->ops;
  IrOp* end = ops + c->ir->count;
  for (IrOp* op = push_args_to_call(ops + 1, end, ops, stack, &top); op < end;
       op = push_args_to_call(op + 1, end, ops, stack, &top)) {
    IrIndex i = static_cast<IrIndex>(op - ops);
    if (!mem::push<uint32_t>(&s->call_ops, i)) {
      c->st->out_of_memory = 1;
      return 0;
    }
    // The call's arg ops are the last ones pushed whose words add up to its
    // argument words.
    uint64_t j = top;
    uint64_t words = 0;
    while (words < op->aux && j > 0) {
      j--;
      words += ops[stack[j]].imm;
    }
    if (!fns->imported[op->imm] && (op->z & kCtfeKeptBit) == 0) {
      if (words != op->aux) {
        open++;
      } else {
        s->arg_stack.length = top;
        uint32_t r = ctfe_eval_call(c, s, i, j, top - j, report_pass);
        if (out_of_memory(c)) return 0;
        stack = mem::at<uint32_t>(s->arg_stack, 0);
        ops = c->ir->ops;
        end = ops + c->ir->count;
        op = &ops[i];
        if (r == kCtfeKept) op->z |= kCtfeKeptBit;
        if (r == kCtfeFatal) return 0;
        // A folded call is a constant now, its mark gone: off the list.
        if (r == kCtfeFolded) {
          folded++;
          s->call_ops.length--;
        }
        if (r == kCtfeSkipped) open++;
      }
    }
    top = j;
  }
  s->arg_stack.length = top;
  s->open_calls = open;
  return folded;
}

uint32_t ctfe_eval_call(check::FnCtx* c, CtfeState* s, IrIndex call, uint64_t start, uint64_t count,
                        bool report_pass) {
  // Only the first n words are read (ctfe_gather_args writes them).
  uint64_t words[kCtfeMaxArgWords];
  uint32_t mask = 0, n = 0;
  // Outside the report pass the first argument that is not one constant
  // word decides: the call is skipped whatever the others are, before
  // anything else about it is looked up (most calls a scan meets are).
  const bool missing = gather_args(c, s, start, count, words, &mask, &n, !report_pass);
  if (missing && !report_pass) return kCtfeSkipped;

  const sema::CompileState* st = c->st;
  const IrOp* op = check::ir_op(c->ir, call);
  sema::FnIndex callee = op->imm;
  uint32_t position = op->z & ~kCtfeKeptBit;
  bool has_position = position != 0;
  front::TokenIndex token = has_position ? position - 1 : 0;
  sema::TypeId result_type = st->decls.fns.result[callee];
  bool reporting = has_position && st->options.ctfe_report && !c->file->is_std;
  uint32_t f = missing ? uint32_t{kCtfeArgNotConstant} : 0u;
  if (f == 0 && !ctfe_result_type_ok(c, result_type)) f = kCtfeResultNotScalar;
  if (f == 0 && report_pass) return kCtfeSkipped;
  if (f != 0) {
    if (reporting && !ctfe_report_kept(c, s, token, callee, words, n, mask, ctfe_unsupported_reason(f))) {
      c->st->out_of_memory = 1;
    }
    return kCtfeKept;
  }

  return run_call(c, s, call, start, count, CallSite{callee, result_type, token, has_position, reporting}, words, n);
}

bool ctfe_gather_args(check::FnCtx* c, CtfeState* s, uint64_t start, uint64_t count, uint64_t* words,
                      uint32_t* mask, uint32_t* n) {
  return gather_args(c, s, start, count, words, mask, n, false);
}

namespace {

bool gather_args(check::FnCtx* c, CtfeState* s, uint64_t start, uint64_t count, uint64_t* words, uint32_t* mask,
                 uint32_t* n, bool stop_at_missing) {
  *mask = 0;
  *n = static_cast<uint32_t>(count);
  if (count > kCtfeMaxArgWords) {
    *n = 0;
    return true;
  }
  const uint32_t* stack = mem::at<uint32_t>(s->arg_stack, 0);
  bool missing = false;
  for (uint64_t i = 0; i < count; i++) {
    const IrOp* a = check::ir_op(c->ir, stack[start + i]);
    uint64_t v = 0;
    bool known = false;
    if (a->imm == 1 && (a->flags & 1) == 0) {
      // Most constant arguments are a const op: read without the call.
      const IrOp* x = check::ir_op(c->ir, a->x);
      if (x->opcode == static_cast<uint8_t>(IrOpcode::Const)) {
        v = const_value(x);
        known = true;
      } else {
        known = eval_ir_value(c, a->x, 0, &v, &s->deep_value);
      }
    }
    if (known) {
      *mask |= 1u << i;
    } else {
      v = 0;
      missing = true;
      if (stop_at_missing) return true;
    }
    words[i] = v;
  }
  return missing;
}

}  // namespace

bool ctfe_eval_ir_value(const check::FnCtx* c, IrIndex index, uint32_t depth, uint64_t* out) {
  uint8_t too_deep = 0;
  return eval_ir_value(c, index, depth, out, &too_deep);
}

namespace {

bool eval_ir_value(const check::FnCtx* c, IrIndex index, uint32_t depth, uint64_t* out, uint8_t* too_deep) {
  *out = 0;
  if (depth > kCtfeMaxDepth) {
    *too_deep = 1;
    return false;
  }
  const IrOp* op = check::ir_op(c->ir, index);
  IrOpcode code = static_cast<IrOpcode>(op->opcode);
  if (code == IrOpcode::Const) {
    *out = const_value(op);
    return true;
  }
  uint64_t x = 0, y = 0;
  if (code == IrOpcode::Bin || code == IrOpcode::Cmp) {
    if (!eval_ir_value(c, op->x, depth + 1, &x, too_deep) || !eval_ir_value(c, op->y, depth + 1, &y, too_deep)) {
      return false;
    }
  } else if (code == IrOpcode::Norm || code == IrOpcode::Un || code == IrOpcode::Not1) {
    if (!eval_ir_value(c, op->x, depth + 1, &x, too_deep)) return false;
  } else {
    return false;
  }
  if (code == IrOpcode::Bin) {
    uint64_t r = 0;
    if (interp_int_op(op->flags, x, y, op->imm, &r) != kOpDone) return false;
    *out = interp_extend(r, op->aux & 0xFF);
  } else if (code == IrOpcode::Cmp) {
    *out = interp_condition(op->flags, interp_compare_flags(x, y)) ? 1 : 0;
  } else if (code == IrOpcode::Norm) {
    *out = interp_extend(x, op->flags >> 4);
  } else if (code == IrOpcode::Not1) {
    *out = (x ^ 1) & 0xFFFFFFFFull;
  } else {
    // un: negation, or the bitwise complement with flags bit 0.
    *out = (op->flags & 1) != 0 ? ~x : 0 - x;
  }
  return true;
}

}  // namespace

bool ctfe_result_type_ok(const check::FnCtx* c, sema::TypeId t) {
  if (t >= sema::kTypeBool && t <= sema::kTypeUsz) return true;
  return t >= sema::kBuiltinTypeCount && sema::type_kind(c->st, t) == sema::TypeKind::Enum;
}

bool ctfe_is_runtime_function(const check::FnCtx* c) {
  mem::Bytes name = sema::fn_name(c->st, c->fn);
  mem::Bytes prefix = mem::lit("__zarn_");
  return name.len >= prefix.len && mem::eq(mem::Bytes{name.ptr, prefix.len}, prefix);
}

void ctfe_clear_marks(check::FnCtx* c) {
  IrOp* ops = c->ir->ops;
  for (IrOp* op = ops + 1, *end = ops + c->ir->count; op < end; op++) {
    if (op->opcode == static_cast<uint8_t>(IrOpcode::Call)) op->z = 0;
  }
}

}  // namespace ir
