// Half precision. The IR has no arithmetic on `f16`: an `f16` value travels
// as its binary16 pattern in the low 16 bits of a word, and every operation
// on it goes through `f32`: the operands are widened to binary32, the `f32`
// operation is a `fop`, and an arithmetic result is narrowed back. The
// widening and narrowing are straight-line u64 sequences that convert
// exactly (subnormals, infinities, NaNs, round to nearest with ties to
// even); where native_bit_ops holds (x86-64-v3), a single `fop cvt`
// replaces the f16 <-> f32 ones. f64 -> f16 always takes the sequence with
// the binary64 parameters, so it rounds once and never through binary32.
//
// Each operation works on the context's current value and leaves its result
// there with the high word 0.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "front/lexer.h"

namespace check {

// The widening sequence of the f16 value h; the value holding the binary32
// pattern.
IrIndex f16_to_f32_ir(FnCtx* c, IrIndex h);
// The narrowing sequence of x from FloatFormat `format` (1 f32, 2 f64);
// the value holding the binary16 pattern.
IrIndex f32_to_f16_ir(FnCtx* c, IrIndex x, uint32_t format);

// f16 -> f32 of the current value (native `fop cvt` or the sequence).
void f16_widen_current(FnCtx* c);
// f32 or f64 (FloatFormat) -> f16 of the current value.
void f16_narrow_current(FnCtx* c, uint32_t format);

// `+ - * /` on two f16 operands: left in the current value, right in the
// current high word; the f16 result.
void f16_binary(FnCtx* c, front::TokenKind op);
// A comparison of two f16 operands as for f16_binary; the 0/1 result.
void f16_compare(FnCtx* c, front::TokenKind op);
// Unary minus: flips bit 15 only (a NaN keeps its payload).
void f16_negate(FnCtx* c);

// A conversion between float types where one of them is `f16`.
void f16_widen_value(FnCtx* c, TypeId source, TypeId target);
// An integer of ScalarKind `kind` to `f16`.
void f16_narrow_value(FnCtx* c, uint32_t kind);
// `f16` to the integer ScalarKind `kind`.
void f16_to_int(FnCtx* c, uint32_t kind);

}  // namespace check
