// The baseline generator's placement operations and its per-opcode
// lowerings (o0.cpp: function, frame, calls and control flow; o0_data.cpp:
// values, memory and arithmetic; o0_float.cpp: fop). Not for use outside
// the generator.
#pragma once

#include <cstdint>

#include "check/ir.h"
#include "rv64/emit.h"

namespace rv64 {

inline check::IrOp* op_at(RvFn* g, check::IrIndex i) { return check::ir_op(g->f, i); }
inline uint32_t flags_class(uint8_t flags) { return flags >> 4; }
// The byte offset from sp of frame word n (1-based).
inline int64_t word_offset(uint32_t n) { return 8 * (static_cast<int64_t>(n) - 1); }

// One use of op v is consumed (op 0 stands for no operand).
void rv_consume(RvFn* g, check::IrIndex v);
// Placement of operands; `code` is the failure recorded when a value is
// neither where the op looks nor in a frame word.
void rv_to_a0(RvFn* g, check::IrIndex v, uint32_t code);
void rv_to_a2(RvFn* g, check::IrIndex v, uint32_t code);
void rv_to_a1(RvFn* g, check::IrIndex v, uint32_t code);
// x to a0 and y to a2; y must be in a0 or a2 already.
void rv_operands_a0_a2(RvFn* g, check::IrIndex x, check::IrIndex y, uint32_t code);
// x to a2; y must be the latest value, in a0.
void rv_operands_a2_a0(RvFn* g, check::IrIndex x, check::IrIndex y, uint32_t code);
// A frame word for op's value from `reg`, unless it has one.
void rv_spill(RvFn* g, check::IrIndex op, RvReg reg);
void rv_spill_a0(RvFn* g);
void rv_spill_a1(RvFn* g);
void rv_spill_a0_a1(RvFn* g);
void rv_forget_dead(RvFn* g);
void rv_release_slot(RvFn* g, check::IrIndex v);
// The byte offset of k new temporary frame words.
int64_t rv_alloc_frame_words(RvFn* g, uint32_t k);
// The home of a variable of k words: its byte offset from sp.
int32_t rv_var_home(RvFn* g, uint32_t k);
// The variable of an op's imm, or null after a failure at the op.
check::IrVar* rv_var_of(RvFn* g, check::IrIndex i, uint32_t var);

// The data operations (o0_data.cpp), one per opcode, on op i.
void rv_o0_const(RvFn* g, check::IrIndex i);
void rv_o0_ldv(RvFn* g, check::IrIndex i);
void rv_o0_addrv(RvFn* g, check::IrIndex i);
void rv_o0_stv(RvFn* g, check::IrIndex i);
void rv_o0_load(RvFn* g, check::IrIndex i);
void rv_o0_store(RvFn* g, check::IrIndex i);
void rv_o0_bin(RvFn* g, check::IrIndex i);
void rv_o0_cmp(RvFn* g, check::IrIndex i);
void rv_o0_addi(RvFn* g, check::IrIndex i);
void rv_o0_elem(RvFn* g, check::IrIndex i);
void rv_o0_pstep(RvFn* g, check::IrIndex i);
void rv_o0_pdiff(RvFn* g, check::IrIndex i);
void rv_o0_un(RvFn* g, check::IrIndex i);
void rv_o0_not1(RvFn* g, check::IrIndex i);
void rv_o0_norm(RvFn* g, check::IrIndex i);
void rv_o0_len2(RvFn* g, check::IrIndex i);
void rv_o0_leni(RvFn* g, check::IrIndex i);
void rv_o0_rodata(RvFn* g, check::IrIndex i);
void rv_o0_var(RvFn* g, check::IrIndex i);
void rv_o0_zerov(RvFn* g, check::IrIndex i);
void rv_o0_copyv(RvFn* g, check::IrIndex i);
void rv_o0_copy(RvFn* g, check::IrIndex i);
void rv_o0_subsl(RvFn* g, check::IrIndex i);
void rv_o0_mksl(RvFn* g, check::IrIndex i);
void rv_o0_msubj(RvFn* g, check::IrIndex i);
void rv_o0_meq(RvFn* g, check::IrIndex i);
void rv_o0_mrng(RvFn* g, check::IrIndex i);
void rv_o0_rinit(RvFn* g, check::IrIndex i);
void rv_o0_rcmp(RvFn* g, check::IrIndex i);
void rv_o0_rinc(RvFn* g, check::IrIndex i);
void rv_o0_rsv(RvFn* g, check::IrIndex i);
void rv_o0_stash(RvFn* g, check::IrIndex i);
// The fop op (o0_float.cpp).
void rv_o0_fop(RvFn* g, check::IrIndex i);

}  // namespace rv64
