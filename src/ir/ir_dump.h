// The IR dump behind the `ir` command: every function of a collected
// program is checked and lowered in a private copy of the state, and the IR
// of each function that checked is printed, one header line and one line
// per op (ir/op_text.h). A function with errors is left out; its
// diagnostics are merged into the program's state, which the command prints
// after the dump, so one bad function never hides the IR of the others.
#pragma once

#include "check/fn_ctx.h"
#include "sema/compile_state.h"
#include "runtime/bufio.h"

namespace ir {

// The register assignment that `ir --alloc` shows. The back end that makes
// it sits above this layer, so the command hands its two operations in.
struct AllocDump {
  // Prepares the IR and assigns registers; true when an assignment was
  // made, false when the function would go to the baseline generator.
  bool (*assign)(check::FnCtx* c);
  // Value p has neither register nor slot and is recomputed at each use.
  bool (*rematerialized)(const check::FnCtx* c, uint32_t p);
  // Registers are written x<N> (AArch64, RISC-V) instead of by their
  // x86-64 names.
  bool x_registers;
  // When assign gives up on IR that the -O1 passes changed, the function is
  // checked again without inlining and assigned once more; the plain
  // checker IR is then shown.
  bool retry_without_inlining;
};

// Dumps the IR of every function that is not an import, in function-table
// order, to `out`. The program's type table is frozen first. True when the
// dump ran to its end (failed functions included); false when memory ran
// out (in the set-up or while checking). With `alloc` (nullptr without
// --alloc) each function is followed by its register assignment: variable
// lines after the header and a note at the end of each op line, or the line
// "  fallback o0" when no assignment was made.
bool ir_dump(sema::CompileState* st, bufio::Writer* out, const AllocDump* alloc = nullptr);

}  // namespace ir
