// The `simd` builtins: moving vectors between memory and values, building
// and rearranging them, element arithmetic, mask queries and reductions.
// Each handler checks its arguments in a fixed order, reports the first
// problem and returns kNoValue, or appends its IR (one VecOp where the
// target has it natively, else the element-wise expansion) and returns the
// result type with the result as the current value: the address of a fresh
// vector temporary for vector results, the scalar for scalar ones, none for
// `nul`.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "check/vec.h"
#include "runtime/mem.h"

namespace check {

enum SimdMinMaxMode : uint8_t { kSimdMin = 0, kSimdMax = 1 };
enum SimdMulHiMode : uint8_t { kSimdMulHi = 0, kSimdMulHiRound = 1 };
enum SimdMaskQuery : uint8_t { kSimdCount = 0, kSimdAny = 1, kSimdAll = 2, kSimdFirst = 3 };
enum SimdSumMode : uint8_t { kSimdSum = 0, kSimdSumWide = 1 };

// ---- memory, construction and selection ----
uint32_t lower_simd_load(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_store(FnCtx* c, NodeIndex call);
uint32_t lower_simd_load_n(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_store_n(FnCtx* c, NodeIndex call);
uint32_t lower_simd_splat(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_select(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_permute(FnCtx* c, NodeIndex call);
uint32_t lower_simd_shuffle(FnCtx* c, NodeIndex call);
uint32_t lower_simd_part(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_bitcast(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_lanes(FnCtx* c, NodeIndex call);

// ---- arithmetic, masks and reductions ----
uint32_t lower_simd_min_max(FnCtx* c, NodeIndex call, uint32_t expected, SimdMinMaxMode mode);
// op: VecOp::AddSat, SubSat or Avg; name "simd.add_sat", ... for messages.
uint32_t lower_simd_sat_avg(FnCtx* c, NodeIndex call, uint32_t expected, mem::Bytes name, VecOp op);
uint32_t lower_simd_narrow_sat(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_madd(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_sad(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_mul_hi(FnCtx* c, NodeIndex call, uint32_t expected, SimdMulHiMode mode);
uint32_t lower_simd_abs(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_simd_bits(FnCtx* c, NodeIndex call);
uint32_t lower_simd_mask_query(FnCtx* c, NodeIndex call, mem::Bytes name, SimdMaskQuery mode);
uint32_t lower_simd_sum(FnCtx* c, NodeIndex call, SimdSumMode mode);
// `simd.store_bits(wr buf, pos, m)`: the bit set of mask m written as mask
// number pos of buf (bits pos x n to pos x n + n - 1, little-endian); `nul`
// with no current value, or kNoValue after a message.
uint32_t lower_simd_store_bits(FnCtx* c, NodeIndex call);

// The single value of a splat into vector or mask type t (a `bool`
// condition for a mask, an element for a vector) checked and splatted into
// a fresh temporary; t, or kNoValue.
uint32_t lower_splat_value(FnCtx* c, NodeIndex node, TypeId t);

// t1 = and(mask, x), t2 = andn(mask, y), t3 = or(t1, t2) on type t, with
// the mask normalised (each element all ones or all zeros); the address of
// t3 becomes the current value.
void emit_mask_select(FnCtx* c, TypeId t, VecRef mask, VecRef x, VecRef y, IrVarIndex t1, IrVarIndex t2,
                      IrVarIndex t3);

// The 16 bytes of a `permute` table of a 16-byte shuffle: the source byte
// of result byte i in the concatenation of the operands (mode 0); in mode 1
// only those from the first operand (255, a zero byte, for the others); in
// mode 2 only those from the second, counted from its start.
void shuffle_table_bytes(const uint8_t* indexes, uint32_t element_bytes, uint32_t mode, uint8_t (&out)[16]);

}  // namespace check
