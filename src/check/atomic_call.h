// Calls of the builtin `atomic` module. The module is declared nowhere: a
// call `atomic.f(...)` is recognised by its module word (when no local and
// no `use` alias of the calling module has that name) and becomes one `atom`
// op. The operation tables, argument rules and most messages are
// sema/atomic.h's; this part decides when a call is atomic, checks the place
// and the value operands, and builds the op.
#pragma once

#include <cstdint>

#include "check/call.h"
#include "check/fn_ctx.h"

namespace check {

// The callee is `atomic.f`: a FIELD whose object is the plain name `atomic`,
// not hidden by a local or a `use` alias.
bool is_atomic_call(FnCtx* c, NodeIndex callee);

// Type-only: kNotThisCall for no atomic call; kNoValue for an unknown
// operation or a call without arguments; `nul` for an operation without a
// value; otherwise the first argument's type-only type. Emits and reports
// nothing.
uint32_t atomic_call_type(FnCtx* c, NodeIndex call);

// kNotThisCall for no atomic call; the result type with the `atom` as the
// current value (`nul` for store, fence, pause); kNoValue after a message.
uint32_t lower_atomic_call(FnCtx* c, NodeIndex call);

}  // namespace check
