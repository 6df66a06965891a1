// The AArch64 baseline generator (-O0, and the last rung of the compile
// ladder): turns one function's IR into A64 code in one forward walk. Every
// IR value lives in an 8-byte frame slot unless it is still in x0, x1 or x2,
// which the generator tracks; each op is lowered by a fixed pattern.
//
// Frame (addresses grow upward): stack argument word k at [x29 + 16 + 8k];
// the saved x29 and x30 at [x29]; the frame words at [sp + 8i] up to x29:
// the parameter words first, then variable homes, spilled values, match
// subjects, reservations and outgoing argument words, in stack order.
//
// Calling convention (every AArch64 function): argument words in x0 to x7
// (a slice takes two), word k >= 8 at [sp + 8(k - 8)] at the BL in an area
// of at most 4096 bytes; floats travel as bit patterns in general
// registers; results in x0, a second word in x1. The generator uses only x0
// to x13, x16, x17, x29, x30, sp and v0 to v2: never x18 nor x19 to x28.
#pragma once

#include <cstdint>

#include "a64/emit.h"
#include "check/fn_ctx.h"
#include "sema/decls.h"

namespace a64 {

// Generates the function, then completes its prologue. On failure one
// diagnostic ("internal error: the code generator lost the value of
// operation N"), unless memory ran out or an unsupported construct was
// reported already. 1 or 0.
int a64_o0_compile(check::FnCtx* c);

// The generation alone; 1 when nothing failed. `g` is reset first.
int a64_o0_function(A64Fn* g);

// Completes the prologue for a frame of `bytes` (rounded up to 16): one SUB
// up to 4080 bytes, the page-probing sequence from 4096. 0 after "internal
// error: the frame of this function does not encode", or when memory ran
// out.
int a64_patch_frame(A64Fn* g, int32_t bytes);

// The probe sequence for frames of 4096 bytes and more, in place of the
// prologue's placeholder word.
void a64_emit_large_frame(A64Fn* g, uint32_t size);

// The argument words of the function's parameters (the hidden depth
// parameter included).
uint32_t a64_param_words(const check::FnCtx* c);

}  // namespace a64
