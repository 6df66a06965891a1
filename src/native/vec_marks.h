// The marks a vector placement leaves in the IR, shared by the x86-64 and
// AArch64 pre-passes: a dropped address (an addrv turned into `none` with
// kDroppedAddress in its spare word; as a vop operand it names the
// variable itself) and a deleted copy (a vop turned into `none` with
// kDeletedCopy in its spare word, every operand zero), and the search and
// rewrite that fold a vector copy into the op that produced its source.
#pragma once

#include <cstdint>

#include "check/ir.h"
#include "native/intervals.h"

namespace native {

// The spare word of a vector copy folded into its producer.
inline constexpr uint32_t kDeletedCopy = static_cast<uint32_t>(check::IrOpcode::Vop);

// Turns addrv op o into a dropped address.
void drop_address(check::IrOp* o);
// Turns vop o into a deleted copy; its type (aux) stays for the dumps.
void delete_copy(check::IrOp* o);
// Op i of f is a deleted copy.
bool is_deleted_copy(const check::IrFunc* f, check::IrIndex i);

// The nearest op before j that is neither `none` nor `var` (0 when there
// is none); *var_pos is the position of the `var` op of variable v met on
// the way, nearest the producer (0 when none).
check::IrIndex copy_producer(const check::IrFunc* f, check::IrIndex j, check::IrVarIndex v, check::IrIndex* var_pos);
// Producer s now writes variable v (imm = v + 1). A `var` op of v at
// var_pos (nonzero) first exchanges places with it, so v is declared before
// it is written.
void redirect_producer(check::IrFunc* f, check::IrIndex s, check::IrIndex var_pos, check::IrVarIndex v);

}  // namespace native
