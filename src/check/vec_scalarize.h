// Element-by-element forms of the vector reductions and partial memory
// accesses of the `simd` builtins: integer and float sums, the load and
// store of the first n elements, and a shuffle by constant indexes. Like the
// other expansions they are unrolled at compile time in increasing element
// order, with no branch in the IR.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/vec.h"

namespace check {

// The sum of the elements of integer vector t, added in order from element
// 0. In the element type (wrapping at its width), or with `wide` in `i64`
// for signed and `u64` for unsigned elements. Returns the sum; no `norm`.
IrIndex scalarize_int_sum(FnCtx* c, TypeId t, VecRef ref, bool wide);

// The pairwise sum of float vector t: elements i and i + h added into the
// scratch temporary for h = n/2, n/4, ... 1; returns element 0 of the
// scratch. For 4 elements: (e0 + e2) + (e1 + e3).
IrIndex scalarize_float_sum(FnCtx* c, TypeId t, VecRef ref, IrVarIndex scratch);

// Element i of the destination is pointer[i] when count > i (unsigned),
// else 0; the read of an element past the count is redirected to the
// destination itself, so no memory at or past pointer[count] is read.
void scalarize_load_n(FnCtx* c, TypeId t, VecRef pointer, IrVarIndex count, TypeId count_type,
                      IrVarIndex destination);

// Element i of the source goes to pointer[i] when count > i, else to the
// scratch temporary, so no memory at or past pointer[count] is written.
void scalarize_store_n(FnCtx* c, TypeId t, VecRef pointer, VecRef source, IrVarIndex count, TypeId count_type,
                       IrVarIndex scratch);

// Element i of the destination is element indexes[i] of `a`, or with two
// operands and an index k at or past the count, element k - count of `b`.
void scalarize_shuffle_const(FnCtx* c, TypeId t, VecRef a, VecRef b, const uint8_t* indexes, bool two,
                             IrVarIndex destination);

}  // namespace check
