// The baseline generator's lowerings of values, memory and arithmetic. Each
// first drops one use of each of its operands (x, then y, then z), so that
// an operand read for the last time is not spilled on the way, and ends by
// recording in the cache what rax, rcx and rdx now hold.
#include "check/ir.h"
#include "front/lexer.h"
#include "sema/scalar.h"
#include "x64/o0_internal.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;
using front::TokenKind;

void o0_const(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_spill_rax(g);
  x64_put_mov_rax_imm(g->c, (static_cast<uint64_t>(o->aux) << 32) + o->imm);
  g->rax = i;
}

void o0_addrv(O0* g, IrIndex i) {
  const check::IrVar* v = o0_var_of(g, i);
  if (v == nullptr) return;
  o0_spill_rax(g);
  if (v->by_address != 0) x64_put_load_rbp(g->c, kRax, v->home);
  else x64_put_lea_rbp(g->c, kRax, v->home);
  g->rax = i;
}

void o0_load(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_use(g, o->x);
  o0_keep_previous(g, o->flags);
  o0_spill_all(g);
  o0_load_rax(g, o->x);
  check::ValueClass cls = flags_class(o->flags);
  x64_load_class_rax(g->c, cls);
  g->rax = i;
  if (cls == check::kClassPair) g->rdx = 0;
  o0_release_slot(g, o->x);
}

void o0_store(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_operands(g, o);
  o0_operands_rcx_rax(g, o->x, o->y);
  if (o->z != 0) o0_move_rdx(g, o->z);
  x64_store_class_rcx(g->c, flags_class(o->flags));
  g->rcx = 0;
  o0_release_slot(g, o->x);
  o0_release_slot(g, o->y);
  o0_forget_dead(g);
}

void o0_rodata(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_spill_all(g);
  x64_rodata_slice(g->c, o->imm, o->aux);
  g->rax = i;
  // The length is in rdx for the hi that follows.
  g->rdx = 0;
}

namespace {

// The ops with one operand that compute in rax: its use is dropped, every
// cached value spilled (rax is overwritten) and x loaded into rax.
const IrOp* operand_x_in_rax(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_use(g, o->x);
  o0_spill_all(g);
  o0_load_rax(g, o->x);
  return o;
}

}  // namespace

void o0_addi(O0* g, IrIndex i) {
  const IrOp* o = operand_x_in_rax(g, i);
  x64_put_bytes_u32(g->c, {0x48, 0x05}, o->imm);
  g->rax = i;
  o0_release_slot(g, o->x);
}

void o0_elem(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_operands(g, o);
  o0_operands_rcx_rax(g, o->x, o->y);
  x64_elem_address(g->c, (o->flags & check::kFlagMinus) != 0, o->imm);
  g->rax = i;
  g->rcx = 0;
  o0_release_slot(g, o->x);
}

void o0_pstep(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_operands(g, o);
  o0_operands_rax_rcx(g, o->x, o->y);
  x64_put_bytes(g->c, {0x48, 0x91});
  x64_elem_address(g->c, (o->flags & check::kFlagMinus) != 0, o->imm);
  g->rax = i;
  g->rcx = 0;
  o0_release_slot(g, o->x);
}

// The difference divides signed, so that p - q with p below q is negative:
// sar for a power-of-two size (exact on whole elements), idiv otherwise.
void o0_pdiff(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_operands(g, o);
  o0_operands_rax_rcx(g, o->x, o->y);
  x64_emit_bytes(g->c, {0x48, 0x29, 0xC8});
  uint32_t size = o->imm;
  if (size > 1 && (size & (size - 1)) == 0) {
    x64_emit_bytes(g->c, {0x48, 0xC1, 0xF8, static_cast<uint8_t>(__builtin_ctz(size))});
  } else if (size > 1) {
    x64_emit_bytes_u32(g->c, {0x48, 0x99, 0xB9}, size);
    x64_emit_bytes(g->c, {0x48, 0xF7, 0xF9});
  }
  g->rax = i;
  g->rcx = 0;
  g->rdx = 0;
  o0_release_slot(g, o->x);
}

