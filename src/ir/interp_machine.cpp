// The interpreter machine: opening it on a private copy of the compile
// state, loading functions on their first call (check, copy the IR, lay out
// the variables), resetting and closing it.
#include <array>
#include <cstring>

#include "check/stmt.h"
#include "ir/cse.h"
#include "ir/licm.h"
#include "ir/interp.h"
#include "ir/interp_run.h"
#include "ir/pipeline.h"
#include "ir/interp_memo.h"
#include "sema/scalar.h"
#include "sema/types.h"

namespace ir {

namespace {

using check::IrOp;
using check::IrOpcode;
using sema::TypeId;
using sema::TypeKind;

// Room in the arena for the nested context and the private state, each
// 16-byte aligned.
constexpr uint64_t kArenaBytes = sizeof(check::FnCtx) + sizeof(sema::CompileState) + 64;

// Makes the first n elements of a freshly made Buffer its length. A fresh
// region already reads as zero; writing it would touch every page, which for
// a memo of billions of slots turns an untouched reservation into real
// memory.
void take_fresh_zeroed(mem::Buffer* b, uint64_t n) { b->length = n; }

bool make_tables(InterpMachine* m, uint64_t function_count, uint64_t memo_slots) {
  if (!mem::buffer_init<uint32_t>(&m->function_slots, function_count)) return false;
  take_fresh_zeroed(&m->function_slots, function_count);
  if (!mem::buffer_init<InterpFunction>(&m->functions, kInterpFirstFunctions) ||
      !mem::buffer_init<IrOp>(&m->ops, kInterpFirstOps) || !mem::buffer_init<InterpVar>(&m->vars, kInterpFirstVars) ||
      !mem::buffer_init<uint64_t>(&m->consts, kInterpFirstConsts) ||
      !mem::buffer_init<uint32_t>(&m->labels, kInterpFirstLabels) ||
      !mem::buffer_init<uint64_t>(&m->values, kInterpFirstValues) ||
      !mem::buffer_init<uint8_t>(&m->value_tags, kInterpFirstValues + kInterpTagSlack) ||
      !mem::buffer_init<uint64_t>(&m->args, kInterpFirstArgs) ||
      !mem::buffer_init<uint8_t>(&m->arg_tags, kInterpFirstArgs) ||
      !mem::buffer_init<InterpFrame>(&m->frames, kInterpFirstFrames) ||
      !mem::buffer_init<uint64_t>(&m->frame_steps, kInterpFirstFrames) ||
      !mem::buffer_init<uint64_t>(&m->memo_entries, kInterpFirstMemo) ||
      !mem::buffer_init<uint32_t>(&m->loaded, kInterpFirstLoaded)) {
    return false;
  }
  if (!mem::buffer_init<uint32_t>(&m->memo_slots, memo_slots)) return false;
  take_fresh_zeroed(&m->memo_slots, memo_slots);
  if (!mem::buffer_init<uint64_t>(&m->kept_index, function_count) ||
      !mem::buffer_init<uint8_t>(&m->kept, kInterpFirstKept)) {
    return false;
  }
  take_fresh_zeroed(&m->kept_index, function_count);
  if (!mem::buffer_init<uint64_t>(&m->float_memo, kFloatMemoEntries * kFloatMemoWords)) return false;
  take_fresh_zeroed(&m->float_memo, kFloatMemoEntries * kFloatMemoWords);
  m->memo_mask = memo_slots - 1;
  return interp_memory_init(&m->memory);
}

// ---------------------------------------------------------------------------
// Variable layout, in three passes over the function being loaded.

// Kinds, sizes and words of every variable, and the parameter words. A
// parameter the frame cannot take as it is (a vector or mask not passed by
// address, a home out of order) makes the function unsupported.
void lay_out_variables(const check::FnCtx* c, const check::IrVar* ir_vars, InterpFunction* f, InterpVar* vars) {
  uint64_t param_words = 0;
  for (uint32_t i = 0; i < f->var_count; i++) {
    const check::IrVar* v = &ir_vars[i];
    InterpVar* out = &vars[i];
    *out = InterpVar{};
    out->kind = kVarWord;
    uint64_t size = sema::size_of_type(c->st, v->type);
    out->size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    out->words = 1;
    if (i >= f->param_count) {
      uint64_t words = check::type_slots(c, v->type);
      out->words = words > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(words);
      if (check::is_memory_aggregate(c, v->type)) out->kind = kVarMemory;
      continue;
    }
    // A vector or mask parameter arrives as the address of the caller's
    // copy, read through it like any by-address parameter; one held in
    // words would need the checker's vector layout here.
    if (check::is_vector_or_mask_type(c, v->type) && !v->by_address) f->unsupported = 1;
    if (v->by_address) {
      out->kind = kVarByAddress;
    } else if (check::is_slice_type(c, v->type)) {
      out->words = 2;
    }
    // The interpreter copies argument words straight into the parameter
    // words, which holds only while homes follow each other word by word.
    if (static_cast<int64_t>(v->home) != 16 + 8 * static_cast<int64_t>(param_words)) f->unsupported = 1;
    param_words += out->words;
  }
  f->param_words = static_cast<uint32_t>(param_words);
}

// Moves every local whose address is taken into a memory slot and gives each
// variable the frame-slot position of its declaration, repeating the
// checker's frame-slot counter (*p), so `scope m` ends exactly the variables
// at position m or later. One op at a time, in order.
void scan_address_op(InterpFunction* f, const IrOp* op, InterpVar* vars, uint64_t* p) {
  IrOpcode code = static_cast<IrOpcode>(op->opcode);
  if (code == IrOpcode::Addrv && op->imm < f->var_count) {
    InterpVar* v = &vars[op->imm];
    if (v->kind != kVarWord) return;
    // A parameter's or range counter's words are not addressable memory.
    if (op->imm < f->param_count || v->range) {
      f->unsupported = 1;
    } else {
      v->kind = kVarMemory;
    }
  } else if (code == IrOpcode::Var) {
    if (op->imm < f->var_count) vars[op->imm].scope_position = static_cast<uint32_t>(*p);
    *p += op->aux;
  } else if (code == IrOpcode::Scope) {
    *p = op->imm;
  } else if (code == IrOpcode::Msubj) {
    *p += 1;
  } else if (code == IrOpcode::Rinit) {
    for (uint32_t j : {op->imm, op->aux}) {
      if (j >= f->var_count) continue;
      vars[j].scope_position = static_cast<uint32_t>(*p);
      vars[j].range = 1;
    }
    *p += 2;
  }
}

// Word indexes of the variables kept in value words, slot indexes and
// offsets of those kept in memory.
void frame_sizes(InterpFunction* f, InterpVar* vars) {
  uint64_t word_words = 0;
  uint64_t memory_words = 0;
  uint32_t memory_slots = 0;
  for (uint32_t i = 0; i < f->var_count; i++) {
    InterpVar* v = &vars[i];
    if (v->kind == kVarMemory) {
      v->slot_index = memory_slots++;
      v->memory_offset = static_cast<uint32_t>(8 * memory_words);
      memory_words += v->words;
      if (memory_words >= kInterpMaxMemoryWords) memory_words = kInterpMaxMemoryWords;
    } else {
      v->word_index = static_cast<uint32_t>(word_words);
      word_words += v->words;
    }
  }
  f->word_var_words = static_cast<uint32_t>(word_words);
  f->memory_slots = memory_slots;
  if (memory_words >= kInterpMaxMemoryWords) {
    f->unsupported = 1;
    memory_words = 0;
  }
  f->memory_words = static_cast<uint32_t>(memory_words);
}

// ---------------------------------------------------------------------------
// Pointer width (on targets with 32-bit isz and usz).

bool type_uses_pointer_width(const sema::CompileState* st, TypeId t) {
  if (t == sema::kTypeIsz || t == sema::kTypeUsz) return true;
  if (t < sema::kBuiltinTypeCount) return false;
  switch (sema::type_kind(st, t)) {
    case TypeKind::Ptr:
    case TypeKind::Slice:
    case TypeKind::Soa:
      return true;
    case TypeKind::Array:
      return type_uses_pointer_width(st, sema::type_a(st, t));
    case TypeKind::Rec: {
      uint32_t row = sema::type_a(st, t);
      uint32_t first = st->decls.recs.first_field[row];
      uint32_t count = st->decls.recs.field_count[row];
      for (uint32_t i = 0; i < count; i++) {
        if (type_uses_pointer_width(st, st->decls.fields.type[first + i])) return true;
      }
      return false;
    }
    case TypeKind::Nul:
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Enum:
    case TypeKind::Float:
    case TypeKind::Vec:
    case TypeKind::Mask:
    case TypeKind::Fn:
    case TypeKind::Param:
    case TypeKind::ParamWr:
    case TypeKind::ParamOut:
      return false;
  }
  return false;
}

// A `rodata` at r that passes a message to the bound `fault` hook: rodata,
// hi, arg of both words, call of the hook. The hook reads the message, so
// the pointer's width never shows.
bool is_fault_message(const InterpHooks* hooks, const IrOp* ops, uint32_t count, uint32_t r) {
  if (hooks == nullptr || hooks->fault == sema::kNoFn || r + 3 >= count) return false;
  const IrOp* arg = &ops[r + 2];
  const IrOp* call = &ops[r + 3];
  return ops[r + 1].opcode == static_cast<uint8_t>(IrOpcode::Hi) &&
         arg->opcode == static_cast<uint8_t>(IrOpcode::Arg) && arg->x == r && arg->y == r + 1 &&
         call->opcode == static_cast<uint8_t>(IrOpcode::Call) && call->imm == hooks->fault;
}

bool uses_pointer_width(const InterpMachine* m, const check::FnCtx* c, const check::IrVar* ir_vars,
                        const InterpFunction* f, const IrOp* ops) {
  for (uint32_t i = 0; i < f->var_count; i++) {
    if (type_uses_pointer_width(c->st, ir_vars[i].type)) return true;
  }
  for (uint32_t i = 1; i < f->op_count; i++) {
    const IrOp* op = &ops[i];
    IrOpcode code = static_cast<IrOpcode>(op->opcode);
    if (code == IrOpcode::Subsl || code == IrOpcode::Mksl || code == IrOpcode::Len2 || code == IrOpcode::Leni ||
        code == IrOpcode::Pdiff || code == IrOpcode::Pstep) {
      return true;
    }
    if (code == IrOpcode::Bin && (op->imm == sema::kScalarIsz || op->imm == sema::kScalarUsz)) return true;
    if (code == IrOpcode::Rodata) {
      if (!is_fault_message(m->hooks, ops, f->op_count, i)) return true;
      // The pattern's hi, arg and call count for nothing.
      i += 3;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Loading a body into the machine's tables, freshly checked or kept.

// A body to load: the checker's IR and constant data (or a body cache
// record of them), or a kept record.
struct KeptBody {
  const IrOp* ops;
  uint64_t op_count;
  uint64_t var_count;
  // A body to install only: its variables, parameter ops and pointer-width
  // uses.
  const check::IrVar* ir_vars;
  uint64_t param_ops;
  uint32_t width_uses;
  const uint64_t* consts;
  uint64_t const_count;
  uint64_t labels;
  const uint8_t* data;
  uint64_t data_bytes;
  // A kept record only: the function record as first loaded, and the
  // position of each of its `objects` rodata ops.
  InterpFunction layout;
  uint64_t objects;
  const uint32_t* rodata_at;
};

// The head of a kept record in `kept`; the constant data and the rodata
// positions follow, each starting at a multiple of 8. The ops stay in the
// machine's op table, at the layout's base.
struct KeptHead {
  InterpFunction layout;
  uint64_t op_count;
  uint64_t labels;
  uint64_t data_bytes;
  uint64_t objects;
};

uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

KeptBody kept_body_at(const InterpMachine* m, uint64_t offset) {
  KeptHead head;
  const uint8_t* p = m->kept.region.base + offset;
  std::memcpy(&head, p, sizeof head);
  p += round8(sizeof head);
  KeptBody b{};
  b.layout = head.layout;
  b.op_count = head.op_count;
  b.labels = head.labels;
  b.data_bytes = head.data_bytes;
  b.objects = head.objects;
  b.ops = mem::at<IrOp>(m->ops, head.layout.op_base);
  b.data = p;
  p += round8(head.data_bytes);
  b.rodata_at = reinterpret_cast<const uint32_t*>(p);
  return b;
}

// The bytes a kept record of body b takes in `kept`.
uint64_t kept_record_bytes(const KeptBody* b, uint64_t objects) {
  return round8(sizeof(KeptHead)) + round8(b->data_bytes) + objects * sizeof(uint32_t);
}

// Completes the kept record of the body just loaded (the last function
// record) at the end of `kept`, whose room the load reserved and whose
// rodata positions it wrote; the record is kept for later resets. Its ops,
// variables, constants and label positions stay where the load put them: a
// reset leaves the op, variable, constant and label tables of a machine that
// keeps bodies, and the record's layout keeps their bases.
void keep_body(InterpMachine* m, uint32_t n, const KeptBody* b, uint64_t objects) {
  KeptHead head{};
  head.layout = *mem::at<InterpFunction>(m->functions, m->functions.length - 1);
  head.op_count = b->op_count;
  head.labels = b->labels;
  head.data_bytes = b->data_bytes;
  head.objects = objects;
  uint64_t offset = m->kept.length;
  uint8_t* p = m->kept.region.base + offset;
  std::memset(p, 0, round8(sizeof head) + round8(b->data_bytes));
  std::memcpy(p, &head, sizeof head);
  p += round8(sizeof head);
  if (b->data_bytes != 0) std::memcpy(p, b->data, b->data_bytes);
  m->kept.length += kept_record_bytes(b, objects);
  *mem::at<uint64_t>(m->kept_index, n) = offset + kKeptFirst;
}

// Whether a body of `ops` ops, `d` bytes of constant data and `objects`
// constant objects stays within the machine's limits; if so, room for its
// function record and its constants is reserved.
bool body_fits(InterpMachine* m, uint64_t ops, uint64_t d, uint64_t objects) {
  InterpMemory* memory = &m->memory;
  if (m->loaded_ops + ops > m->limits.ops || d > kConstDataLimit - memory->const_data.length) return false;
  return mem::buffer_reserve<InterpFunction>(&m->functions, 1) &&
         mem::buffer_reserve<uint8_t>(&memory->const_data, d) &&
         mem::buffer_reserve<uint64_t>(&memory->const_objects, objects) &&
         memory->const_objects.length + objects < 0x7FFFFFFFull;
}

// A kept body whose ops, variables, constants and labels are still in the
// tables: only its constant data is added again, and its rodata ops are
// pointed at the new objects. The same limits as a copy. The record is read
// where it lies in `kept` (offset), only the parts a reload needs.
int32_t reinstall_body(InterpMachine* m, uint64_t offset) {
  KeptHead head;
  const uint8_t* record = m->kept.region.base + offset;
  std::memcpy(&head, record, sizeof head);
  uint64_t d = head.data_bytes;
  InterpMemory* memory = &m->memory;
  uint64_t objects = head.objects;
  if (!body_fits(m, head.op_count, d, objects)) return kSlotLimit;
  const uint8_t* data = record + round8(sizeof head);
  uint64_t data_start = memory->const_data.length;
  if (d != 0) {
    std::memcpy(memory->const_data.region.base + data_start, data, d);
    memory->const_data.length += d;
  }
  m->loaded_ops += head.op_count;
  IrOp* ops = mem::at<IrOp>(m->ops, head.layout.op_base);
  const uint32_t* rodata_at = reinterpret_cast<const uint32_t*>(data + round8(d));
  for (uint64_t k = 0; k < objects; k++) {
    IrOp* op = &ops[rodata_at[k]];
    op->spare = interp_const_data_add(memory, data_start + op->imm, op->aux);
  }
  mem::push<InterpFunction>(&m->functions, head.layout);
  return static_cast<int32_t>(m->functions.length - 1) + kSlotFirstRecord;
}

// What the pass over a copied body does with an opcode (install_body):
// nothing but the step word, a step form, or its own case.
enum InstallLook : uint8_t { kInstallPlain = 0, kInstallForm = 1, kInstallCase = 2 };

constexpr std::array<uint8_t, 256> make_install_looks() {
  std::array<uint8_t, 256> t{};
  // Opcodes outside the table get their step word from the forms too.
  for (uint32_t c = check::kIrOpcodeCount; c < 256; c++) t[c] = kInstallForm;
  for (IrOpcode c : {IrOpcode::Arg, IrOpcode::Bin, IrOpcode::Cmp, IrOpcode::Jcc}) {
    t[static_cast<uint8_t>(c)] = kInstallForm;
  }
  for (IrOpcode c : {IrOpcode::Rodata, IrOpcode::Label, IrOpcode::Addrv, IrOpcode::Var, IrOpcode::Scope,
                     IrOpcode::Msubj, IrOpcode::Rinit, IrOpcode::Jmp}) {
    t[static_cast<uint8_t>(c)] = kInstallCase;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kInstallLooks = make_install_looks();

// Copies a body the context `c` has just checked into the tables, lays out
// its variables, and keeps it when the machine keeps bodies. Every limit is
// checked before anything is copied, so nothing fails halfway; a body that
// finds no room to be kept is simply checked again next time.
int32_t install_body(InterpMachine* m, uint32_t n, const KeptBody* b, const check::FnCtx* c) {
  uint64_t k = b->op_count;
  uint64_t v = b->var_count;
  uint64_t consts = b->const_count;
  uint64_t labels = b->labels;
  uint64_t d = b->data_bytes;
  InterpMemory* memory = &m->memory;
  // The constant objects (one per `rodata` op) are counted by the pass over
  // the copy below; room is made for as many as there are ops. Only near the
  // limit on objects are they counted first, so that the limit refuses just
  // the bodies it would refuse by their count.
  uint64_t objects = k;
  if (memory->const_objects.length + objects >= 0x7FFFFFFFull) {
    objects = 0;
    for (uint64_t i = 1; i < k; i++) objects += b->ops[i].opcode == static_cast<uint8_t>(IrOpcode::Rodata);
  }
  // Every table gets its room first, so nothing below can fail halfway.
  if (!body_fits(m, k, d, objects) || !mem::buffer_reserve<IrOp>(&m->ops, k) ||
      !mem::buffer_reserve<InterpVar>(&m->vars, v) || !mem::buffer_reserve<uint64_t>(&m->consts, consts) ||
      !mem::buffer_reserve<uint32_t>(&m->labels, labels)) {
    return kSlotLimit;
  }
  bool keep = m->keep_bodies && mem::buffer_reserve<uint8_t>(&m->kept, kept_record_bytes(b, objects));
  uint32_t* rodata_at = nullptr;
  if (keep) {
    uint8_t* record = m->kept.region.base + m->kept.length;
    rodata_at = reinterpret_cast<uint32_t*>(record + round8(sizeof(KeptHead)) + round8(d));
  }
  uint64_t data_start = memory->const_data.length;
  if (d != 0) mem::buffer_append(&memory->const_data, b->data, d);
  m->loaded_ops += k;

  InterpFunction f{};
  f.op_base = static_cast<uint32_t>(m->ops.length);
  f.op_count = static_cast<uint32_t>(k);
  f.var_base = static_cast<uint32_t>(m->vars.length);
  f.var_count = static_cast<uint32_t>(v);
  f.const_base = static_cast<uint32_t>(m->consts.length);
  f.label_base = static_cast<uint32_t>(m->labels.length);
  f.param_count = m->state->decls.fns.param_count[n];
  f.entry_op = static_cast<uint32_t>(1 + b->param_ops);
  f.function = n;

  IrOp* ops = mem::at<IrOp>(m->ops, m->ops.length);
  const IrOp* from = b->ops;
  m->ops.length += k;
  InterpVar* vars = mem::at<InterpVar>(m->vars, m->vars.length);
  lay_out_variables(c, b->ir_vars, &f, vars);
  uint32_t* label_ops = mem::at<uint32_t>(m->labels, m->labels.length);
  std::memset(label_ops, 0, labels * sizeof(uint32_t));
  // One pass copies the ops and completes each copy: step words, constant
  // objects, addressed variables and scope positions, label positions.
  // Copying op by op reads and writes each op once, where a copy of the
  // whole body before the pass went over every op twice.
  uint64_t position = 0;
  uint64_t rodata = 0;
  ops[0] = from[0];
  ops[0].uses = interp_op_step(ops[0]);
  const IrOp* source = from + 1;
  for (IrOp* op = ops + 1, *end = ops + k; op < end; op++, source++) {
    *op = *source;
    // Every op gets its step word, most of them their opcode; those have
    // nothing else to tell the pass: one test passes them. The ops with
    // forms need only theirs, without the switch.
    op->uses = op->opcode;
    uint8_t look = kInstallLooks[op->opcode];
    if (look == kInstallPlain) continue;
    if (look == kInstallForm) {
      op->uses = interp_op_step(*op);
      continue;
    }
    uint64_t i = static_cast<uint64_t>(op - ops);
    switch (static_cast<IrOpcode>(op->opcode)) {
      case IrOpcode::Rodata:
        op->spare = interp_const_data_add(memory, data_start + op->imm, op->aux);
        if (keep) rodata_at[rodata] = static_cast<uint32_t>(i);
        rodata++;
        break;
      case IrOpcode::Label:
        if (op->imm < labels) label_ops[op->imm] = static_cast<uint32_t>(i);
        break;
      case IrOpcode::Jmp: {
        // A short jump back to a label already passed closes a loop the run
        // may skip iterations of: its head is judged when a run first gets
        // there (the loop's variables have their final kinds only now).
        uint32_t head = op->imm < labels ? label_ops[op->imm] : 0;
        if (head != 0 && i - head <= kInterpLoopMaxSpan) {
          ops[head].uses = static_cast<uint32_t>(InterpStep::LoopHeadNew) | static_cast<uint32_t>(i - head) << 8;
        }
        break;
      }
      case IrOpcode::Addrv:
      case IrOpcode::Var:
      case IrOpcode::Scope:
      case IrOpcode::Msubj:
      case IrOpcode::Rinit:
        scan_address_op(&f, op, vars, &position);
        break;
      default:
        op->uses = interp_op_step(*op);
        break;
    }
  }
  frame_sizes(&f, vars);
  if (m->state->wasm32 && (b->width_uses != 0 || uses_pointer_width(m, c, b->ir_vars, &f, ops))) f.width = 1;
  m->vars.length += v;

  if (consts != 0) std::memcpy(mem::at<uint64_t>(m->consts, m->consts.length), b->consts, consts * 8);
  m->consts.length += consts;
  m->labels.length += labels;
  mem::push<InterpFunction>(&m->functions, f);
  if (keep) keep_body(m, n, b, rodata);
  return static_cast<int32_t>(m->functions.length - 1) + kSlotFirstRecord;
}

}  // namespace

bool interp_reserve_table(mem::Buffer* b, uint64_t elem, uint64_t room, uint64_t sure) {
  uint64_t huge = (sure + mem::kHugePageBytes - kHugeWorthBytes) / mem::kHugePageBytes * mem::kHugePageBytes;
  uint64_t want = room > huge / elem ? room : (huge + elem - 1) / elem;
  if (!mem::buffer_reserve(b, elem, want)) return false;
  mem::limit_huge_pages(&b->region, huge);
  return true;
}

uint64_t interp_memo_slot_count(uint32_t cache) {
  // 2 x cache fits 64 bits, so the doubling ends by 2^33.
  uint64_t want = 2 * uint64_t{cache};
  uint64_t slots = kInterpMinMemoSlots;
  while (slots < want) slots *= 2;
  return slots;
}

bool interp_open(InterpMachine* m, sema::CompileState* state, const InterpLimits* limits) {
  m->limits = *limits;
  m->ctx = nullptr;
  m->state = nullptr;
  m->hooks = nullptr;
  m->optimizer = nullptr;
  m->bodies = nullptr;
  m->own_embed = 0;
  m->open = 0;
  m->loaded_ops = 0;
  m->memo_count = 0;
  m->lasting_count = 0;
  m->lasting_on = 0;
  m->loop_skip_off = 0;
  m->loop_skipped_steps = 0;
  m->job_steps_left = limits->job_steps;
  if (!make_tables(m, state->decls.fns.count, interp_memo_slot_count(limits->cache))) return false;
  if (!mem::arena_init(&m->arena, kArenaBytes)) return false;
  mem::MutBytes ctx_bytes = mem::alloc(&m->arena, sizeof(check::FnCtx), 16);
  mem::MutBytes state_bytes = mem::alloc(&m->arena, sizeof(sema::CompileState), 16);
  if (ctx_bytes.ptr == nullptr || state_bytes.ptr == nullptr) return false;
  m->ctx = reinterpret_cast<check::FnCtx*>(ctx_bytes.ptr);
  m->state = reinterpret_cast<sema::CompileState*>(state_bytes.ptr);
  // The copy gets diagnostic Buffers of its own (fn_ctx_init), so nothing a
  // loaded body reports reaches the caller's state.
  check::private_state_copy(m->state, state);
  m->state->options.opt_level = 0;
  m->state->options.inlining = 0;
  if (m->state->embed_cache == nullptr) {
    if (!sema::embed_cache_init(&m->embed)) {
      m->ctx = nullptr;
      return false;
    }
    m->state->embed_cache = &m->embed;
    m->own_embed = 1;
  }
  if (!check::fn_ctx_init(m->ctx, m->state)) {
    m->ctx = nullptr;
    return false;
  }
  m->open = 1;
  return true;
}

void interp_close(InterpMachine* m) {
  if (m->ctx != nullptr) check::fn_ctx_free(m->ctx);
  m->ctx = nullptr;
  if (m->own_embed) sema::embed_cache_free(&m->embed);
  m->own_embed = 0;
  mem::Buffer* tables[] = {&m->function_slots, &m->functions, &m->ops,    &m->vars,         &m->consts,
                           &m->labels,         &m->values,    &m->value_tags, &m->args,     &m->arg_tags,
                           &m->frames,         &m->memo_entries, &m->memo_slots, &m->loaded,
                           &m->kept_index,     &m->kept,      &m->lasting_entries, &m->lasting_slots,
                           &m->frame_steps,    &m->float_memo, &m->lasting_fn_counts};
  for (mem::Buffer* b : tables) mem::buffer_release(b);
  interp_memory_free(&m->memory);
  mem::release(&m->arena);
  m->state = nullptr;
  m->open = 0;
}

void interp_reset(InterpMachine* m) {
  // While the entries are still there to find their slots by.
  interp_memo_clear_slots(m);
  mem::U32s loaded = mem::buffer_u32s(&m->loaded);
  uint32_t* slots = mem::at<uint32_t>(m->function_slots, 0);
  for (uint64_t i = 0; i < loaded.len; i++) slots[loaded.ptr[i]] = 0;
  mem::Buffer* emptied[] = {&m->loaded, &m->functions, &m->memo_entries, &m->frames,
                            &m->values, &m->value_tags, &m->args,         &m->arg_tags};
  for (mem::Buffer* b : emptied) b->length = 0;
  // Kept bodies are loaded again from where they lie in these tables.
  if (!m->keep_bodies) {
    mem::Buffer* tables[] = {&m->ops, &m->vars, &m->consts, &m->labels};
    for (mem::Buffer* b : tables) b->length = 0;
  }
  interp_memory_clear(&m->memory);
  m->memory.const_objects.length = 0;
  m->memory.const_data.length = 0;
  m->memo_count = 0;
  m->loaded_ops = 0;
  m->job_steps_left = m->limits.job_steps;
}

int32_t interp_function_slot(InterpMachine* m, uint32_t n) {
  // A function the program does not have has no body to run.
  if (n >= m->function_slots.length) return kSlotNoBody;
  uint32_t* slot = mem::at<uint32_t>(m->function_slots, n);
  if (*slot != kSlotNotLoaded) return static_cast<int32_t>(*slot);
  // Room in the loaded list first, so a loaded record never goes unlisted.
  if (!mem::buffer_reserve<uint32_t>(&m->loaded, 1)) return kSlotLimit;
  int32_t r = interp_load_function(m, n);
  if (r == kSlotLimit) return r;
  mem::push<uint32_t>(&m->loaded, n);
  *mem::at<uint32_t>(m->function_slots, n) = static_cast<uint32_t>(r);
  return r;
}

}  // namespace ir

namespace ir {

bool interp_kept_view(const InterpMachine* m, uint32_t n, InterpKeptView* out) {
  *out = InterpKeptView{};
  if (!m->keep_bodies || n >= m->kept_index.length) return false;
  uint64_t kept = *mem::at<uint64_t>(m->kept_index, n);
  if (kept < kKeptFirst) return false;
  KeptBody body = kept_body_at(m, kept - kKeptFirst);
  out->ops = body.ops;
  out->op_count = body.op_count;
  out->labels = body.labels;
  out->entry_op = body.layout.entry_op;
  out->label_ops = mem::at<uint32_t>(m->labels, body.layout.label_base);
  return true;
}

namespace {

// What an op means to the walk of interp_kept_reads_by_op, per opcode.
enum ReadTraits : uint8_t {
  kNamesImm = 1,        // imm is a variable (the format byte's 64)
  kNamesAux = 2,        // aux is a variable too (rinit, rcmp)
  kNamesVop = 4,        // imm is 1 + a variable (vop)
  kNamesFma = 8,        // imm is a variable when flags is fma (fop)
  kJumps = 16,          // may go to the label imm (jmp, brf, jcc, scbr)
  kNoFallThrough = 32,  // never goes on to the next op (jmp, ret)
  kUnknown = 64,        // past the operand-format table: may name anything
};

constexpr std::array<uint8_t, 256> make_read_traits() {
  std::array<uint8_t, 256> t{};
  for (uint32_t c = 0; c < 256; c++) {
    if (c >= check::kIrOpPropsCount) {
      t[c] = kUnknown;
      continue;
    }
    if ((check::kIrOpProps[c] & 64) != 0) t[c] |= kNamesImm;
  }
  t[static_cast<uint8_t>(IrOpcode::Rinit)] |= kNamesAux;
  t[static_cast<uint8_t>(IrOpcode::Rcmp)] |= kNamesAux;
  t[static_cast<uint8_t>(IrOpcode::Vop)] |= kNamesVop;
  t[static_cast<uint8_t>(IrOpcode::Fop)] |= kNamesFma;
  for (IrOpcode j : {IrOpcode::Jmp, IrOpcode::Brf, IrOpcode::Jcc, IrOpcode::Scbr}) t[static_cast<uint8_t>(j)] |= kJumps;
  t[static_cast<uint8_t>(IrOpcode::Jmp)] |= kNoFallThrough;
  t[static_cast<uint8_t>(IrOpcode::Ret)] |= kNoFallThrough;
  return t;
}
constexpr std::array<uint8_t, 256> kReadTraits = make_read_traits();

// The argument words op `op` (of traits t) reads as the words of a
// parameter; `words` holds each parameter's word bits.
uint32_t param_words_named(const IrOp& op, uint8_t t, const uint32_t* words, uint32_t params) {
  if (t & kUnknown) return 0xFFFFFFFFu;
  uint32_t out = 0;
  if ((t & kNamesImm) && op.imm < params) out |= words[op.imm];
  if ((t & kNamesAux) && op.aux < params) out |= words[op.aux];
  if ((t & kNamesVop) && op.imm != 0 && op.imm - 1 < params) out |= words[op.imm - 1];
  if ((t & kNamesFma) && op.flags == static_cast<uint8_t>(check::FloatOp::Fma) && op.imm < params) {
    out |= words[op.imm];
  }
  return out;
}

}  // namespace

bool interp_kept_reads_by_op(const InterpMachine* m, uint32_t n, mem::Buffer* out) {
  if (!m->keep_bodies || n >= m->kept_index.length) return false;
  uint64_t kept = *mem::at<uint64_t>(m->kept_index, n);
  if (kept < kKeptFirst) return false;
  const KeptBody body = kept_body_at(m, kept - kKeptFirst);
  const InterpFunction& layout = body.layout;
  const IrOp* ops = body.ops;
  const InterpVar* vars = mem::at<InterpVar>(m->vars, layout.var_base);
  const uint32_t* labels = mem::at<uint32_t>(m->labels, layout.label_base);
  uint32_t count = layout.op_count;
  if (!mem::buffer_reserve<uint32_t>(out, count)) return false;
  // Parameters are variables 0 .. param_count - 1, their words in order.
  uint32_t params = layout.param_count < 64 ? layout.param_count : 64;
  uint32_t words[64] = {};
  for (uint32_t p = 0, w = 0; p < params; p++) {
    for (uint32_t k = 0; k < vars[p].words && k < 64; k++, w++) words[p] |= 1u << (w < 31 ? w : 31);
  }
  if (layout.param_count > 64) {
    for (uint32_t& w : words) w = 0xFFFFFFFFu;
  }
  // What may have been read on some path from the entry to each op, as the
  // interpreter moves: to the next op, except after `jmp` and `ret`, and to
  // the label of `jmp`, `brf`, `jcc` and `scbr` (a call returns to the next
  // op). Masks only grow, so passes in op order repeat until a backward
  // edge changes nothing. The param ops before the entry never run.
  uint32_t* mask = mem::at<uint32_t>(*out, out->length);
  std::memset(mask, 0, count * sizeof(uint32_t));
  for (uint32_t i = 0; i < layout.entry_op && i < count; i++) mask[i] = 0xFFFFFFFFu;
  for (bool again = true; again;) {
    again = false;
    for (uint32_t i = layout.entry_op; i < count; i++) {
      const IrOp& op = ops[i];
      uint8_t t = kReadTraits[op.opcode];
      uint32_t after = mask[i];
      if (t & (kNamesImm | kNamesAux | kNamesVop | kNamesFma | kUnknown)) {
        after |= param_words_named(op, t, words, params);
        mask[i] = after;
      }
      if (!(t & kNoFallThrough) && i + 1 < count) mask[i + 1] |= after;
      if (t & kJumps) {
        uint32_t to = op.imm < body.labels ? labels[op.imm] : 0;
        if (to != 0 && to <= i && (mask[to] | after) != mask[to]) again = true;
        mask[to] |= after;
      }
    }
  }
  out->length += count;
  return true;
}

int32_t interp_load_function(InterpMachine* m, uint32_t n) {
  if (m->functions.length >= m->limits.functions) return kSlotLimit;
  uint64_t kept = m->keep_bodies ? *mem::at<uint64_t>(m->kept_index, n) : 0;
  if (kept == kKeptNoBody) return kSlotNoBody;
  if (kept != 0) return reinstall_body(m, kept - kKeptFirst);
  check::FnCtx* c = m->ctx;
  // A body the cache holds as its check left it is installed from the
  // cache's record, as it would be from the context after a restore. These
  // take the context as before: a body whose check interned types, one with
  // vector ops (which the context at -O0 lowers otherwise), any body to
  // optimise, and every body when line marks or coverage points are made
  // (the restore refuses then).
  const config::BuildOptions* o = &m->state->options;
  check::KeptOps held{};
  if (m->bodies != nullptr && m->optimizer == nullptr && !o->listing_marks && !o->coverage &&
      !o->coverage_map_only && check::body_cache_view(m->bodies, n, &held) && held.types == 0 &&
      held.vector_ops == 0) {
    KeptBody body{};
    body.ops = held.ops;
    body.op_count = held.count;
    body.var_count = held.var_count;
    body.ir_vars = held.vars;
    body.param_ops = held.param_ops;
    body.width_uses = held.width_uses;
    body.consts = held.consts;
    body.const_count = held.const_count;
    body.labels = held.labels;
    body.data = held.data;
    body.data_bytes = held.data_bytes;
    return install_body(m, n, &body, c);
  }
  bool restored = m->bodies != nullptr && check::body_cache_restore(m->bodies, c, n);
  if (!restored && !check::check_function(c, n)) {
    // Memory that ran out stops the load like a limit: the next call may
    // succeed, while a body with errors stays refused.
    if (m->state->out_of_memory) {
      m->state->out_of_memory = 0;
      return kSlotLimit;
    }
    if (m->keep_bodies) *mem::at<uint64_t>(m->kept_index, n) = kKeptNoBody;
    return kSlotNoBody;
  }
  if (m->optimizer != nullptr) {
    bool optimized = ir_optimize(c, m->optimizer);
    if (optimized) ir_local_cse(c);
    if (optimized && !m->state->out_of_memory) ir_hoist_invariants(c);
    if (!optimized || m->state->out_of_memory) {
      m->state->out_of_memory = 0;
      return kSlotLimit;
    }
  }
  const check::IrFunc* ir = c->ir;
  KeptBody body{};
  body.ops = ir->ops;
  body.op_count = ir->count;
  body.var_count = check::ir_var_count(ir);
  body.ir_vars = check::ir_var(ir, 0);
  body.param_ops = ir->param_ops;
  body.width_uses = ir->width_uses;
  body.consts = reinterpret_cast<const uint64_t*>(ir->consts.region.base);
  body.const_count = check::ir_const_count(ir);
  body.labels = ir->labels;
  body.data = c->const_data.region.base;
  body.data_bytes = c->const_data.length;
  return install_body(m, n, &body, c);
}

}  // namespace ir
