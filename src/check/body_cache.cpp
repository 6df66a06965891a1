#include "check/body_cache.h"

#include <cstring>

#include "check/ir.h"
#include "front/load_state.h"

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
  uint32_t spare;
};
static_assert(sizeof(KeptHead) == 72);

// Kept records per source byte: the generated benchmark programs come to
// 3.9 bytes of records per byte of source when every function is kept, the
// most a loop may keep. The region is reserved at once and only the pages
// written are ever touched, so no record is copied by growth.
constexpr uint64_t kRecordBytesPerSourceByte = 4;
constexpr uint64_t kFirstRecordBytes = 64 * 1024;

uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

uint64_t record_size(const KeptHead* h) {
  return round8(sizeof(KeptHead)) + round8(h->op_count * sizeof(IrOp)) + round8(h->var_count * sizeof(IrVar)) +
         h->const_count * sizeof(uint64_t) + round8(h->data_bytes);
}

bool make(BodyCache* b, const sema::CompileState* st) {
  uint64_t fn_count = st->decls.fns.count;
  uint64_t first = kFirstRecordBytes + kRecordBytesPerSourceByte * front::total_source_bytes(st);
  if (!mem::buffer_init<uint64_t>(&b->index, fn_count) || !mem::buffer_init<uint8_t>(&b->records, first)) {
    body_cache_free(b);
    return false;
  }
  std::memset(b->index.region.base, 0, fn_count * sizeof(uint64_t));
  b->index.length = fn_count;
  b->made = 1;
  return true;
}

}  // namespace

void body_cache_init(BodyCache* b) { *b = BodyCache{}; }

void body_cache_free(BodyCache* b) {
  mem::buffer_release(&b->index);
  mem::buffer_release(&b->records);
  b->made = 0;
}

void body_cache_keep(BodyCache* b, const FnCtx* c) {
  const sema::CompileState* st = c->st;
  // Interned types, line marks and coverage points belong to this context
  // alone (see the header).
  if (st->types.count != st->types.base_count || c->line_marks || code_kind(c) != CodeKind::Ir) return;
  if (!b->made && !make(b, st)) return;
  if (c->fn >= b->index.length) return;
  // Kept already (by the inliner, which checks callees the loop has not
  // reached): the same body.
  if (*mem::at<uint64_t>(b->index, c->fn) != 0) return;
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
  uint64_t size = record_size(&head);
  if (!mem::buffer_reserve<uint8_t>(&b->records, size)) return;
  uint64_t offset = b->records.length;
  uint8_t* p = b->records.region.base + offset;
  std::memcpy(p, &head, sizeof head);
  p += round8(sizeof head);
  IrOp* ops = reinterpret_cast<IrOp*>(p);
  std::memcpy(ops, f->ops, head.op_count * sizeof(IrOp));
  // With inlining off no call carries a compile-time candidate mark.
  if (c->ctfe_candidates != 0) {
    for (uint64_t i = 1; i < head.op_count; i++) {
      if (ops[i].opcode == static_cast<uint8_t>(IrOpcode::Call)) ops[i].z = 0;
    }
  }
  p += round8(head.op_count * sizeof(IrOp));
  if (head.var_count != 0) std::memcpy(p, f->vars.region.base, head.var_count * sizeof(IrVar));
  p += round8(head.var_count * sizeof(IrVar));
  if (head.const_count != 0) std::memcpy(p, f->consts.region.base, head.const_count * sizeof(uint64_t));
  p += head.const_count * sizeof(uint64_t);
  if (head.data_bytes != 0) std::memcpy(p, c->const_data.region.base, head.data_bytes);
  b->records.length += size;
  *mem::at<uint64_t>(b->index, c->fn) = offset + 1;
}

bool body_cache_restore(const BodyCache* b, FnCtx* c, sema::FnIndex fn) {
  if (!b->made || fn >= b->index.length) return false;
  uint64_t at = *mem::at<uint64_t>(b->index, fn);
  if (at == 0) return false;
  const uint8_t* p = b->records.region.base + (at - 1);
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
  f->labels = head.labels;
  f->float_uses = head.float_uses;
  f->width_uses = head.width_uses;
  c->simplify_work = head.simplify_work;
  c->vector_ops = head.vector_ops;
  c->const_align = head.const_align;
  c->frame_slots = head.frame_slots;
  return true;
}

}  // namespace check
