// The `math` builtins: `math.sqrt(x)` is one `fop sqrt`; `math.fmod(a, b)`
// and `math.wrap(a, b)` call "fmod32"/"fmod64" and "wrap32"/"wrap64" of the
// runtime module "std/__zarn_math.zr"; `math.fma(a, b, c)` is a native
// fused multiply-add where the target has one, its NaN results recomputed
// by "fma32"/"fma64" of "std/__zarn_fma.zr", and otherwise a call of that
// function. All four work on `f32` and `f64` only.
//
// Handlers return the operated type with the result as the current value,
// or kNoValue after their one message.
#pragma once

#include <cstdint>

#include "check/fn_ctx.h"
#include "runtime/mem.h"

namespace check {

enum MathFmodMode : uint8_t {
  kMathFmod = 0,
  kMathWrap = 1,
};

uint32_t lower_math_sqrt(FnCtx* c, NodeIndex call, uint32_t expected);
uint32_t lower_math_fmod_wrap(FnCtx* c, NodeIndex call, uint32_t expected, MathFmodMode mode);
uint32_t lower_math_fma(FnCtx* c, NodeIndex call, uint32_t expected);

// The common float type of the `count` arguments (f64 when any is f64,
// else f32), or for literals only the expected f32/f64; kNoValue after
// "`f` needs `f32` or `f64`, found `T`" at an argument of another type, or
// "the type of `f` is not known here; convert an operand, as in
// `f32(1.5)`" at the first argument.
uint32_t math_float_type(FnCtx* c, NodeIndex call, uint32_t expected, mem::Bytes name, uint32_t count);

// The same without messages: f32 or f64, kNoOwnType when the float
// arguments are all untyped literals, kNoValue otherwise.
uint32_t math_float_type_only(FnCtx* c, NodeIndex call, uint32_t count);

// 1 when `--simd=scalar` is not given and the target is not x86-64, or is
// x86-64-v3.
bool native_fma_available(const FnCtx* c);

// The function named `name` in the module "std/__zarn_math.zr", or -1 when
// the module is not loaded or has no such function.
int32_t math_runtime_function(FnCtx* c, mem::Bytes name);

}  // namespace check
