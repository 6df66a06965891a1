// The IR dump behind the `ir` command: every function of a collected
// program is checked and lowered in a private copy of the state, and the IR
// of each function that checked is printed, one header line and one line
// per op (ir/op_text.h). A function with errors is left out; its
// diagnostics are merged into the program's state, which the command prints
// after the dump, so one bad function never hides the IR of the others.
#pragma once

#include "sema/compile_state.h"
#include "runtime/bufio.h"

namespace ir {

// Dumps the IR of every function that is not an import, in function-table
// order, to `out`. The program's type table is frozen first. True when the
// dump ran to its end (failed functions included); false when memory ran
// out (in the set-up or while checking).
bool ir_dump(sema::CompileState* st, bufio::Writer* out);

}  // namespace ir
