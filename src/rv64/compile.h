// The RISC-V compile driver: turns the IR of one checked function into RV64
// code for linux-riscv64. At -O0 the baseline generator compiles it and
// sizes its frame; the -O1 ladder (register assignment, its emitter and the
// retries) comes with the -O1 generator, and until then the build driver
// keeps -O1 for this target behind its not-built stub.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "sema/decls.h"

namespace rv64 {

// The function's code, relocations and frame into `c` (after
// check_function succeeded for `fn`): 1, or 0 after a diagnostic at the
// function's name or with the out-of-memory flag set.
int rv_compile_function(check::FnCtx* c, sema::FnIndex fn);

}  // namespace rv64
