// The gate of the builtin modules `simd`, `bit` and `math`. They are
// declared nowhere: a call `m.f(...)` whose module word is one of the three
// (and is hidden by no local variable and no `use` alias) is recognised by
// name and handed to its handler (check/bit_builtins.h,
// check/math_builtins.h), which checks the arguments, reports and appends
// the IR. Here also: the type-only answer of such a call, and the argument
// checks every handler shares.
//
// Results follow the expression checkers: a type id with the value as the
// current value, kNoValue after the one message, kNotThisCall when the call
// is no builtin call.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "runtime/mem.h"

namespace check {

// The module word of a callee `m.f` (mem::short_key of "simd", "bit" or
// "math") when m is a bare name that no local variable or parameter in
// scope and no `use` alias of the module hides; else 0.
uint64_t intrinsic_module_word(FnCtx* c, NodeIndex callee);

// Dispatches a CALL node. A bare-name callee goes to
// lower_vector_conversion; kNotThisCall for a call that is no builtin call;
// otherwise the handler's result, or kNoValue after "module `m` has no
// function `f`" at the call.
uint32_t lower_intrinsic_call(FnCtx* c, NodeIndex call, uint32_t expected);

// `T(...)` with T a vector or mask type name: two or more parts build a
// fixed-width vector, one scalar (or untyped) argument is splat, one vector
// is converted element by element to T's element kind (VecOp `cvt`). T, or
// kNoValue after a message; kNotThisCall when the name has no vector shape
// or names a local variable.
uint32_t lower_vector_conversion(FnCtx* c, NodeIndex call, NodeIndex callee);

// The interned vector or mask type a name spells; kNoValue for any other
// name, an invalid shape included. Reports nothing.
uint32_t vector_type_of_name(FnCtx* c, front::TokenIndex token);

// Type-only: the type the builtin call would have, kNoOwnType (its type
// comes from the context), kNoValue (unknown), or kNotThisCall. Emits and
// reports nothing.
uint32_t intrinsic_result_type(FnCtx* c, NodeIndex call);

// 1 when the call has exactly n arguments without access modes; otherwise
// 0 after "`f` takes N argument(s), found M" at the call or "`f` takes no
// access modes" at the first argument with one.
int check_intrinsic_args(FnCtx* c, NodeIndex call, mem::Bytes name, uint32_t n);

// "`f` needs WHAT, found `T`" at the token; kNoValue.
uint32_t report_builtin_needs(FnCtx* c, front::TokenIndex token, mem::Bytes name, mem::Bytes what, TypeId t);

}  // namespace check
