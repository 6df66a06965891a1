// What the files of the optimising generator share (o1.cpp: entry, frame,
// calls and control flow; o1_values.cpp: values and memory). Not for use
// outside the generator.
#pragma once

#include <cstdint>

#include "a64/emit.h"
#include "check/fn_ctx.h"
#include "check/ir.h"

namespace a64 {

// Scratch registers of the generator.
inline constexpr Reg kResultScratch = 3;
inline constexpr Reg kHighScratch = 4;
inline constexpr LoopRegs kO1LoopRegs{3, 4, 5, 6};

struct O1Fn {
  A64Fn g;
  const check::LiveInterval* iv;
  uint32_t n;
  // Words of the outgoing stack-argument area below the spill slots.
  int32_t stack_arg_words;
};

inline const check::IrOp* o1_op(const O1Fn* e, check::IrIndex i) { return &e->g.f->ops[i]; }
inline check::ValueClass o1_class(uint8_t flags) { return static_cast<check::ValueClass>(flags >> 4); }

// The op being lowered lost a value.
void o1_lost(O1Fn* e);
// The byte offset from sp of spill slot s (1-based).
int64_t o1_slot_offset(const O1Fn* e, uint32_t s);
// The register holding value op, loading or recomputing it into scratch
// when it has none.
Reg o1_operand(O1Fn* e, check::IrIndex op, Reg scratch);
// Where op's result is written: its register, else x3 (x4 for a hi).
Reg o1_dest(const O1Fn* e, check::IrIndex op);
// Stores a result written to o1_dest into its slot when it is spilled.
void o1_spill_result(O1Fn* e, check::IrIndex op, Reg reg);
// The value in reg becomes op's: a move into its register or a store into
// its slot (nothing when it has neither).
void o1_move_to_value(O1Fn* e, check::IrIndex op, Reg reg);
// Word w of variable v: read (loaded into scratch when spilled) and written.
Reg o1_var_word(O1Fn* e, check::IrVarIndex v, uint32_t w, Reg scratch);
void o1_set_var_word(O1Fn* e, check::IrVarIndex v, uint32_t w, Reg reg);
// The variable, or nullptr (a lost value) for a bad index.
const check::IrVar* o1_var(O1Fn* e, check::IrVarIndex v);
// Recomputes a rematerializable value into reg.
void o1_rematerialize(O1Fn* e, check::IrIndex op, Reg reg);
// rd = rn extended by the class (a plain move for word classes).
void o1_extend(O1Fn* e, check::ValueClass cls, Reg rd, Reg rn);
// The index of the op after i when it is a hi, else 0.
check::IrIndex o1_next_hi(const O1Fn* e, check::IrIndex i);

// Lowerings of o1_values.cpp, each on op i.
void o1_const(O1Fn* e, check::IrIndex i);
void o1_rodata(O1Fn* e, check::IrIndex i);
void o1_addrv(O1Fn* e, check::IrIndex i);
void o1_ldv(O1Fn* e, check::IrIndex i);
void o1_stv(O1Fn* e, check::IrIndex i);
void o1_load(O1Fn* e, check::IrIndex i);
void o1_store(O1Fn* e, check::IrIndex i);
void o1_addi(O1Fn* e, check::IrIndex i);
void o1_elem(O1Fn* e, check::IrIndex i);
void o1_bin(O1Fn* e, check::IrIndex i);
void o1_un(O1Fn* e, check::IrIndex i);
void o1_not1(O1Fn* e, check::IrIndex i);
void o1_norm(O1Fn* e, check::IrIndex i);
void o1_len2(O1Fn* e, check::IrIndex i);
void o1_pdiff(O1Fn* e, check::IrIndex i);
void o1_subsl(O1Fn* e, check::IrIndex i);
void o1_mksl(O1Fn* e, check::IrIndex i);
void o1_zerov(O1Fn* e, check::IrIndex i);
void o1_copyv(O1Fn* e, check::IrIndex i);
void o1_copy(O1Fn* e, check::IrIndex i);

}  // namespace a64
