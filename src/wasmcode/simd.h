// The wasm code of the `simd` builtins, element by element over the
// expansion of wasmcode/vectors.h: the kinds that expansion leaves out
// (saturating, averaging, narrowing and widening arithmetic, high
// products, absolute values, table lookups), the constant shuffles, the
// guarded loads and stores of n elements, the mask queries, `store_bits`
// and the sums. The checker's handlers (check/simd_builtins.cpp) make every
// check and message and call these at their emission points: an operand is
// a pointer local holding its address, a result goes to a frame temporary.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "wasmcode/vectors.h"

namespace wasmcode {

// One VecOp over operand type t into the temporary at `dest`: the kinds of
// wasm_scalarize_vector_op, and add_sat, sub_sat, avg, pack_signed,
// pack_unsigned (a in the low half, b in the high half of a result with
// twice t's element count), madd and sad (results of i32 and u64), the
// high products, abs and permute (a the table, b the u8 indexes). Leaves
// nothing on the stack.
void wasm_simd_vector_op(FnCtx* c, VecOp op, TypeId t, WasmLocal a, WasmLocal b, uint32_t extra, int32_t dest);

// Element i of the result is element indexes[i] of a, or of b from the
// element count up (with `two`), into the temporary at `dest`.
void wasm_simd_shuffle(FnCtx* c, TypeId t, WasmLocal a, WasmLocal b, const uint8_t* indexes, bool two,
                       int32_t dest);

// The first n elements (n a pointer-width local) from the address in p,
// zeros after them, into the temporary at `dest`; no byte from n on is read.
void wasm_simd_load_n(FnCtx* c, TypeId t, WasmLocal p, WasmLocal n, int32_t dest);
// The first n elements of the vector at v to the address in p; the rest go
// to the sink temporary at `sink`.
void wasm_simd_store_n(FnCtx* c, TypeId t, WasmLocal p, WasmLocal v, WasmLocal n, int32_t sink);

// What a mask query gives, after the mask's bit set.
enum class WasmMaskQuery : uint8_t { Bits, Count, Any, All, First };
// The query of the mask of type m at src: an i64 (bits, count, first) or
// an i32 truth (any, all).
void wasm_simd_mask_query(FnCtx* c, TypeId m, WasmLocal src, WasmMaskQuery query);

// `simd.store_bits`: the n bits of the mask of type m at `mask` into group
// k (a pointer-width local) of the bytes at `buffer`.
void wasm_simd_store_bits(FnCtx* c, TypeId m, WasmLocal buffer, WasmLocal k, WasmLocal mask);

// The sum of the integer vector of type t at `a`: wrapped to the element
// type, or with `wide` an i64 of the extended elements.
void wasm_simd_int_sum(FnCtx* c, TypeId t, WasmLocal a, bool wide);
// The pairwise float sum of the vector of type t at `a`, halved in the
// temporary at `temp`: pushes the sum.
void wasm_simd_float_sum(FnCtx* c, TypeId t, WasmLocal a, int32_t temp);

}  // namespace wasmcode
