// The baseline generator's value cache and the lowerings shared by its
// files (o0.cpp: frame, cache, calls and control flow; o0_values.cpp:
// values, memory and arithmetic; o0_float.cpp: floats). Not for use outside
// the generator.
#pragma once

#include <cstdint>

#include "a64/emit.h"
#include "check/ir.h"

namespace a64 {

inline check::IrOp* op_at(A64Fn* g, check::IrIndex i) { return check::ir_op(g->f, i); }
inline check::ValueClass flags_class(uint8_t flags) { return static_cast<check::ValueClass>(flags >> 4); }
// The byte offset from sp of a 1-based slot.
inline int64_t slot_offset(uint32_t slot) { return 8 * static_cast<int64_t>(slot) - 8; }

// A lost value: the op being lowered is named in the failure.
void a64_lost(A64Fn* g);
void a64_use_done(A64Fn* g, check::IrIndex op);
// n new temporary frame words; their byte offset from sp.
int64_t a64_frame_alloc(A64Fn* g, uint32_t n);
// The home of a variable of n words: its byte offset from sp.
int32_t a64_var_home(A64Fn* g, uint32_t n);
void a64_spill_to_slot(A64Fn* g, check::IrIndex op, Reg reg);
void a64_spill_x0(A64Fn* g);
void a64_spill_x1(A64Fn* g);
void a64_spill_x0_x1(A64Fn* g);
void a64_forget_dead(A64Fn* g);
void a64_load_x0(A64Fn* g, check::IrIndex op);
void a64_load_x2(A64Fn* g, check::IrIndex op);
void a64_load_x1(A64Fn* g, check::IrIndex op);
// a into x0, b (computed last) into x2.
void a64_load_x0_x2(A64Fn* g, check::IrIndex a, check::IrIndex b);
// a into x2, b (computed last) stays in x0.
void a64_load_x2_x0(A64Fn* g, check::IrIndex a, check::IrIndex b);
void a64_release_slot(A64Fn* g, check::IrIndex op);
// The home of variable v (byte offset from sp); a lost value for a bad
// index.
const check::IrVar* a64_var(A64Fn* g, check::IrVarIndex v);
inline void a64_forget_all(A64Fn* g) { g->cached_x0 = g->cached_x1 = g->cached_x2 = 0; }

// Lowerings of o0_values.cpp, one per opcode, each on op i.
void a64_o0_const(A64Fn* g, check::IrIndex i);
void a64_o0_ldv(A64Fn* g, check::IrIndex i);
void a64_o0_stv(A64Fn* g, check::IrIndex i);
void a64_o0_load(A64Fn* g, check::IrIndex i);
void a64_o0_store(A64Fn* g, check::IrIndex i);
void a64_o0_bin(A64Fn* g, check::IrIndex i);
void a64_o0_cmp(A64Fn* g, check::IrIndex i);
void a64_o0_addi(A64Fn* g, check::IrIndex i);
void a64_o0_elem(A64Fn* g, check::IrIndex i);
void a64_o0_norm(A64Fn* g, check::IrIndex i);
void a64_o0_addrv(A64Fn* g, check::IrIndex i);
void a64_o0_rodata(A64Fn* g, check::IrIndex i);
void a64_o0_un(A64Fn* g, check::IrIndex i);
void a64_o0_not1(A64Fn* g, check::IrIndex i);
void a64_o0_len2(A64Fn* g, check::IrIndex i);
void a64_o0_leni(A64Fn* g, check::IrIndex i);
void a64_o0_pdiff(A64Fn* g, check::IrIndex i);
void a64_o0_pstep(A64Fn* g, check::IrIndex i);
void a64_o0_zerov(A64Fn* g, check::IrIndex i);
void a64_o0_copyv(A64Fn* g, check::IrIndex i);
void a64_o0_copy(A64Fn* g, check::IrIndex i);
void a64_o0_subsl(A64Fn* g, check::IrIndex i);
void a64_o0_mksl(A64Fn* g, check::IrIndex i);
void a64_o0_rsv(A64Fn* g, check::IrIndex i);
void a64_o0_stash(A64Fn* g, check::IrIndex i);
void a64_o0_faddr(A64Fn* g, check::IrIndex i);
// The fop op (o0_float.cpp).
void a64_o0_fop(A64Fn* g, check::IrIndex i);

}  // namespace a64
