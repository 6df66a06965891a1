// The baseline generator's per-function state and the value-cache
// operations shared by its lowerings (o0.cpp: frame, cache, calls, control
// flow and the most frequent value ops; o0_values.cpp: the other values,
// memory and arithmetic; o0_atomic.cpp: atomics; o0_float.cpp: floats and
// bit counts; o0_vec.cpp: vectors). Not for use outside the generator.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/ir.h"
#include "front/lexer.h"
#include "native/o0_frame.h"
#include "x64/emit.h"

namespace x64 {

// A frame slot number s, addressed as [rbp - 8s]; 0 = none. An op's slot is
// kept in its spare word.
using SlotIndex = uint32_t;

struct O0 {
  check::FnCtx* c;
  check::IrFunc* f;
  // f's op array, which no lowering moves: one load instead of two for
  // each op a lowering reads.
  check::IrOp* ops;
  // The ops whose values rax, rcx and rdx hold; 0 = empty.
  check::IrIndex rax;
  check::IrIndex rcx;
  check::IrIndex rdx;
  // Top of the stack of slots reserved by rsv (op index + 1; 0 empty),
  // linked through the reserving ops' y fields.
  uint32_t reserved_top;
  // The first op whose operand was in no register and no slot; 0 = none.
  check::IrIndex lost;
  // The frame words: variable homes, then the temporaries; word w is slot
  // w + 1, so the top temporary word in use is slot frame.temp_top.
  native::O0Frame frame;
  // The most stack-argument words of any call (S).
  uint32_t stack_args;
  // While the code ends at or below this offset, at least kO0OpRoom + 8
  // bytes of code room are free (see kO0OpRoom in o0.h).
  uint64_t room_limit;
};


inline check::IrOp* op_at(O0* g, check::IrIndex i) { return &g->ops[i]; }
inline int32_t slot_offset(SlotIndex s) { return -8 * static_cast<int32_t>(s); }
inline check::ValueClass flags_class(uint8_t flags) { return static_cast<check::ValueClass>(flags >> 4); }

// Records op as lost (1 for op 0) unless an earlier op was.
void o0_lost_value(O0* g, check::IrIndex op);

// Cache operations (named as the design names them). The common answers of
// the spills and of o0_load_rax (an empty register, a value already in rax)
// are tested inline; only the rest calls out, so that the lowerings, which
// call them once or twice per op, pay no call for them.
inline void o0_drop_use(O0* g, check::IrIndex op) {
  if (op == 0) return;
  check::IrOp* o = op_at(g, op);
  if (o->uses > 0) o->uses -= 1;
}
// A new run of n temporary slots; returns the frame offset of its lowest
// word.
int32_t o0_alloc_slots(O0* g, uint32_t n);
// The home of a variable of n words: the frame offset of its lowest word.
int32_t o0_var_home(O0* g, uint32_t n);
// o0_spill_rax and o0_spill_rdx of a register that holds a value.
void o0_spill_rax_held(O0* g);
void o0_spill_rdx_held(O0* g);
inline void o0_spill_rax(O0* g) {
  if (g->rax != 0) o0_spill_rax_held(g);
}
inline void o0_spill_rdx(O0* g) {
  if (g->rdx != 0) o0_spill_rdx_held(g);
}
void o0_spill_all(O0* g);
// rax and rdx forget a value that has no uses left.
inline void o0_forget_dead(O0* g) {
  if (g->rax != 0 && op_at(g, g->rax)->uses == 0) g->rax = 0;
  if (g->rdx != 0 && op_at(g, g->rdx)->uses == 0) g->rdx = 0;
}
// o0_load_rax of a value that rax does not hold.
void o0_load_rax_elsewhere(O0* g, check::IrIndex op);
inline void o0_load_rax(O0* g, check::IrIndex op) {
  if (op != g->rax) o0_load_rax_elsewhere(g, op);
}
void o0_load_rcx(O0* g, check::IrIndex op);
void o0_move_rdx(O0* g, check::IrIndex op);
// Inline: the operands of every binary operation and comparison.
inline void o0_operands_rax_rcx(O0* g, check::IrIndex x, check::IrIndex y) {
  if (y == g->rax) {
    x64_put_bytes(g->c, {0x48, 0x89, 0xC1});
    g->rcx = y;
    g->rax = 0;
  }
  o0_load_rax(g, x);
  if (y != g->rcx) o0_lost_value(g, y);
}
void o0_operands_rcx_rax(O0* g, check::IrIndex x, check::IrIndex y);
void o0_release_slot(O0* g, check::IrIndex op);
inline void o0_forget_all(O0* g) { g->rax = g->rcx = g->rdx = 0; }

// The variable of a var op (its imm); nullptr, recorded lost, for an index
// out of range.
inline const check::IrVar* o0_var_of(O0* g, check::IrIndex i) {
  uint32_t v = op_at(g, i)->imm;
  if (v >= check::ir_var_count(g->f)) {
    o0_lost_value(g, i);
    return nullptr;
  }
  return check::ir_var(g->f, v);
}
// A compound assignment (x op= e) computed e first: e moves to rcx so that
// the value loaded now becomes the operator's first operand.
inline void o0_keep_previous(O0* g, uint8_t flags) {
  if ((flags & check::kFlagKeepPrevious) == 0) return;
  x64_put_bytes(g->c, {0x48, 0x89, 0xC1});
  g->rcx = g->rax;
  g->rax = 0;
}
// Always inlined: as a call of its own it cost more than its three
// decrements.
[[gnu::always_inline]] inline void o0_drop_operands(O0* g, const check::IrOp* o) {
  o0_drop_use(g, o->x);
  o0_drop_use(g, o->y);
  o0_drop_use(g, o->z);
}

// Lowerings of the value, memory and arithmetic ops (o0_values.cpp), one
// per opcode, each on op i.
// ldv, stv and bin, the most frequent of them, are lowered in o0.cpp,
// local to the function's loop.
void o0_const(O0* g, check::IrIndex i);
void o0_addrv(O0* g, check::IrIndex i);
void o0_load(O0* g, check::IrIndex i);
void o0_store(O0* g, check::IrIndex i);
void o0_rodata(O0* g, check::IrIndex i);
void o0_addi(O0* g, check::IrIndex i);
void o0_elem(O0* g, check::IrIndex i);
void o0_pstep(O0* g, check::IrIndex i);
void o0_pdiff(O0* g, check::IrIndex i);
// rax = rax op rcx for the integer operators of more than one
// instruction (/ and %, the shifts) of integer kind `kind`; false for any
// other operator.
bool o0_bin_long(O0* g, front::TokenKind op, uint32_t kind);
void o0_cmp(O0* g, check::IrIndex i);
void o0_un(O0* g, check::IrIndex i);
void o0_not1(O0* g, check::IrIndex i);
void o0_norm(O0* g, check::IrIndex i);
void o0_len2(O0* g, check::IrIndex i);
void o0_leni(O0* g, check::IrIndex i);
void o0_mksl(O0* g, check::IrIndex i);
void o0_subsl(O0* g, check::IrIndex i);
void o0_zerov(O0* g, check::IrIndex i);
void o0_copyv(O0* g, check::IrIndex i);
void o0_copy(O0* g, check::IrIndex i);
void o0_rsv(O0* g, check::IrIndex i);
void o0_stash(O0* g, check::IrIndex i);
// The atom op (o0_atomic.cpp).
void o0_atom(O0* g, check::IrIndex i);
// The fop and bitc ops (o0_float.cpp).
void o0_fop(O0* g, check::IrIndex i);
void o0_bitc(O0* g, check::IrIndex i);
// The vop op (o0_vec.cpp).
void o0_vop(O0* g, check::IrIndex i);

}  // namespace x64
