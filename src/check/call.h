// Calls. check_call decides what a callee is (a builtin of `simd`, `bit` or
// `math`, an `atomic.*` operation, `size_of`/`align_of`, a conversion `T(x)`,
// `cast`, `slice`, `embed`, a program function, or a value of function type),
// checks the arguments against the parameters (count, access modes,
// aliasing), runs the recursion check of the termination report, and appends
// the `arg` ops and the `call` or `calli` op.
//
// Also here: the call-name cache of the context (callees `m.f`), the checks
// of `wr` and `out` arguments, function addresses (`faddr`) and the hidden
// depth argument of calls to functions with `@max`.
//
// Expression results are a type id with the value as the current value, or
// kNoValue after the one message of the rejection; argument checks return 1
// or 0. Diagnostics stop at the first failing step: an arity error hides
// mode errors, a mode error hides aliasing, and no argument is checked before
// arity, modes and aliasing have passed.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "sema/decls.h"

namespace check {

// "This call is not of my kind": the answer of the builtin-module and atomic
// lowerings for a call they do not handle (-3 as a u32).
inline constexpr uint32_t kNotThisCall = 0xfffffffd;

// Results of resolve_function_name.
enum CalleeResolution : uint8_t {
  kCalleeFound = 0,      // the function index is in the out-parameter
  kCalleeRecord = 1,     // the name is a record type (a record literal)
  kCalleeLocal = 2,      // a plain name that is a local variable
  kCalleeUnknown = 3,    // a plain name that names no function
  kCalleeNotName = 4,    // neither a name nor `name.name`
  kCalleeNoModule = 5,   // `m.f` where `m` is no module alias here
  kCalleeNotPub = 6,     // `m.f` names a function that is not `pub`
  kCalleeNoMember = 7,   // module `m` has no function `f`
};

// The cache slot of a pair of keys: ((a ^ (b * K)) * K) >> 56, products
// modulo 2^64, K = 0x9e3779b97f4a7c15.
uint32_t call_cache_slot(uint64_t alias_key, uint64_t member_key);

// A CALL node: the callee's result type (`nul` for none) with the value as
// the current value; kNoValue after a message.
uint32_t check_call(FnCtx* c, NodeIndex call, uint32_t expected);

// What a callee names (a CalleeResolution); *out is the function for
// kCalleeFound. Fills the cache for `m.f`; reports nothing.
uint8_t resolve_function_name(FnCtx* c, NodeIndex callee, sema::FnIndex* out);

// The function the cache holds for a callee `m.f` (a FIELD whose object is
// an IDENT) written in this module; -1 for a miss or any other callee.
int32_t cached_member_function(FnCtx* c, NodeIndex callee);
// The function a plain-name callee names among the module's own
// declarations when that is what check_call and type-only inference find
// for it: the name is no vector type, primitive type or predeclared
// function name, which they test first. -1 for any other callee; reports
// nothing. *key is the callee's ident_key either way.
int32_t module_function_callee(FnCtx* c, NodeIndex callee, uint64_t* key);
// The callee is a plain name that names a function among the module's own
// declarations: then it names no enum, whatever local constant shares the
// name (consts::enum_type_of_node answers kNameNoConst and reports nothing).
bool names_module_function(FnCtx* c, NodeIndex callee);

// The function for kCalleeFound; otherwise the message of the code, and -1.
int32_t resolve_callee(FnCtx* c, NodeIndex callee, uint8_t code, sema::FnIndex f);

// The callee's type when type-only inference gives it a function type, else
// kNoValue; emits nothing.
uint32_t callee_fn_type(FnCtx* c, NodeIndex callee);

// 1 when the argument travels as an address (passes_by_address), else the
// type's words (0 for `nul`, 2 for a slice, 1 otherwise).
uint32_t arg_words(const FnCtx* c, TypeId t, uint8_t mode);

// Checks one argument against its parameter and appends its `arg`: the
// argument's words (1 or 2), or 0 after a message.
uint32_t emit_argument(FnCtx* c, NodeIndex arg, TypeId t, uint8_t mode);

// A `wr` or `out` argument: 1 with its address (for a `wr` slice its
// pointer and length) as the current value, or 0 after a message. An `out`
// parameter of the function passed as `out` is queued in the out-slot list
// and counts as assigned once the call is appended.
int check_arg_access(FnCtx* c, NodeIndex arg, TypeId t, uint8_t mode);

// 1, or 0 after "`x` is named by two arguments of one call, and one of them
// is passed as ..." when a `wr`/`out` argument's variable is also named by
// another argument.
int check_arg_aliasing(FnCtx* c, NodeIndex call);

// A call whose callee is a value of function type `fn_type` (`calli`); as
// check_call.
uint32_t check_call_through_value(FnCtx* c, NodeIndex call, TypeId fn_type);

// A function name standing as a value: its function type with a `faddr` as
// the current value; kNoValue after a message (an import, an `@max`
// function) or with the out-of-memory flag set.
uint32_t check_function_address(FnCtx* c, NodeIndex node, sema::FnIndex f);

// Appends the hidden depth argument of a call to an `@max` function: depth
// + 1 inside the caller's own recursion (same call-graph component, the
// caller having a depth), else 0.
void emit_depth_argument(FnCtx* c, sema::FnIndex callee);

}  // namespace check
