// The RISC-V compile driver: turns the IR of one checked function into RV64
// code for linux-riscv64. At -O1 it runs the IR passes and the optimising
// generator, checks the function again without inlining when that generator
// gives up on IR the passes changed, and falls back to the baseline
// generator, which -O0 uses alone. A function compiled at -O1 gets its frame
// size here.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "ir/ctfe.h"
#include "ir/inline.h"
#include "sema/decls.h"

namespace rv64 {

// The function's code, relocations and frame into `c` (after
// check_function succeeded for `fn`), with the compile loop's inliner and
// evaluator: 1, or 0 after a diagnostic at the function's name or with the
// out-of-memory flag set.
int rv_compile_function(check::FnCtx* c, ir::InlineState* inliner, ir::CtfeState* ctfe, sema::FnIndex fn);

}  // namespace rv64
