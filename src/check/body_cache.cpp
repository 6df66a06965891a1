#include "check/body_cache.h"

#include <cstring>

#include "check/ir.h"
#include "front/load_state.h"
#include "sema/callgraph.h"
#include "sema/types.h"

namespace check {

namespace {

// The head of a kept record; the ops, variables, constants and constant
// data follow, each starting at a multiple of 8.
struct KeptHead {
  uint64_t op_count;  // op 0 included
  uint64_t param_ops;
  uint64_t var_count;
  uint64_t const_count;
  uint64_t data_bytes;
  uint32_t labels;
  uint32_t float_uses;
  uint32_t width_uses;
  uint32_t simplify_work;
  uint32_t vector_ops;
  uint32_t const_align;
  int32_t frame_slots;
  // Types the check interned in its context's fork, in the order of their
  // ids from the frozen base on: three u32 each (kind, a, b).
  uint32_t types;
};
static_assert(sizeof(KeptHead) == 72);

// Kept records per source byte: the generated benchmark programs come to
// 3.9 bytes of records per byte of source when every function is kept, the
// most a loop may keep. The region is reserved at once and only the pages
// written are ever touched, so no record is copied by growth.
constexpr uint64_t kRecordBytesPerSourceByte = 4;
constexpr uint64_t kFirstRecordBytes = 64 * 1024;
// What a loop keeps in fact: the generated programs of 0.3 to 10 MiB come to
// 0.68 to 0.74 bytes of whole records per byte of source. 2 MiB pages reach
// one byte per source byte, small pages past it: the last 2 MiB page the
// records reach into is mostly empty when it lies past that, and the kernel
// zeroes all of it on the first write (1.9 MiB of 2 at 3 MiB of source).
constexpr uint64_t kHugeRecordBytesPerSourceByte = 1;

uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

constexpr uint64_t kTypeWords = 3;

uint64_t record_size(const KeptHead* h) {
  return round8(sizeof(KeptHead)) + round8(h->op_count * sizeof(IrOp)) + round8(h->var_count * sizeof(IrVar)) +
         h->const_count * sizeof(uint64_t) + round8(h->data_bytes) + round8(h->types * kTypeWords * 4);
}

bool make(BodyCache* b, const sema::CompileState* st) {
  uint64_t fn_count = st->decls.fns.count;
  uint64_t source = front::total_source_bytes(st);
  uint64_t first = kFirstRecordBytes + kRecordBytesPerSourceByte * source;
  if (!mem::buffer_init<uint64_t>(&b->index, fn_count) || !mem::buffer_init<uint8_t>(&b->records, first) ||
      !mem::buffer_init<uint64_t>(&b->recent_index, fn_count)) {
    body_cache_free(b);
    return false;
  }
  mem::limit_huge_pages(&b->records.region, kHugeRecordBytesPerSourceByte * source);
  std::memset(b->index.region.base, 0, fn_count * sizeof(uint64_t));
  b->index.length = fn_count;
  std::memset(b->recent_index.region.base, 0, fn_count * sizeof(uint64_t));
  b->recent_index.length = fn_count;
  b->made = 1;
  return true;
}

// Whether c's body is of a kind that is kept (see the header), with the
// tables made; false leaves nothing kept.
bool keepable(BodyCache* b, const FnCtx* c) {
  const sema::CompileState* st = c->st;
  // Line marks and coverage points belong to this context alone (see the
  // header); so would interned types, but the record carries them.
  if (c->line_marks || code_kind(c) != CodeKind::Ir) return false;
  if (st->types.base_count == 0 || st->types.count - st->types.base_count > 0xFFFFFFFFull) return false;
  // Neither the inliner nor the evaluator takes a body but at a call of
  // it: one that no body calls by name is not kept (of a generated 3 MiB
  // program, a third of all ops, and most of the records the recent halves
  // would hold and forget). A call through its address that the evaluator
  // runs checks it afresh.
  if ((st->decls.fns.call_flags[c->fn] & sema::kCallUncalled) != 0) return false;
  if (!b->made && !make(b, st)) return false;
  return c->fn < b->index.length;
}

KeptHead head_of(const FnCtx* c) {
  const IrFunc* f = c->ir;
  KeptHead head{};
  head.op_count = f->count;
  head.param_ops = f->param_ops;
  head.var_count = ir_var_count(f);
  head.const_count = ir_const_count(f);
  head.data_bytes = c->const_data.length;
  head.labels = f->labels;
  head.float_uses = f->float_uses;
  head.width_uses = f->width_uses;
  head.simplify_work = c->simplify_work;
  head.vector_ops = c->vector_ops;
  head.const_align = c->const_align;
  head.frame_slots = c->frame_slots;
  head.types = static_cast<uint32_t>(c->st->types.count - c->st->types.base_count);
  return head;
}

// Clears the position word of every call among ops 1 .. count - 1. The walk
// is a test and a branch per op; four ops to a step, the loop's own count
// and branch, which were more than half of its instructions, are paid once
// per four.
void clear_candidate_marks(IrOp* ops, uint64_t count) {
  constexpr uint8_t kCall = static_cast<uint8_t>(IrOpcode::Call);
  uint64_t i = 1;
  for (; i + 4 <= count; i += 4) {
    if (ops[i].opcode == kCall) ops[i].z = 0;
    if (ops[i + 1].opcode == kCall) ops[i + 1].z = 0;
    if (ops[i + 2].opcode == kCall) ops[i + 2].z = 0;
    if (ops[i + 3].opcode == kCall) ops[i + 3].z = 0;
  }
  for (; i < count; i++) {
    if (ops[i].opcode == kCall) ops[i].z = 0;
  }
}

// Writes c's record (head first) at p, which has record_size(head) bytes.
void write_record(uint8_t* p, const KeptHead* head, const FnCtx* c) {
  const IrFunc* f = c->ir;
  std::memcpy(p, head, sizeof *head);
  p += round8(sizeof *head);
  IrOp* ops = reinterpret_cast<IrOp*>(p);
  std::memcpy(ops, f->ops, head->op_count * sizeof(IrOp));
  // With inlining off no call carries a compile-time candidate mark.
  if (c->ctfe_candidates != 0) clear_candidate_marks(ops, head->op_count);
  p += round8(head->op_count * sizeof(IrOp));
  if (head->var_count != 0) std::memcpy(p, f->vars.region.base, head->var_count * sizeof(IrVar));
  p += round8(head->var_count * sizeof(IrVar));
  if (head->const_count != 0) std::memcpy(p, f->consts.region.base, head->const_count * sizeof(uint64_t));
  p += head->const_count * sizeof(uint64_t);
  if (head->data_bytes != 0) std::memcpy(p, c->const_data.region.base, head->data_bytes);
  p += round8(head->data_bytes);
  const sema::CompileState* st = c->st;
  for (uint32_t k = 0; k < head->types; k++) {
    sema::TypeId id = static_cast<sema::TypeId>(st->types.base_count + k);
    uint32_t triple[kTypeWords] = {static_cast<uint32_t>(sema::type_kind(st, id)), sema::type_a(st, id),
                                   sema::type_b(st, id)};
    std::memcpy(p + k * sizeof triple, triple, sizeof triple);
  }
}

// Interns the record's types (at p) into c's fork, which fn_ctx_reset left
// at its frozen base: each gets the id it had where the body was checked.
// False when one does not (memory ran out).
bool intern_record_types(FnCtx* c, const uint8_t* p, uint32_t types) {
  sema::CompileState* st = c->st;
  for (uint32_t k = 0; k < types; k++) {
    uint32_t triple[kTypeWords];
    std::memcpy(triple, p + k * sizeof triple, sizeof triple);
    sema::TypeId id = sema::intern_type(st, static_cast<sema::TypeKind>(triple[0]), triple[1], triple[2]);
    if (id != st->types.base_count + k) return false;
  }
  return true;
}

// The record at p of function fn, or null when it is not held: the whole
// records first, then the recent halves.
const uint8_t* record_of(const BodyCache* b, sema::FnIndex fn) {
  if (!b->made || fn >= b->index.length) return nullptr;
  uint64_t at = *mem::at<uint64_t>(b->index, fn);
  if (at != 0) return b->records.region.base + (at - 1);
  uint64_t recent = *mem::at<uint64_t>(b->recent_index, fn);
  if (recent == 0) return nullptr;
  uint64_t generation = recent >> 32;
  for (int h = 0; h < 2; h++) {
    if (b->recent_generation[h] == generation) return b->recent[h].region.base + ((recent & 0xFFFFFFFFu) - 1);
  }
  return nullptr;
}

}  // namespace

void body_cache_init(BodyCache* b) { *b = BodyCache{}; }

void body_cache_free(BodyCache* b) {
  mem::buffer_release(&b->index);
  mem::buffer_release(&b->records);
  mem::buffer_release(&b->recent_index);
  mem::buffer_release(&b->recent[0]);
  mem::buffer_release(&b->recent[1]);
  b->made = 0;
}

void body_cache_keep(BodyCache* b, const FnCtx* c) {
  if (!keepable(b, c)) return;
  // Kept already (by the inliner, which checks callees the loop has not
  // reached): the same body.
  if (*mem::at<uint64_t>(b->index, c->fn) != 0) return;
  KeptHead head = head_of(c);
  // The inliner refuses a body that interned types, so only the evaluator
  // would take it: it is kept for a while only.
  if (head.types != 0) {
    body_cache_keep_recent(b, c);
    return;
  }
  uint64_t size = record_size(&head);
  if (!mem::buffer_reserve<uint8_t>(&b->records, size)) return;
  uint64_t offset = b->records.length;
  write_record(b->records.region.base + offset, &head, c);
  b->records.length += size;
  *mem::at<uint64_t>(b->index, c->fn) = offset + 1;
}

void body_cache_keep_recent(BodyCache* b, const FnCtx* c) {
  if (!keepable(b, c) || *mem::at<uint64_t>(b->index, c->fn) != 0) return;
  KeptHead head = head_of(c);
  uint64_t size = record_size(&head);
  if (size > kBodyCacheRecentBytes) return;
  mem::Buffer* half = &b->recent[b->filling];
  if (b->recent_generation[b->filling] == 0 || half->length + size > kBodyCacheRecentBytes) {
    // The other half's records are forgotten with its generation.
    b->filling ^= 1;
    half = &b->recent[b->filling];
    if (half->region.base == nullptr) {
      if (!mem::buffer_init<uint8_t>(half, kBodyCacheRecentBytes)) return;
      // 2 MiB pages only as far as the records may reach into this half
      // (the first half made fills before the other is made), small pages
      // past that: a program whose bodies fill a half only in part touches
      // no more than they take, while a large one, which fills both, takes
      // each in a few 2 MiB pages instead of a thousand faults of 4 KiB.
      uint64_t reach = kRecordBytesPerSourceByte * front::total_source_bytes(c->st);
      uint64_t before = b->generations == 0 ? 0 : kBodyCacheRecentBytes;
      mem::limit_huge_pages(&half->region, reach > before ? reach - before : 0);
    }
    half->length = 0;
    b->recent_generation[b->filling] = ++b->generations;
  }
  if (!mem::buffer_reserve<uint8_t>(half, size)) return;
  uint64_t offset = half->length;
  write_record(half->region.base + offset, &head, c);
  half->length += size;
  *mem::at<uint64_t>(b->recent_index, c->fn) = b->recent_generation[b->filling] << 32 | (offset + 1);
}

bool body_cache_restore(const BodyCache* b, FnCtx* c, sema::FnIndex fn) {
  const uint8_t* p = record_of(b, fn);
  if (p == nullptr) return false;
  KeptHead head;
  std::memcpy(&head, p, sizeof head);
  // AArch64 lowers vector ops natively only when optimising.
  if (c->st->options.opt_level == 0 && head.vector_ops != 0) return false;
  if (!fn_ctx_reset(c, fn)) {
    c->st->out_of_memory = 1;
    return false;
  }
  if (c->line_marks) return false;
  IrFunc* f = c->ir;
  while (f->capacity < head.op_count) {
    if (!ir_grow_ops(f)) return false;
  }
  if (!mem::buffer_reserve<IrVar>(&f->vars, head.var_count) ||
      !mem::buffer_reserve<uint64_t>(&f->consts, head.const_count) ||
      !mem::buffer_reserve<uint8_t>(&c->const_data, head.data_bytes)) {
    return false;
  }
  p += round8(sizeof head);
  std::memcpy(f->ops, p, head.op_count * sizeof(IrOp));
  f->count = head.op_count;
  f->param_ops = head.param_ops;
  p += round8(head.op_count * sizeof(IrOp));
  if (head.var_count != 0) std::memcpy(f->vars.region.base, p, head.var_count * sizeof(IrVar));
  f->vars.length = head.var_count;
  p += round8(head.var_count * sizeof(IrVar));
  if (head.const_count != 0) std::memcpy(f->consts.region.base, p, head.const_count * sizeof(uint64_t));
  f->consts.length = head.const_count;
  p += head.const_count * sizeof(uint64_t);
  if (head.data_bytes != 0) std::memcpy(c->const_data.region.base, p, head.data_bytes);
  c->const_data.length = head.data_bytes;
  p += round8(head.data_bytes);
  // The caller checks fn itself then, which resets the fork first.
  if (head.types != 0 && !intern_record_types(c, p, head.types)) return false;
  f->labels = head.labels;
  f->float_uses = head.float_uses;
  f->width_uses = head.width_uses;
  c->simplify_work = head.simplify_work;
  c->vector_ops = head.vector_ops;
  c->ineligible_ops = kIneligibleUnknown;
  c->const_align = head.const_align;
  c->frame_slots = head.frame_slots;
  // The reset started a count of the variable words for ops the checker
  // emits; these ops were copied in, so a baseline generator must count them.
  c->frame_var_known = 0;
  return true;
}

bool body_cache_view(const BodyCache* b, sema::FnIndex fn, KeptOps* out) {
  const uint8_t* p = record_of(b, fn);
  if (p == nullptr) return false;
  KeptHead head;
  std::memcpy(&head, p, sizeof head);
  p += round8(sizeof head);
  out->ops = reinterpret_cast<const IrOp*>(p);
  out->count = head.op_count;
  out->labels = head.labels;
  out->types = head.types;
  p += round8(head.op_count * sizeof(IrOp));
  out->vars = reinterpret_cast<const IrVar*>(p);
  out->var_count = head.var_count;
  p += round8(head.var_count * sizeof(IrVar));
  out->consts = reinterpret_cast<const uint64_t*>(p);
  out->const_count = head.const_count;
  p += head.const_count * sizeof(uint64_t);
  out->data = p;
  out->data_bytes = head.data_bytes;
  out->param_ops = head.param_ops;
  out->width_uses = head.width_uses;
  out->vector_ops = head.vector_ops;
  return true;
}

}  // namespace check