namespace {

// Signed 64-bit / and %: a divisor of -1 is done by negation (MIN / -1 is
// MIN) or gives 0, so idiv never meets the one quotient it cannot hold.
void signed_wide_division(O0* g, bool remainder) {
  x64_emit_bytes(g->c, {0x48, 0x83, 0xF9, 0xFF});
  CodeOffset to_division = x64_emit_rel32_site(g->c, {0x0F, 0x85});
  if (remainder) x64_emit_bytes(g->c, {0x31, 0xC0});
  else x64_emit_bytes(g->c, {0x48, 0xF7, 0xD8});
  CodeOffset to_end = x64_emit_rel32_site(g->c, {0xE9});
  x64_patch_rel32_here(g->c, to_division);
  x64_emit_bytes(g->c, {0x48, 0x99, 0x48, 0xF7, 0xF9});
  if (remainder) x64_emit_bytes(g->c, {0x48, 0x89, 0xD0});
  x64_patch_rel32_here(g->c, to_end);
}

void division(O0* g, bool remainder, uint32_t kind) {
  if (kind > sema::kScalarIsz) {
    x64_emit_bytes(g->c, {0x31, 0xD2});
    if (sema::scalar_bits(kind) == 64) x64_emit_byte(g->c, 0x48);
    x64_emit_bytes(g->c, {0xF7, 0xF1});
    if (remainder) x64_emit_bytes(g->c, {0x48, 0x89, 0xD0});
  } else if (sema::scalar_bits(kind) == 64) {
    signed_wide_division(g, remainder);
  } else {
    // Sign-extended narrower operands divided in 64 bits cannot overflow;
    // the class widening wraps MIN / -1 back to MIN.
    x64_emit_bytes(g->c, {0x48, 0x99, 0x48, 0xF7, 0xF9});
    if (remainder) x64_emit_bytes(g->c, {0x48, 0x89, 0xD0});
  }
}

// The processor masks the counts of 32- and 64-bit shifts itself; the
// narrower kinds take theirs modulo the width here.
void shift(O0* g, bool left, uint32_t kind) {
  uint32_t width = sema::scalar_bits(kind);
  if (width < 32) x64_emit_bytes(g->c, {0x83, 0xE1, static_cast<uint8_t>(width - 1)});
  if (width == 64) x64_emit_byte(g->c, 0x48);
  uint8_t modrm = left ? 0xE0 : kind <= sema::kScalarIsz ? 0xF8 : 0xE8;
  x64_emit_bytes(g->c, {0xD3, modrm});
}

}  // namespace

bool o0_bin_long(O0* g, TokenKind op, uint32_t kind) {
  if (op == TokenKind::Slash || op == TokenKind::Percent) {
    division(g, op == TokenKind::Percent, kind);
    return true;
  }
  if (op == TokenKind::Shl || op == TokenKind::Shr) {
    shift(g, op == TokenKind::Shl, kind);
    return true;
  }
  return false;
}

void o0_cmp(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_operands(g, o);
  o0_operands_rax_rcx(g, o->x, o->y);
  // cmp rax, rcx; setcc al; movzx eax, al: nine bytes, stored as a packed
  // word and the last byte (a list of more than 8 bytes is copied instead).
  constexpr uint64_t kCmpSet = x64_pack_bytes({0x48, 0x39, 0xC8, 0x0F, 0x00, 0xC0, 0x0F, 0xB6});
  x64_put_packed(g->c, kCmpSet | static_cast<uint64_t>(o->flags) << 32, 8);
  x64_put_byte(g->c, 0xC0);
  g->rax = i;
  g->rcx = 0;
  o0_release_slot(g, o->x);
}

void o0_un(O0* g, IrIndex i) {
  const IrOp* o = operand_x_in_rax(g, i);
  if ((o->flags & check::kUnComplement) != 0) x64_put_bytes(g->c, {0x48, 0xF7, 0xD0});
  else x64_put_bytes(g->c, {0x48, 0xF7, 0xD8});
  g->rax = i;
}

void o0_not1(O0* g, IrIndex i) {
  operand_x_in_rax(g, i);
  x64_put_bytes(g->c, {0x83, 0xF0, 0x01});
  g->rax = i;
}

