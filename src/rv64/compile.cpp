#include "rv64/compile.h"

#include "rv64/o0.h"

namespace rv64 {

// At -O0 the optimising generator counts as having given up before
// emitting anything, so the baseline generator compiles the IR as the
// checker built it.
int rv_compile_function(check::FnCtx* c, sema::FnIndex) { return rv_o0_compile(c); }

}  // namespace rv64
