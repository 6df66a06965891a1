#include "ir/inline.h"

#include <cstring>
#include <utility>

#include "check/line_marks.h"
#include "check/stmt.h"
#include "front/load_state.h"
#include "front/parse_tree.h"
#include "ir/cse.h"
#include "ir/operands.h"
#include "ir/simplify.h"
#include "sema/decls.h"
#include "sema/scalar.h"
#include "sema/diag.h"

namespace ir {

using check::FnCtx;
using check::IrFunc;
using check::IrIndex;
using check::IrOp;
using check::IrOpcode;
using check::IrVar;
using check::IrVarIndex;

namespace {

// Refusal and qualification limits.
constexpr uint32_t kMaxParams = 9;         // fewer than this
constexpr uint32_t kMaxStatements = 13;    // fewer than this
constexpr uint32_t kMaxCalleeOps = 40;     // ops besides param
constexpr uint32_t kCostAnywhere = 12;
constexpr uint32_t kCostInLoop = 40;
constexpr uint32_t kCallCost = 4;
constexpr uint32_t kMaxArgWords = 16;
// One iteration adds at most this many ops (3 per callee op plus 8 per site).
constexpr uint64_t kGrowthBudget = 4096;
constexpr uint32_t kBindingWords = 16;
constexpr uint32_t kMarkSite = 256;
// A pointer variable of a by-address parameter: class word, type usz.
constexpr uint8_t kPointerFlags = 0x70;

bool is_op(const IrOp* op, IrOpcode k) { return op->opcode == static_cast<uint8_t>(k); }
uint32_t class_of(const IrOp* op) { return op->flags >> 4; }
bool is_float_result(const IrOp* op) {
  return is_op(op, IrOpcode::Fop) && op->flags == static_cast<uint8_t>(check::FloatOp::Result);
}
bool is_float_type(sema::TypeId t) { return check::is_float_type(t); }

// Whether float callees are inlined for the build's target: only where the
// -O1 generator keeps float values in registers (x86-64). Elsewhere any
// float op sends the caller to the baseline generator, which then checks it
// again without inlining, so a float callee would only cost that check.
bool floats_inlined(const sema::CompileState* st) {
  switch (st->target) {
    case config::TargetKind::WindowsX64:
    case config::TargetKind::LinuxX64:
      return true;
    case config::TargetKind::Wasm32:
    case config::TargetKind::Wasm64:
    case config::TargetKind::LinuxArm64:
    case config::TargetKind::LinuxRiscv64:
    case config::TargetKind::MacosArm64:
      return false;
  }
  return false;
}

// A parameter or result type that keeps a function from being inlined.
bool float_refused(const sema::CompileState* st, sema::TypeId t) {
  return is_float_type(t) && (!floats_inlined(st) || t == sema::kTypeF16);
}

// A float operation the x86-64 -O1 generator keeps in XMM registers: an f16
// value or an fma sends a function to the baseline generator, so a callee
// holding one is not inlined.
bool fop_in_registers(const IrOp* op) {
  check::FloatOp fo = static_cast<check::FloatOp>(op->flags);
  if (fo == check::FloatOp::Fma || op->aux == sema::kFloatF16) return false;
  return fo != check::FloatOp::Cvt || op->imm != sema::kFloatF16;
}

// The value of a parameter read or forwarded read of type t needs no norm:
// floats travel as their bit patterns, and every producer of a float value
// of t's format already leaves it in that form.
bool float_value_read(sema::TypeId t) { return t == sema::kTypeF32 || t == sema::kTypeF64; }

InlineSummary* summary_at(InlineState* s, uint32_t q) { return mem::at<InlineSummary>(s->summaries, q); }

// Sets a u32 Buffer to n zero entries.
bool zeroed(mem::Buffer* b, uint64_t elem, uint64_t n) {
  if (n > b->capacity && !mem::buffer_reserve(b, elem, n - b->length)) return false;
  std::memset(b->region.base, 0, n * elem);
  b->length = n;
  return true;
}

// Pooled callee ops per source byte: the generated benchmark programs pool
// one op per 250 to 260 bytes of source (a 10 MiB program 42,883 ops in
// 1,676 summaries), so one per 64 bytes leaves room to spare. The room is
// reserved at once and only the pages written are touched. Grown by
// doubling, the pool of a large program crossed 2 MiB by copying its
// first MiB of small pages into a fresh region of 2 MiB pages: 256 faults
// and a MiB of zeroed pages that were thrown away.
constexpr uint64_t kSourceBytesPerPooledOp = 64;
constexpr uint64_t kFirstPooledOps = 256;

bool init_pool_ops(const sema::CompileState* st, InlineState* s) {
  uint64_t ops = front::total_source_bytes(st) / kSourceBytesPerPooledOp;
  return mem::buffer_init<IrOp>(&s->pool_ops, ops > kFirstPooledOps ? ops : kFirstPooledOps);
}

bool make_state(FnCtx* ctx, InlineState* s) {
  const uint64_t fn_count = ctx->st->decls.fns.count;
  bool ok = mem::buffer_init<uint32_t>(&s->fn_entry, fn_count) && zeroed(&s->fn_entry, 4, fn_count) &&
            mem::buffer_init<InlineSummary>(&s->summaries, 16) && init_pool_ops(ctx->st, s) &&
            mem::buffer_init<IrVar>(&s->pool_vars, 64) && mem::buffer_init<uint64_t>(&s->pool_consts, 16) &&
            mem::buffer_init<InlineSite>(&s->sites, 16) && mem::buffer_init<uint32_t>(&s->arg_ops, 32) &&
            mem::buffer_init<uint32_t>(&s->site_marks, 256) && mem::buffer_init<uint32_t>(&s->map, 256) &&
            mem::buffer_init<uint32_t>(&s->callee_map, 128) && mem::buffer_init<uint32_t>(&s->arg_stack, 32) &&
            mem::buffer_init<uint8_t>(&s->label_seen, 64) && mem::buffer_init<uint32_t>(&s->depth, 256) &&
            mem::buffer_init<uint32_t>(&s->label_pos, 64) && mem::buffer_init<uint32_t>(&s->bindings, 64) &&
            check::ir_func_init(&s->spare);
  if (!ok) return false;
  check::private_state_copy(&s->nested_state, ctx->st);
  // Callees are lowered as written: no inlining inside the nested context.
  s->nested_state.options.inlining = 0;
  if (!check::fn_ctx_init(&s->nested, &s->nested_state)) return false;
  s->made = 1;
  return true;
}

// Statements of a function's body block.
uint32_t body_statement_count(const sema::CompileState* st, sema::FnIndex fn) {
  const front::ParseTree* t = sema::module_tree(st, st->decls.fns.module[fn]);
  front::NodeIndex body = front::node_extra(t, st->decls.fns.node[fn], 4);
  if (body == 0) return 0;
  return front::list_count(t, t->node_c[body]);
}

// What measure_callee looks at in an op, by opcode: one lookup per op, and
// most ops have none of it.
enum MeasureBits : uint32_t {
  kMeasureParam = 1u << 0,      // param: not counted in the cost
  kMeasureFoldsX = 1u << 1,     // bin, cmp, brf, norm, not1: folded when x is a constant
  kMeasureSimplify = 1u << 2,   // stv, store, load, rsv, stash: simplifier work
  kMeasureLdv = 1u << 3,        // ldv: a read of variable imm (a parameter below params)
  kMeasureFloatWord = 1u << 4,  // arg, param: a float word refuses unless floats are inlined
  kMeasureCall = 1u << 5,
  kMeasureStore = 1u << 6,      // stv, store: a float value refuses unless floats are inlined
  kMeasureValue = 1u << 7,      // stv, store, ldv, load: an f16 value refuses when they are
  kMeasureFop = 1u << 8,
  kMeasureJmp = 1u << 9,
  kMeasureLabel = 1u << 10,
  kMeasureAddrv = 1u << 11,     // the address of a parameter not passed by address refuses
  kMeasureRefused = 1u << 12,   // rodata, rinit, rcmp, rinc, and opcodes without an operand row
  kMeasureRet = 1u << 13,
  kMeasureZeroCopy = 1u << 14,  // zerov, copyv: on a parameter it refuses
  kMeasureImmVar = 1u << 15,    // imm is a variable (the operand table's column)
};
using MeasureSteps = check::IrOpTable<uint32_t>;
constexpr MeasureSteps make_measure_steps() {
  MeasureSteps t{};
  for (uint32_t k = 0; k < 256; k++) {
    if (k >= check::kIrOpPropsCount) {
      t[k] = kMeasureRefused;
    } else if ((check::kIrOpProps[k] & check::kPropImmVar) != 0) {
      t[k] = kMeasureImmVar;
    }
  }
  t[IrOpcode::Param] |= kMeasureParam | kMeasureFloatWord;
  t[IrOpcode::Arg] |= kMeasureFloatWord;
  for (IrOpcode k : {IrOpcode::Bin, IrOpcode::Cmp, IrOpcode::Brf, IrOpcode::Norm, IrOpcode::Not1}) {
    t[k] |= kMeasureFoldsX;
  }
  for (IrOpcode k : {IrOpcode::Stv, IrOpcode::Store, IrOpcode::Load, IrOpcode::Rsv, IrOpcode::Stash}) {
    t[k] |= kMeasureSimplify;
  }
  t[IrOpcode::Ldv] |= kMeasureLdv;
  t[IrOpcode::Call] |= kMeasureCall;
  t[IrOpcode::Stv] |= kMeasureStore;
  t[IrOpcode::Store] |= kMeasureStore;
  for (IrOpcode k : {IrOpcode::Stv, IrOpcode::Store, IrOpcode::Ldv, IrOpcode::Load}) t[k] |= kMeasureValue;
  t[IrOpcode::Fop] |= kMeasureFop;
  t[IrOpcode::Jmp] |= kMeasureJmp;
  t[IrOpcode::Label] |= kMeasureLabel;
  t[IrOpcode::Addrv] |= kMeasureAddrv;
  for (IrOpcode k : {IrOpcode::Rodata, IrOpcode::Rinit, IrOpcode::Rcmp, IrOpcode::Rinc}) t[k] |= kMeasureRefused;
  t[IrOpcode::Ret] |= kMeasureRet;
  t[IrOpcode::Zerov] |= kMeasureZeroCopy;
  t[IrOpcode::Copyv] |= kMeasureZeroCopy;
  return t;
}
constexpr MeasureSteps kMeasureSteps = make_measure_steps();

// The refusals of a lowered callee's ops; fills the counting fields of q.
// False when the callee is refused (q then means nothing).
bool measure_callee(FnCtx* nested, InlineState* s, sema::FnIndex fn, InlineSummary* q) {
  IrFunc* f = nested->ir;
  if (!zeroed(&s->label_seen, 1, f->labels + 1)) {
    nested->st->out_of_memory = 1;
    return false;
  }
  uint8_t* seen = mem::at<uint8_t>(s->label_seen, 0);
  uint32_t params = q->params;
  const bool floats = floats_inlined(nested->st);
  uint32_t read_mask = 0;
  uint32_t simplify = 0;
  // The walk does not change the function: its ops, count and labels stay
  // in registers (the label marks are bytes, which may alias anything).
  const IrOp* const ops = f->ops;
  const IrIndex count = static_cast<IrIndex>(f->count);
  const uint32_t labels = f->labels;
  uint32_t param_ops = 0;
  for (IrIndex i = 1; i < count; i++) {
    const IrOp* op = &ops[i];
    const uint32_t t = kMeasureSteps[op->opcode];
    if (t == 0) continue;
    if ((t & kMeasureParam) != 0) param_ops++;
    if ((t & kMeasureFoldsX) != 0 && is_op(&ops[op->x], IrOpcode::Const)) simplify = 1;
    if ((t & kMeasureSimplify) != 0) simplify = 1;
    const bool param_var = (t & kMeasureImmVar) != 0 && op->imm < params;
    if ((t & kMeasureLdv) != 0 && op->imm < params) read_mask |= 1u << op->imm;
    if ((t & kMeasureFloatWord) != 0 && (op->flags & check::kFlagFloatWord) && !floats) return false;
    if ((t & kMeasureCall) != 0) {
      if (op->aux > kMaxArgWords || op->imm == fn) return false;
      q->calls++;
    }
    if ((t & kMeasureStore) != 0 && is_float_type(op->aux) && !floats) return false;
    // An f16 value in a caller sends it to the baseline generator.
    if ((t & kMeasureValue) != 0 && floats && op->aux == sema::kTypeF16) return false;
    if ((t & kMeasureFop) != 0 && (!floats || !fop_in_registers(op))) return false;
    if ((t & kMeasureJmp) != 0 && op->imm < labels && seen[op->imm]) return false;
    if ((t & kMeasureLabel) != 0 && op->imm < labels) seen[op->imm] = 1;
    if ((t & kMeasureAddrv) != 0 && param_var && !check::ir_var(f, op->imm)->by_address) return false;
    if ((t & kMeasureRefused) != 0) return false;
    if ((t & kMeasureRet) != 0) {
      if ((op->flags & check::kRetFloat) && !floats) return false;
      q->last_ret = i;
      q->ret_count++;
    }
    if ((t & kMeasureZeroCopy) != 0 && param_var) return false;
  }
  // Ops other than param.
  const uint32_t k = count - 1 - param_ops;
  if (k > kMaxCalleeOps || q->ret_count == 0) return false;
  for (uint32_t m = 0; m < params; m++) {
    if (!check::ir_var(f, m)->by_address) q->param_mask |= 1u << m;
  }
  q->ret_ends = 1;
  for (IrIndex i = q->last_ret + 1; i < f->count; i++) {
    if (!is_op(&f->ops[i], IrOpcode::Scope)) q->ret_ends = 0;
  }
  q->cost = k + kCallCost * q->calls;
  q->simplify_wanted = simplify || (q->param_mask & ~read_mask) != 0;
  return true;
}

// What refused_as_lowered does with an op, by opcode byte.
enum LoweredStep : uint8_t { kLoweredNone, kLoweredLabel, kLoweredJmp, kLoweredStays, kLoweredLoop };
using LoweredSteps = check::IrOpTable<uint8_t>;
constexpr LoweredSteps make_lowered_steps() {
  LoweredSteps t{};
  t[IrOpcode::Label] = kLoweredLabel;
  t[IrOpcode::Jmp] = kLoweredJmp;
  t[IrOpcode::Call] = kLoweredStays;
  t[IrOpcode::Ret] = kLoweredStays;
  t[IrOpcode::Rinit] = kLoweredLoop;
  t[IrOpcode::Rcmp] = kLoweredLoop;
  t[IrOpcode::Rinc] = kLoweredLoop;
  return t;
}
constexpr LoweredSteps kLoweredSteps = make_lowered_steps();

// refused_as_lowered's step for an op that is one of its kinds: true when
// the op alone refuses the callee, else it counts the op if it stays.
[[gnu::always_inline]] inline bool lowered_step_refuses(const IrOp* op, uint32_t labels, uint8_t* seen,
                                                        uint32_t* staying) {
  switch (static_cast<LoweredStep>(kLoweredSteps[op->opcode])) {
    case kLoweredNone:
      return false;
    case kLoweredLabel:
      if (op->imm < labels) seen[op->imm] = 1;
      *staying += 1;
      return false;
    case kLoweredJmp:
      if (op->imm < labels && seen[op->imm]) return true;
      *staying += 1;
      return false;
    case kLoweredStays:
      *staying += 1;
      return false;
    case kLoweredLoop:
      return true;
  }
  return false;
}

// Whether measure_callee refuses the lowered callee whatever the simplifier
// and the address sharing make of it: they delete only reads, writes,
// reservations, pure ops and branches never taken, and turn the other
// branches on constants into jmps, in place, so a jmp back to an earlier
// label, a range loop, and more calls, jmps, labels and rets than a callee
// may have ops all stay. Then neither pass needs to run.
bool refused_as_lowered(const IrOp* ops, uint64_t count, uint32_t labels, InlineState* s) {
  if (!zeroed(&s->label_seen, 1, uint64_t{labels} + 1)) return false;
  uint8_t* seen = mem::at<uint8_t>(s->label_seen, 0);
  uint32_t staying = 0;
  // Most ops are none of these (11 in 12 at -O1): a test costs less
  // than the switch's jump, and four ops to a step pay the loop's own count
  // and branch once per four.
  IrIndex i = 1;
  for (; i + 4 <= count; i += 4) {
    if (kLoweredSteps[ops[i].opcode] != kLoweredNone && lowered_step_refuses(&ops[i], labels, seen, &staying)) {
      return true;
    }
    if (kLoweredSteps[ops[i + 1].opcode] != kLoweredNone &&
        lowered_step_refuses(&ops[i + 1], labels, seen, &staying)) {
      return true;
    }
    if (kLoweredSteps[ops[i + 2].opcode] != kLoweredNone &&
        lowered_step_refuses(&ops[i + 2], labels, seen, &staying)) {
      return true;
    }
    if (kLoweredSteps[ops[i + 3].opcode] != kLoweredNone &&
        lowered_step_refuses(&ops[i + 3], labels, seen, &staying)) {
      return true;
    }
  }
  for (; i < count; i++) {
    if (kLoweredSteps[ops[i].opcode] != kLoweredNone && lowered_step_refuses(&ops[i], labels, seen, &staying)) {
      return true;
    }
  }
  return staying > kMaxCalleeOps;
}

// Lowers, simplifies, measures and pools fn: 1 refused, else the new
// summary number + 2.
uint32_t inline_summarize(FnCtx* ctx, InlineState* s, sema::FnIndex fn) {
  if (!inline_candidate(ctx, fn)) return 1;
  uint8_t noted = fn < s->noted.length ? *mem::at<uint8_t>(s->noted, fn) : 0;
  if (noted == kNotedRefused) return 1;
  // A kept body is what the check would leave: one refused as it is kept
  // (interned types, or refused_as_lowered) is refused unrestored. One the
  // loop's check noted as not refused is the same body.
  check::KeptOps kept{};
  if (noted != kNotedMayTake && s->bodies != nullptr && check::body_cache_view(s->bodies, fn, &kept) &&
      (kept.types != 0 || refused_as_lowered(kept.ops, kept.count, kept.labels, s))) {
    return 1;
  }
  FnCtx* nested = &s->nested;
  bool restored = s->bodies != nullptr && check::body_cache_restore(s->bodies, nested, fn);
  bool checked = restored || check::check_function(nested, fn);
  if (s->nested_state.out_of_memory) ctx->st->out_of_memory = 1;
  if (!checked) return 1;
  // Type ids the nested lowering interned would mean nothing in the caller.
  bool refused = s->nested_state.types.count != s->nested_state.types.base_count ||
                 (!restored && refused_as_lowered(nested->ir->ops, nested->ir->count, nested->ir->labels, s));
  // The nested context checks with inlining off, which is what a kept body
  // is; the evaluator then restores it instead of checking it once more.
  // A body the inliner refuses is kept only for a while, as the loop keeps
  // it (inline_note_checked).
  if (!restored && s->bodies != nullptr) {
    if (refused) {
      check::body_cache_keep_recent(s->bodies, nested);
    } else {
      check::body_cache_keep(s->bodies, nested);
    }
  }
  if (refused) return 1;
  if (nested->simplify_work != 0) {
    for (int i = 0; i < 2; i++) {
      uint8_t forwarded = 0;
      uint32_t r = ir_simplify(nested, nested->ir, &forwarded);
      if (s->nested_state.out_of_memory) {
        ctx->st->out_of_memory = 1;
        return 1;
      }
      if (r == 0 || !forwarded) break;
    }
  }
  // Every access of a field of a record parameter lowers the record's
  // address anew (an addrv); a callee that reads three fields would count
  // three where the code computes one.
  ir_share_addresses(nested);
  if (s->nested_state.out_of_memory) {
    ctx->st->out_of_memory = 1;
    return 1;
  }
  const sema::FnTable* fns = &ctx->st->decls.fns;
  InlineSummary q{};
  q.params = fns->param_count[fn];
  q.result_type = fns->result[fn];
  if (!measure_callee(nested, s, fn, &q)) {
    if (s->nested_state.out_of_memory) ctx->st->out_of_memory = 1;
    return 1;
  }
  IrFunc* f = nested->ir;
  q.op_base = static_cast<uint32_t>(s->pool_ops.length);
  q.op_count = static_cast<uint32_t>(f->count);
  q.var_base = static_cast<uint32_t>(s->pool_vars.length);
  q.var_count = static_cast<uint32_t>(check::ir_var_count(f));
  q.const_base = static_cast<uint32_t>(s->pool_consts.length);
  q.const_count = static_cast<uint32_t>(check::ir_const_count(f));
  q.label_count = f->labels;
  q.result_words = q.result_type == sema::kTypeNul ? 0 : check::type_words(ctx, q.result_type);
  q.vector_ops = nested->vector_ops;
  q.float_uses = f->float_uses;
  bool ok = mem::buffer_reserve<IrOp>(&s->pool_ops, f->count) &&
            mem::buffer_reserve<IrVar>(&s->pool_vars, q.var_count + 1) &&
            mem::buffer_reserve<uint64_t>(&s->pool_consts, q.const_count + 1) &&
            mem::buffer_reserve<InlineSummary>(&s->summaries, 1);
  if (!ok) {
    ctx->st->out_of_memory = 1;
    return 1;
  }
  for (IrIndex i = 0; i < f->count; i++) mem::push(&s->pool_ops, f->ops[i]);
  for (IrVarIndex v = 0; v < q.var_count; v++) mem::push(&s->pool_vars, *check::ir_var(f, v));
  for (uint32_t c = 0; c < q.const_count; c++) mem::push(&s->pool_consts, check::ir_const_at(f, c));
  mem::push(&s->summaries, q);
  return static_cast<uint32_t>(s->summaries.length - 1) + 2;
}

// Whether op i lies in a loop; *cursor is the first range not known to end
// before an earlier op asked about.
bool in_loop_at(const InlineState* s, uint64_t* cursor, IrIndex i) {
  const uint32_t* r = mem::at<uint32_t>(s->depth, 0);
  uint64_t n = s->depth.length / 2;
  while (*cursor < n && r[2 * *cursor] < i) ++*cursor;
  return *cursor < n && r[2 * *cursor + 1] <= i;
}

// The value of a bound parameter read of class c: the argument itself, or
// a norm when it does not already have the read's form.
IrIndex bind_param(IrFunc* out, IrIndex value, uint32_t c, uint32_t aux) {
  if (c == 0 || c == check::kClassWord || c == check::kClassPair || float_value_read(aux) ||
      value_fits_class(&out->ops[value], c)) {
    return value;
  }
  return check::ir_push_op3(out, IrOpcode::Norm, static_cast<uint8_t>(c << 4), aux, value, 0, 0, 0);
}

// Appends an op with the fields given; use count and spare word 0.
IrIndex push_raw(IrFunc* out, IrOpcode k, uint8_t flags, uint32_t aux, IrIndex x, IrIndex y, IrIndex z,
                 uint32_t imm) {
  IrIndex i = check::ir_push_op0(out, k, flags, aux, imm);
  if (out->out_of_memory) return i;
  IrOp* op = &out->ops[i];
  op->x = x;
  op->y = y;
  op->z = z;
  return i;
}

// A callee op copied with its operands renumbered and its label, variable
// and constant numbers rebased. Written in place where it lands: the splice
// copies every callee op of every site, and an op passed by value and
// appended field by field cost twice as much.
[[gnu::always_inline]] inline IrIndex copy_op(IrFunc* out, const IrOp* from, const uint32_t* map,
                                              const RebaseBases* bases) {
  if (out->count >= out->capacity && !check::ir_grow_ops(out)) return static_cast<IrIndex>(out->count - 1);
  IrIndex i = static_cast<IrIndex>(out->count);
  IrOp* w = &out->ops[i];
  *w = *from;
  renumber_op(w, map);
  rebase_op(w, bases);
  w->uses = 0;
  w->spare = 0;
  out->count++;
  return i;
}

// A caller op copied unchanged but for its operands: its label, variable
// and constant numbers stay, so no rebase (the splice copies every op of
// the caller once per iteration).
IrIndex copy_caller_op(IrFunc* out, const IrOp* from, const uint32_t* map) {
  if (out->count >= out->capacity && !check::ir_grow_ops(out)) return static_cast<IrIndex>(out->count - 1);
  IrIndex i = static_cast<IrIndex>(out->count);
  IrOp* w = &out->ops[i];
  *w = *from;
  renumber_op(w, map);
  w->uses = 0;
  w->spare = 0;
  out->count++;
  return i;
}

// Writes the n positions of `from` to `to` in ascending order. A splice
// marks a few dozen arg ops at most: an insertion sort.
void sort_positions(const uint32_t* from, uint64_t n, uint32_t* to) {
  for (uint64_t k = 0; k < n; k++) {
    uint32_t v = from[k];
    uint64_t j = k;
    for (; j > 0 && to[j - 1] > v; j--) to[j] = to[j - 1];
    to[j] = v;
  }
}

// Copies the caller's ops from a up to stop (no site and no marked arg op
// lies between), as copy_caller_op does, into room the caller made;
// returns stop.
IrIndex copy_caller_run(IrFunc* out, const IrOp* in_ops, IrIndex a, IrIndex stop, uint32_t* map) {
  IrOp* out_ops = out->ops;
  uint64_t at = out->count;
  for (; a < stop; a++) {
    const IrOp* op = &in_ops[a];
    IrOp* w = &out_ops[at];
    *w = *op;
    renumber_op(w, map);
    w->uses = 0;
    w->spare = 0;
    map[a] = static_cast<uint32_t>(at);
    at++;
  }
  out->count = at;
  return a;
}

// Sizes, variables, labels and constants of all sites (splice_prepare).
bool splice_prepare(FnCtx* ctx, InlineState* s, uint64_t n) {
  IrFunc* in = ctx->ir;
  IrFunc* out = &s->spare;
  uint64_t need = in->count + 8;
  uint64_t largest = 0;
  uint64_t site_vars = 0;
  uint64_t site_consts = 0;
  for (uint64_t t = 0; t < n; t++) {
    const InlineSummary* q = summary_at(s, mem::at<InlineSite>(s->sites, t)->summary);
    need += 3ull * q->op_count + 8;
    if (q->op_count > largest) largest = q->op_count;
    // Each site's variables and result variable, and its constants.
    site_vars += q->var_count + 1;
    site_consts += q->const_count;
  }
  check::ir_func_reset(out);
  out->param_ops = in->param_ops;
  out->float_uses = in->float_uses;
  out->width_uses = in->width_uses;
  while (out->capacity < need) {
    if (!check::ir_grow_ops(out)) return false;
  }
  if (!zeroed(&s->map, 4, in->count + 1) || !zeroed(&s->bindings, 4, kBindingWords * n) ||
      !zeroed(&s->callee_map, 4, largest + 1)) {
    return false;
  }
  // The caller's variables and constants keep their numbers: copied as a
  // block, with room for the sites' own made at once.
  const uint64_t vars = check::ir_var_count(in);
  const uint64_t consts = check::ir_const_count(in);
  if (!mem::buffer_reserve<IrVar>(&out->vars, vars + site_vars) ||
      !mem::buffer_reserve<uint64_t>(&out->consts, consts + site_consts)) {
    return false;
  }
  IrVar* to_vars = mem::at<IrVar>(out->vars, 0);
  for (uint64_t v = 0; v < vars; v++) to_vars[v] = *check::ir_var(in, static_cast<IrVarIndex>(v));
  out->vars.length = vars;
  uint64_t* to_consts = mem::at<uint64_t>(out->consts, 0);
  for (uint64_t c = 0; c < consts; c++) to_consts[c] = check::ir_const_at(in, static_cast<check::IrConstIndex>(c));
  out->consts.length = consts;
  out->labels = in->labels;
  for (uint64_t t = 0; t < n; t++) {
    InlineSite* site = mem::at<InlineSite>(s->sites, t);
    const InlineSummary* q = summary_at(s, site->summary);
    // In the room reserved above, as ir_new_var and ir_add_const would.
    site->var_base = static_cast<IrVarIndex>(out->vars.length);
    const IrVar* pool_vars = mem::at<IrVar>(s->pool_vars, q->var_base);
    for (uint32_t v = 0; v < q->var_count; v++) {
      to_vars[out->vars.length++] = IrVar{pool_vars[v].by_address ? sema::kTypeUsz : pool_vars[v].type, 0, 0, 0, 0};
    }
    bool direct = q->ret_count == 1 && q->ret_ends;
    site->result_var = -1;
    if (q->result_words != 0 && !direct) {
      site->result_var = static_cast<int32_t>(out->vars.length);
      to_vars[out->vars.length++] = IrVar{q->result_type, 0, 0, 0, 0};
    }
    site->label_base = out->labels;
    site->exit_label = site->label_base + q->label_count;
    out->labels = site->exit_label + 1;
    site->const_base = static_cast<check::IrConstIndex>(out->consts.length);
    const uint64_t* pool_consts = mem::at<uint64_t>(s->pool_consts, q->const_base);
    for (uint32_t c = 0; c < q->const_count; c++) to_consts[out->consts.length++] = pool_consts[c];
  }
  return !out->out_of_memory;
}

// One callee's body in place of its call (splice_callee).
void splice_callee(FnCtx* ctx, InlineState* s, uint32_t t, bool followed_by_hi) {
  IrFunc* out = &s->spare;
  const InlineSite* site = mem::at<InlineSite>(s->sites, t);
  const InlineSummary* q = summary_at(s, site->summary);
  const uint32_t* bind = mem::at<uint32_t>(s->bindings, kBindingWords * t);
  uint32_t* cmap = mem::at<uint32_t>(s->callee_map, 0);
  bool direct = q->ret_count == 1 && q->ret_ends;
  uint32_t result_class = q->result_words != 0 ? check::value_class(ctx, q->result_type) : 0;
  uint8_t result_flags = static_cast<uint8_t>(result_class << 4);
  if (q->simplify_wanted) s->simplify_wanted = 1;
  if (q->calls != 0) s->again = 1;
  ctx->vector_ops += q->vector_ops;
  out->float_uses += q->float_uses;
  if (q->result_words != 0 && q->ret_count == 1 && !q->ret_ends) s->simplify_wanted = 1;
  IrIndex f = 0;
  IrIndex e = 0;
  const RebaseBases bases{site->label_base, site->var_base, site->const_base};
  const IrOp* ops = mem::at<IrOp>(s->pool_ops, q->op_base);
  cmap[0] = 0;
  for (IrIndex d = 1; d < q->op_count; d++) {
    const IrOp* op = &ops[d];
    IrOpcode k = static_cast<IrOpcode>(op->opcode);
    cmap[d] = 0;
    if (k == IrOpcode::Param || k == IrOpcode::Scope) continue;
    if (k == IrOpcode::Ret) {
      if (op->flags & check::kRetValue) {
        if (direct) {
          f = cmap[op->x];
          e = cmap[op->y];
        } else {
          push_raw(out, IrOpcode::Stv, result_flags, q->result_type, cmap[op->x], cmap[op->y], 0,
                   static_cast<uint32_t>(site->result_var));
        }
      }
      if (!direct && !(d == q->last_ret && q->ret_ends)) {
        push_raw(out, IrOpcode::Jmp, 0, 0, 0, 0, 0, site->exit_label);
      }
      continue;
    }
    // Only reads, writes and addresses of variables ask about the variable
    // imm: most ops are copied as they are.
    if (k != IrOpcode::Ldv && k != IrOpcode::Addrv && k != IrOpcode::Stv) {
      cmap[d] = copy_op(out, op, cmap, &bases);
      continue;
    }
    bool param = op->imm < q->params;
    bool bound = param && (q->param_mask >> op->imm & 1u);
    const IrVar* pv = op->imm < q->var_count ? mem::at<IrVar>(s->pool_vars, q->var_base + op->imm) : nullptr;
    bool via_pointer = pv != nullptr && pv->by_address;
    IrVarIndex pointer_var = site->var_base + op->imm;
    if (k == IrOpcode::Ldv && bound) {
      uint32_t c = class_of(op);
      cmap[d] = bind_param(out, bind[2 * op->imm], c, op->aux);
      if (c == check::kClassPair && d + 1 < q->op_count) {
        d++;
        cmap[d] = bind[2 * ops[d - 1].imm + 1];
      }
      continue;
    }
    if (k == IrOpcode::Addrv && via_pointer) {
      cmap[d] = push_raw(out, IrOpcode::Ldv, kPointerFlags, sema::kTypeUsz, 0, 0, 0, pointer_var);
      continue;
    }
    if (k == IrOpcode::Ldv && via_pointer) {
      IrIndex p = push_raw(out, IrOpcode::Ldv, kPointerFlags, sema::kTypeUsz, 0, 0, 0, pointer_var);
      uint32_t c = class_of(op);
      if (c != 0) p = push_raw(out, IrOpcode::Load, static_cast<uint8_t>(c << 4), op->aux, p, 0, 0, 0);
      cmap[d] = p;
      if (c == check::kClassPair && d + 1 < q->op_count) {
        d++;
        cmap[d] = push_raw(out, IrOpcode::Hi, 0, 0, 0, 0, 0, 0);
      }
      continue;
    }
    if (k == IrOpcode::Stv && via_pointer) {
      IrIndex p = push_raw(out, IrOpcode::Ldv, kPointerFlags, sema::kTypeUsz, 0, 0, 0, pointer_var);
      cmap[d] = push_raw(out, IrOpcode::Store, static_cast<uint8_t>(class_of(op) << 4), op->aux, p, cmap[op->x],
                         cmap[op->y], 0);
      continue;
    }
    cmap[d] = copy_op(out, op, cmap, &bases);
  }
  if (!direct) {
    push_raw(out, IrOpcode::Label, 0, 0, 0, 0, 0, site->exit_label);
    if (q->result_words != 0) {
      f = push_raw(out, IrOpcode::Ldv, result_flags, q->result_type, 0, 0, 0,
                   static_cast<uint32_t>(site->result_var));
      if (q->result_words == 2) e = push_raw(out, IrOpcode::Hi, 0, 0, 0, 0, 0, 0);
    }
  }
  if (direct && q->result_words != 0 && (is_op(&out->ops[f], IrOpcode::Const) || is_op(&out->ops[f], IrOpcode::Addrv))) {
    s->simplify_wanted = 1;
  }
  uint32_t* map = mem::at<uint32_t>(s->map, 0);
  map[site->call] = f;
  if (followed_by_hi) map[site->call + 1] = e;
}

}  // namespace

void inline_state_init(InlineState* s) { std::memset(static_cast<void*>(s), 0, sizeof *s); }

void inline_state_free(InlineState* s) {
  if (s->made) check::fn_ctx_free(&s->nested);
  mem::Buffer* buffers[] = {&s->fn_entry,  &s->summaries,  &s->pool_ops,   &s->pool_vars, &s->pool_consts,
                            &s->sites,     &s->arg_ops,    &s->site_marks, &s->map,       &s->callee_map,
                            &s->arg_stack, &s->label_seen, &s->depth,      &s->label_pos, &s->bindings,
                            &s->noted};
  for (mem::Buffer* b : buffers) mem::buffer_release(b);
  if (s->spare.capacity != 0) check::ir_func_free(&s->spare);
  s->made = 0;
  s->failed = 0;
}

bool inline_candidate(FnCtx* ctx, sema::FnIndex fn) {
  const sema::CompileState* st = ctx->st;
  const sema::FnTable* fns = &st->decls.fns;
  if (fns->imported[fn] || fns->has_max[fn] || !fns->ready[fn] || fns->param_count[fn] >= kMaxParams) return false;
  sema::TypeId r = fns->result[fn];
  if (r != sema::kTypeNul && (float_refused(st, r) || check::value_class(ctx, r) == 0)) return false;
  if (body_statement_count(st, fn) >= kMaxStatements) return false;
  for (uint32_t i = 0; i < fns->param_count[fn]; i++) {
    if (float_refused(st, st->decls.params.type[fns->first_param[fn] + i])) return false;
  }
  return true;
}

bool inline_note_checked(const FnCtx* ctx, InlineState* s, sema::FnIndex fn) {
  const sema::CompileState* st = ctx->st;
  const IrFunc* f = ctx->ir;
  uint64_t fn_count = st->decls.fns.count;
  if (s->noted.capacity == 0) {
    // Without the table the nested check decides, as it always did, and
    // the body is kept whole for it.
    if (!mem::buffer_init<uint8_t>(&s->noted, fn_count)) return false;
    std::memset(s->noted.region.base, 0, fn_count);
    s->noted.length = fn_count;
  }
  // Room for refused_as_lowered's label marks first: it answers false when
  // it finds none, and the function stays unnoted then. It zeroes them.
  const uint64_t marks = uint64_t{f->labels} + 1;
  if (fn >= s->noted.length ||
      (marks > s->label_seen.capacity && !mem::buffer_reserve(&s->label_seen, 1, marks - s->label_seen.length))) {
    return false;
  }
  bool refused = st->types.count != st->types.base_count || refused_as_lowered(f->ops, f->count, f->labels, s);
  *mem::at<uint8_t>(s->noted, fn) = refused ? kNotedRefused : kNotedMayTake;
  return refused;
}

// The answer a function's fn_entry word gives: 1 + its summary's index, or
// 0 when it is refused (or not asked about yet).
namespace {
[[gnu::always_inline]] inline uint32_t entry_answer(uint32_t entry) { return entry >= 2 ? entry - 1 : 0; }
}  // namespace

uint32_t inline_summary_of(FnCtx* ctx, InlineState* s, sema::FnIndex fn) {
  if (s->failed) return 0;
  if (!s->made && !make_state(ctx, s)) {
    s->failed = 1;
    return 0;
  }
  uint32_t* entry = mem::at<uint32_t>(s->fn_entry, fn);
  if (*entry == 0) *entry = inline_summarize(ctx, s, fn);
  return entry_answer(*entry);
}

bool has_inlinable_call(const FnCtx* ctx) {
  const IrFunc* f = ctx->ir;
  const sema::FnTable* fns = &ctx->st->decls.fns;
  for (IrIndex i = 1; i < f->count; i++) {
    const IrOp* op = &f->ops[i];
    if (is_op(op, IrOpcode::Call) && op->flags == 0 && op->imm != ctx->fn && !fns->imported[op->imm]) return true;
  }
  return false;
}

namespace {

// What the selection's walk does with an op, by opcode: one lookup per op,
// most ops nothing. The tables differ in whether float values are inlined.
enum SelectStep : uint8_t {
  kSelectSkip,
  // No operand row (opcodes 48 and up), or a float op where floats stay
  // calls: nothing of the function is inlined.
  kSelectStop,
  kSelectArg,
  // An arg or param of a float word where floats stay calls: stop.
  kSelectArgUnlessFloat,
  kSelectParamUnlessFloat,
  kSelectCall,
  kSelectLabel,
  kSelectJmp,
};
using SelectSteps = check::IrOpTable<uint8_t>;
constexpr SelectSteps make_select_steps(bool floats) {
  SelectSteps t{};
  for (uint32_t k = check::kIrOpPropsCount; k < 256; k++) t[k] = kSelectStop;
  t[IrOpcode::Arg] = floats ? kSelectArg : kSelectArgUnlessFloat;
  t[IrOpcode::Param] = floats ? kSelectSkip : kSelectParamUnlessFloat;
  t[IrOpcode::Fop] = floats ? kSelectSkip : kSelectStop;
  t[IrOpcode::Call] = kSelectCall;
  t[IrOpcode::Label] = kSelectLabel;
  t[IrOpcode::Jmp] = kSelectJmp;
  return t;
}
constexpr SelectSteps kSelectWithFloats = make_select_steps(true);
constexpr SelectSteps kSelectWithoutFloats = make_select_steps(false);
static_assert(check::kIrOpPropsCount > static_cast<uint32_t>(IrOpcode::Jmp) &&
              check::kIrOpPropsCount > static_cast<uint32_t>(IrOpcode::Label) &&
              check::kIrOpPropsCount > static_cast<uint32_t>(IrOpcode::Call) &&
              check::kIrOpPropsCount > static_cast<uint32_t>(IrOpcode::Arg) &&
              check::kIrOpPropsCount > static_cast<uint32_t>(IrOpcode::Param) &&
              check::kIrOpPropsCount > static_cast<uint32_t>(IrOpcode::Fop));

// The back-edge ranges (a label to a later jmp back to it; only jmp counts
// as a back edge) are (jmp position, label position) pairs in jmp order;
// this makes each second word the smallest label position of its range and
// the ranges after it: an op lies in a loop when the first range ending at
// or after it has a label at or before it. The call sites ask in op order,
// so one cursor answers them all, without a depth per op.
void finish_loop_ranges(InlineState* s) {
  uint32_t* r = mem::at<uint32_t>(s->depth, 0);
  for (uint64_t k = s->depth.length / 2; k-- > 1;) {
    if (r[2 * k + 1] < r[2 * k - 1]) r[2 * k - 1] = r[2 * k + 1];
  }
}

// The summary (index + 1) of the callee of a call op, or 0 when the call
// is no site: a call with flags, of an import or of the function itself,
// or a callee the inliner refuses. The selection and inline_may_find_more
// ask the same of every call, in the same order.
[[gnu::always_inline]] inline uint32_t site_summary(FnCtx* ctx, InlineState* s, const IrOp* call) {
  sema::FnIndex callee = call->imm;
  if (call->flags != 0 || ctx->st->decls.fns.imported[callee] || callee == ctx->fn) return 0;
  // Most sites call a callee asked about before (more than 9 in 10 at
  // -O1): its answer is read here, without the call into the summarising
  // path and the registers that path saves.
  if (s->made && !s->failed) {
    uint32_t entry = *mem::at<uint32_t>(s->fn_entry, callee);
    if (entry != 0) return entry_answer(entry);
  }
  return inline_summary_of(ctx, s, callee);
}

}  // namespace

// One walk finds the call sites with a summary (with their arg ops) and,
// on the way, the label positions and back-edge ranges that tell whether a
// site lies in a loop, which is known only once the walk has passed the
// loop's jmp. The sites are then taken or left in op order, under the
// growth budget.
uint64_t inline_select_sites(FnCtx* ctx, InlineState* s) {
  // The state's buffers are made before the walk pushes into them: making
  // them at the first site's summary would start them again mid-walk,
  // losing the arguments pushed so far.
  if (!s->made && !s->failed && !make_state(ctx, s)) s->failed = 1;
  s->sites.length = 0;
  s->arg_ops.length = 0;
  s->arg_stack.length = 0;
  s->depth.length = 0;
  s->again = 0;
  s->over_budget = 0;
  IrFunc* f = ctx->ir;
  const uint32_t labels = f->labels;
  const SelectSteps* steps = floats_inlined(ctx->st) ? &kSelectWithFloats : &kSelectWithoutFloats;
  if (labels + 1 > s->label_pos.capacity && !mem::buffer_reserve(&s->label_pos, 4, labels + 1 - s->label_pos.length)) {
    return ctx->st->out_of_memory = 1, 0;
  }
  s->label_pos.length = labels + 1;
  uint32_t* pos = mem::at<uint32_t>(s->label_pos, 0);
  std::memset(pos, 0xFF, (uint64_t{labels} + 1) * sizeof(uint32_t));
  bool loop_asked = false;
  // The walk does not change the function (callees are summarized in the
  // nested context): its ops and count stay in registers.
  const IrOp* ops = f->ops;
  const IrIndex count = static_cast<IrIndex>(f->count);
  // The pending arg ops: a function has fewer than count of them, so the
  // stack is sized once and pushed and popped in a local.
  if (!mem::buffer_reserve<uint32_t>(&s->arg_stack, count)) return ctx->st->out_of_memory = 1, 0;
  uint32_t* stack = mem::at<uint32_t>(s->arg_stack, 0);
  uint32_t stacked = 0;
  for (IrIndex i = 1; i < count; i++) {
    const IrOp* op = &ops[i];
    uint8_t step = (*steps)[op->opcode];
    // Most ops are none of these, and most others are args, calls or
    // labels: a test costs less than the switch's jump.
    if (step == kSelectSkip) continue;
    if (step == kSelectArg) {
      stack[stacked++] = i;
      continue;
    }
    if (step == kSelectLabel) {
      if (op->imm <= labels) pos[op->imm] = i;
      continue;
    }
    if (step != kSelectCall) {
      switch (static_cast<SelectStep>(step)) {
        case kSelectSkip:
        case kSelectArg:
        case kSelectLabel:
        case kSelectCall:
          // Taken above.
          break;
        case kSelectStop:
          return 0;
        case kSelectParamUnlessFloat:
          if (op->flags & check::kFlagFloatWord) return 0;
          continue;
        case kSelectArgUnlessFloat:
          if (op->flags & check::kFlagFloatWord) return 0;
          stack[stacked++] = i;
          continue;
        case kSelectJmp:
          if (op->imm <= labels && pos[op->imm] != 0xFFFFFFFFu) {
            if (!mem::buffer_push_u32(&s->depth, i) || !mem::buffer_push_u32(&s->depth, pos[op->imm])) {
              return ctx->st->out_of_memory = 1, 0;
            }
          }
          continue;
      }
    }
    if (op->aux > kMaxArgWords) return 0;
    // The call's arg ops: off the stack top until their words make aux.
    uint32_t taken[kMaxArgWords];
    uint32_t n = 0;
    uint32_t words = 0;
    while (words < op->aux && stacked != 0 && n < kMaxArgWords) {
      IrIndex a = stack[--stacked];
      words += ops[a].imm;
      taken[n++] = a;
    }
    uint32_t sid = site_summary(ctx, s, op);
    if (ctx->st->out_of_memory) return 0;
    if (sid == 0) continue;
    const InlineSummary* q = summary_at(s, sid - 1);
    if (n != q->params || q->cost > kCostInLoop) continue;
    if (q->calls == 0 && q->cost <= kCostAnywhere) {
      // Taken wherever it is: no loop question.
    } else {
      loop_asked = true;
    }
    // A site to decide after the walk; var_base holds its arg count until
    // then. taken[] is in reverse program order.
    InlineSite site{i, sid - 1, static_cast<uint32_t>(s->arg_ops.length), n, -1, 0, 0, 0};
    if (!mem::push(&s->sites, site)) return ctx->st->out_of_memory = 1, 0;
    for (uint32_t ord = 0; ord < n; ord++) {
      if (!mem::buffer_push_u32(&s->arg_ops, taken[n - 1 - ord])) return ctx->st->out_of_memory = 1, 0;
    }
  }
  if (loop_asked) finish_loop_ranges(s);
  uint64_t range_cursor = 0;
  uint64_t total = 0;
  uint64_t found = s->sites.length;
  uint32_t kept = 0;
  uint32_t kept_args = 0;
  uint32_t* args = mem::at<uint32_t>(s->arg_ops, 0);
  for (uint64_t k = 0; k < found; k++) {
    InlineSite site = *mem::at<InlineSite>(s->sites, k);
    const InlineSummary* q = summary_at(s, site.summary);
    bool in_loop = false;
    if (q->cost > kCostAnywhere || q->calls != 0) in_loop = in_loop_at(s, &range_cursor, site.call);
    bool qualifies = (q->calls == 0 || in_loop) && q->cost <= (in_loop ? kCostInLoop : kCostAnywhere);
    if (!qualifies) continue;
    uint64_t growth = 3ull * q->op_count + 8;
    if (total + growth > kGrowthBudget) {
      s->again = 1;
      s->over_budget = 1;
      continue;
    }
    total += growth;
    if (kept == 0 && !zeroed(&s->site_marks, 4, f->count + 1)) return ctx->st->out_of_memory = 1, 0;
    uint32_t n = site.var_base;
    // Kept sites and their arg ops move down in place: neither ever
    // overtakes the entry it is read from.
    for (uint32_t ord = 0; ord < n; ord++) {
      IrIndex a = args[site.arg_start + ord];
      args[kept_args + ord] = a;
      *mem::at<uint32_t>(s->site_marks, a) = (kept + 1) * kMarkSite + ord;
    }
    *mem::at<InlineSite>(s->sites, kept) = InlineSite{site.call, site.summary, kept_args, 0, -1, 0, 0, 0};
    kept++;
    kept_args += n;
  }
  s->sites.length = kept;
  s->arg_ops.length = kept_args;
  return kept;
}

// A site the last selection left stays as it was: its summary, arg count
// and loop (the spliced bodies hold no jmp back) do not change. So the next
// selection can only take a call of a spliced callee, and only one that is
// summarised and within the cost of a site in a loop. The sites that spliced
// a callee that calls were all in loops (they qualify only there), but this
// test asks no more than the cost. It summarises the calls in the selection's
// order (sites in op order, each callee's ops in order; the caller's own calls
// were all summarised by the last selection) and stops at the first that may
// be taken, so the summaries made are the ones the selection would make.
bool inline_may_find_more(FnCtx* ctx, InlineState* s) {
  if (s->over_budget) return true;
  for (uint64_t t = 0; t < s->sites.length; t++) {
    const uint32_t summary = mem::at<InlineSite>(s->sites, t)->summary;
    if (summary_at(s, summary)->calls == 0) continue;
    const uint32_t op_count = summary_at(s, summary)->op_count;
    for (IrIndex d = 1; d < op_count; d++) {
      // Summarising a callee grows the pools: the summary and its ops are
      // looked up anew for each op.
      const IrOp* op = mem::at<IrOp>(s->pool_ops, summary_at(s, summary)->op_base + d);
      if (!is_op(op, IrOpcode::Call)) continue;
      uint32_t sid = site_summary(ctx, s, op);
      if (ctx->st->out_of_memory) return true;
      if (sid != 0 && summary_at(s, sid - 1)->cost <= kCostInLoop) return true;
    }
  }
  return false;
}

bool inline_splice(FnCtx* ctx, InlineState* s, uint64_t n) {
  if (!splice_prepare(ctx, s, n)) {
    ctx->st->out_of_memory = 1;
    return false;
  }
  IrFunc* in = ctx->ir;
  IrFunc* out = &s->spare;
  uint32_t* map = mem::at<uint32_t>(s->map, 0);
  const uint32_t* marks = mem::at<uint32_t>(s->site_marks, 0);
  map[0] = 0;
  uint64_t t = 0;
  // Listing marks move with the code: each to the first op the splice
  // writes at or after its old position, so a mark after an inlined call
  // lands after the inlined body.
  bool move_marks = ctx->st->options.listing_marks != 0;
  if (move_marks) check::line_map_begin(ctx, static_cast<uint32_t>(in->count));
  // The caller's IR is only read here (the splice writes the spare one):
  // its ops, its count and the next site's call stay in locals.
  const IrOp* in_ops = in->ops;
  const IrIndex in_count = static_cast<IrIndex>(in->count);
  const InlineSite* sites = mem::at<InlineSite>(s->sites, 0);
  IrIndex next_call = n != 0 ? sites[0].call : in_count;
  // The marked arg ops in op order (the sites' lists interleave where calls
  // nest): the runs copied between them need no test of each op's mark.
  const uint64_t marked = s->arg_ops.length;
  if (!mem::buffer_reserve<uint32_t>(&s->arg_stack, marked + 1)) {
    ctx->st->out_of_memory = 1;
    return false;
  }
  uint32_t* by_pos = mem::at<uint32_t>(s->arg_stack, 0);
  sort_positions(mem::at<uint32_t>(s->arg_ops, 0), marked, by_pos);
  by_pos[marked] = in_count;
  uint64_t next_mark = 0;
  IrIndex a = 1;
  if (!move_marks && n != 0) {
    // The ops before the first site and its arg ops keep their places: they
    // are copied without a map lookup (the room was reserved for them).
    IrIndex first = next_call < by_pos[0] ? next_call : by_pos[0];
    const IrOp* from = &in_ops[a];
    IrOp* w = &out->ops[a];
    for (const IrOp* end = &in_ops[first]; from < end; from++, w++) {
      *w = *from;
      renumber_op_in_place(w);
      w->uses = 0;
      w->spare = 0;
    }
    fill_identity_map(map, first);
    a = first;
    out->count = first;
  }
  for (; a < in_count; a++) {
    if (move_marks) {
      check::line_map_extend(ctx, a, static_cast<uint32_t>(out->count));
    } else {
      // The ops up to the next site or marked arg are copied in one run (as
      // many as the reserved room holds).
      while (by_pos[next_mark] < a) next_mark++;
      IrIndex stop = next_call < by_pos[next_mark] ? next_call : by_pos[next_mark];
      uint64_t room = out->capacity - out->count;
      if (stop - a > room) stop = static_cast<IrIndex>(a + room);
      if (stop > a) {
        a = copy_caller_run(out, in_ops, a, stop, map) - 1;
        continue;
      }
    }
    const IrOp* op = &in_ops[a];
    if (is_op(op, IrOpcode::Arg) && marks[a] != 0) {
      uint32_t u = marks[a] / kMarkSite - 1;
      uint32_t k = marks[a] % kMarkSite;
      const InlineSite* site = mem::at<InlineSite>(s->sites, u);
      const InlineSummary* q = summary_at(s, site->summary);
      if (q->param_mask >> k & 1u) {
        uint32_t* b = mem::at<uint32_t>(s->bindings, kBindingWords * u + 2 * k);
        b[0] = map[op->x];
        b[1] = map[op->y];
        if (is_op(&out->ops[b[0]], IrOpcode::Const) || is_op(&out->ops[b[0]], IrOpcode::Addrv)) {
          s->simplify_wanted = 1;
        }
        map[a] = 0;
      } else {
        s->simplify_wanted = 1;
        IrVarIndex v = site->var_base + k;
        sema::TypeId ty = check::ir_var(out, v)->type;
        map[a] = push_raw(out, IrOpcode::Stv, static_cast<uint8_t>(check::value_class(ctx, ty) << 4), ty,
                          map[op->x], map[op->y], 0, v);
      }
      continue;
    }
    if (a == next_call) {
      bool hi = a + 1 < in_count && is_op(&in_ops[a + 1], IrOpcode::Hi);
      splice_callee(ctx, s, static_cast<uint32_t>(t), hi);
      if (hi) a++;
      // A float result is taken by the fop that follows the call; inlined,
      // the callee's value is that result.
      if (!hi && a + 1 < in_count && is_float_result(&in_ops[a + 1])) {
        a++;
        map[a] = map[a - 1];
      }
      t++;
      next_call = t < n ? sites[t].call : in_count;
      continue;
    }
    map[a] = copy_caller_op(out, op, map);
  }
  if (move_marks) {
    check::line_map_extend(ctx, static_cast<uint32_t>(in->count), static_cast<uint32_t>(out->count));
    check::line_map_apply(ctx);
  }
  if (out->out_of_memory) {
    ctx->st->out_of_memory = 1;
    return false;
  }
  std::swap(ctx->ir_store, s->spare);
  ctx->ir = &ctx->ir_store;
  return true;
}

}  // namespace ir