void o0_norm(O0* g, IrIndex i) {
  const IrOp* o = operand_x_in_rax(g, i);
  x64_extend_rax_class(g->c, flags_class(o->flags));
  g->rax = i;
}

void o0_len2(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_use(g, o->x);
  o0_spill_rax(g);
  o0_move_rdx(g, o->x);
  x64_put_bytes(g->c, {0x48, 0x89, 0xD0});
  g->rax = i;
}

void o0_leni(O0* g, IrIndex i) {
  o0_spill_rdx(g);
  x64_put_bytes_u32(g->c, {0xBA}, op_at(g, i)->imm);
  g->rdx = i;
}

namespace {

// The slot of an operand that must have one; 0 (a lost value) otherwise.
SlotIndex slot_of(O0* g, IrIndex op) {
  SlotIndex s = op == 0 ? 0 : op_at(g, op)->spare;
  if (s == 0) o0_lost_value(g, op);
  return s;
}

}  // namespace

void o0_mksl(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_operands(g, o);
  SlotIndex x = slot_of(g, o->x);
  o0_load_rax(g, o->y);
  x64_emit_bytes(g->c, {0x48, 0x89, 0xC2});
  if (x != 0) x64_load_rbp(g->c, kRax, slot_offset(x));
  g->rax = i;
  g->rdx = 0;
  o0_release_slot(g, o->x);
}

void o0_subsl(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_operands(g, o);
  SlotIndex base = slot_of(g, o->x);
  SlotIndex low = slot_of(g, o->y);
  if (base == 0 || low == 0) return;
  o0_load_rax(g, o->z);
  x64_rbp_op(g->c, 0x2B, kRax, slot_offset(low));
  if ((o->flags & 1) != 0) x64_emit_bytes(g->c, {0x48, 0xFF, 0xC0});
  x64_emit_bytes(g->c, {0x48, 0x89, 0xC2});
  x64_load_rbp(g->c, kRax, slot_offset(low));
  x64_load_rbp(g->c, kRcx, slot_offset(base));
  x64_index_rax(g->c, o->imm);
  g->rax = i;
  g->rcx = 0;
  g->rdx = 0;
  o0_release_slot(g, o->x);
  o0_release_slot(g, o->y);
}

void o0_zerov(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  const check::IrVar* v = o0_var_of(g, i);
  if (v == nullptr) return;
  o0_spill_all(g);
  x64_zero_words(g->c, v->home, o->aux);
  // rax (and rcx for the long form) are clobbered.
  g->rax = 0;
  g->rcx = 0;
}

void o0_copyv(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  const check::IrVar* v = o0_var_of(g, i);
  if (v == nullptr) return;
  o0_drop_use(g, o->x);
  o0_load_rax(g, o->x);
  // A variable passed by address holds the address of its data.
  if (v->by_address != 0) x64_load_rbp(g->c, kRcx, v->home);
  else x64_lea_rbp(g->c, kRcx, v->home);
  x64_copy_bytes(g->c, o->aux);
  g->rcx = 0;
  g->rdx = 0;
}

void o0_copy(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_operands(g, o);
  o0_operands_rcx_rax(g, o->y, o->x);
  x64_copy_bytes(g->c, o->imm);
  g->rcx = 0;
  g->rdx = 0;
  o0_release_slot(g, o->y);
}

void o0_rsv(O0* g, IrIndex i) {
  o0_spill_all(g);
  o0_alloc_slots(g, 1);
  IrOp* o = op_at(g, i);
  o->spare = g->frame.temp_top;
  o->y = g->reserved_top;
  g->reserved_top = i + 1;
}

void o0_stash(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_use(g, o->x);
  if (g->reserved_top == 0) {
    o0_lost_value(g, i);
    return;
  }
  o0_load_rax(g, o->x);
  IrOp* r = op_at(g, g->reserved_top - 1);
  x64_put_store_rbp(g->c, kRax, slot_offset(r->spare));
  if (o->x != 0) op_at(g, o->x)->spare = r->spare;
  g->reserved_top = r->y;
  g->rax = 0;
}

}  // namespace x64
