// The atom op on the baseline generator's value cache. x86 loads and
// stores already have the acquire and release orders the weaker orderings
// ask for; only a sequentially consistent store and fence need more (the
// implicit lock of xchg, mfence). Read-modify-write operations leave the
// old value of the place in rax.
#include "check/ir.h"
#include "sema/atomic.h"
#include "x64/o0_internal.h"

namespace x64 {

using check::IrIndex;
using check::IrOp;

namespace {

// The operand register width: 64-bit forms for 8-byte places, 32-bit ones
// for 4-byte places.
void emit_wide(O0* g, bool wide, std::initializer_list<uint8_t> bytes64, std::initializer_list<uint8_t> bytes32) {
  x64_emit_bytes(g->c, wide ? bytes64 : bytes32);
}

// and, or, xor: keep the operand in r8, copy the old value to rdx, combine,
// try to store; a failed cmpxchg leaves the current value in rax and the
// loop copies and combines it again.
void cas_loop(O0* g, bool wide, uint8_t opcode) {
  if (wide) {
    x64_emit_bytes(g->c, {0x49, 0x89, 0xC0, 0x48, 0x8B, 0x01, 0x48, 0x89, 0xC2});
    x64_emit_bytes(g->c, {0x4C, opcode, 0xC2, 0xF0, 0x48, 0x0F, 0xB1, 0x11, 0x75, 0xF3});
  } else {
    x64_emit_bytes(g->c, {0x41, 0x89, 0xC0, 0x8B, 0x01, 0x89, 0xC2});
    x64_emit_bytes(g->c, {0x44, opcode, 0xC2, 0xF0, 0x0F, 0xB1, 0x11, 0x75, 0xF5});
  }
}

void emit_atomic(O0* g, uint8_t op, uint8_t order, check::ValueClass cls, bool wide) {
  if (op >= sema::kAtomicOpCount) {
    x64_emit_bytes(g->c, {0xF3, 0x90});
    return;
  }
  switch (static_cast<sema::AtomicOp>(op)) {
    case sema::kAtomicLoad:
      x64_load_class_rax(g->c, cls);
      break;
    case sema::kAtomicStore:
      if (order == sema::kOrderSeqCst) emit_wide(g, wide, {0x48, 0x87, 0x01}, {0x87, 0x01});
      else x64_store_class_rcx(g->c, cls);
      break;
    case sema::kAtomicSub:
      emit_wide(g, wide, {0x48, 0xF7, 0xD8}, {0xF7, 0xD8});
      emit_wide(g, wide, {0xF0, 0x48, 0x0F, 0xC1, 0x01}, {0xF0, 0x0F, 0xC1, 0x01});
      break;
    case sema::kAtomicAdd:
      emit_wide(g, wide, {0xF0, 0x48, 0x0F, 0xC1, 0x01}, {0xF0, 0x0F, 0xC1, 0x01});
      break;
    case sema::kAtomicAnd:
      cas_loop(g, wide, 0x21);
      break;
    case sema::kAtomicOr:
      cas_loop(g, wide, 0x09);
      break;
    case sema::kAtomicXor:
      cas_loop(g, wide, 0x31);
      break;
    case sema::kAtomicSwap:
      emit_wide(g, wide, {0x48, 0x87, 0x01}, {0x87, 0x01});
      break;
    case sema::kAtomicCas:
      emit_wide(g, wide, {0xF0, 0x48, 0x0F, 0xB1, 0x11}, {0xF0, 0x0F, 0xB1, 0x11});
      break;
    case sema::kAtomicFence:
      if (order == sema::kOrderSeqCst) x64_emit_bytes(g->c, {0x0F, 0xAE, 0xF0});
      break;
    case sema::kAtomicPause:
      x64_emit_bytes(g->c, {0xF3, 0x90});
      break;
  }
}

}  // namespace

void o0_atom(O0* g, IrIndex i) {
  const IrOp* o = op_at(g, i);
  o0_drop_use(g, o->x);
  o0_drop_use(g, o->y);
  o0_drop_use(g, o->z);
  o0_spill_all(g);
  uint8_t op = static_cast<uint8_t>(o->imm & 0xFF);
  uint8_t order = static_cast<uint8_t>((o->imm >> 8) & 0xFF);
  if (op == sema::kAtomicLoad) {
    o0_load_rax(g, o->x);
  } else if (op == sema::kAtomicFence || op == sema::kAtomicPause) {
    // No operands.
  } else if (o->z != 0) {
    // cas: desired value in rdx, expected in rax, address in rcx.
    o0_move_rdx(g, o->z);
    o0_load_rax(g, o->y);
    o0_load_rcx(g, o->x);
  } else if (o->y != 0) {
    o0_operands_rcx_rax(g, o->x, o->y);
  } else {
    o0_load_rcx(g, o->x);
  }
  bool yields = sema::atomic_yields_value(op);
  check::ValueClass cls = check::kClassMemory;
  bool wide = false;
  if (op != sema::kAtomicFence && op != sema::kAtomicPause) {
    cls = check::value_class(g->c, o->aux);
    wide = check::type_size(g->c, o->aux) == 8;
  }
  emit_atomic(g, op, order, cls, wide);
  // The 32-bit forms leave the old value zero-extended; a negative i32 must
  // compare and widen as itself.
  if (yields && op != sema::kAtomicLoad) x64_extend_rax_class(g->c, cls);
  o0_forget_all(g);
  if (yields) g->rax = i;
  o0_release_slot(g, o->x);
  o0_release_slot(g, o->y);
  o0_release_slot(g, o->z);
}

}  // namespace x64
