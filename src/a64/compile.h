// The entry of the AArch64 back end for one checked function: the compile
// ladder that decides which generator produces its code.
#pragma once

#include "check/fn_ctx.h"
#include "ir/ctfe.h"
#include "ir/inline.h"
#include "sema/decls.h"

namespace a64 {

// At -O0 the baseline generator. At -O1 the IR passes, then the optimising
// generator; when it gives up, a second lowering without inlining (IR the
// passes changed), a third with vector operations expanded element by
// element (vector code), and last the baseline generator on IR no pass
// touched. `fn` is the function's row, used again for a re-lowering; the
// inliner and the evaluator keep their state across the functions of a
// build. 1 when the code stands in the context's buffers; 0 after a
// diagnostic or with the out-of-memory flag set.
int a64_compile_function(check::FnCtx* c, sema::FnIndex fn, ir::InlineState* inliner, ir::CtfeState* ctfe);

// The function checked again from its source: inlining off and, with
// scalar_vectors, every vector operation expanded; the switches are set back
// afterwards. False when the check fails.
bool a64_relower(check::FnCtx* c, sema::FnIndex fn, bool scalar_vectors);

}  // namespace a64
