// The wasm code of the operators on vector and mask values, of vector
// construction, swizzles and whole-vector assignment, over the element
// expansion of wasmcode/vectors.h. The checker makes every check and
// message; these functions are called from its emission points once the
// checks of the construct have passed, and leave what its IR form leaves:
// a vector result's address on the stack.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/lexer.h"
#include "wasmcode/vectors.h"

namespace wasmcode {

using check::NodeIndex;

// `left op right` on vector or mask type t (op applies to t): the result
// type (t, or its mask type for a comparison), kNoValue after a message.
uint32_t wasm_lower_vector_binary(FnCtx* c, NodeIndex node, front::TokenKind op, TypeId t);
// The mask of comparing the vectors at l and m (type t) into the temporary
// at r.
void wasm_emit_vector_compare(FnCtx* c, front::TokenKind op, TypeId t, WasmLocal l, WasmLocal m, int32_t r);
// Inverts the mask of type mask_type in the temporary at r, in place.
void wasm_invert_mask(FnCtx* c, TypeId mask_type, int32_t r);
// `-v`, `~v` or `!m` (the operator applies): t, or kNoValue.
uint32_t wasm_lower_vector_unary(FnCtx* c, NodeIndex node, front::TokenKind op, TypeId t);

// One operand of a binary vector operator into a pointer local: a scalar
// under `+ - * /` of a vector type is splatted; anything else goes through
// wasm_check_vector_operand. 1, or 0 after a message.
int wasm_vector_operand_local(FnCtx* c, NodeIndex node, TypeId t, bool copy, front::TokenKind op, WasmLocal* out);

// The compound core: `target op right` with the right value on the stack
// and the target's address in local a, into a fresh temporary whose
// address is pushed. 1, or 0 after "`op` cannot be applied to `t`".
int wasm_vector_compound_op(FnCtx* c, front::TokenIndex token, front::TokenKind binary, TypeId t, WasmLocal a);

// `place = w` and `place op= w` on a whole vector or mask whose address is
// on the stack: 1, or 0 after a message.
int wasm_vector_assignment(FnCtx* c, NodeIndex assign, TypeId t);

// The emission of `T(a, b, ...)` once its arguments were checked to fill
// vector type t: t, or kNoValue.
uint32_t wasm_lower_vector_constructor(FnCtx* c, NodeIndex call, TypeId t);

// Element selector(k) of the vector of type v at local a to element k of
// the temporary at `temp`, for k below count.
void wasm_swizzle_gather(FnCtx* c, WasmLocal a, uint32_t selectors, uint32_t count, TypeId v, int32_t temp);
// A swizzle of two or more letters read from the vector of type v whose
// address is on the stack: pushes the address of a new temporary.
void wasm_swizzle_read(FnCtx* c, uint32_t selectors, uint32_t count, TypeId v);

}  // namespace wasmcode
